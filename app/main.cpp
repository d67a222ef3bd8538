// quelvar: the desktop window.

#include <QApplication>
#include <QMainWindow>

#include "core/platform/open_files.hpp"
#include "runner/runner.hpp"
#include "ui/app.hpp"
#include "ui/translations.hpp"

int main(int argc, char** argv) {
    quelvar::platform::raise_open_file_limit();  // copies on many threads hold many files open
    int code = 0;
    {
        QApplication application(argc, argv);
        quelvar::install_qt_translations(application);
        // Desktops match the window to its entry and icon by this name (Wayland).
        QGuiApplication::setDesktopFileName(QStringLiteral("app.quelvar.Quelvar"));
        quelvar::App app;
        app.root->show();
        code = QApplication::exec();
    }
    return quelvar::Runner::settle_for_exit(code);
}
