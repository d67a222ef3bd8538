#pragma once
// What the window does differently on each desktop, one implementation file per platform
// (desktop_posix.cpp, desktop_win32.cpp), picked by ui/CMakeLists.txt.

#include <QString>

namespace quelvar {

/// True in the Windows build.
bool built_for_windows() noexcept;

/// The program that opens a folder where the shell is not asked: "open" on macOS,
/// "xdg-open" on the other POSIX desktops.
QString folder_open_program();

/// Asks the desktop shell to open `path` with its default action; never waits for it.
void open_with_shell(const QString& path);

}  // namespace quelvar
