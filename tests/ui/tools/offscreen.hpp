#pragma once
// Running the window without a display, for the developer tools beside the tests.

#include <cstdlib>

namespace quelvar::tools {

/// Selects Qt's offscreen platform unless another one was chosen; call before QApplication.
inline void prefer_offscreen() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

}  // namespace quelvar::tools
