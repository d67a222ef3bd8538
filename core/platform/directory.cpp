// What an open directory does the same on every platform: it owns its handle and its
// listing state, and closing is the platform's part.

#include "core/platform/directory.hpp"
#include "core/platform/file_error.hpp"

#include <utility>

#include "core/platform/paths.hpp"

namespace quelvar::platform {

Directory::Directory(Directory&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), stream_(std::exchange(other.stream_, nullptr)) {}

Directory& Directory::operator=(Directory&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
        stream_ = std::exchange(other.stream_, nullptr);
    }
    return *this;
}

Directory::~Directory() {
    close();
}

std::vector<NamedEntry> list_folder(const std::filesystem::path& folder) {
    Directory dir;
    if (const std::error_code error = dir.open(text_of_path(folder))) {
        throw FileError(FileOperation::open_folder, folder, error);
    }
    Listing listing;
    listing.start();
    std::vector<NamedEntry> entries;
    NamedEntry entry;
    std::error_code error;
    for (Read read; (read = listing.next(dir, entry.name, entry.kind, error)) != Read::end;) {
        if (read == Read::failed) {
            throw FileError(FileOperation::read_folder, folder, error);
        }
        entries.push_back(entry);
    }
    return entries;
}

}  // namespace quelvar::platform
