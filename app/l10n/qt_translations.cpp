/*
 * Keeps at most one Qt translator installed for the process: each call drops the previous one,
 * then loads and installs the file for the new language.
 */
#include "qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace lumaret {

bool installQtTranslations(const QString &languageCode)
{
    static std::unique_ptr<QTranslator> installed;
    // The old translator goes before the new one is looked up, so English, or a language without a
    // file, leaves none installed.
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    if (languageCode == u"en")
        return true;
    auto translator = std::make_unique<QTranslator>();
    // QLocale fills in the language's main region, so "pt" finds Qt's Brazilian file.
    if (!translator->load(QLocale(languageCode), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    if (!QCoreApplication::installTranslator(translator.get()))
        return false;
    installed = std::move(translator);
    return true;
}

}  // namespace lumaret
