#include "l10n/qt_translations.h"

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

}  // namespace
}  // namespace lumaret
