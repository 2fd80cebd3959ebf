#include "l10n/app_localizations.h"
#include "screens/exports/report_export.h"
#include "screens/report/report_data_model.h"
#include "support/scoped_env.h"
#include "support/temp_home.h"
#include "widgets/pdf/pdf_test_texts.h"
#include "widgets/pdf/table_pdf.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace lumaret {
namespace {

class TablePdf : public ::testing::Test {
protected:
    test::ScopedLanguage _en{"en"};
    test::TempDir _dir;
    QString _out = _dir.path(QStringLiteral("table.pdf"));
};

// A cell taller than a page goes on over the next pages with the header row on top of each: a
// word of 9,999 letters and a message of 30,000 characters print whole, in order, between the
// short rows around them.
TEST_F(TablePdf, RowsTallerThanAPageGoOnOverTheNextPagesWhole)
{
    const QString word = test::letterRun(9999, 7);
    const QString message = test::wordyText(30000, 11);
    ExportTable table;
    table.header = {QStringLiteral("No."), QStringLiteral("Message")};
    table.rows = {{QStringLiteral("1"), QStringLiteral("a1 b2")},
                  {QStringLiteral("2"), word},
                  {QStringLiteral("3"), message},
                  {QStringLiteral("4"), QStringLiteral("z9 e0nd")}};
    writeTablePdf(_out, QStringLiteral("Long rows"), table);

    const int pages = test::pdfPages(_out);
    EXPECT_GE(pages, 5);
    const QList<test::PdfWord> words = test::pdfWords(_out);
    const QString printed = test::columnText(words, 0, 842, 596,
                                             {"Long", "rows", "No.", "Message"});
    const QString expected = test::withoutBlanks(QStringLiteral("a1 b2") + word + message + "z9 e0nd");
    EXPECT_EQ(printed.size(), expected.size());
    EXPECT_TRUE(printed == expected) << "first difference at "
                                     << std::mismatch(printed.begin(), printed.end(), expected.begin(),
                                                      expected.end()).first - printed.begin();
    // The header row heads every page, and every page's text stays inside the page.
    int headers = 0;
    for (const test::PdfWord &w : words) {
        headers += w.text == QLatin1String("Message");
        EXPECT_LE(w.yMax, 595.28 - 56.69 + 1) << w.text.toStdString();
    }
    EXPECT_EQ(headers, pages);
}

// The title composed around a name that ends in Arabic or Hebrew reads as on screen: the name,
// then the count and its word, in the language's order; the document's title has no control.
TEST_F(TablePdf, TheCountStandsAfterARightToLeftName)
{
    const struct {
        const char *name;
        QString title;
    } cases[] = {
        {"arabic", QStringLiteral("Famille Holdout عائلة")},
        {"hebrew", QStringLiteral("Famille Holdout דוד כהן")},
        {"a name all right to left", QStringLiteral("עאילה דוד")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Convo convo;
        convo.title = c.title;
        ExportTable table{{QStringLiteral("Message")}, {}};
        for (int i = 0; i < 42; ++i)
            table.rows.append({QStringLiteral("m%1").arg(i)});
        const QString title =
            l10n::tr().reportPdfTitle(exportTitle(QStringLiteral("whatsapp"), &convo, {}), 42);
        writeTablePdf(_out, title, table);

        EXPECT_EQ(test::pdfInfo(_out, QStringLiteral("Title")),
                  QStringLiteral("WhatsApp · ") + c.title + QStringLiteral(" — 42 entries"));
        // The title's line: the first of page 1.
        QList<test::PdfWord> line;
        for (const test::PdfWord &w : test::pdfWords(_out)) {
            if (w.page == 1 && (line.isEmpty() || w.yMax - line.front().yMax < 2))
                line.append(w);
        }
        ASSERT_GE(line.size(), 5);
        EXPECT_EQ(line.front().text, QStringLiteral("WhatsApp"));
        double nameLeft = 1e9, nameRight = 0;
        for (const test::PdfWord &w : line) {
            if (test::isRightToLeftWord(w)) {
                nameLeft = std::min(nameLeft, w.xMin);
                nameRight = std::max(nameRight, w.xMax);
            }
        }
        QStringList tail;
        for (const test::PdfWord &w : line) {
            if (w.xMin > nameRight - 0.5)
                tail << w.text;
            else
                EXPECT_FALSE(w.text == QLatin1String("42") || w.text == QLatin1String("—"))
                    << "before the name's right end: " << w.text.toStdString();
        }
        EXPECT_EQ(tail, QStringList({"—", "42", "entries"}));
        if (c.title.startsWith(u'F')) {
            for (const test::PdfWord &w : line) {
                if (w.text == QLatin1String("Holdout")) {
                    EXPECT_LT(w.xMax, nameLeft);
                }
            }
        }
    }
}

}  // namespace
}  // namespace lumaret
