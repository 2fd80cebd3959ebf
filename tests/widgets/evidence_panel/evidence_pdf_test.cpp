/*
 * Writes evidence dossiers to a temporary folder and reads them back with PDF tools to check what
 * a reader would see. The fixture builds a numbered document, a test changes the fields it cares
 * about, writeEvidencePdf writes it to the shared output path, and the result is read as page
 * texts or as words with positions. Page arithmetic rests on one order: cover, index pages, one
 * page per item, then notes. A change to that order or to the column widths shifts the expected
 * numbers here.
 */
#include "l10n/app_localizations.h"
#include "services/base/fs_error.h"
#include "services/base/text_utils.h"
#include "services/evidence/evidence_text.h"
#include "support/pdf_tools.h"
#include "support/temp_home.h"
#include "widgets/evidence_panel/evidence_pdf.h"
#include "widgets/pdf/pdf_test_texts.h"

#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace lumaret {
namespace {

class EvidencePdf : public ::testing::Test {
protected:
    // Entries are numbered from 1 so that a test can tell them apart by number. Item 3, for
    // instance, is dated 3/4/2024 at 09:03, comes from SMS, is the owner's own and has Theme3.
    // Without shots the screenshot path stays empty, which suits tests that only look at text.
    EvidencePdfDocument document(int count, bool withShots = true)
    {
        EvidencePdfDocument doc{lookupAppLocalizations(QStringLiteral("en")),
                                QStringLiteral("Paul Martin, Zoé"),
                                QStringLiteral("2 messages, from a to b"), QStringLiteral("3/5/2024"),
                                {}};
        for (int i = 1; i <= count; ++i) {
            EvidencePdfEntry e;
            e.date = QStringLiteral("3/%1/2024").arg(i % 28 + 1);
            e.time = QStringLiteral("09:%1").arg(i % 60, 2, 10, QChar(u'0'));
            e.source = i % 2 ? QStringLiteral("SMS") : QStringLiteral("WhatsApp");
            e.author = i % 3 ? QStringLiteral("Paul Martin") : QStringLiteral("Me");
            e.own = i % 3 == 0;
            e.theme = QStringLiteral("Theme%1").arg(i % 4);
            e.tint = 0xFFFEE2E2u;
            e.excerpt = QStringLiteral("Excerpt number %1").arg(i);
            e.why = QStringLiteral("Reason %1").arg(i);
            e.screenshot = withShots ? shot : QString();
            doc.entries.append(e);
        }
        return doc;
    }

    // Runs before each test, since entries built with shots point at this file. A failed save is
    // fatal, so the test body does not run without its picture.
    void SetUp() override
    {
        QImage image(400, 900, QImage::Format_RGB32);
        image.fill(QColor(0x20, 0x80, 0xF0));
        ASSERT_TRUE(image.save(shot, "PNG"));
    }

