// What every platform's entries share.

#include <new>
#include <system_error>

#include "core/platform/entries.hpp"

namespace fs = std::filesystem;

namespace quelvar::platform {

EntryType entry_type(const fs::path& path, std::error_code& error) noexcept {
    try {
        error.clear();
        return entry_type(path);
    } catch (const fs::filesystem_error& e) {
        error = e.code();
    } catch (...) {  // no memory for the path
        error = std::make_error_code(std::errc::not_enough_memory);
    }
    return EntryType::missing;
}

}  // namespace quelvar::platform
