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

// In German and Spanish the details dialog's close button reads as Qt's own label.
TEST(QtTranslations, CloseLabelMatchesQtsOwnInGermanAndSpanish)
{
    for (const char *lang : {"de", "es"}) {
        SCOPED_TRACE(lang);
        ASSERT_TRUE(installQtTranslations(QString::fromLatin1(lang)));
        EXPECT_EQ(lookupAppLocalizations(QString::fromLatin1(lang))->detailsClose(),
                  QCoreApplication::translate("QPlatformTheme", "Close"));
    }
    installQtTranslations(QStringLiteral("en"));
}

}  // namespace
}  // namespace lumaret
