/*
 * Opens the citation dialog over a small window and checks what it shows and how it closes: the
 * cited message among its neighbours, the side and width of the bubbles, and the button that leads
 * to the message's day. conversation() supplies the messages, and open() passes them to
 * showCitation() with a callback that records the requested day in _days. Dialogs stack on a
 * single ModalHost, so its depth tells how many are still open.
 */
#include "theme.h"
#include "widgets/assistant_panel/citation_dialog.h"
#include "widgets/overlays/modal_host.h"
#include "widgets/ui/ui_test_support.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextDocumentFragment>

#include <gtest/gtest.h>

namespace lumaret::test {
namespace {

CitedMessages conversation()
{
    // Id 4 is left out on purpose of the sequence and id 5 has no date, which gives the tests a
    // gap between neighbours and a message without a day.
    CitedMessages cited;
    const auto add = [&](int id, const char *at, const char *text, const char *direction) {
        // The braces fill date, text and direction by position. All three are strings, so a
        // swapped pair would still compile.
        cited.insert(id, {QString::fromUtf8(at), QString::fromUtf8(text), QString::fromUtf8(direction)});
    };
    add(1, "2024-03-05 14:07:09", "Bonjour", "reçu");
    add(2, "2024-03-05 14:08:00", "Salut", "envoyé");
    add(3, "2024-03-05 14:09:00", "Le loyer ?", "reçu");
    add(5, "", "sans date", "reçu");
    add(6, "2024-03-06 08:00:00", "Payé", "envoyé");
    add(7, "2024-03-06 08:05:00", "Merci", "reçu");
    return cited;
}

// The bubbles in the order they were made, top to bottom (CitedBubble has no meta-object of its
// own, so findChildren cannot tell it from other widgets).
QList<CitedBubble *> bubblesOf(const QWidget *dialog)
{
    QList<CitedBubble *> bubbles;
    for (QWidget *w : dialog->findChildren<QWidget *>()) {
        if (auto *bubble = dynamic_cast<CitedBubble *>(w))
            bubbles << bubble;
    }
    return bubbles;
}

class CitationDialogTest : public ::testing::Test {
protected:
    // A new fixture is built for each test, so each starts with an empty host and no recorded day.
    CitationDialogTest()
    {
        installColors(&_window, AppColors::light());
        _window.resize(900, 700);
        _host = new ModalHost(&_window);
        _window.show();
    }

    CitationDialog *open(int n)
    {
        // showCitation() gives no route for an unknown number, and open() passes that on as null.
        // The static cast relies on the content of this route being a CitationDialog.
        ModalRoute *route = showCitation(&_window, conversation(), n, [this](const QDateTime &day) {
            _days << day;
        });
        return route ? static_cast<CitationDialog *>(route->content()) : nullptr;
    }

    QWidget _window;
    ModalHost *_host = nullptr;
    QList<QDateTime> _days;
};

TEST_F(CitationDialogTest, ShowsTheCitedMessageBetweenItsStoredNeighbours)
{
    ScopedLanguage language(QStringLiteral("en"));
    // The range runs from n-2 to n+2 by number and skips ids that are not stored. For 5 it is 3 to
    // 7 without 4; it does not reach back to 2 to make up for the gap.
    const struct {
        int n;
        QList<int> ids;
    } cases[] = {{1, {1, 2, 3}}, {7, {5, 6, 7}}, {5, {3, 5, 6, 7}}, {3, {1, 2, 3, 5}}};
    for (const auto &c : cases) {
        CitationDialog *dialog = open(c.n);
        ASSERT_NE(dialog, nullptr) << c.n;
        EXPECT_EQ(dialog->shownIds(), c.ids) << c.n;
        const QList<CitedBubble *> bubbles = bubblesOf(dialog);
        ASSERT_EQ(bubbles.size(), c.ids.size());
        for (int i = 0; i < bubbles.size(); ++i)
            EXPECT_EQ(bubbles[i]->highlighted(), c.ids[i] == c.n) << c.n;
        EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("dialogTitle"))->text(),
                  QStringLiteral("Message #%1").arg(c.n));
        // Closing here lets the next case open on an empty host instead of on top of this dialog.
        _host->top()->close();
    }
}

