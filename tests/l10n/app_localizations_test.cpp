/*
 * Checks how a catalogue of texts is chosen from a locale name, how the process-wide catalogue is
 * switched, and what chosen texts say in six languages. Two tables drive the parameterized tests,
 * one for locale lookup and one for single texts with their plural and digit-grouping rules. The
 * text tests build their own catalogue for each row, so they do not depend on the process-wide
 * one. That one is French at start, and a single test checks this, changes the language and puts
 * French back.
 */
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_de.h"
#include "l10n/app_localizations_en.h"
#include "l10n/app_localizations_pt.h"

#include <gtest/gtest.h>

namespace lumaret {
namespace {

// One row of the lookup table: a locale as a system or a language tag may spell it, and the bare
// language code the catalogue must report for it.
struct LookupCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits or underscores, as GoogleTest requires.
    const char *name;
    const char *locale;
    const char *expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the struct's namespace. Without it a failure would show the raw bytes of the struct instead
// of the row's name.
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

// The fixture has no state of its own; it only gives the rows a suite to be attached to.
class LookupTable : public testing::TestWithParam<LookupCase> {};

TEST_P(LookupTable, PicksTheLanguage)
{
    const auto catalogue = lookupAppLocalizations(QString::fromLatin1(GetParam().locale));
    // The catalogue reports the language it serves, not the locale asked for: "de_CH" and "de-CH"
    // both have to give "de".
    EXPECT_EQ(catalogue->localeName, QString::fromLatin1(GetParam().expected));
    // The yes-or-no query must agree with the lookup: a locale that yields a catalogue may not be
    // reported as unsupported. The opposite case is checked by
    // UnsupportedLanguageFailsWithItsLocale.
    EXPECT_TRUE(isSupportedLocale(QString::fromLatin1(GetParam().locale)));
}

// Each row becomes its own test, for example Languages/LookupTable.PicksTheLanguage/SwissGerman,
// so one language can be run or fail alone.
INSTANTIATE_TEST_SUITE_P(Languages, LookupTable, testing::ValuesIn(kLookups),
                         [](const auto &info) { return std::string(info.param.name); });

// The table above compares only names; here the dynamic type is checked too, through both the
// QLocale and the QString form of the lookup.
TEST(Lookup, GivesTheLanguagesOwnClassAndANewObjectEachTime)
{
    const auto pt = lookupAppLocalizations(QLocale(QLocale::Portuguese, QLocale::Portugal));
    // dynamic_cast gives null for any class other than the one named or one derived from it, so a
    // catalogue of another language fails here even if its localeName were right.
    EXPECT_NE(dynamic_cast<const AppLocalizationsPt *>(pt.get()), nullptr);
    const auto en = lookupAppLocalizations(QStringLiteral("en_GB"));
    EXPECT_NE(dynamic_cast<const AppLocalizationsEn *>(en.get()), nullptr);
    const auto de1 = lookupAppLocalizations(QStringLiteral("de_CH"));
    const auto de2 = lookupAppLocalizations(QStringLiteral("de"));
    EXPECT_NE(dynamic_cast<const AppLocalizationsDe *>(de1.get()), nullptr);
    // Both catalogues are still held at this point, so their addresses can differ only if they are
    // separate objects; an allocator could not have reused the memory of the first.
    EXPECT_NE(de1.get(), de2.get());
}

// An unknown language must raise an error instead of falling back to some default, and the error
// must quote the locale exactly as it was given.
TEST(Lookup, UnsupportedLanguageFailsWithItsLocale)
{
    // A region does not rescue an unknown language ("nl_NL"), the language code is case-sensitive
    // ("PT" fails although "pt" is known), and the "C" locale is not mapped to any language.
    for (const char *locale : {"nl", "nl_NL", "PT", "", "C"}) {
        // Adds the locale to any failure reported in this round of the loop, since the checks
        // below are the same for every one.
        SCOPED_TRACE(locale);
        const QString name = QString::fromLatin1(locale);
        EXPECT_FALSE(isSupportedLocale(name));
        try {
            lookupAppLocalizations(name);
            // Reached only when the lookup returned normally. It records a failure without leaving
            // the test, so the remaining locales are still tried.
            ADD_FAILURE() << "no error";
        } catch (const UnsupportedLocaleError &e) {
            const std::string expected =
                "AppLocalizations.delegate failed to load unsupported locale \"" +
                std::string(locale) + "\". ";
            // Only the start of the message is fixed: for "nl" it has to run up to and including
            // the quoted "nl" and the full stop and blank after it. Whatever follows may change
            // freely.
            EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected);
        }
    }
}

// One test, because tr() is process-wide: it must be French before anything sets it.
TEST(Tr, IsFrenchUntilSetAndFollowsTheLanguageSet)
{
    // Kept as a reference, not a copy, because the checks below depend on which object it names
    // and on that object outliving the change of language.
    const AppLocalizations &initial = l10n::tr();
    EXPECT_EQ(initial.localeName, u"fr");
    EXPECT_EQ(initial.fmtToday(), u"aujourd'hui");

    // The catalogue passed in belongs to a temporary pointer that is gone at the end of this
    // statement, so the reads that follow also show that setTr does not depend on the caller
    // keeping it alive.
    l10n::setTr(*lookupAppLocalizations(QStringLiteral("de_AT")));
    EXPECT_EQ(l10n::tr().localeName, u"de");
    EXPECT_EQ(l10n::tr().fmtYearsAgo(3), u"vor 3 Jahren");
    // A reference taken before the change still reads its own language.
    EXPECT_EQ(initial.fmtDaysAgo(3), u"il y a 3 jours");

    l10n::setTr(*lookupAppLocalizations(QStringLiteral("fr")));
    // Compares addresses, not texts: although the lookup made a new French object, tr() must again
    // give the very one it started with. This also leaves the process in its initial language for
    // tests that run later.
    EXPECT_EQ(&l10n::tr(), &initial);
}

// One row of the text table: a language, a call that produces a text from its catalogue, and the
// exact result wanted.
struct TextCase {
    const char *name;
    const char *lang;
    // A plain function pointer, which a lambda without captures converts to. Each row fixes its
    // own arguments inside the lambda, so methods with different parameters fit in one table.
    QString (*text)(const AppLocalizations &);
    // UTF-16, so that accents, dashes and curly quotes compare exactly. A null pointer asks for
    // the weaker check in ReadsAsExpected instead of a full match.
    const char16_t *expected;
};

// The same naming aid as for LookupCase; the overload is needed because GoogleTest picks the
// printer by the parameter's type.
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
    {"DaysDeOther", "de", [](const AppLocalizations &t) { return t.fmtDaysAgo(2); },
     u"vor 2 Tagen"},
    {"DaysDeOne", "de", [](const AppLocalizations &t) { return t.fmtDaysAgo(1); }, u"vor 1 Tag"},
    {"DaysItOne", "it", [](const AppLocalizations &t) { return t.fmtDaysAgo(1); },
     u"1 giorno fa"},
    {"MonthsEnOne", "en", [](const AppLocalizations &t) { return t.fmtMonthsAgo(1); },
     u"1 month ago"},
    {"MonthsFrSameWordsForBoth", "fr", [](const AppLocalizations &t) { return t.fmtMonthsAgo(1); },
     u"il y a 1 mois"},
    {"MonthsPtOne", "pt", [](const AppLocalizations &t) { return t.fmtMonthsAgo(1); }, u"há 1 mês"},
    {"MonthsPtZeroIsOne", "pt", [](const AppLocalizations &t) { return t.fmtMonthsAgo(0); },
     u"há 0 mês"},
    {"MonthsDeZeroIsOther", "de", [](const AppLocalizations &t) { return t.fmtMonthsAgo(0); },
     u"vor 0 Monaten"},
    {"YearsFrZeroIsOne", "fr", [](const AppLocalizations &t) { return t.fmtYearsAgo(0); },
     u"il y a 0 an"},
    {"YearsItMany", "it", [](const AppLocalizations &t) { return t.fmtYearsAgo(1000000); },
     u"1000000 anni fa"},
    {"UnreadableDetails", "en",
     [](const AppLocalizations &t) { return t.deviceUnreadableDetailWithError(QStringLiteral("E")); },
     u"It needs to be paired again: click “Pair”, unlock the iPhone and tap “Trust”.\n\nDetails: E"},
    {"ShareText", "en",
     [](const AppLocalizations &t) {
         // Both arguments are strings, so swapping them would still compile; the expected text is
         // what pins the name to the front and the address to the end.
         return t.settingsShareText(QStringLiteral("Lumaret"), QStringLiteral("https://x.test"));
     },
     u"Lumaret — read, print and back up your iPhone text messages. https://x.test"},
    {"CloseDeIsQtsLabel", "de", [](const AppLocalizations &t) { return t.detailsClose(); },
     u"Schließen"},
    {"CloseEsIsQtsLabel", "es", [](const AppLocalizations &t) { return t.detailsClose(); },
     u"Cerrar"},
    // The report's and the evidence dossier's texts whose number or case rules matter.
    {"FilterKindAudioEn", "en",
     [](const AppLocalizations &t) { return t.reportFilterKind(QStringLiteral("audio")); },
     u"voice"},
    {"FilterKindImageDe", "de",
     [](const AppLocalizations &t) { return t.reportFilterKind(QStringLiteral("image")); },
     u"Fotos"},
    {"SearchHintWhatsappEn", "en",
     [](const AppLocalizations &t) { return t.reportSearchHint(QStringLiteral("whatsapp")); },
     u"Search WhatsApp…"},
    {"SearchHintWhatsappFr", "fr",
     [](const AppLocalizations &t) { return t.reportSearchHint(QStringLiteral("whatsapp")); },
     u"Rechercher dans WhatsApp…"},
    {"SearchHintSafariFr", "fr",
     [](const AppLocalizations &t) { return t.reportSearchHint(QStringLiteral("safari")); },
     u"Rechercher dans Safari…"},
    {"SearchHintUnknownEn", "en",
     [](const AppLocalizations &t) { return t.reportSearchHint(QStringLiteral("voicemail")); },
     u"Search…"},
    {"PdfTitleOneEn", "en",
     [](const AppLocalizations &t) { return t.reportPdfTitle(QStringLiteral("Calls"), 1); },
     u"Calls — 1 entry"},
    {"PdfTitleManyEnGrouped", "en",
     [](const AppLocalizations &t) { return t.reportPdfTitle(QStringLiteral("Calls"), 12345); },
     u"Calls — 12,345 entries"},
    {"PdfTitleOneDeEnDash", "de",
     [](const AppLocalizations &t) { return t.reportPdfTitle(QStringLiteral("Anrufe"), 1); },
     u"Anrufe – 1 Eintrag"},
    {"PdfTitleTwoDe", "de",
     [](const AppLocalizations &t) { return t.reportPdfTitle(QStringLiteral("Anrufe"), 2); },
     u"Anrufe – 2 Einträge"},
    {"PdfTitleZeroFrIsOne", "fr",
     [](const AppLocalizations &t) { return t.reportPdfTitle(QStringLiteral("Appels"), 0); },
     u"Appels — 0 entrée"},
    {"PdfTitleOneFr", "fr",
     [](const AppLocalizations &t) { return t.reportPdfTitle(QStringLiteral("Appels"), 1); },
     u"Appels — 1 entrée"},
    {"PdfTitleTwoFr", "fr",
     [](const AppLocalizations &t) { return t.reportPdfTitle(QStringLiteral("Appels"), 2); },
     u"Appels — 2 entrées"},
    {"PdfTitleOneEs", "es",
     [](const AppLocalizations &t) { return t.reportPdfTitle(QStringLiteral("Llamadas"), 1); },
     u"Llamadas — 1 entrada"},
    {"PdfTitleZeroEsIsOther", "es",
     [](const AppLocalizations &t) { return t.reportPdfTitle(QStringLiteral("Llamadas"), 0); },
     u"Llamadas — 0 entradas"},
    {"PdfTitleOneIt", "it",
     [](const AppLocalizations &t) { return t.reportPdfTitle(QStringLiteral("Chiamate"), 1); },
     u"Chiamate — 1 voce"},
    {"PdfTitleZeroPtIsOne", "pt",
     [](const AppLocalizations &t) { return t.reportPdfTitle(QStringLiteral("Chamadas"), 0); },
     u"Chamadas — 0 registro"},
    {"PdfTitleTwoPt", "pt",
     [](const AppLocalizations &t) { return t.reportPdfTitle(QStringLiteral("Chamadas"), 2); },
     u"Chamadas — 2 registros"},
    {"ListTruncatedOfOneEn", "en",
     [](const AppLocalizations &t) { return t.reportListTruncated(5000, 1); },
     u"Showing the first 5,000 of 1 item. Narrow it down with search or dates."},
    {"FilesCounterOneDe", "de",
     [](const AppLocalizations &t) { return t.photosExportCounter(0, 1); }, u"0 / 1 Datei"},
    {"FilesCounterZeroFrIsOne", "fr",
     [](const AppLocalizations &t) { return t.photosExportProgress(0, 0); }, u"0 / 0 fichier"},
    {"MediaFailedOneIt", "it", [](const AppLocalizations &t) { return t.reportMediaFailed(1); },
     u"1 non riuscito"},
    {"PhotosFailedTwoIt", "it", [](const AppLocalizations &t) { return t.photosExportFailed(2); },
     u"2 non riusciti"},
    {"SelectionZeroFrWritesZero", "fr",
     [](const AppLocalizations &t) { return t.evidenceSelection(0, QStringLiteral("m")); },
     u"0 conversation · m"},
    {"ListTruncatedGroupsBothEn", "en",
     [](const AppLocalizations &t) { return t.reportListTruncated(5000, 12345); },
     u"Showing the first 5,000 of 12,345 items. Narrow it down with search or dates."},
    {"ListTruncatedGroupsBothDe", "de",
     [](const AppLocalizations &t) { return t.reportListTruncated(5000, 12345); },
     u"Die ersten 5.000 von 12.345 Einträgen werden angezeigt. Grenze die Auswahl mit der Suche "
     u"oder einem Zeitraum ein."},
    {"MediaFailedPlain", "en", [](const AppLocalizations &t) { return t.reportMediaFailed(1234); },
     u"1234 failed"},
    {"PhotosFailedGrouped", "en",
     [](const AppLocalizations &t) { return t.photosExportFailed(1234); }, u"1,234 failed"},
    {"GroupParticipantsPlain", "en",
     [](const AppLocalizations &t) { return t.reportGroupParticipants(1234); },
     u"Group · 1234 participants"},
    {"GroupParticipantsDeOne", "de",
     [](const AppLocalizations &t) { return t.reportGroupParticipants(1); },
     u"Gruppe · 1 Teilnehmer"},
    {"ConversationsZeroEnOther", "en",
     [](const AppLocalizations &t) { return t.reportConversationCount(0); }, u"0 conversations"},
    {"ConversationsZeroFrOne", "fr",
     [](const AppLocalizations &t) { return t.reportConversationCount(0); }, u"0 conversation"},
    {"ConversationsOneEn", "en",
     [](const AppLocalizations &t) { return t.reportConversationCount(1); }, u"1 conversation"},
    {"ConversationsGroupedDe", "de",
     [](const AppLocalizations &t) { return t.reportConversationCount(12345); }, u"12.345 Chats"},
    {"ExportShownOneEn", "en",
     [](const AppLocalizations &t) { return t.photosExportShown(1); }, u"Export 1 item"},
    {"ExportShownTwoEn", "en",
     [](const AppLocalizations &t) { return t.photosExportShown(2); }, u"Export these 2"},
    {"ExportShownZeroFrIsOne", "fr",
     [](const AppLocalizations &t) { return t.photosExportShown(0); }, u"Exporter 0 élément"},
    {"AnalyzedPartialGroupsBoth", "en",
     [](const AppLocalizations &t) { return t.assistantMessagesAnalyzedPartial(1200, 15000); },
     u"1,200 messages analyzed (the most recent of 15,000)"},
    {"ChosenOneEn", "en", [](const AppLocalizations &t) { return t.evidenceChosenCount(1); },
     u"1 selected"},
    {"ResultsZeroEn", "en", [](const AppLocalizations &t) { return t.evidenceResults(0); },
     u"No messages found"},
    {"ResultsOneEn", "en", [](const AppLocalizations &t) { return t.evidenceResults(1); },
     u"1 message found"},
    {"ResultsTwoEn", "en", [](const AppLocalizations &t) { return t.evidenceResults(2); },
     u"2 messages found"},
    {"GenerateZeroEn", "en", [](const AppLocalizations &t) { return t.evidenceGenerate(0); },
     u"Create the PDF (0 screenshots)"},
    {"GenerateZeroFrNotOne", "fr", [](const AppLocalizations &t) { return t.evidenceGenerate(0); },
     u"Créer le PDF (0 capture)"},
    {"GenerateZeroPtNotOne", "pt", [](const AppLocalizations &t) { return t.evidenceGenerate(0); },
     u"Criar o PDF (0 capturas)"},
    {"GenerateOneFr", "fr", [](const AppLocalizations &t) { return t.evidenceGenerate(1); },
     u"Créer le PDF (1 capture)"},
    {"CapturingPlain", "en",
     [](const AppLocalizations &t) { return t.evidenceCapturing(1234, 5000); },
     u"Screenshot 1234 of 5000…"},
    {"ShownPlain", "en", [](const AppLocalizations &t) { return t.evidenceShown(1234, 5000); },
     u"1234 of 5000"},
    {"PdfCountOneEn", "en",
     [](const AppLocalizations &t) {
         // The dates arrive as finished text, so this row checks the singular form and the order
         // of the two ends, not how a date is formatted.
         return t.evidencePdfCount(1, QStringLiteral("Jan 2, 2024"), QStringLiteral("Mar 4, 2024"));
     },
     u"1 message, from Jan 2, 2024 to Mar 4, 2024"},
    {"SelectionCarriesMessageCountEs", "es",
     [](const AppLocalizations &t) { return t.evidenceSelection(2, t.evidenceMessageCount(1)); },
     u"2 conversaciones · 1 mensaje"},
};

