// Reading a folder's listing on Linux: getdents64 reads straight into the listing's buffer,
// many entries per call. readdir's fdopendir would cost two more system calls (and a buffer)
// per folder, which a walk of many small folders notices.

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "core/platform/posix_directory.hpp"

namespace quelvar::platform {
namespace {

constexpr std::size_t BUFFER_SIZE = std::size_t{32} * 1024;

}  // namespace

void Listing::start() noexcept {
    next_ = 0;
    end_ = 0;
}

Read Listing::next(Directory& dir, std::string& name, EntryKind& kind, std::error_code& error) {
    for (;;) {
        if (next_ >= end_) {
            if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(BUFFER_SIZE);
            ssize_t read = 0;
            do {
                read = ::getdents64(dir.handle_, buffer_.get(), BUFFER_SIZE);
            } while (read < 0 && errno == EINTR);
            if (read < 0) error = {errno, std::generic_category()};
            if (read <= 0) return error ? Read::failed : Read::end;
            next_ = 0;
            end_ = static_cast<std::size_t>(read);
        }
        const auto* entry = reinterpret_cast<const dirent64*>(buffer_.get() + next_);
        next_ += entry->d_reclen;
        const std::string_view view(entry->d_name);
        if (view == "." || view == "..") continue;
        name.assign(view);
        kind = kind_of_listed(dir.handle_, entry->d_name, entry->d_type);
        return Read::entry;
    }
}

}  // namespace quelvar::platform
