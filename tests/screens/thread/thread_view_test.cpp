/*
 * Drives a thread view and the complete messaging view offscreen and checks their geometry,
 * painting, scrolling and signals. The tests hand a complete input to setInput(), then read the
 * result back through the list's rectangles, labels, scroll bar and models. Opening a conversation
 * is a round trip: the view emits a key and its host answers with a new input. Colours and an
 * English interface are set before the first input, since pixels and texts are compared literally.
 */
#include "screens/thread/messages_view.h"
#include "screens/thread/thread_view.h"
#include "thread_fixture.h"
#include "widgets/ui/ui_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QSignalSpy>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace lumaret {
namespace {

using test::message;

// A thread view on its own, laid out offscreen in the light theme.
class ThreadViewTest : public ::testing::Test {
protected:
    // The language member is declared before the view, so English is in force while the view is
    // built and until after it is destroyed. The fixed size matters because the checks depend on
    // what fits in the viewport.
    ThreadViewTest() : _language(QStringLiteral("en"))
    {
        installColors(&_view, AppColors::light());
        _view.resize(640, 720);
        _view.show();
    }
    void open(const ThreadConvo &convo, const QString &category = QStringLiteral("sms"),
              const QString &search = {})
    {
        _view.setInput({category, search, convo, std::nullopt});
        QCoreApplication::processEvents();
    }
    ThreadList *list() { return _view.list(); }
    // True as soon as part of the item lies in the viewport; a message whose itemRect() is nullopt
    // counts as out of view. Item rectangles are in viewport coordinates, so they shift with
    // scrolling.
    bool inView(int index)
    {
        const std::optional<QRect> item = list()->itemRect(index);
        return item && item->intersects(list()->viewport()->rect());
    }