// A separate fixture from LookupTable because its parameter type differs; it too holds no state.
class TextTable : public testing::TestWithParam<TextCase> {};

TEST_P(TextTable, ReadsAsExpected)
{
    const TextCase &c = GetParam();
    // Looked up afresh for the row instead of going through l10n::tr(), so rows can run in any
    // order and the language set by another test has no effect.
    const auto catalogue = lookupAppLocalizations(QString::fromLatin1(c.lang));
    const QString text = c.text(*catalogue);
    // Rows without an expected text only require the digits 12345 to stand together. A grouped
    // "12.345" would fail, while the wording around the number stays free to change.
    if (c.expected)
        EXPECT_EQ(text, QString::fromUtf16(c.expected));
    else
        EXPECT_TRUE(text.contains(u"12345")) << text.toStdString();
}

// A row's test is named like Catalogue/TextTable.ReadsAsExpected/DaysEnOne; two rows with the same
// name would be rejected by GoogleTest.
INSTANTIATE_TEST_SUITE_P(Catalogue, TextTable, testing::ValuesIn(kTexts),
                         [](const auto &info) { return std::string(info.param.name); });

// Rules that hold in every language: a media kind without a case of its own is shown as given,
// and a count of nothing reads the zero form even where the language puts 0 in "one".
TEST(Catalogue, UnknownKindShownAsGivenAndZeroFormsWinInEveryLanguage)
{
    // The wording for an empty selection in each of the six languages. It is a phrase of its own
    // without a digit, so neither a "one" nor an "other" form could pass for it.
    const std::pair<const char *, const char16_t *> noneSelected[] = {
        {"de", u"Keine ausgewählt"}, {"en", u"None selected"},       {"es", u"Ninguna marcada"},
        {"fr", u"Aucune cochée"},    {"it", u"Nessuna selezionata"}, {"pt", u"Nenhuma marcada"},
    };
    for (const auto &[lang, zero] : noneSelected) {
        // Names the language in a failure, as all six go through the same checks.
        SCOPED_TRACE(lang);
        const auto t = lookupAppLocalizations(QString::fromLatin1(lang));
        EXPECT_EQ(t->reportFilterKind(QStringLiteral("sticker")), u"sticker");
        // A null QString compares equal to an empty one, so this accepts either, but no
        // placeholder word for a missing kind.
        EXPECT_EQ(t->reportFilterKind(QString()), QString());
        EXPECT_EQ(t->evidenceChosenCount(0), QString::fromUtf16(zero));
        // A text for zero that showed a 1 would mean the singular form was taken with its number
        // written in. French may use the singular noun, as in "0 capture", but the digit has to be
        // 0.
        EXPECT_FALSE(t->evidenceGenerate(0).contains(u'1'));
        EXPECT_FALSE(t->evidenceResults(0).contains(u'1'));
    }
}

}  // namespace
}  // namespace lumaret
