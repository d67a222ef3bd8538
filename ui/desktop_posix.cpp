#include <QDesktopServices>
#include <QUrl>

#include "ui/desktop_platform.hpp"

namespace quelvar {

bool built_for_windows() noexcept {
    return false;
}

QString folder_open_program() {
    // Set by ui/CMakeLists.txt: "open" on macOS, "xdg-open" elsewhere.
    return QStringLiteral(QUELVAR_FOLDER_OPEN_PROGRAM);
}

void open_with_shell(const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace quelvar
