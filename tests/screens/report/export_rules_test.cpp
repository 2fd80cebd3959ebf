/*
 * Tests what the report's exports contain and what they are called, without showing a screen. Most
 * tests build a ReportData, index it, narrow it with filters to rows or conversations, and pass
 * these to the function that makes the table, the card texts or the list of media. Tables are then
 * compared as CSV text or read back from a written PDF. The naming tests call their functions
 * directly with tables of cases. Since headers, categories and notices are translated, the
 * language set at the time of the call decides the expected text.
 */
#include "l10n/app_localizations.h"
#include "parsers/media.h"
#include "screens/report/card_list.h"
#include "screens/exports/report_export.h"
#include "screens/report/report_rows.h"
#include "widgets/pdf/table_pdf.h"
#include "widgets/ui/ui_test_support.h"

#include "support/pdf_tools.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <functional>

using namespace lumaret;
using namespace lumaret::test;

namespace {

// A sent message without a name, so its contact cell shows the number alone.
SmsRow sentSms(const QString &when, const QString &contact, const QString &text,
               QList<MediaItem> media = {})
{
    return SmsRow{stamp(when), stored::sent,     contact,     contact,
                  text,        std::move(media), std::nullopt};
}

// The name only labels a failure, through SCOPED_TRACE.
struct TableCase {
    const char *name;
    QString cat;
    QString expected;
};

// Whole strings are compared, so the language is fixed to English. A ScopedLanguage inside a test
// replaces it for its own scope only.
class ExportRulesTest : public ::testing::Test {
protected:
    ScopedLanguage _en{"en"};
};

TEST_F(ExportRulesTest, TableOfEachCategoryAsCsv)
{
    ReportData d;
    // The third message belongs to another conversation and must not reach the table, which covers
    // the open one alone.
    d.sms = {sms("2024-03-01 10:00:00", "+331", "+331", "hi, \"you\"", "Ana"),
             sentSms("2024-03-01 10:05:00", "+331", stored::photo, {medium("image")}),
             sms("2024-03-02 09:00:00", "+332", "+332", "other conversation")};
    d.calls = {call("2024-03-05 08:30:00", stored::missed, "+33 6 12", "Ana Lima"),
               call("2024-03-04 18:00:00", stored::outgoing, "+44 7 00")};
    // Each cell isolates a reason for quoting: blanks at both ends, a line feed without a comma,
    // and, in the note below, a carriage return.
    d.contacts = {ContactRow{QStringLiteral(" Bo "), QStringLiteral("+1\n+2"), QString()}};
    d.notes = {NoteRow{stamp("2024-01-02 03:04:05"), stored::noTitle, QStringLiteral("a\r\nb")}};
    const auto index = indexOf(std::move(d));

    // In the first case a comma and quotes force quoting, and each inner quote is doubled. The
    // stored photo marker is shown as a translated word. The contact without emails ends its line
    // with a bare comma, because an empty cell is written as nothing.
    const TableCase cases[] = {
        {"messages of the open conversation, oldest first, name before the contact", "sms",
         "Date,Direction,Contact,Message\r\n"
         "2024-03-01 10:00:00,received,Ana (+331),\"hi, \"\"you\"\"\"\r\n"
         "2024-03-01 10:05:00,sent,+331,Photo"},
        {"calls newest first, stored values translated", "calls",
         "Date,Direction,Number,Duration\r\n"
         "2024-03-05 08:30:00,missed,Ana Lima (+33 6 12),0:42\r\n"
         "2024-03-04 18:00:00,outgoing,+44 7 00,0:42"},
        {"blanks at the ends and line feeds are quoted", "contacts",
         "Name,Phones,Emails\r\n\" Bo \",\"+1\n+2\","},
        {"carriage returns are quoted, untitled translated", "notes",
         "Modified,Title,Content\r\n2024-01-02 03:04:05,(untitled),\"a\r\nb\""},
    };
    for (const TableCase &c : cases) {
        SCOPED_TRACE(c.name);
        const ReportFilters f = filtersFor(c.cat);
        const QList<Convo> convos = makeConvos(*index, c.cat, f);
        // Points into convos, so it is valid only while that list lives and stays unchanged. It
        // stays null when no conversation has the key.
        const Convo *open = nullptr;
        for (const Convo &convo : convos) {
            if (convo.key == u"+331")
                open = &convo;
        }
        // The two kinds of category are selected differently: a messaging table takes its messages
        // from the open conversation and gets no rows, the others get the filtered rows.
        const QList<qint32> rows =
            isMessageCategory(c.cat) ? QList<qint32>() : filterRows(*index, f);
        EXPECT_EQ(csvText(exportTable(*index, f, rows, open)), c.expected);
    }
}

// A name written right to left keeps its number after it, in parentheses, in the PDF's cell as on
// screen; the CSV holds the same cell without any control.
TEST_F(ExportRulesTest, ARightToLeftNameKeepsItsNumberAfterIt)
{
    ReportData d;
    d.calls = {call("2024-03-05 08:30:00", stored::missed, "+33 6 12", "דוד כהן")};
    const auto index = indexOf(std::move(d));
    const ReportFilters f = filtersFor("calls");
    const ExportTable table = exportTable(*index, f, filterRows(*index, f), nullptr);
    // The comma right before the name and the parenthesis right after it show that no invisible
    // control was written into the cell.
    EXPECT_TRUE(csvText(table).endsWith(",דוד כהן (+33 6 12),0:42"));

    test::TempDir dir;
    const QString pdf = dir.path(QStringLiteral("calls.pdf"));
    writeTablePdf(pdf, QStringLiteral("Calls"), table);
    // Words come with their positions on the page, so the order is checked as it is drawn and not
    // as it is stored.
    const QList<test::PdfWord> words = test::pdfWords(pdf);
    double nameRight = 0;
    for (const test::PdfWord &w : words) {
        // U+0590 to U+05FF is the Hebrew block: the right edge of the name is the furthest right
        // end of its words.
        if (w.text.front().unicode() >= 0x0590 && w.text.front().unicode() <= 0x05FF)
            nameRight = std::max(nameRight, w.xMax);
    }
    // Without this, a name missing from the PDF would leave the edge at 0 and the search below
    // would look in the wrong place.
    ASSERT_GT(nameRight, 0);
    QStringList after;
    for (const test::PdfWord &w : words) {
        // Only words that start at the name's right edge, half a unit of tolerance included, and
        // within 40 units of it. The limit on yMin leaves out the top of the page. Had the layout
        // put the number on the left of the name, nothing would be collected here.
        if (w.xMin > nameRight - 0.5 && w.xMin < nameRight + 40 && w.page == 1 && w.yMin > 60)
            after << w.text;
    }
    EXPECT_EQ(after.join(u' '), QStringLiteral("(+33 6 12)"));
}

// A note whose body was not read says so in the language shown, on its card and in the table the
// CSV and the PDF are made of; a note whose own text is the stored marker shows that text.
TEST_F(ExportRulesTest, AnUnreadNoteSaysSoInTheLanguageShown)
{
    ReportData d;
    // Both notes hold the same marker as their body; only the flag at the end of the first says
    // that it was not read. The first is the newer one and therefore row 0.
    d.notes = {NoteRow{stamp("2024-01-02 03:04:05"), stored::noTitle, stored::bodyUnread, true},
               NoteRow{stamp("2024-01-01 03:04:05"), QStringLiteral("Liste"), stored::bodyUnread}};
    const auto index = indexOf(std::move(d));
    const ReportFilters f = filtersFor("notes");
    // The index is built once, before the language changes. The sentence must therefore be chosen
    // when the table or the card is made, not when the note is indexed.
    for (const char *language : {"en", "fr", "es"}) {
        SCOPED_TRACE(language);
        const ScopedLanguage shown{QString::fromLatin1(language)};
        const QString sentence = l10n::tr().reportNoteUnread();
        EXPECT_FALSE(sentence.isEmpty());
        const ExportTable table = exportTable(*index, f, filterRows(*index, f), nullptr);
        ASSERT_EQ(table.rows.size(), 2);
        EXPECT_EQ(table.rows[0][2], sentence);
        EXPECT_EQ(table.rows[1][2], stored::bodyUnread);
        EXPECT_EQ(cardTexts(*index, "notes", 0).body, sentence);
        EXPECT_EQ(cardTexts(*index, "notes", 1).body, stored::bodyUnread);
    }
    // The loop's language is gone with its scope, so this is the fixture's English again. The list
    // {0} exports the first note alone.
    EXPECT_TRUE(csvText(exportTable(*index, f, {0}, nullptr))
                    .endsWith(",(untitled),This note's text was not read: the notes in this backup "
                              "hold more than Lumaret reads in one go."));
}

// A note not read whole says why in the language shown, the same on its card and in the table
// the CSV and the PDF are made of; a cut text shows what was read and says the rest was not. The
// search finds a cut note by its text and an unread one never by its marker.
TEST_F(ExportRulesTest, ANoteNotReadWholeSaysWhyInTheLanguageShown)
{
    // The expected sentence is a function because it has to be looked up after the loop has set
    // the language; a plain string would keep the one in force here.
    struct Case {
        NoteBodyFault fault;
        QString body;
        std::function<QString()> shown;
    };
    const QString cut = QStringLiteral("Première partie");
    // A fault that left nothing to show has the marker as its body. A cut note has the text that
    // was read, and its sentence is built around that text.
    const Case cases[] = {
        {NoteBodyFault::TooLarge, stored::bodyUnread, [] { return l10n::tr().reportNoteTooLarge(); }},
        {NoteBodyFault::Damaged, stored::bodyUnread, [] { return l10n::tr().reportNoteDamaged(); }},
        {NoteBodyFault::Budget, stored::bodyUnread, [] { return l10n::tr().reportNoteUnread(); }},
        {NoteBodyFault::Cut, cut, [&] { return l10n::tr().reportNoteCut(cut); }},
    };
    ReportData d;
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        // The days run 9, 8, 7, 6, so the newest-first order of the table equals the order of the
        // cases and one index serves both. The unread flag is off only for the cut note.
        NoteRow row{stamp(QStringLiteral("2024-01-0%1 03:04:05").arg(9 - i)), QStringLiteral("Note"),
                    cases[i].body, cases[i].fault != NoteBodyFault::Cut, cases[i].fault};
        d.notes.append(row);
    }
    const auto index = indexOf(std::move(d));
    const ReportFilters f = filtersFor("notes");
    for (const char *language : {"en", "de", "pt"}) {
        SCOPED_TRACE(language);
        const ScopedLanguage shown{QString::fromLatin1(language)};
        const ExportTable table = exportTable(*index, f, filterRows(*index, f), nullptr);
        ASSERT_EQ(table.rows.size(), qsizetype(std::size(cases)));
        for (qsizetype i = 0; i < table.rows.size(); ++i) {
            const QString sentence = cases[i].shown();
            // Guards against a translation that merely returns the stored body, which the
            // comparisons below would accept.
            EXPECT_NE(sentence, cases[i].body);
            EXPECT_EQ(table.rows[i][2], sentence) << i;
            EXPECT_EQ(cardTexts(*index, "notes", qint32(i)).body, sentence) << i;
        }
    }
    EXPECT_TRUE(csvText(exportTable(*index, f, {3}, nullptr))
                    .endsWith(",Note,Première partie… (cut: the rest of this note could not be read)"));
    ReportFilters search = f;
    // The word stands in the cut note's own text, which is row 3.
    search.search = QStringLiteral("partie");
    EXPECT_EQ(filterRows(*index, search), QList<qint32>{3});
    search.search = QStringLiteral("non lu");
    EXPECT_TRUE(filterRows(*index, search).isEmpty());
}