    // Must stay declared before the two paths: members are initialised in order of declaration,
    // and both paths are computed from it.
    test::TempDir dir;
    QString shot = dir.path(QStringLiteral("shot.png"));
    QString out = dir.path(QStringLiteral("dossier.pdf"));
};

TEST_F(EvidencePdf, PagesFollowTheIndexForOneThirtyTwoAndThirtyThreeItems)
{
    // An index page holds 32 of these rows. So 32 items give 1 + 1 + 32 + 1 = 35 pages, while the
    // 33rd row needs a second index page, giving 1 + 2 + 33 + 1 = 37 and moving item 1 from page 3
    // to page 4.
    const struct {
        int items;
        int pages;  // cover, index, items, one notes page
        int firstItemPage;
    } cases[] = {{1, 4, 3}, {32, 35, 3}, {33, 37, 4}};
    for (const auto &c : cases) {
        const int pages = writeEvidencePdf(out, document(c.items, false));
        EXPECT_EQ(pages, c.pages) << c.items;
        EXPECT_EQ(test::pdfPages(out), c.pages) << c.items;
        // Form feeds part the pages, so page n is text[n - 1]. The size is checked first because
        // the lookups below index into the list.
        const QStringList text = test::pdfText(out).split(u'\f');
        ASSERT_GE(text.size(), c.pages) << c.items;
        // The index row of item 1 points at its page, which shows "No. 1".
        EXPECT_TRUE(text[1].contains(QRegularExpression(
            QStringLiteral("\\b1\\s.*Excerpt number 1\\s+%1\\b").arg(c.firstItemPage))))
            << text[1].toStdString();
        EXPECT_TRUE(text[c.firstItemPage - 1].contains(QStringLiteral("No. 1")));
        EXPECT_TRUE(text[c.pages - 1].contains(QStringLiteral("Explanatory notes")));
        EXPECT_TRUE(text[c.pages - 1].contains(QStringLiteral("Reason %1").arg(c.items)));
    }
    // Reads the file left by the last case, the one with 33 items: its index covers pages 2 and 3,
    // and item 33 is on page 4 + 32 = 36, which is text[35].
    const QStringList text = test::pdfText(out).split(u'\f');
    EXPECT_TRUE(text[1].startsWith(QStringLiteral("Index")));
    EXPECT_TRUE(text[2].contains(QStringLiteral("Index (continued)")));
    EXPECT_TRUE(text[2].contains(QRegularExpression(QStringLiteral("\\b33\\s.*Excerpt number 33\\s+36\\b"))));
    EXPECT_TRUE(text[35].contains(QStringLiteral("No. 33")));
    EXPECT_TRUE(text[35].contains(QStringLiteral("Page 36")));
}

TEST_F(EvidencePdf, CoverTextsMetadataFontsAndScreenshots)
{
    // Cover, index, two items and notes make 5 pages.
    ASSERT_EQ(writeEvidencePdf(out, document(2)), 5);
    EXPECT_EQ(test::pdfInfo(out, QStringLiteral("Title")), QStringLiteral("Message record"));
    // 595 points is the width of an A4 page, rounded down.
    EXPECT_TRUE(test::pdfInfo(out, QStringLiteral("Page size")).startsWith(QStringLiteral("595")));
    const QString cover = test::pdfText(out).split(u'\f').first();
    for (const char *expected : {"Message record", "Conversation with Paul Martin, Zoé",
                                 "2 messages, from a to b", "Document created on 3/5/2024",
                                 "Page 1"})
        EXPECT_TRUE(cover.contains(QString::fromUtf8(expected))) << expected;
    const QString fonts = test::popplerOutput(QStringLiteral("pdffonts"), {out});
    EXPECT_TRUE(fonts.contains(QStringLiteral("Liberation"))) << fonts.toStdString();
    // Every font is embedded: its "emb" column (before "sub" and "uni") says yes.
    const QStringList lines = fonts.split(u'\n', Qt::SkipEmptyParts).mid(2);
    // pdffonts prints two heading lines, dropped above. With no font rows left, the loop below
    // would pass without checking a thing.
    ASSERT_FALSE(lines.isEmpty());
    for (const QString &line : lines) {
        // Anchored at the line's end because font names and types vary in width: three yes/no
        // columns, then the object number and generation. Only the first of the three has to be
        // yes.
        EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral("\\syes\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+$"))))
            << line.toStdString();
    }
    // Both entries use the same picture file, and the list must still show one image row for each
    // item page.
    const QString images = test::popplerOutput(QStringLiteral("pdfimages"), {QStringLiteral("-list"), out});
    EXPECT_EQ(images.count(QStringLiteral("image ")), 2) << images.toStdString();
}

