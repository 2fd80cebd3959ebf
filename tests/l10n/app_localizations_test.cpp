#include "l10n/app_localizations.h"
#include "l10n/app_localizations_de.h"
#include "l10n/app_localizations_en.h"
#include "l10n/app_localizations_pt.h"

#include <gtest/gtest.h>

namespace lumaret {
namespace {

struct LookupCase {
    const char *name;
    const char *locale;
    const char *expected;
};

void PrintTo(const LookupCase &c, std::ostream *os)
{
    *os << c.name;
}

// Only the language code counts: the region, script and encoding are ignored.
const LookupCase kLookups[] = {
    {"PortugalGetsBrazilianTexts", "pt_PT", "pt"},
    {"BritishEnglish", "en_GB", "en"},
    {"SwissGerman", "de_CH", "de"},
    {"BcpTag", "de-CH", "de"},
    {"ScriptAndEncoding", "it_IT.UTF-8", "it"},
    {"BareCode", "es", "es"},
    {"French", "fr_CA", "fr"},
};

class LookupTable : public testing::TestWithParam<LookupCase> {};

TEST_P(LookupTable, PicksTheLanguage)
{
    const auto catalogue = lookupAppLocalizations(QString::fromLatin1(GetParam().locale));
    EXPECT_EQ(catalogue->localeName, QString::fromLatin1(GetParam().expected));
    EXPECT_TRUE(isSupportedLocale(QString::fromLatin1(GetParam().locale)));
}

INSTANTIATE_TEST_SUITE_P(Languages, LookupTable, testing::ValuesIn(kLookups),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Lookup, GivesTheLanguagesOwnClassAndANewObjectEachTime)
{
    const auto pt = lookupAppLocalizations(QLocale(QLocale::Portuguese, QLocale::Portugal));
    EXPECT_NE(dynamic_cast<const AppLocalizationsPt *>(pt.get()), nullptr);
    const auto en = lookupAppLocalizations(QStringLiteral("en_GB"));
    EXPECT_NE(dynamic_cast<const AppLocalizationsEn *>(en.get()), nullptr);
    const auto de1 = lookupAppLocalizations(QStringLiteral("de_CH"));
    const auto de2 = lookupAppLocalizations(QStringLiteral("de"));
    EXPECT_NE(dynamic_cast<const AppLocalizationsDe *>(de1.get()), nullptr);
    EXPECT_NE(de1.get(), de2.get());
}

TEST(Lookup, UnsupportedLanguageFailsWithItsLocale)
{
    for (const char *locale : {"nl", "nl_NL", "PT", "", "C"}) {
        SCOPED_TRACE(locale);
        const QString name = QString::fromLatin1(locale);
        EXPECT_FALSE(isSupportedLocale(name));
        try {
            lookupAppLocalizations(name);
            ADD_FAILURE() << "no error";
        } catch (const UnsupportedLocaleError &e) {
            const std::string expected =
                "AppLocalizations.delegate failed to load unsupported locale \"" +
                std::string(locale) + "\". ";
            EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected);
        }
    }
}

// One test, because tr() is process-wide: it must be French before anything sets it.
TEST(Tr, IsFrenchUntilSetAndFollowsTheLanguageSet)
{
    const AppLocalizations &initial = l10n::tr();
    EXPECT_EQ(initial.localeName, u"fr");
    EXPECT_EQ(initial.fmtToday(), u"aujourd'hui");

    l10n::setTr(*lookupAppLocalizations(QStringLiteral("de_AT")));
    EXPECT_EQ(l10n::tr().localeName, u"de");
    EXPECT_EQ(l10n::tr().fmtYearsAgo(3), u"vor 3 Jahren");
    // A reference taken before the change still reads its own language.
    EXPECT_EQ(initial.fmtDaysAgo(3), u"il y a 3 jours");

    l10n::setTr(*lookupAppLocalizations(QStringLiteral("fr")));
    EXPECT_EQ(&l10n::tr(), &initial);
}

struct TextCase {
    const char *name;
    const char *lang;
    QString (*text)(const AppLocalizations &);
    const char16_t *expected;
};

void PrintTo(const TextCase &c, std::ostream *os)
{
    *os << c.name;
}

// The catalogue's texts where the number rules matter: codes and percentages in plain digits,
// the relative ages whose forms differ by language.
const TextCase kTexts[] = {
    {"CodeNotGrouped", "en", [](const AppLocalizations &t) { return t.backupFailed(1234); },
     u"The backup failed (code 1234)."},
    {"RestoreCodeNotGroupedDe", "de",
     [](const AppLocalizations &t) { return t.backupRestoreFailed(12345); }, nullptr},
    {"PercentPlain", "fr", [](const AppLocalizations &t) { return t.homePercent(1000); }, u"1000%"},
    {"DaysEnOther", "en", [](const AppLocalizations &t) { return t.fmtDaysAgo(2); }, u"2 days ago"},
    {"DaysEnOne", "en", [](const AppLocalizations &t) { return t.fmtDaysAgo(1); }, u"1 day ago"},
    {"DaysDeSingleForm", "de", [](const AppLocalizations &t) { return t.fmtDaysAgo(2); },
     u"vor 2 Tagen"},
    {"MonthsEnOne", "en", [](const AppLocalizations &t) { return t.fmtMonthsAgo(1); },
     u"1 month ago"},
    {"MonthsFrSingleForm", "fr", [](const AppLocalizations &t) { return t.fmtMonthsAgo(1); },
     u"il y a 1 mois"},
    {"MonthsPtOne", "pt", [](const AppLocalizations &t) { return t.fmtMonthsAgo(1); }, u"há 1 mês"},
    {"MonthsPtZeroIsOne", "pt", [](const AppLocalizations &t) { return t.fmtMonthsAgo(0); },
     u"há 1 mês"},
    {"MonthsDeZeroIsOther", "de", [](const AppLocalizations &t) { return t.fmtMonthsAgo(0); },
     u"vor 0 Monaten"},
    {"YearsFrZeroIsOne", "fr", [](const AppLocalizations &t) { return t.fmtYearsAgo(0); },
     u"il y a 1 an"},
    {"YearsItMany", "it", [](const AppLocalizations &t) { return t.fmtYearsAgo(1000000); },
     u"1000000 anni fa"},
    {"UnreadableDetails", "en",
     [](const AppLocalizations &t) { return t.deviceUnreadableDetailWithError(QStringLiteral("E")); },
     u"It needs to be paired again: click “Pair”, unlock the iPhone and tap “Trust”.\n\nDetails: E"},
    {"ShareText", "en",
     [](const AppLocalizations &t) {
         return t.settingsShareText(QStringLiteral("Lumaret"), QStringLiteral("https://x.test"));
     },
     u"Lumaret — read, print and back up your iPhone text messages. https://x.test"},
    {"CloseDeIsQtsLabel", "de", [](const AppLocalizations &t) { return t.detailsClose(); },
     u"Schließen"},
    {"CloseEsIsQtsLabel", "es", [](const AppLocalizations &t) { return t.detailsClose(); },
     u"Cerrar"},
};

class TextTable : public testing::TestWithParam<TextCase> {};

TEST_P(TextTable, ReadsAsExpected)
{
    const TextCase &c = GetParam();
    const auto catalogue = lookupAppLocalizations(QString::fromLatin1(c.lang));
    const QString text = c.text(*catalogue);
    if (c.expected)
        EXPECT_EQ(text, QString::fromUtf16(c.expected));
    else
        EXPECT_TRUE(text.contains(u"12345")) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Catalogue, TextTable, testing::ValuesIn(kTexts),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumaret
