// Reading a folder's listing where only POSIX's calls are used: readdir, through a DIR made
// from the folder's descriptor on first use and kept as the folder's listing state. The
// descriptor stays the folder's handle, for the stats and opens relative to it; closing the
// DIR closes it too (Directory::close).

#include <dirent.h>

#include <cerrno>
#include <string_view>

#include "core/platform/posix_directory.hpp"

namespace quelvar::platform {

void Listing::start() noexcept {
    // readdir reads ahead into the folder's DIR: the listing's own buffer stays empty.
    next_ = 0;
    end_ = 0;
}

Read Listing::next(Directory& dir, std::string& name, EntryKind& kind, std::error_code& error) {
    if (dir.stream_ == nullptr) {
        dir.stream_ = ::fdopendir(dir.handle_);
        if (dir.stream_ == nullptr) {
            error = {errno, std::generic_category()};
            return Read::failed;
        }
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(static_cast<DIR*>(dir.stream_));
        if (entry == nullptr) {
            if (errno == 0) return Read::end;
            error = {errno, std::generic_category()};
            return Read::failed;
        }
        const std::string_view view(entry->d_name);
        if (view == "." || view == "..") continue;
        name.assign(view);
        kind = kind_of_listed(dir.handle_, entry->d_name, entry->d_type);
        return Read::entry;
    }
}

}  // namespace quelvar::platform
