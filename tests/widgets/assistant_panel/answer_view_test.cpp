/*
 * Checks how an answer with light markup and [#n] citations is drawn and clicked. The first test
 * calls the chip builder directly; the others place a view in a host widget through the fixture,
 * then inspect the formatted runs of its text document, its size, or the effect of simulated mouse
 * clicks. A click on a live chip reaches the callback given to the view, which appends the message
 * number to a list the test compares. The language is set before a chip is built wherever a full
 * date is expected, because the chip text depends on it.
 */
#include "theme.h"
#include "widgets/assistant_panel/answer_view.h"
#include "widgets/ui/ui_test_support.h"

#include <QFontMetricsF>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace lumaret::test {
namespace {

// The keys are the message numbers that citations refer to. Entry 3 has no date, and entries 4 and
// 9 separate date and time with a space and with a "T", so both spellings have to be parsed.
CitedMessages citedFixture()
{
    CitedMessages cited;
    cited.insert(3, {QString(), QStringLiteral("no date"), QStringLiteral("reçu")});
    cited.insert(4, {QStringLiteral("2024-03-05 14:07:09"), QStringLiteral("Loyer de mars"), QStringLiteral("reçu")});
    cited.insert(9, {QStringLiteral("2024-03-06T09:30:00"), QStringLiteral("Payé"), QStringLiteral("envoyé")});
    return cited;
}

AnswerSpan citation(int n) { return {AnswerSpan::Kind::Citation, QString::number(n), n}; }

TEST(CitationChipText, DateAndTimeInTheLanguageOrTheNumber)
{
    // Message 3 is known but undated, so its chip falls back to the number and stays active. 999
    // is not in the fixture, so it also shows its number but is inactive. In the dated rows the
    // seconds are dropped: 14:07:09 becomes 14:07.
    const struct {
        const char *language;
        int number;
        QString text;
        bool active;
    } cases[] = {
        {"en", 4, QStringLiteral(" 3/5/2024 14:07 "), true},
        {"fr", 4, QStringLiteral(" 05/03/2024 14:07 "), true},
        {"de", 9, QStringLiteral(" 6.3.2024 09:30 "), true},
        {"en", 3, QStringLiteral(" #3 "), true},
        {"en", 999, QStringLiteral(" #999 "), false},
    };
    for (const auto &c : cases) {
        ScopedLanguage language(QString::fromLatin1(c.language));
        const CitationChip chip = citationChip(citation(c.number), citedFixture());
        EXPECT_EQ(chip.text, c.text) << c.language << " #" << c.number;
        EXPECT_EQ(chip.active, c.active) << c.language << " #" << c.number;
    }
    // 99999999999 does not fit in an int, so the span carries no number. The chip must then take
    // its label from the span's text and count as unknown.
    const CitationChip huge =
        citationChip({AnswerSpan::Kind::Citation, QStringLiteral("99999999999"), std::nullopt}, citedFixture());
    EXPECT_EQ(huge.text, QStringLiteral(" #99999999999 "));
    EXPECT_FALSE(huge.active);
}

class AnswerViewTest : public ::testing::Test {
protected:
    // The layout has to exist before show() adds a view to it. With zero margins the view gets the
    // full width of the host, so the widths passed by the tests are the view's own.
    AnswerViewTest()
    {
        installColors(&_host, AppColors::light());
        new QVBoxLayout(&_host);
        _host.layout()->setContentsMargins(0, 0, 0, 0);
    }

    AnswerView *show(const QString &answer, int width = 420)
    {
        auto *view = new AnswerView(answer, citedFixture(), [this](int n) { _clicked << n; });
        _host.layout()->addWidget(view);
        _host.resize(width, 400);
        _host.show();
        // Applies the layout at once, so that geometry can be read without waiting for the event
        // loop.
        _host.layout()->activate();
        return view;
    }

    // The fragment of the document that holds `text`.
    static QTextFragment fragmentWith(const AnswerView *view, const QString &text)
    {
        // A fragment is a run of text with one format, so `text` must lie inside a single run: a
        // search that spans bold and plain text finds nothing and yields an invalid fragment.
        for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                if (it.fragment().text().contains(text))
                    return it.fragment();
            }
        }
        return {};
    }

    // Clicks the middle of the first fragment that holds `text`.
    void clickOn(AnswerView *view, const QString &text)
    {
        const QTextFragment fragment = fragmentWith(view, text);
        QTextCursor cursor(view->document());
        // For " #3 " the offset is 4 / 2 = 2, between "#" and "3", well inside the chip.
        // cursorRect() gives viewport coordinates, which is why the click goes to the viewport and
        // not to the view.
        cursor.setPosition(fragment.position() + fragment.length() / 2);
        const QPoint at = view->cursorRect(cursor).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    }

    QWidget _host;
    QList<int> _clicked;
};

