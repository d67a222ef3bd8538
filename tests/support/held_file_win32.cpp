/*
 * Opens the file with share mode 0 and keeps the handle until destruction, so other attempts to
 * read or write it meanwhile meet a sharing violation.
 */
#include <windows.h>

#include <system_error>

#include "tests/support/held_file.hpp"
#include "tests/support/tree_files.hpp"

namespace quelvar::testing {

HeldFile::HeldFile(const std::filesystem::path& path)
    : handle_(::CreateFileW(extended_form(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {
    // Failure is INVALID_HANDLE_VALUE, not null. Throwing here also keeps the destructor from
    // running on it.
    if (handle_ == INVALID_HANDLE_VALUE) {
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "CreateFileW");
    }
}

HeldFile::~HeldFile() {
    ::CloseHandle(handle_);
}

}  // namespace quelvar::testing
