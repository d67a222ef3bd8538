#include <sys/mount.h>

#include <utility>

#include "tests/support/tiny_file_system.hpp"

namespace quelvar::testing {

TinyFileSystem::TinyFileSystem(std::filesystem::path at, const std::string& size)
    : at_(std::move(at)) {
    std::filesystem::create_directories(at_);
    const std::string options = "size=" + size;
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

TinyFileSystem::~TinyFileSystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
}

}  // namespace quelvar::testing