// Names and texts from the backup print as the screen shows them: no override turns a name or a
// number around, and no control is left in the document's text.
TEST_F(EvidencePdf, TextsPrintWithoutDirectionControls)
{
    // U+202E forces the text after it to run right to left until it is closed; U+202C, named pdf
    // below, closes it.
    const QString rlo = QStringLiteral("\u202E");
    const QString pdf = QStringLiteral("\u202C");
    EvidencePdfDocument doc = document(1);
    doc.titles = QStringLiteral("\u2066Alex Mar") + rlo + QStringLiteral("tin (+33611000000)\u2069");
    doc.dateRange = QStringLiteral("\u2067") + *doc.dateRange + QStringLiteral("\u2069");
    doc.madeOn = QStringLiteral("\u202A3/5/2024\u202C");
    EvidencePdfEntry &e = doc.entries[0];
    // The override is left open on purpose: if it survived, "gnp.scr" would be displayed as
    // "rcs.png". The expected text keeps the stored order, "Zoegnp.scr".
    e.author = QStringLiteral("Zoe") + rlo + QStringLiteral("gnp.scr");
    e.theme = QStringLiteral("\u2068Threats\u2069");
    e.excerpt = QStringLiteral("pay \u202B1.99\u202C now ") + rlo + QStringLiteral("please");
    e.why = QStringLiteral("\u202Dbecause") + pdf + QStringLiteral(" ") + rlo + QStringLiteral("late");
    ASSERT_EQ(writeEvidencePdf(out, doc), 4);
    const QString text = test::pdfText(out);
    for (const char *expected : {"Alex Martin (+33611000000)", "Zoegnp.scr", "Threats",
                                 "pay 1.99 now please", "because late"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    // Covers the embeddings, the overrides, the isolates and the characters that close them. A
    // failure prints the code as a number, as the character itself is invisible.
    for (const char16_t c : {u'\u202A', u'\u202B', u'\u202C', u'\u202D', u'\u202E', u'\u2066',
                             u'\u2067', u'\u2068', u'\u2069'})
        EXPECT_FALSE(text.contains(QChar(c))) << int(c);
}

// An explanation taller than the room left, or than a whole page, starts under the notes' header
// and goes on over the next pages, whole and in order: a word of 9,999 letters and a text of
// 30,000 characters.
TEST_F(EvidencePdf, NotesTallerThanAPageGoOnOverTheNextPagesWhole)
{
    EvidencePdfDocument doc = document(3, false);
    const QString word = test::letterRun(9999, 5);
    const QString text = test::wordyText(30000, 9);
    doc.entries[0].why = word;
    doc.entries[1].why = text;
    doc.entries[2].why = QStringLiteral("k4 last0");
    const int pages = writeEvidencePdf(out, doc);
    EXPECT_EQ(test::pdfPages(out), pages);
    // Cover, index, three items and at least five pages of notes. It is a lower bound because the
    // exact number depends on how the long texts wrap.
    EXPECT_GE(pages, 1 + 1 + 3 + 5);

    // The explanation column, above the footers; the header's labels left out.
    const QString printed =
        test::columnText(test::pdfWords(out), 42 + 26 + 90, 595.28 - 42 - 30, 800,
                         {"No.", "Theme", "Context", "and", "explanation", "Page"});
    // Blanks are removed because line and page breaks fall at places the test does not predict.
    // The comparison is on the end of the printed text, since words from the cover, index and item
    // pages in the same band, 158 to 523.28 points across, come before the notes.
    const QString expected = test::withoutBlanks(word + text + QStringLiteral("k4 last0"));
    EXPECT_TRUE(printed.endsWith(expected))
        << printed.size() << " printed, " << expected.size() << " expected";
    // The first notes page holds the first explanation's start, not just a header.
    const QStringList pageTexts = test::pdfText(out).split(u'\f');
    // Page 6, after the cover, one index page and three items.
    const int notesPage = 1 + 1 + 3 + 1;
    ASSERT_GT(pageTexts.size(), notesPage);
    EXPECT_TRUE(pageTexts[notesPage - 1].contains(word.left(40))) << pageTexts[notesPage - 1].toStdString();
}

// An index row taller than an index page (a theme of 6,000 characters) goes on over the next
// index pages, whole, and the page numbers of the items after it follow.
TEST_F(EvidencePdf, AnIndexRowTallerThanAPageGoesOnAndThePagesFollow)
{
    EvidencePdfDocument doc = document(3, false);
    const QString theme = test::wordyText(6000, 3);
    doc.entries[0].theme = theme;
    const int pages = writeEvidencePdf(out, doc);
    EXPECT_EQ(test::pdfPages(out), pages);
    const QStringList text = test::pdfText(out).split(u'\f');
    ASSERT_GE(text.size(), pages);
    EXPECT_TRUE(text[2].contains(QStringLiteral("Index (continued)")));

    // The index's theme column, left of the message column.
    const double themeLeft = 42 + 24 + 54 + 32 + 50 + 62;
    // Keeps words from index pages only. Item and notes pages are left out, as their words could
    // fall in the same band and spoil the exact comparison.
    QList<test::PdfWord> index;
    for (const test::PdfWord &w : test::pdfWords(out)) {
        if (text[w.page - 1].contains(QStringLiteral("Index")) && !text[w.page - 1].contains("notes"))
            index.append(w);
    }
    const QString printed = test::columnText(index, themeLeft, themeLeft + 92, 800, {"Theme"});
    // Items 2 and 3 keep the fixture's themes, so theirs must follow the long one directly, with
    // nothing lost or repeated.
    const QString expected = test::withoutBlanks(theme) + QStringLiteral("Theme2Theme3");
    EXPECT_TRUE(printed == expected) << printed.size() << " printed, " << expected.size() << " expected";
    for (int item = 1; item <= 3; ++item) {
        SCOPED_TRACE(item);
        const QRegularExpression row(QStringLiteral("Excerpt number %1\\s+(\\d+)\\b").arg(item));
        // Stays 0 when no index row is found, which the check after the loop turns into a failure
        // before the number is used as a position.
        int page = 0;
        for (const QString &t : text) {
            if (const QRegularExpressionMatch m = row.match(t); m.hasMatch() && t.contains("Index"))
                page = m.captured(1).toInt();
        }
        ASSERT_GT(page, 2);
        ASSERT_LE(page, text.size());
        EXPECT_TRUE(text[page - 1].trimmed().startsWith(QStringLiteral("No. %1").arg(item)))
            << text[page - 1].left(80).toStdString();
    }
}

// A text that opens with a Hebrew name is a sentence of the language shown: in the notes (and
// the index) it runs left to right, the name first and the full stop at its end.
TEST_F(EvidencePdf, AnExplanationOpeningWithAHebrewNameRunsInTheLanguagesDirection)
{
    EvidencePdfDocument doc = document(1, false);
    doc.texts = lookupAppLocalizations(QStringLiteral("fr"));
    doc.entries[0].why = QStringLiteral("דוד כהן fixe un rendez-vous.");
    doc.entries[0].excerpt = QStringLiteral("דוד כהן arrive demain.");
    ASSERT_EQ(writeEvidencePdf(out, doc), 4);
    const QList<test::PdfWord> words = test::pdfWords(out);
    // With one item the notes are page 4 and the index page 2. Each case names the first and last
    // Latin words of its sentence.
    const struct {
        int page;
        const char *first;
        const char *last;
    } cases[] = {{4, "fixe", "rendez-vous."}, {2, "arrive", "demain."}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        const auto first = std::find_if(words.cbegin(), words.cend(), [&](const test::PdfWord &w) {
            return w.page == c.page && w.text == QLatin1String(c.first);
        });
        ASSERT_NE(first, words.cend());
        int hebrew = 0;
        bool last = false;
        for (const test::PdfWord &w : words) {
            // Words whose bottoms lie within 2 points of each other count as one line.
            if (w.page != c.page || std::abs(w.yMax - first->yMax) > 2)
                continue;
            // A full stop at the start of a word would mean that the sentence was laid out right
            // to left.
            EXPECT_FALSE(w.text.startsWith(u'.')) << w.text.toStdString();
            if (test::isRightToLeftWord(w)) {
                ++hebrew;
                EXPECT_LT(w.xMax, first->xMin);
            }
            last = last || (w.text == QLatin1String(c.last) && w.xMin > first->xMax);
        }
        // Six matches the letters of the name (3 + 3), not its two words.
        EXPECT_EQ(hebrew, 6);
        EXPECT_TRUE(last);
    }
}

// The cover lists the chosen conversations as the dialog hands them over, each title isolated: a
// number after a Hebrew title stays after it, not pulled into the Hebrew run.
TEST_F(EvidencePdf, TheCoverKeepsEachTitleInItsPlace)
{
    EvidencePdfDocument doc = document(1, false);
    doc.titles = evidenceTitles({isolated(QStringLiteral("דוד כהן")),
                                 isolated(QStringLiteral("+33 6 12 34 56 78"))});
    ASSERT_EQ(writeEvidencePdf(out, doc), 4);
    const QList<test::PdfWord> words = test::pdfWords(out);
    const auto with = std::find_if(words.cbegin(), words.cend(), [](const test::PdfWord &w) {
        return w.page == 1 && w.text == QLatin1String("with");
    });
    ASSERT_NE(with, words.cend());
    // Starting at 0 makes the first check below fail if no Hebrew word is found on the line.
    double hebrewEnd = 0;
    double numberStart = 1e9;
    for (const test::PdfWord &w : words) {
        if (w.page != 1 || std::abs(w.yMax - with->yMax) > 2)
            continue;
        if (test::isRightToLeftWord(w))
            hebrewEnd = std::max(hebrewEnd, w.xMax);
        else if (w.text.contains(QLatin1String("33")) || w.text == QLatin1String("78"))
            numberStart = std::min(numberStart, w.xMin);
    }
    // Together these two checks fix the order from left to right: "with", the Hebrew name, the
    // number.
    EXPECT_GT(hebrewEnd, with->xMax);
    EXPECT_GT(numberStart, hebrewEnd);
    EXPECT_FALSE(test::pdfText(out).contains(QChar(0x2068)));
}

TEST_F(EvidencePdf, AnUnwritablePathThrowsAndLeavesNothing)
{
    // The folder "missing" is never created, so the file cannot be opened for writing.
    const QString path = dir.path(QStringLiteral("missing/dossier.pdf"));
    EXPECT_THROW(writeEvidencePdf(path, document(1)), FileSystemError);
    EXPECT_FALSE(QFile::exists(path));
}

}  // namespace
}  // namespace lumaret
