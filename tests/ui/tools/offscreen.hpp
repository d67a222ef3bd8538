#pragma once
// Running the window without a display, for the developer tools beside the tests.

#include <QtGlobal>

namespace quelvar::tools {

/// Selects Qt's offscreen platform unless another one was chosen; call before QApplication.
inline void prefer_offscreen() {
    // Qt's own setter works on every platform, where setenv is POSIX only.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

}  // namespace quelvar::tools