TEST_F(AnswerViewTest, ShowsBoldTextAndChipsWithoutTheMarkup)
{
    ScopedLanguage language(QStringLiteral("en"));
    const AnswerView *view = show(QStringLiteral("**Total** : 120 € [#4, #9]\n[#999]"));
    // "[#4, #9]" becomes two chips. Each brings its own space on both sides, hence the double
    // spaces after "€" and between the two dates.
    EXPECT_EQ(view->document()->toPlainText(),
              QStringLiteral("Total : 120 €  3/5/2024 14:07  3/6/2024 09:30 \n #999 "));

    const AppColors &c = AppColors::light();
    EXPECT_EQ(fragmentWith(view, QStringLiteral("Total")).charFormat().fontWeight(), QFont::Bold);
    EXPECT_NE(fragmentWith(view, QStringLiteral(" : 120")).charFormat().fontWeight(), QFont::Bold);
    const QTextCharFormat chip = fragmentWith(view, QStringLiteral("3/5/2024")).charFormat();
    EXPECT_EQ(chip.anchorHref(), QStringLiteral("cite:4"));
    EXPECT_EQ(chip.background().color(), c.accentSoft);
    EXPECT_EQ(chip.foreground().color(), c.accent);
    const QTextCharFormat dead = fragmentWith(view, QStringLiteral("#999")).charFormat();
    EXPECT_FALSE(dead.isAnchor());
    EXPECT_TRUE(dead.fontStrikeOut());
    EXPECT_EQ(dead.foreground().color(), c.textTertiary);
}

TEST_F(AnswerViewTest, ActiveChipsCallBackAndStruckOnesDoNothing)
{
    ScopedLanguage language(QStringLiteral("en"));
    AnswerView *view = show(QStringLiteral("See [#9] and [#999], also [#3]."));
    clickOn(view, QStringLiteral("3/6/2024"));
    clickOn(view, QStringLiteral("#999"));
    clickOn(view, QStringLiteral("#3"));
    // Clicks were made on 9, 999 and 3, in that order. 3 is reported although its chip shows only
    // a number, since being undated does not make a citation inactive.
    EXPECT_EQ(_clicked, (QList<int>{9, 3}));
}

TEST_F(AnswerViewTest, ListItemsHangTheirMarkerInItsOwnColumn)
{
    const AnswerView *view = show(QStringLiteral("## Summary\n- first\n  - nested\n12. twelfth\nplain"));
    QStringList texts;
    QList<qreal> margins;
    for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next()) {
        texts << b.text();
        // The sum is where a block's first line starts, that is, where its marker stands. A
        // hanging item has a negative indent that cancels its margin, giving 0 at the top level
        // and 18 for the nested item.
        margins << b.blockFormat().leftMargin() + b.blockFormat().textIndent();
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Summary"), QStringLiteral("•\tfirst"), QStringLiteral("•\tnested"),
                                  QStringLiteral("12.\ttwelfth"), QStringLiteral("plain")}));
    EXPECT_EQ(margins, (QList<qreal>{0, 0, 18, 0, 0}));
    const QTextCharFormat marker = fragmentWith(view, QStringLiteral("12.")).charFormat();
    EXPECT_EQ(marker.foreground().color(), AppColors::light().accent);
    EXPECT_EQ(marker.fontWeight(), QFont::Bold);
    EXPECT_GT(fragmentWith(view, QStringLiteral("Summary")).charFormat().font().pointSizeF(),
              fragmentWith(view, QStringLiteral("plain")).charFormat().font().pointSizeF());
}

TEST_F(AnswerViewTest, WideMarkerWidensItsColumnInsteadOfTouchingTheText)
{
    const AnswerView *view = show(QStringLiteral("- short\n1280. wide"));
    const QTextBlock narrow = view->document()->begin();
    const QTextBlock wide = narrow.next();
    // Measured with the marker's own font, as its bold digits may be wider than those of the plain
    // text.
    const QFontMetricsF marker(fragmentWith(view, QStringLiteral("1280.")).charFormat().font());
    EXPECT_EQ(narrow.blockFormat().tabPositions().value(0).position, 20);
    EXPECT_GT(wide.blockFormat().tabPositions().value(0).position, marker.horizontalAdvance(QStringLiteral("1280.")));
    // Wrapped lines start at the left margin, so equality with the tab stop keeps them aligned
    // under the text of the first line.
    EXPECT_EQ(wide.blockFormat().leftMargin(), wide.blockFormat().tabPositions().value(0).position);
}

TEST_F(AnswerViewTest, HeightFollowsTheWidth)
{
    const QString answer = QStringLiteral("A long paragraph that certainly needs several lines when the "
                                          "view is narrow, and fewer when it is wide [#4].");
    AnswerView *view = show(answer, 600);
    const int wide = view->height();
    _host.resize(160, 400);
    _host.layout()->activate();
    // The host shrinks from 600 to 160, so the paragraph wraps into far more lines. The height is
    // rounded up because a widget has whole pixels and rounding down would cut the last line.
    EXPECT_GT(view->height(), wide * 2);
    EXPECT_EQ(view->height(), qCeil(view->document()->size().height()));
}

TEST_F(AnswerViewTest, FollowsTheThemeWhereItSits)
{
    const AnswerView *view = show(QStringLiteral("text [#4]"));
    // The colours change after the view was built, so the formats already in its document have to
    // be renewed. The chip is then found by its year alone, as this test sets no language and the
    // order of day and month depends on it.
    installColors(&_host, AppColors::dark());
    EXPECT_EQ(fragmentWith(view, QStringLiteral("text")).charFormat().foreground().color(),
              AppColors::dark().text);
    EXPECT_EQ(fragmentWith(view, QStringLiteral("2024")).charFormat().background().color(),
              AppColors::dark().accentSoft);
}

}  // namespace
}  // namespace lumaret::test
