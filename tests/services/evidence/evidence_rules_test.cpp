/*
 * Checks the evidence helpers from single strings up to the finished list: folding, search,
 * excerpts, theme colours, file names, day filtering, merging, page numbering and JSON output.
 * Several tests walk a table of input and expected value in one loop, so a new rule is added as a
 * row. The merge test feeds hand-built messages of two conversations through prepareEvidence and
 * follows the resulting ids back to source and message. The tests share no state and can run in
 * any order.
 */
#include "services/evidence/evidence_list.h"
#include "services/evidence/evidence_pages.h"
#include "services/evidence/evidence_source.h"
#include "services/evidence/evidence_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace lumaret {
namespace {

// A folded text can be longer than its source, since œ becomes oe and ß becomes ss, so a position
// found in one cannot be used in the other. Curly quotes and the backtick both end up as the plain
// apostrophe.
TEST(EvidenceText, FoldingIgnoresCaseAccentsLigaturesAndApostrophes)
{
    const struct {
        const char16_t *text;
        const char16_t *folded;
    } cases[] = {
        {u"Élève", u"eleve"},
        {u"l’école", u"l'ecole"},
        {u"‘Cœur’ `Æther` Straße", u"'coeur' 'aether' strasse"},
        {u"ÀÇÑÖÜÝÿ", u"acnouyy"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(foldEvidenceText(QString::fromUtf16(c.text)), QString::fromUtf16(c.folded));
    // This variant also trims the ends and shrinks a run of white space to one space, the no-break
    // space and the line feed included.
    EXPECT_EQ(foldEvidenceMatch(QString::fromUtf16(u"  Tu \u00A0 viens\n ")), u"tu viens");
}

TEST(EvidenceText, SearchNeedsEveryPieceAnywhere)
{
    // Pieces may stand on different lines and in another order: loyer is on the first, mars on the
    // third. In loyer avril one missing piece is enough to fail.
    const QString haystack = foldEvidenceText(QStringLiteral("Le loyer\nThème: Argent\nMars 2024"));
    const struct {
        const char *search;
        bool hit;
    } cases[] = {{"", true},        {"   ", true},      {"loyer mars", true},
                 {"MARS loyer", true}, {"theme", true}, {"loyer avril", false}};
    for (const auto &c : cases) {
        EXPECT_EQ(evidenceSearchHits(evidenceSearchPieces(QString::fromUtf8(c.search)), haystack),
                  c.hit)
            << c.search;
    }
}

// The date line is searched by its parts: a number names a whole day, year, hour or minute, a
// word the month or its beginning; the text is searched anywhere.
TEST(EvidenceText, TheDateIsSearchedByItsParts)
{
    const QString text = foldEvidenceText(QStringLiteral("On se voit samedi"));
    const QString date = foldEvidenceText(QStringLiteral("12 Mar 2025 14:35"));
    // The parts of this date are 12, Mar, 2025, 14 and 35. So 202 fails as an unfinished year and
    // 4:35 because the hour is 14, while ma passes as the beginning of mar and ar does not. The
    // pieces of one search may be split: voit is in the text, 14 in the date.
    const struct {
        const char *search;
        bool hit;
    } cases[] = {{"5", false},          {"2", false},     {"202", false},   {"12", true},
                 {"2025", true},        {"mar", true},    {"ma", true},     {"14:35", true},
                 {"35", true},          {"4:35", false},  {"12 mar", true}, {"samedi 2025", true},
                 {"samedi 5", false},   {"ar", false},    {"voit 14", true}};
    for (const auto &c : cases) {
        EXPECT_EQ(evidenceSearchHits(evidenceSearchPieces(QString::fromUtf8(c.search)), text, date),
                  c.hit)
            << c.search;
    }
    // Leading zeros of a day or month do not hide it.
    const QString numeric = foldEvidenceText(QStringLiteral("05/03/2025 09:40"));
    for (const char *search : {"5", "05", "3", "9", "09:40", "5/03"})
        EXPECT_TRUE(evidenceSearchHits({QString::fromLatin1(search)}, text, numeric)) << search;
    // Here 4 is half of the minute 40 and 25 the end of the year, and 0 names no part although
    // zeros are written in several. 40/03 joins two real parts that do not stand side by side in
    // that order.
    for (const char *search : {"4", "0", "25", "40/03"})
        EXPECT_FALSE(evidenceSearchHits({QString::fromLatin1(search)}, text, numeric)) << search;
    // A number in the text is found as the text holds it.
    EXPECT_TRUE(evidenceSearchHits({QStringLiteral("5")}, foldEvidenceText("Loyer 450"), date));
}

TEST(EvidenceText, CleaningAndExcerpts)
{
    const QString seventy(70, u'a');
    const QString words = QStringLiteral("Je viens chercher les enfants samedi matin a dix heures "
                                         "devant l'ecole primaire, pas avant.");
    // In the third row the first 70 characters end exactly with l'ecole, yet that word is dropped:
    // the cut goes back to the last white space inside them, right after devant, at 62 characters.
    // A text made up of emoji gives an empty excerpt.
    const struct {
        QString text;
        QString excerpt;
    } cases[] = {
        {seventy, seventy},
        {seventy + u'b', seventy + u'…'},  // no white space: cut at 70
        {words, QStringLiteral("Je viens chercher les enfants samedi matin a dix heures devant…")},
        {QString::fromUtf16(u"\U0001F600\U0001F44D\u2764\uFE0F"), QString()},
        {QString::fromUtf16(u"  Bonjour\U0001F600\nça va\u2600 "), QStringLiteral("Bonjour ça va")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(evidenceExcerpt(c.text), c.excerpt) << c.text.toStdString();
    // Removed characters leave no gap, so A and B close up. U+10FFFF takes two UTF-16 units, and
    // both have to go.
    EXPECT_EQ(cleanEvidenceText(QString::fromUtf16(u" A\u27BFB\U0010FFFF ")), u"AB");
}

TEST(EvidenceText, ThemeTintsByFirstAppearance)
{
    const QStringList themes = {QStringLiteral("Menaces"), QStringLiteral("menaces "),
                                QStringLiteral("MENACES"), QStringLiteral(" "),
                                QStringLiteral("b"),       QStringLiteral("c"),
                                QStringLiteral("d"),       QStringLiteral("e"),
                                QStringLiteral("f"),       QStringLiteral("g"),
                                QStringLiteral("h"),       QStringLiteral("i"),
                                QStringLiteral("Menaces")};
    const QList<std::optional<unsigned>> tints = evidenceThemeTints(themes);
    ASSERT_EQ(tints.size(), themes.size());
    EXPECT_EQ(tints[0], 0xFFFEE2E2u);
    EXPECT_EQ(tints[1], tints[0]);
    EXPECT_EQ(tints[2], tints[0]);
    // A blank theme has no colour and uses none up: b, which comes right after it, gets the second
    // colour, not the third.
    EXPECT_FALSE(tints[3].has_value());
    EXPECT_EQ(tints[4], 0xFFFFEDD5u);
    EXPECT_EQ(tints[10], 0xFFE5E7EBu);  // the eighth distinct theme
    EXPECT_EQ(tints[11], 0xFFFEE2E2u);  // the ninth starts over
    EXPECT_EQ(tints[12], tints[0]);
}

TEST(EvidenceText, FileNamesAndPaths)
{
    EXPECT_EQ(evidenceFileName(QStringLiteral("Message record"),
                               evidenceTitles({QStringLiteral("Maman: perso"),
                                               QStringLiteral("Paul/Pro"),
                                               QStringLiteral("Maman: perso")})),
              QStringLiteral("Message record - Maman- perso, Paul-Pro.pdf"));
    EXPECT_EQ(evidenceFileName(QStringLiteral("R"), QStringLiteral("a\\b*c?d\"e<f>g|h")),
              QStringLiteral("R - a-b-c-d-e-f-g-h.pdf"));
    // Direction controls are dropped, not turned into dashes. With U+202E left in, fdp.exe would
    // be displayed backwards as exe.pdf and hide how the name really ends.
    EXPECT_EQ(evidenceFileName(QStringLiteral("R"), QStringLiteral("\u2066Ana\u2069, Paul\u202Efdp.exe")),
              QStringLiteral("R - Ana, Paulfdp.exe.pdf"));
    EXPECT_EQ(evidencePdfPath(QStringLiteral("/x/Dossier.PDF")), QStringLiteral("/x/Dossier.PDF"));
    EXPECT_EQ(evidencePdfPath(QStringLiteral("/x/Dossier")), QStringLiteral("/x/Dossier.pdf"));
}

TEST(EvidencePeriodTest, WholeCalendarDaysBothIncluded)
{
    // The last day counts up to its final second: 23:59:59 on 5 March is in, midnight one second
    // later is out.
    EvidencePeriod period{QDate(2024, 3, 1), QDate(2024, 3, 5)};
    const struct {
        const char *datetime;
        bool in;
    } cases[] = {{"2024-03-05 23:59:59", true}, {"2024-03-06 00:00:00", false},
                 {"2024-03-01 00:00:00", true}, {"2024-02-29 23:59:59", false},
                 {"", false},                   {"not a date", false}};
    for (const auto &c : cases)
        EXPECT_EQ(period.contains(QString::fromLatin1(c.datetime)), c.in) << c.datetime;
    // Without bounds even a message with no date is in; one bound is enough to shut it out,
    // because it cannot be placed on either side of that day.
    EXPECT_TRUE(EvidencePeriod{}.contains(QString()));
    const EvidencePeriod fromOnly{QDate(2024, 3, 1), std::nullopt};
    EXPECT_FALSE(fromOnly.contains(QString()));
}

TEST(EvidencePrepare, MergesChosenSourcesByTimeAndNamesUnknownAuthors)
{
    const auto msg = [](const char *when, const char *direction, const char *text) {
        AiMessage m;
        m.datetime = QString::fromLatin1(when);
        m.direction = QString::fromUtf8(direction);
        m.text = QString::fromUtf8(text);
        return m;
    };
    const QList<EvidenceSource> chosen = {
        {QStringLiteral("whatsapp"), QStringLiteral("k1"), QStringLiteral("Paul Martin"),
         {msg("2024-03-04 09:00:10", "reçu", "un"), msg("2024-03-04 09:02:00", "envoyé", "trois")}},
        {QStringLiteral("whatsapp"), QStringLiteral("k2"), QStringLiteral("Zoé Durand"),
         {msg("2024-03-04 09:00:05", "reçu", "zero"), msg("2024-03-04 09:01:00", "reçu", "deux"),
          msg("2024-05-01 10:00:00", "reçu", "later")}},
    };
    const PreparedEvidence p =
        prepareEvidence(chosen, EvidencePeriod{QDate(2024, 3, 4), QDate(2024, 3, 4)});
    ASSERT_EQ(p.payload.messages().size(), 4);
    const QStringList authors = {p.payload.messages()[0].author, p.payload.messages()[1].author,
                                 p.payload.messages()[2].author, p.payload.messages()[3].author};
    // Letters follow the order in which the sources were chosen, not who speaks first: k1 comes
    // first and gets Personne A, though the earliest message is from k2.
    EXPECT_EQ(authors, (QStringList{QStringLiteral("Personne B"), QStringLiteral("Personne A"),
                                    QStringLiteral("Personne B"), QStringLiteral("Moi")}));
    // Ids count from 1 in merged order, and a ref is the source index, then the message index. Id
    // 3 is the message of 09:01:00, second in the second source, hence {1, 1}.
    EXPECT_EQ(p.byId.value(1), (EvidenceRef{1, 0}));
    EXPECT_EQ(p.byId.value(2), (EvidenceRef{0, 0}));
    EXPECT_EQ(p.byId.value(3), (EvidenceRef{1, 1}));
    EXPECT_EQ(p.byId.value(4), (EvidenceRef{0, 1}));
    EXPECT_EQ(evidenceMessageCount(chosen, EvidencePeriod{}), 5);
    EXPECT_EQ(evidenceMessageCount(chosen, EvidencePeriod{QDate(2024, 4, 1), std::nullopt}), 1);
}

TEST(EvidencePages, NumbersFollowTheIndexPages)
{
    // The first item's page is the number of index pages plus 2. Items take one page each and the
    // notes follow: 33 items run from 4 to 36, with the notes on 37. The 33rd row opens a second
    // index page and so moves everything after the index by one.
    const struct {
        int items;
        int indexPages;
        int firstItemPage;
        int lastItemPage;
        int notesPage;
    } cases[] = {{1, 1, 3, 3, 4}, {32, 1, 3, 34, 35}, {33, 2, 4, 36, 37}};
    for (const auto &c : cases) {
        const EvidencePagePlan plan = EvidencePagePlan::uniform(c.items);
        EXPECT_EQ(plan.indexPages(), c.indexPages) << c.items;
        EXPECT_EQ(plan.itemPage(1), c.firstItemPage) << c.items;
        EXPECT_EQ(plan.itemPage(c.items), c.lastItemPage) << c.items;
        EXPECT_EQ(plan.notesPage(), c.notesPage) << c.items;
    }
    EXPECT_EQ(EvidencePagePlan::uniform(33).rowsPerPage(), (QList<int>{32, 1}));
    // Tall rows break the page before 32: the numbers follow the real layout.
    const EvidencePagePlan tall = EvidencePagePlan::measure(QList<double>(10, 30.0), 100.0);
    // Three rows of 30 fill 90 of the 100, and a fourth would need 120. Ten rows thus take four
    // pages, and the first item is on 4 + 2 = 6.
    EXPECT_EQ(tall.rowsPerPage(), (QList<int>{3, 3, 3, 1}));
    EXPECT_EQ(tall.itemPage(1), 6);
    EXPECT_EQ(EvidencePagePlan::measure({500.0, 10.0}, 100.0).rowsPerPage(), (QList<int>{1, 1}));
    // A row going on over five more pages pushes every item page and the notes by five.
    const EvidencePagePlan over = EvidencePagePlan::measure({10.0, 500.0, 10.0}, 100.0, {1, 6, 1});
    // This list counts the rows that start on a page, so it has three entries while the index has
    // 1 + 6 + 1 = 8 pages. The number of pages must therefore come from indexPages, not from the
    // length of this list.
    EXPECT_EQ(over.rowsPerPage(), (QList<int>{1, 1, 1}));
    EXPECT_EQ(over.indexPages(), 8);
    EXPECT_EQ(over.itemPage(1), 10);
    EXPECT_EQ(over.notesPage(), 13);
}

TEST(EvidenceListFile, KeysInOrderAndNullDates)
{
    EvidenceListRow dated{true, 3, QStringLiteral("2024-03-05T14:07:09"), QStringLiteral("SMS"),
                          QStringLiteral("Paul"), QStringLiteral("Me"), QStringLiteral("Salut"),
                          QStringLiteral("Menaces"), QStringLiteral("parce que")};
    EvidenceListRow undated{false, 1, std::nullopt, QStringLiteral("WhatsApp"),
                            QStringLiteral("Zoé"), QStringLiteral("Zoé"), QString(), QString(),
                            QString()};
    const QByteArray bytes = evidenceListJson({dated, undated});
    EXPECT_TRUE(bytes.startsWith("[\n  {\n    \"keep\": true,"));
    // ordered_json keeps the keys as written; the plain json type sorts them, and the check below
    // could not see a wrong order.
    const auto list = nlohmann::ordered_json::parse(bytes.toStdString());
    ASSERT_EQ(list.size(), 2u);
    std::vector<std::string> keys;
    for (const auto &[key, value] : list[0].items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"keep", "force", "date", "source", "conversation",
                                              "author", "text", "theme", "why"}));
    EXPECT_EQ(list[0]["date"], "2024-03-05T14:07:09");
    EXPECT_TRUE(list[1]["date"].is_null());
    EXPECT_EQ(list[1]["keep"], false);
    EXPECT_EQ(list[1]["force"], 1);
    EXPECT_EQ(list[1]["conversation"], "Zoé");
    EXPECT_EQ(evidenceListJson({}), "[]");
}

TEST(EvidenceListFile, TextsFromTheBackupAreWrittenWithoutDirectionControls)
{
    // Together the strings hold all nine embedding, override and isolate controls, U+202A to
    // U+202E and U+2066 to U+2069. Some are unpaired, as in the text, so removal cannot depend on
    // finding a matching end.
    const EvidenceListRow row{true, 3, std::nullopt, QStringLiteral("SMS"),
                              QStringLiteral("\u2066Paul \u202EnitraM\u202C\u2069"),
                              QStringLiteral("Zo\u202Aé\u202C"), QStringLiteral("pay \u202E99.1"),
                              QStringLiteral("\u2067Menaces\u2069"),
                              QStringLiteral("\u202Bparce que\u202C\u2068\u2069\u202D")};
    const auto list = nlohmann::ordered_json::parse(evidenceListJson({row}).toStdString());
    EXPECT_EQ(list[0]["conversation"], "Paul nitraM");
    EXPECT_EQ(list[0]["author"], "Zoé");
    EXPECT_EQ(list[0]["text"], "pay 99.1");
    EXPECT_EQ(list[0]["theme"], "Menaces");
    EXPECT_EQ(list[0]["why"], "parce que");
}

}  // namespace
}  // namespace lumaret