    test::ScopedLanguage _language;
    ThreadView _view;
};

TEST_F(ThreadViewTest, OpensALongThreadAtTheNewestMessageAndJumpsAnywhere)
{
    constexpr int kCount = 50000;
    QAbstractItemModelTester tester(_view.model(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    open(test::longConvo(kCount));
    ASSERT_EQ(_view.model()->rowCount(), kCount);
    EXPECT_TRUE(inView(kCount - 1));
    const QRect newest = *list()->itemRect(kCount - 1);
    EXPECT_LE(newest.bottom(), list()->viewport()->height());
    // Layout must cost by what is near the screen, not by thread length: fewer than 200 of 50,000
    // messages, under 0.4 %, may have been measured here.
    EXPECT_LT(list()->measuredCount(), 200) << "only the messages near the view are measured";

    _view.jumpTo(kCount / 2);
    ASSERT_TRUE(inView(kCount / 2));
    QLabel *label = list()->textLabel(kCount / 2);
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    // The generated texts count from zero, so index 50,000 / 2 carries the number 25000; a label
    // left over from another index would show a different one.
    EXPECT_TRUE(label->text().contains(QStringLiteral("Message 25000")));
    EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_LT(list()->measuredCount(), 400);
    EXPECT_TRUE(list()->stickyDay().has_value()) << "the middle of a long day-by-day thread";
    // The day chip is drawn whole while the list moves and fades once nothing scrolls.
    list()->verticalScrollBar()->setValue(list()->verticalScrollBar()->value() - 40);
    EXPECT_DOUBLE_EQ(list()->dayChipOpacity(), 1.0);
    // qWaitFor keeps the event loop running, which the fade needs, and gives up after 4 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return list()->dayChipOpacity() == 0.0; }, 4000));

    QScrollBar *bar = list()->verticalScrollBar();
    bar->setValue(bar->maximum());
    EXPECT_TRUE(inView(kCount - 1)) << "the scroll bar's end is the newest message";
    // A bar value of 12,500 must bring message 12,500 into view, so a place on the bar can be
    // chosen without first measuring the messages before it.
    bar->setValue(kCount / 4);
    EXPECT_TRUE(inView(kCount / 4));

    _view.jumpTo(0);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(inView(0));
    EXPECT_EQ(list()->itemRect(0)->top(), 8) << "no gap above the oldest message";
    EXPECT_FALSE(list()->stickyDay().has_value()) << "the oldest message shows its own separator";
}

TEST_F(ThreadViewTest, ScrollingKeepsTheChipOnTheDayPassingUnder)
{
    open(test::longConvo(600));
    QSignalSpy changes(list(), &ThreadList::stickyDayChanged);
    // Zero stands for no day seen yet: in the loop the first day found is compared with itself,
    // then counted as a change because it differs from 0.
    qint64 previous = 0;
    int days = 0;
    for (int step = 0; step < 60; ++step) {
        list()->scrollByPixels(150);
        if (const std::optional<qint64> day = list()->stickyDay()) {
            EXPECT_LE(*day, previous == 0 ? *day : previous) << "scrolling up goes back in time";
            days += *day != previous;
            previous = *day;
        }
    }
    EXPECT_GT(days, 3);
    EXPECT_GT(changes.count(), 3);
    // The items follow one another without gaps or overlaps.
    std::optional<QRect> above;
    // The map is walked in ascending index order, so successive entries are neighbours.
    // QRect::bottom() is the last row inside the rectangle: an item with top 0 and height 40 has
    // bottom 39, and the next must start at 40.
    for (const auto &[index, bubble] : list()->bubbles().asKeyValueRange()) {
        const QRect item = *list()->itemRect(index);
        if (above) {
            EXPECT_EQ(item.top(), above->bottom() + 1);
        }
        above = item;
    }
}

TEST_F(ThreadViewTest, SpacingSenderLinesAndSeparators)
{
    ThreadConvo group{QStringLiteral("chat"), QStringLiteral("Team"), {}, true,
                      {message("2024-03-05 09:00:00", stored::received, "+331", "a", "Léa"),
                       message("2024-03-05 09:01:00", stored::received, "+331", "b", "Léa"),
                       message("2024-03-05 09:02:00", stored::received, "+332", "c"),
                       message("2024-03-05 09:03:00", stored::sent, "me", "d"),
                       message("", stored::sent, "me", "e"),
                       message("2024-03-06 09:03:00", stored::sent, "me", "f")}};
    open(group);
    const QMap<int, QRect> &bubbles = list()->bubbles();
    ASSERT_EQ(bubbles.size(), 6);
    // As bottom() is inclusive, the free rows between two bubbles are top - bottom - 1: one ending
    // at 49 followed by one starting at 52 leaves rows 50 and 51, a gap of 2.
    EXPECT_EQ(bubbles[1].top() - bubbles[0].bottom() - 1, 2) << "a continued message sits 2 below";
    EXPECT_GT(bubbles[2].top() - bubbles[1].bottom() - 1, 8) << "a sender line above the third";
    EXPECT_EQ(bubbles[3].top() - bubbles[2].bottom() - 1, 8) << "no sender line on a sent message";
    EXPECT_EQ(bubbles[4].top() - bubbles[3].bottom() - 1, 2) << "an undated message continues";
    EXPECT_GT(bubbles[5].top() - bubbles[4].bottom() - 1, 8 + 16 + 8) << "a new day's separator";
    const int right = list()->viewport()->width() - ThreadLayout::kSidePadding - 1;
    EXPECT_EQ(bubbles[3].right(), right) << "sent messages sit at the right";
    EXPECT_EQ(bubbles[0].left(), ThreadLayout::kSidePadding);
    EXPECT_LE(bubbles[0].width(), ThreadLayout::kMaxBubble);
}

TEST_F(ThreadViewTest, BubblesPaintTheirColoursAndMarkSearchHits)
{
    ThreadConvo convo{QStringLiteral("+331"), QStringLiteral("Paul"), {}, false,
                      {message("2024-03-05 09:00:00", stored::received, "+331", "Train at nine"),
                       message("2024-03-05 09:01:00", stored::sent, "+331", "The train, fine")}};
    for (const char *category : {"sms", "whatsapp"}) {
        SCOPED_TRACE(category);
        open(convo, QString::fromLatin1(category), QStringLiteral("train"));
        const QImage image = test::renderAt2x(list()->viewport(), Qt::black);
        const QRect sent = list()->bubbles()[1];
        const QRect received = list()->bubbles()[0];
        // The category becomes a std::string since == on two char pointers would compare
        // addresses, not text.
        const QColor blueOrGreen = std::string(category) == "sms" ? QColor(0xFF0A84FF) : QColor(0xFF1FAF5A);
        EXPECT_TRUE(test::near(test::pixelAt(image, sent.right() - 3, sent.center().y()), blueOrGreen));
        EXPECT_TRUE(test::near(test::pixelAt(image, received.left() + 3, received.center().y()),
                               AppColors::light().incomingBubble));
        // The highlight colour appears once per hit, and the sent text holds the word once. A hit
        // keeps the case of its message, so searching for train marks Train in the received one.
        EXPECT_EQ(list()->textLabel(1)->text().count(QStringLiteral("#ffd60a")), 1);
        EXPECT_TRUE(list()->textLabel(0)->text().contains(QStringLiteral(">Train</span>")));
    }
    EXPECT_EQ(_view.model()->rowCount(), 2) << "both texts contain the search";
}

TEST_F(ThreadViewTest, CaptureWindowAndCaptureButton)
{
    open(test::longConvo(300));
    QSignalSpy requested(&_view, &ThreadView::captureRequested);
    _view.captureButton()->click();
    ASSERT_EQ(requested.count(), 1);
    EXPECT_EQ(requested.first().first().toString(), QStringLiteral("+33600000001"));

    const QRect place = _view.captureButton()->geometry();
    _view.setCapturing(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(_view.captureButton()->isVisible());
    _view.setCapturing(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(_view.captureButton()->geometry(), place) << "the button keeps its place";

    list()->scrollByPixels(2000);
    ASSERT_TRUE(list()->stickyDay().has_value());
    _view.setCaptureWindow(CaptureWindow{QStringLiteral("+33600000001"), 100, 110});
    // The window is half open: from 100 up to but not including 110 leaves 110 - 100 = 10 rows,
    // with message 100 first. The header goes on counting the whole conversation.
    EXPECT_EQ(_view.model()->rowCount(), 10);
    EXPECT_EQ(_view.model()->headerCount(), 300);
    EXPECT_EQ(_view.threadMessages().first().text, QStringLiteral("Message 100: shall we meet at the "
                                                                  "station tomorrow morning, or would "
                                                                  "the afternoon suit you better after work?"));
    _view.setCaptureWindow(std::nullopt);
    EXPECT_EQ(_view.model()->rowCount(), 300);
}

// The input of the messaging view: the entries of convos, with convos[open] open.
MessagesInput messagesInput(const QList<ThreadConvo> &convos, int open, const QString &search = {})
{
    // The list gets an entry for each conversation, while the open one is also passed whole.
    // value() yields a default-built conversation when the index is out of range, where operator[]
    // would assert.
    MessagesInput input{QStringLiteral("sms"), search, {}, convos.value(open), std::nullopt};
    for (const ThreadConvo &convo : convos)
        input.convos.append(convoEntry(convo));
    return input;
}

// Holds the messaging view with its list, thread and empty label. Members are initialised in
// declaration order, so the clock and the label exist before the view that takes them. The clock
// is fixed so that time texts in the list do not depend on the day of the run.
class MessagesViewTest : public ::testing::Test {
protected:
    MessagesViewTest()
        : _language(QStringLiteral("en")),
          _clock(QDateTime(QDate(2024, 6, 30), QTime(12, 0), Qt::LocalTime)),
          _empty(new QLabel(QStringLiteral("No results"))), _view(_empty, _clock)
    {
        installColors(&_view, AppColors::light());
        _view.resize(960, 640);
        _view.show();
    }
    test::ScopedLanguage _language;
    FixedClock _clock;
    QLabel *_empty;
    MessagesView _view;
};

TEST_F(MessagesViewTest, EmptyStateListAndThread)
{
    QAbstractItemModelTester tester(_view.convoModel(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    _view.setInput({QStringLiteral("sms"), {}, {}, {}, std::nullopt});
    EXPECT_TRUE(_empty->isVisible());
    EXPECT_FALSE(_view.thread()->isVisible());
    EXPECT_EQ(_view.openKey(), QString());

    ThreadConvo second = test::longConvo(12);
    // The copy needs a key of its own, since the click below is recognised by it. Its last message
    // is made a sent one so that the preview gets its "You: " prefix.
    second.key = QStringLiteral("+33700000002");
    second.title = QStringLiteral("Chris");
    second.messages.last().direction = stored::sent;
    const QList<ThreadConvo> convos{test::longConvo(30), second};
    _view.setInput(messagesInput(convos, 0));
    EXPECT_FALSE(_empty->isVisible());
    EXPECT_EQ(_view.convoList()->width(), 270);
    EXPECT_EQ(_view.openKey(), QStringLiteral("+33600000001"));
    const QModelIndex secondRow = _view.convoModel()->index(1);
    EXPECT_EQ(secondRow.data(ConvoListModel::PreviewRole).toString(),
              QStringLiteral("You: ") + second.messages.last().text);
    EXPECT_EQ(secondRow.data(ConvoListModel::WhenRole).toString(), QStringLiteral("16:05"));

    QSignalSpy opened(&_view, &MessagesView::openKeyRequested);
    const QRect tile = _view.convoList()->visualRect(secondRow);
    QTest::mouseClick(_view.convoList()->viewport(), Qt::LeftButton, {}, tile.center());
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.first().first().toString(), second.key);
    // The view has merely reported the click; the test now plays the host and hands in the input
    // with that conversation open. secondRow can be read again because the second conversation is
    // still at row 1.
    _view.setInput(messagesInput(convos, 1));
    EXPECT_TRUE(secondRow.data(ConvoListModel::SelectedRole).toBool());
    EXPECT_FALSE(_view.convoModel()->index(0).data(ConvoListModel::SelectedRole).toBool());
    EXPECT_EQ(_view.thread()->model()->rowCount(), 12);

    // Pictures are written only when the variable names a directory. The block holds no
    // expectations, so an ordinary run loses no check by skipping it.
    if (const QByteArray dir = qgetenv("LUMARET_THREAD_SHOTS"); !dir.isEmpty()) {
        ThreadConvo group = test::longConvo(40, true);
        group.key = QStringLiteral("group");
        group.title = QStringLiteral("Climbing club");
        const QList<ThreadConvo> three{convos[0], convos[1], group};
        _view.setInput(messagesInput(three, 2, QStringLiteral("station")));
        _view.thread()->list()->scrollByPixels(220);
        test::renderAt2x(&_view, Qt::white).save(QString::fromLocal8Bit(dir) + "/messages_view.png");
        _view.setInput(messagesInput(three, 2));
        installColors(&_view, AppColors::dark());
        _view.thread()->jumpTo(20);
        _view.thread()->list()->scrollByPixels(-140);
        test::renderAt2x(&_view, Qt::black).save(QString::fromLocal8Bit(dir) + "/messages_view_dark.png");
    }
}

// The host hands the same input again on every refresh of its own (a resize, another
// conversation's click that it refuses): neither the list nor the thread is rebuilt, so the
// reader's place in a long thread survives; a new search rebuilds the thread only.
TEST_F(MessagesViewTest, UnchangedPartsAreNotRebuilt)
{
    ThreadConvo small = test::longConvo(5);
    small.key = QStringLiteral("+33700000002");
    const QList<ThreadConvo> convos{test::longConvo(600), small};
    _view.setInput(messagesInput(convos, 0));
    // The spies start after the first input, so its own resets are not counted.
    QSignalSpy listResets(_view.convoModel(), &QAbstractItemModel::modelReset);
    QSignalSpy threadResets(_view.thread()->model(), &QAbstractItemModel::modelReset);
    // Leaves the place where a thread opens, at its newest message, so a rebuild would show as a
    // changed offset as well as a reset.
    _view.thread()->jumpTo(100);
    const int offset = _view.thread()->list()->verticalScrollBar()->value();

    _view.setInput(messagesInput(convos, 0));
    EXPECT_EQ(listResets.count(), 0);
    EXPECT_EQ(threadResets.count(), 0);
    EXPECT_EQ(_view.thread()->list()->verticalScrollBar()->value(), offset);

    _view.setInput(messagesInput(convos, 0, QStringLiteral("station")));
    EXPECT_EQ(listResets.count(), 0) << "the same entries";
    EXPECT_EQ(threadResets.count(), 1);
    EXPECT_EQ(_view.thread()->model()->rowCount(), 120) << "the messages with the search text";

    // Qt lists detach on write, so editing the copy leaves convos as it was. The edited
    // conversation is not the open one: the list resets once, while the thread's count stays at
    // the 1 caused by the search.
    QList<ThreadConvo> changed = convos;
    changed[1].messages.last().text = QStringLiteral("A newer last message");
    _view.setInput(messagesInput(changed, 0, QStringLiteral("station")));
    EXPECT_EQ(listResets.count(), 1) << "an entry's last message changed";
    EXPECT_EQ(threadResets.count(), 1);
}

}  // namespace
}  // namespace lumaret
