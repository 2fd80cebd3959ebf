#include "l10n/qt_translations.h"

#include "l10n/app_localizations.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace lumaret {
namespace {

QString qtCancel()
{
    return QCoreApplication::translate("QPlatformTheme", "Cancel");
}

TEST(QtTranslations, StandardTextsFollowTheLanguage)
{
    ASSERT_TRUE(installQtTranslations(QStringLiteral("de")));
    EXPECT_EQ(qtCancel(), u"Abbrechen");
    ASSERT_TRUE(installQtTranslations(QStringLiteral("pt")));
    EXPECT_EQ(qtCancel(), u"Cancelar");
    ASSERT_TRUE(installQtTranslations(QStringLiteral("fr")));
    EXPECT_EQ(qtCancel(), u"Annuler");
    ASSERT_TRUE(installQtTranslations(QStringLiteral("en")));
    EXPECT_EQ(qtCancel(), u"Cancel");
    EXPECT_FALSE(installQtTranslations(QStringLiteral("xx")));
    EXPECT_EQ(qtCancel(), u"Cancel");
}

// In German and Spanish the close buttons of the details dialog and the assistant read as Qt's own
// label.
TEST(QtTranslations, CloseLabelMatchesQtsOwnInGermanAndSpanish)
{
    for (const char *lang : {"de", "es"}) {
        SCOPED_TRACE(lang);
        ASSERT_TRUE(installQtTranslations(QString::fromLatin1(lang)));
        const auto t = lookupAppLocalizations(QString::fromLatin1(lang));
        const QString close = QCoreApplication::translate("QPlatformTheme", "Close");
        EXPECT_EQ(t->detailsClose(), close);
        EXPECT_EQ(t->assistantClose(), close);
    }
    installQtTranslations(QStringLiteral("en"));
}

// The photo library's select-all and the evidence builder's back button read as Qt's own labels in
// every language; the evidence builder's check-all does so in German and Italian.
TEST(QtTranslations, SelectAllAndBackMatchQtsOwnLabels)
{
    for (const char *lang : {"de", "en", "es", "fr", "it", "pt"}) {
        SCOPED_TRACE(lang);
        const QString code = QString::fromLatin1(lang);
        ASSERT_TRUE(installQtTranslations(code));
        const auto t = lookupAppLocalizations(code);
        const QString selectAll = QCoreApplication::translate("QLineEdit", "Select All");
        EXPECT_EQ(t->photosSelectAll(), selectAll);
        EXPECT_EQ(t->evidenceBack(), QCoreApplication::translate("QFileDialog", "Back"));
        if (code == u"de" || code == u"it") {
            EXPECT_EQ(t->evidenceCheckAll(), selectAll);
        }
    }
    installQtTranslations(QStringLiteral("en"));
}

}  // namespace
}  // namespace lumaret
