// quelvar: the desktop window.

#include <QApplication>
#include <QMainWindow>

#include "integration/runner.hpp"
#include "ui/app.hpp"
#include "ui/translations.hpp"

int main(int argc, char** argv) {
    int code = 0;
    {
        QApplication application(argc, argv);
        quelvar::install_qt_translations(application);
        quelvar::App app;
        app.root->show();
        code = QApplication::exec();
    }
    return quelvar::Runner::settle_for_exit(code);
}