TEST_F(ExportRulesTest, CsvFileStartsWithAByteOrderMarkAndEndsWithoutLineEnd)
{
    const ExportTable table{{"A", "B"}, {{"1", "é"}}};
    // The literal is split after the mark because a hexadecimal escape takes every hex digit that
    // follows it: the A of the header would be read as part of \xBF. Lines are joined by CR LF,
    // with none after the last.
    EXPECT_EQ(csvBytes(table), QByteArray("\xEF\xBB\xBF"
                                          "A,B\r\n1,\xC3\xA9"));
}

TEST_F(ExportRulesTest, MessagingTableIsEmptyWithoutAnOpenConversation)
{
    ReportData d;
    d.sms = {sms("2024-03-01 10:00:00", "+331", "+331", "hi")};
    const auto index = indexOf(std::move(d));
    // Neither rows nor a conversation: the table still has its four column names, so an export
    // would hold a header and no entries.
    const ExportTable table = exportTable(*index, filtersFor("sms"), {}, nullptr);
    EXPECT_EQ(table.header.size(), 4);
    EXPECT_TRUE(table.rows.isEmpty());
}

TEST_F(ExportRulesTest, ExportNameFoldsSeparators)
{
    Convo convo;
    // A run of blanks, slashes, colons and tabs becomes a single underscore. Messaging categories
    // use the conversation's title and ignore the device, even when nothing is open; the others
    // use the device and ignore the conversation. A direction control is removed without leaving
    // an underscore.
    convo.title = QStringLiteral("Ana  /  Bo:\tx");
    EXPECT_EQ(exportName("sms", &convo, "Phone"), "Messages_Ana_Bo_x");
    EXPECT_EQ(exportName("sms", nullptr, "Phone"), "Messages_");
    EXPECT_EQ(exportName("calls", &convo, "My phone: 2"), "Calls_My_phone_2");
    convo.title = QStringLiteral("Ana\u202Efdp.exe");
    EXPECT_EQ(exportName("sms", &convo, "Phone"), "Messages_Anafdp.exe");
}

