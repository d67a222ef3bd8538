// A tmpfs is Linux's: elsewhere (macOS, the BSDs) nothing is mounted and the cases that need
// one skip or leave it out.
#ifdef __linux__
#include <sys/mount.h>
#endif

#include <utility>

#include "tests/support/tiny_file_system.hpp"

namespace quelvar::testing {

TinyFileSystem::TinyFileSystem(std::filesystem::path at, const std::string& size)
    : at_(std::move(at)) {
    std::filesystem::create_directories(at_);
#ifdef __linux__
    const std::string options = "size=" + size;
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0;
#else
    static_cast<void>(size);
#endif
}

TinyFileSystem::~TinyFileSystem() {
#ifdef __linux__
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
#endif
}

}  // namespace quelvar::testing
