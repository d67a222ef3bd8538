#pragma once
// Running the window without a display, for the developer tools beside the tests.

#include <QSettings>
#include <QTemporaryDir>
#include <QtGlobal>

namespace quelvar::tools {

/// Selects Qt's offscreen platform unless another one was chosen; call before QApplication.
inline void prefer_offscreen() {
    // Qt's own setter works on every platform, where setenv is POSIX only.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

/// Keeps the window's settings (its recent folders and jobs) in a temporary folder of this
/// process instead of the user's own; call before the window is made.
inline void use_private_settings() {
    static const QTemporaryDir folder;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
}

}  // namespace quelvar::tools
