/*
 * Tries folder by folder, and in each name by name, to load a Chinese catalogue of Qt's texts; the
 * first that installs ends the search.
 */
#include "ui/translations.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace quelvar {

bool install_qt_translations(QCoreApplication& application) {
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    const QString folders[] = {
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
    };
    for (const QString& folder : folders) {
        // installTranslator takes no ownership, so the application as parent keeps the translator
        // alive after this returns.
        auto* translator = new QTranslator(&application);
        // "qt" pulls in qtbase; Debian ships qtbase_zh_CN alone, so that is tried as well.
        for (const char* name : {"qt", "qtbase"}) {
            if (translator->load(chinese, QString::fromLatin1(name), QStringLiteral("_"), folder) &&
                QCoreApplication::installTranslator(translator)) {
                return true;
            }
        }
        // Neither name worked here; without this the unused translator would stay until the
        // application is destroyed.
        delete translator;
    }
    return false;
}

}  // namespace quelvar
