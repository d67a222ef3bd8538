// Every other POSIX system: each copy is synced on its own before it is read back.

#include "core/platform/read_back.hpp"

namespace quelvar::platform {

bool flush_file_system(const std::filesystem::path& /*folder*/) noexcept {
    return false;
}

}  // namespace quelvar::platform