// The name is isolated for the PDF's layout (U+2068 ... U+2069), its own controls gone.
TEST_F(ExportRulesTest, TheDocumentTitleShowsTheConversationAsTheScreenDoes)
{
    Convo convo;
    convo.title = QStringLiteral("Famille Holdout");
    // First strong isolate and pop directional isolate: the name between them is laid out by its
    // own direction and cannot reorder the words around it.
    const QString fsi = QStringLiteral("\u2068"), pdi = QStringLiteral("\u2069");
    const struct {
        const char *name;
        QString cat;
        const Convo *open;
        QString device;
        QString title;
    } cases[] = {
        {"a conversation keeps its blanks", "sms", &convo, "Phone",
         "Messages · " + fsi + "Famille Holdout" + pdi},
        {"no open conversation", "whatsapp", nullptr, "Phone", "WhatsApp"},
        {"other categories name the device", "calls", &convo, "My  phone:\t2",
         "Calls · " + fsi + "My phone: 2" + pdi},
        {"bidirectional controls go", "notes", nullptr, QStringLiteral("Ana\u202Efdp.exe\u2069"),
         "Notes · " + fsi + "Anafdp.exe" + pdi},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exportTitle(c.cat, c.open, c.device), c.title);
    }
    EXPECT_EQ(l10n::tr().reportPdfTitle(exportTitle("sms", &convo, "Phone"), 3),
              "Messages · " + fsi + "Famille Holdout" + pdi + " — 3 entries");
    EXPECT_EQ(exportName("sms", &convo, "Phone"), "Messages_Famille_Holdout")
        << "the file name keeps its safe form";
    // The count is grouped as the language shown groups it, as the screen shows it.
    const struct {
        const char *language;
        QString title;
    } grouped[] = {{"en", "T — 104,168 entries"},
                   {"de", "T – 104.168 Einträge"},
                   {"it", "T — 104.168 voci"}};
    // Splitting on blanks gives T, the dash, the number and the word, so part 2 is the grouped
    // number. The message count on screen must contain the very same digits and separators.
    for (const auto &g : grouped) {
        const ScopedLanguage shown{QString::fromLatin1(g.language)};
        EXPECT_EQ(l10n::tr().reportPdfTitle(QStringLiteral("T"), 104168), g.title);
        EXPECT_TRUE(l10n::tr().reportMessageCount(104168).contains(g.title.split(u' ')[2]));
    }
}

