#pragma once
// A small tmpfs mounted for one test: a full disk, or a second file system to copy across.

#include <sys/mount.h>

#include <filesystem>
#include <string>
#include <utility>

namespace quelvar::testing {

class TinyFileSystem {
public:
    /// Mounts a tmpfs of `size` (as mount(8) writes it, e.g. "1m") at `at`, creating the
    /// folder; `mounted()` tells whether the system allowed it (it needs root).
    TinyFileSystem(std::filesystem::path at, const std::string& size) : at_(std::move(at)) {
        std::filesystem::create_directories(at_);
        const std::string options = "size=" + size;
        mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~TinyFileSystem() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    TinyFileSystem(const TinyFileSystem&) = delete;
    TinyFileSystem& operator=(const TinyFileSystem&) = delete;

    bool mounted() const { return mounted_; }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
};

}  // namespace quelvar::testing
