#pragma once
// The process's budget of open descriptors, where the platform sets one.

#include <cstddef>
#include <optional>

namespace quelvar::platform {

/// Raises the process's soft limit on open descriptors to its hard limit, as long-running
/// tools do at start; does nothing where the platform has no such limit or refuses. Never
/// throws.
void raise_open_file_limit() noexcept;

/// How many more descriptors this process may open now; nothing where the platform sets no
/// such limit (or it cannot be read). Never throws.
std::optional<std::size_t> spare_descriptors() noexcept;

}  // namespace quelvar::platform
