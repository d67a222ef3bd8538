// Reading folders on Windows, through std::filesystem. Windows lists a folder by its path,
// and a closed folder is opened again by its path as well; nothing identifies a folder
// between two openings.

#include <filesystem>
#include <utility>

#include "core/platform/directory.hpp"
#include "core/platform/faults.hpp"
#include "core/platform/file_status.hpp"
#include "core/platform/paths.hpp"

namespace fs = std::filesystem;

namespace quelvar::platform {
namespace {

fs::directory_iterator& entries_of(void* stream) {
    return *static_cast<fs::directory_iterator*>(stream);
}

}  // namespace

void Directory::close() noexcept {
    delete static_cast<fs::directory_iterator*>(stream_);
    stream_ = nullptr;
    handle_ = -1;
}

std::error_code Directory::open(std::string_view path) {
    close();
    if (const int error = injected_error(Call::open_folder))
        return {error, std::generic_category()};
    std::error_code ec;
    auto entries = std::make_unique<fs::directory_iterator>(path_from_text(path), ec);
    if (ec) return ec;
    stream_ = entries.release();
    handle_ = 0;
    return {};
}

std::error_code Directory::open_child(const Directory& /*parent*/, const std::string& /*name*/,
                                      std::string_view path) {
    return open(path);
}

std::error_code Directory::identify(DirectoryId& /*id*/) const noexcept {
    return {};
}

std::int64_t Directory::modification_time_ns(const std::string& /*name*/,
                                             const std::string& path) const noexcept {
    return platform::modification_time_ns(path);
}

void Listing::start() noexcept {}

// Each folder keeps its own position.
Read Listing::next(Directory& dir, std::string& name, EntryKind& kind, std::error_code& error) {
    fs::directory_iterator& entries = entries_of(dir.stream_);
    if (entries == fs::directory_iterator()) return Read::end;
    const fs::directory_entry& entry = *entries;
    std::error_code ec;
    if (entry.is_symlink(ec)) {
        kind = entry.is_directory(ec) ? EntryKind::link_to_directory : EntryKind::file;
    } else {
        kind = entry.is_directory(ec) ? EntryKind::directory : EntryKind::file;
    }
    name = text_of_path(entry.path().filename());
    entries.increment(error);
    if (error) {
        entries = fs::directory_iterator();
        return Read::failed;
    }
    return Read::entry;
}

}  // namespace quelvar::platform