TEST_F(CitationDialogTest, OwnMessagesSitRightAndOthersLeft)
{
    ScopedLanguage language(QStringLiteral("en"));
    CitationDialog *dialog = open(2);
    // The layout needs a turn of the event loop before the bubbles have the positions compared
    // below.
    QApplication::processEvents();
    const QList<CitedBubble *> bubbles = bubblesOf(dialog);
    ASSERT_EQ(bubbles.size(), 3);
    EXPECT_FALSE(bubbles[0]->sent());
    EXPECT_TRUE(bubbles[1]->sent());
    EXPECT_LT(bubbles[0]->geometry().left(), bubbles[1]->geometry().left());
    EXPECT_GT(bubbles[1]->geometry().right(), bubbles[0]->geometry().right());
    // The date label drops the seconds: 14:07:09 reads 14:07.
    EXPECT_EQ(bubbles[0]->findChild<QLabel *>(QStringLiteral("citedDate"))->text(),
              QStringLiteral("Mar 5, 2024 at 14:07"));
    // The text label holds markup, so it is turned back into plain text before the comparison.
    EXPECT_EQ(QTextDocumentFragment::fromHtml(bubbles[1]->findChild<QLabel *>(QStringLiteral("citedText"))->text())
                  .toPlainText(),
              QStringLiteral("Salut"));
}

// A long message takes the bubble's whole 420, a short one stays on one line at its own width.
TEST_F(CitationDialogTest, BubblesAreAsWideAsTheirTextUpTo420)
{
    CitedMessages cited;
    cited.insert(1, {QStringLiteral("2024-03-05 14:07:09"), QStringLiteral("Oui"), QStringLiteral("reçu")});
    cited.insert(2, {QStringLiteral("2024-03-05 14:08:00"),
                     QStringLiteral("Je passerai chercher les enfants samedi à dix heures devant "
                                    "l'école, comme convenu avec ton avocat la semaine dernière."),
                     QStringLiteral("envoyé")});
    // The callback is empty because this test never presses the day button.
    ModalRoute *route = showCitation(&_window, cited, 2, {});
    ASSERT_NE(route, nullptr);
    QTest::qWait(30);
    const QList<CitedBubble *> bubbles = bubblesOf(route->content());
    ASSERT_EQ(bubbles.size(), 2);
    EXPECT_EQ(bubbles[1]->width(), 420);
    // "Oui" cannot need a second line at a width of 1000, so a label of that same height has not
    // wrapped at its real, much smaller width.
    const auto *shortText = bubbles[0]->findChild<QLabel *>(QStringLiteral("citedText"));
    EXPECT_LT(bubbles[0]->width(), 200);
    EXPECT_EQ(shortText->height(), shortText->heightForWidth(1000));  // one line
    EXPECT_EQ(cutSideways(route->content()), QStringList());
}

TEST_F(CitationDialogTest, UnknownNumberOpensNothing)
{
    // 4 lies in the gap between stored ids and 999 past their end. In both cases no route may be
    // left on the host.
    EXPECT_EQ(open(4), nullptr);
    EXPECT_EQ(open(999), nullptr);
    EXPECT_EQ(_host->depth(), 0);
}

TEST_F(CitationDialogTest, DayButtonClosesEveryDialogThenCallsBack)
{
    // The assistant's own dialog lies beneath the citation.
    _host->open(new QLabel(QStringLiteral("assistant")), ModalOptions{}, {});
    CitationDialog *dialog = open(6);
    ASSERT_EQ(_host->depth(), 2);
    auto *showDay = dialog->findChild<QPushButton *>(QStringLiteral("showDay"));
    ASSERT_NE(showDay, nullptr);
    QTest::mouseClick(showDay, Qt::LeftButton);
    // The depth is read right after the click, without waiting, so both dialogs have to close
    // within the click itself.
    EXPECT_EQ(_host->depth(), 0);
    // The callback receives the message's full date and time, 08:00 included, and exactly once.
    EXPECT_EQ(_days, (QList<QDateTime>{QDateTime(QDate(2024, 3, 6), QTime(8, 0))}));
}

TEST_F(CitationDialogTest, CloseButtonClosesOnlyTheCitation)
{
    // A plain label takes the place of the assistant's dialog, so the depth has to go from 2 to 1
    // and no day may be recorded.
    _host->open(new QLabel(QStringLiteral("assistant")), ModalOptions{}, {});
    CitationDialog *dialog = open(1);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("close")), Qt::LeftButton);
    EXPECT_EQ(_host->depth(), 1);
    EXPECT_TRUE(_days.isEmpty());
}

TEST_F(CitationDialogTest, MessageWithoutDateOffersNoDay)
{
    CitationDialog *dialog = open(5);
    ASSERT_NE(dialog, nullptr);
    // Without a date the button is not created at all, rather than shown disabled.
    EXPECT_FALSE(dialog->day());
    EXPECT_EQ(dialog->findChild<QPushButton *>(QStringLiteral("showDay")), nullptr);
}

}  // namespace
}  // namespace lumaret::test
