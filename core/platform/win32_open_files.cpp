// Windows sets no limit on a process's open handles that a copy could reach.

#include "core/platform/open_files.hpp"

namespace quelvar::platform {

void raise_open_file_limit() noexcept {}

std::optional<std::size_t> spare_descriptors() noexcept {
    return std::nullopt;
}

}  // namespace quelvar::platform
