#pragma once
// Qt's own texts (standard buttons, file dialogs) in the window's language.

class QCoreApplication;

namespace quelvar {

/// Installs Qt's Simplified Chinese translations into `application`, whatever the system's
/// language, so that Qt's dialogs and buttons speak as the rest of the window does. Looks in
/// Qt's translation folder, then in "translations" beside the program (an installed Windows
/// copy). Returns false, leaving Qt's English, when none is found.
bool install_qt_translations(QCoreApplication& application);

}  // namespace quelvar