TEST_F(ExportRulesTest, SafeNames)
{
    // The order of the steps shows in the results. Tabs and line feeds become underscores first,
    // so two line feeds give two of them and only real blanks fold. Direction controls go before
    // the leading dot is looked for. A text of 79 letters, a blank and more is cut to 80, which
    // leaves the blank at the end, so it is trimmed once more. An empty text gives an underscore,
    // so the name is not empty.
    const struct {
        const char *name;
        QString in;
        QString out;
    } cases[] = {
        {"empty", "", "_"},
        {"leading dot", ".hidden", "_.hidden"},
        {"forbidden characters", "a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {"controls become underscores before blanks fold", "  a\tb\n\nc  d  ", "a_b__c d"},
        {"long text cut to 80 and trimmed again", QString(79, u'x') + "  yyyy", QString(79, u'x')},
        {"a control becomes an underscore", QString("a") + QChar(1) + "b", "a_b"},
        {"an override that shows photoexe.png goes", QStringLiteral("photo\u202Egnp.exe"), "photognp.exe"},
        {"embeddings and isolates go", QStringLiteral("\u2066a\u2069\u202Ab\u202C\u2068c\u2067"), "abc"},
        {"a dot behind an override still gets its underscore", QStringLiteral("\u202E.x"), "_.x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(safeName(c.in), c.out);
    }
    // Exactly 80 characters are kept when there is nothing to trim after the cut.
    EXPECT_EQ(safeName(QString(100, u'z')), QString(80, u'z'));
}

TEST_F(ExportRulesTest, MediaFileNames)
{
    // The name is made of date, time, direction and a word for the kind, then the extension. Only
    // an item of kind file uses its own name: the last part of its path, without its extension. A
    // leading dot is no extension, so .profile with the stored type txt becomes .profile.txt, and
    // neither is a dot followed by a blank further on, as in v1.2 notes. After the prefix a
    // leading dot hides nothing, so it needs no underscore. Without a date the prefix is no-date.
    const struct {
        const char *name;
        QString when;
        QString direction;
        MediaItem item;
        QString out;
    } cases[] = {
        {"photo received",
         "2023-03-05 14:05:09",
         stored::received,
         {"image", "/p", "jpg", "", {}},
         "2023-03-05_140509_received_photo.jpg"},
        {"voice sent",
         "2023-12-31 23:59:59",
         stored::sent,
         {"audio", "/p", "m4a", "", {}},
         "2023-12-31_235959_sent_voice.m4a"},
        {"no date, no extension",
         "",
         stored::received,
         {"video", "/p", "", "", {}},
         "no-date_received_video"},
        {"file keeps its own stem",
         "2023-03-05 14:05:09",
         stored::sent,
         {"file", "/p", "pdf", "Library/Att/Report: Q1.final.pdf", {}},
         "2023-03-05_140509_sent_Report_ Q1.final.pdf"},
        {"unknown kind",
         "2023-03-05 14:05:09",
         stored::sent,
         {"sticker", "/p", "webp", "", {}},
         "2023-03-05_140509_sent_media.webp"},
        {"a reversed name shows its real extension",
         "2023-03-05 14:05:09",
         stored::received,
         {"file", "/p", "exe", QStringLiteral("photo\u202Egnp.exe"), {}},
         "2023-03-05_140509_received_photognp.exe"},
        {"a hidden name is not hidden",
         "2023-03-05 14:05:09",
         stored::received,
         {"file", "/p", "", "a/b/.hidden", {}},
         "2023-03-05_140509_received_.hidden"},
        {"a picture named \"..\" takes its stored type's extension",
         "2023-03-05 14:05:09",
         stored::received,
         {"image", "/p", attachmentExt("..", "image/jpeg", ""), "..", {}},
         "2023-03-05_140509_received_photo.jpg"},
        {"a dot file is named once",
         "2023-03-05 14:05:09",
         stored::received,
         {"file", "/p", fileExt(".bashrc"), ".bashrc", {}},
         "2023-03-05_140509_received_.bashrc"},
        {"a dot file of another stored type gets that type's extension",
         "2023-03-05 14:05:09",
         stored::received,
         {"file", "/p", "txt", "Library/x/.profile", {}},
         "2023-03-05_140509_received_.profile.txt"},
        {"a dot inside a name is no extension",
         "2023-03-05 14:05:09",
         stored::sent,
         {"file", "/p", "txt", "v1.2 notes", {}},
         "2023-03-05_140509_sent_v1.2 notes.txt"},
        {"a name without any dot and no stored type",
         "2023-03-05 14:05:09",
         stored::sent,
         {"file", "/p", "", "Makefile", {}},
         "2023-03-05_140509_sent_Makefile"},
        {"only the last extension goes",
         "2023-03-05 14:05:09",
         stored::sent,
         {"file", "/p", "gz", "backup.tar.gz", {}},
         "2023-03-05_140509_sent_backup.tar.gz"},
        {"a name ending in a dot loses the dot",
         "2023-03-05 14:05:09",
         stored::sent,
         {"file", "/p", "pdf", "draft.", {}},
         "2023-03-05_140509_sent_draft.pdf"},
        {"a picture named \"a/b\" by its type identifier",
         "2023-03-05 14:05:09",
         stored::received,
         {"image", "/p", attachmentExt("a/b", "", "public.png"), "a/b", {}},
         "2023-03-05_140509_received_photo.png"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty time goes through stamp() like the others, which is how the case without a date
        // gets here.
        EXPECT_EQ(mediaFileName(stamp(c.when), c.direction, c.item), c.out);
    }
}

TEST_F(ExportRulesTest, MediaRecordsFollowTheKindFilterAndSkipAbsentFiles)
{
    ReportData d;
    // Four attachments in two conversations. One image has an empty path, meaning that its file is
    // absent, and shares its message with a recording that is present.
    d.sms = {sms("2024-03-01 10:00:00", "+331", "+331", stored::photo, "", {medium("image")}),
             sms("2024-03-01 10:01:00", "+331", "+331", "", "",
                 {medium("audio"), MediaItem{"image", "", "jpg", "", {}}}),
             sms("2024-03-02 10:00:00", "+332", "+332", stored::photo, "", {medium("image")})};
    const auto index = indexOf(std::move(d));
    ReportFilters f = filtersFor("sms");
    QList<Convo> convos = makeConvos(*index, "sms", f);
    ASSERT_EQ(convos.size(), 2);
    EXPECT_EQ(mediaToExport(*index, f, convos).size(), 3);  // the absent image is left out
    f.kind = "image";
    // Made again because the conversations depend on the filter too. Two images remain: the
    // recording goes by its kind, the absent image by its path.
    convos = makeConvos(*index, "sms", f);
    const QList<MediaRecord> images = mediaToExport(*index, f, convos);
    ASSERT_EQ(images.size(), 2);
    for (const MediaRecord &r : images)
        EXPECT_EQ(r.item.kind, "image");
}

TEST_F(ExportRulesTest, RepeatedNamesAreNumberedPerFolder)
{
    ReportData d;
    const QList<MediaItem> two = {medium("image"), medium("image")};
    // All three pictures have the same second, direction and kind, so they would get the same
    // name.
    d.sms = {sms("2024-03-01 10:00:00", "+331", "+331", "", "Ana", two),
             sms("2024-03-01 10:00:00", "+332", "+332", "", "Bo", {medium("image")})};
    const auto index = indexOf(std::move(d));
    const ReportFilters f = filtersFor("sms");
    const QList<Convo> convos = makeConvos(*index, "sms", f);
    const QList<MediaRecord> records = mediaToExport(*index, f, convos);
    // With the last argument true each conversation has its own folder and its own count: Ana's
    // second picture becomes (2), while Bo's keeps the plain name.
    QStringList all;
    for (const PhotoExportItem &item : mediaExportItems(*index, "sms", records, true))
        all << item.name;
    // Sorted so that the order of the conversations does not matter. A blank sorts before a dot,
    // which puts the numbered name first.
    all.sort();
    EXPECT_EQ(all, (QStringList{"Ana/2024-03-01_100000_received_photo (2).bin",
                                "Ana/2024-03-01_100000_received_photo.bin",
                                "Bo/2024-03-01_100000_received_photo.bin"}));
    // With false the names have no folder, and the repeated one is still numbered. The message's
    // time goes along as the date of the item.
    const QList<PhotoExportItem> one = mediaExportItems(*index, "sms", records.mid(0, 2), false);
    ASSERT_EQ(one.size(), 2);
    EXPECT_EQ(one[1].name, "2024-03-01_100000_received_photo (2).bin");
    ASSERT_TRUE(one[0].date.has_value());
    EXPECT_EQ(*one[0].date, QDateTime(QDate(2024, 3, 1), QTime(10, 0)));
    EXPECT_EQ(mediaFolderName("sms", false, &convos[0]),
              "Messages - " + convos[0].title + " - media");
    EXPECT_EQ(mediaFolderName("sms", true, nullptr), "Messages - media");
}

TEST_F(ExportRulesTest, CaptureNamesAndTargets)
{
    // Characters unfit for a file name become dashes here, not underscores, and blanks stay.
    // Without a day the name has no date; a day is a number whose digits are year, month and day,
    // so 20240305 gives 2024-03-05.
    EXPECT_EQ(captureFileName("Ana / Bo: \"x\"", std::nullopt), "Conversation Ana - Bo- -x-.png");
    EXPECT_EQ(captureFileName("Ana", 20240305), "Conversation Ana - 2024-03-05.png");
    // The extension is added unless the path already ends in it, in either case. Only the end
    // counts: a .png in the middle does not prevent a second one.
    EXPECT_EQ(pngTarget("/out/shot"), "/out/shot.png");
    EXPECT_EQ(pngTarget("/out/shot.PNG"), "/out/shot.PNG");
    EXPECT_EQ(pngTarget("/out/shot.png.txt"), "/out/shot.png.txt.png");
}

}  // namespace
