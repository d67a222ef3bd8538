// What an open directory does the same on every platform: it owns its handle and its
// listing state, and closing is the platform's part.

#include "core/platform/directory.hpp"

#include <utility>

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

}  // namespace quelvar::platform
