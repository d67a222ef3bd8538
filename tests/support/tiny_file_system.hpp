#pragma once
// A small tmpfs mounted for one test: a full disk, or a second file system to copy across.

#include <filesystem>
#include <string>

namespace quelvar::testing {

class TinyFileSystem {
public:
    /// Mounts a tmpfs of `size` (as mount(8) writes it, e.g. "1m") at `at`, creating the
    /// folder; `mounted()` tells whether the system allowed it (it needs root on Linux, and
    /// neither Windows nor macOS has a tmpfs at all).
    TinyFileSystem(std::filesystem::path at, const std::string& size);
    ~TinyFileSystem();
    TinyFileSystem(const TinyFileSystem&) = delete;
    TinyFileSystem& operator=(const TinyFileSystem&) = delete;

    bool mounted() const { return mounted_; }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
};

}  // namespace quelvar::testing
