#include <windows.h>

#include "tests/support/platform_skip.hpp"

namespace quelvar::testing {

// Wine's ntdll has an export of its own that Windows' has not.
bool running_under_wine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace quelvar::testing
