// quelvar: the desktop window.

#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QMainWindow>

#include "ui/app.hpp"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    int code = 0;
    bool run_alive = false;
    {
        quelvar::App app;
        app.root->show();
        code = QApplication::exec();
        run_alive = app._runner.is_running();
    }
    // Closing the window abandons a run in progress. Its worker keeps using the Core's
    // static data, so the process ends without tearing that down underneath it.
    if (run_alive) {
        std::fflush(nullptr);
        std::_Exit(
            code);  // nothing registered to run at exit needs running; MinGW has no quick_exit
    }
    return code;
}
