#include <windows.h>

#include <shellapi.h>

#include "core/platform/win32_extended_path.hpp"
#include "ui/desktop_platform.hpp"

namespace quelvar {

bool built_for_windows() noexcept {
    return true;
}

QString folder_open_program() {
    // Windows opens folders through its shell; no program is started for it.
    return {};
}

void open_with_shell(const QString& path) {
    // The shell refuses the extended form, so it gets it only where nothing else reaches.
    ::ShellExecuteW(nullptr, L"open", platform::shell_path(path.toStdWString()).c_str(), nullptr,
                    nullptr, SW_SHOWNORMAL);
}

}  // namespace quelvar
