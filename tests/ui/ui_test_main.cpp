// The window's tests run without a display and without a person.

#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include "ui/translations.hpp"

int main(int argc, char** argv) {
    // Set here rather than by the test runner, so that listing the tests works anywhere too
    // (and under Wine, which passes no QT_ variables on to Windows programs).
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A private runtime folder keeps Qt from warning about a missing or shared one.
    const QTemporaryDir runtime;
    if (runtime.isValid()) qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());

    // The recent folders and jobs go to a settings file of the tests' own, never to the
    // user's (nor, on Windows, to the registry).
    const QTemporaryDir settings;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());

    QApplication application(argc, argv);
    quelvar::install_qt_translations(application);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
