// The report's messaging categories through the messaging view: the list in the report's order,
// the open conversation's thread, the search, the filters and the empty states.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <functional>

#include "screens/report/report_fixture.h"
#include "screens/report/report_header.h"
#include "screens/report/report_rows.h"
#include "screens/report/report_screen.h"
#include "screens/report/report_thread.h"
#include "screens/thread/messages_view.h"
#include "support/temp_home.h"
#include "widgets/ui/ui_test_support.h"

using namespace lumaret;
using namespace lumaret::test;

namespace {

// The "now" of these screens, fixed so that texts depending on the current day come out the same
// whenever the test runs. The setup takes its address, so it has to outlive the screens; at
// namespace scope it does.
const FixedClock kClock(QDateTime(QDate(2024, 6, 30), QTime(12, 0), Qt::LocalTime));

// Keeps the order of the conversations, so comparing the result with listedKeys checks the order
// as well as the content.
QStringList keysOf(const QList<Convo> &convos) {
    QStringList keys;
    for (const Convo &c : convos)
        keys << c.key;
    return keys;
}

// Reads the keys through the model's own role rather than from the screen's views, so a comparison
// with keysOf shows whether the list really received what the filters produced.
QStringList listedKeys(const MessagesView *view) {
    QStringList keys;
    const ConvoListModel *model = view->convoModel();
    for (int row = 0; row < model->rowCount(); ++row)
        keys << model->index(row).data(ConvoListModel::KeyRole).toString();
    return keys;
}

// Whether a label with exactly this text is on screen inside root.
bool showsText(const QWidget *root, const QString &text) {
    const QList<QLabel *> labels = root->findChildren<QLabel *>();
    // isVisible is false as soon as an ancestor is hidden, so the label of an empty state that
    // exists but isn't shown doesn't count. For the same reason the window has to be shown before
    // this is asked.
    return std::any_of(labels.begin(), labels.end(),
                       [&](const QLabel *l) { return l->isVisible() && l->text() == text; });
}

void clickEntry(MessagesView *view, int row) {
    // visualRect is in viewport coordinates, hence the click on the viewport and not on the list
    // itself. The row has to be scrolled into view already, otherwise the centre lies outside the
    // viewport.
    const QRect tile = view->convoList()->visualRect(view->convoModel()->index(row));
    QTest::mouseClick(view->convoList()->viewport(), Qt::LeftButton, {}, tile.center());
}

// Three SMS conversations, two WhatsApp chats and one call. The last SMS messages fall on 3 March
// for "+332", 2 March for "+331" and 1 March for "chat9", which gives the newest-first order the
// tests expect. The call is there so that a test can leave messaging and come back.
ReportData chats() {
    ReportData d;
    // In "chat9" the contact stays the same while the handles differ, "+333" and "+334": two
    // people in one conversation, which makes it the group. The row of "+332" has no name and an
    // audio attachment.
    d.sms = {
        sms("2024-03-01 10:00:00", "+331", "+331", "hello Ana", "Ana"),
        sms("2024-03-01 10:05:00", "chat9", "+333", "the station at noon", "Bob"),
        sms("2024-03-01 10:06:00", "chat9", "+334", "Station? which one", "Cy"),
        sms("2024-03-02 09:00:00", "+331", "+331", "meet at the station", "Ana"),
        sms("2024-03-03 08:00:00", "+332", "+332", stored::voiceMessage, "", {medium("audio")})};
    // The empty fourth argument leaves the name unset; the fifth is the sender's number, which a
    // thread message later carries as its handle.
    d.whatsapp = {whatsapp("2024-02-01 10:00:00", "Family", "dinner?", "", "+4470"),
                  whatsapp("2024-02-10 10:00:00", "Work", "report due", "", "+4471")};
    d.calls = {call("2024-03-05 08:30:00", stored::missed, "+33 6 12", "Ana Lima")};
    return d;
}

// Opens a report on in-memory rows and reaches into its messaging view. The screen is a child of
// _host but owned by the unique_ptr, so _screen is declared last: it is destroyed first and takes
// itself off its parent. In the other order the host would delete it and the pointer would delete
// it again.
class ReportMessagesTest : public ::testing::Test {
protected:
    // The colours go on the host before a screen exists, so the screen finds them on its parent
    // while it is being built.
    ReportMessagesTest() { installColors(&_host, AppColors::light()); }

    // With load off, the path is not read and applyLoaded hands over a ready index. The host and
    // the screen are sized and shown first, so visibility checks, row rectangles and clicks work
    // on a real layout. A second call replaces the screen, so pointers from an earlier call are no
    // longer valid.
    ReportScreen *open(ReportData data) {
        ReportScreen::Setup setup{.path = "/nowhere",
                                  .deviceName = "Test Phone",
                                  .onBack = [] {},
                                  .clock = &kClock,
                                  .load = false};
        _screen = std::make_unique<ReportScreen>(std::move(setup), &_host);
        _host.resize(1100, 720);
        _screen->resize(1100, 720);
        _host.show();
        _screen->show();
        _screen->applyLoaded(indexOf(std::move(data)));
        return _screen.get();
    }
    MessagesView *messages() const { return _screen->messagesView(); }
    // What the thread is showing now. Ask again after a click or a filter change instead of
    // keeping the reference, since the model may have been given another input.
    const ThreadInput &thread() const { return messages()->thread()->model()->input(); }

    ScopedLanguage _en{"en"};
    QWidget _host;
    std::unique_ptr<ReportScreen> _screen;
};

TEST_F(ReportMessagesTest, ListFollowsTheReportAndAClickOpensTheThread) {
    ReportScreen *s = open(chats());
    // Follows the model's signals for the rest of the test, through the click and the selection
    // change. In this mode an inconsistency is logged as a warning and doesn't abort the run.
    QAbstractItemModelTester tester(messages()->convoModel(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(s->content(), messages());
    EXPECT_EQ(listedKeys(messages()), QStringList({"+332", "+331", "chat9"})) << "newest first";
    EXPECT_EQ(listedKeys(messages()), keysOf(s->views().convos));
    EXPECT_EQ(messages()->convoModel()->index(2).data().toString(), "Bob, Cy") << "a named group";
    EXPECT_EQ(messages()->convoModel()->index(0).data(ConvoListModel::PreviewRole).toString(),
              "Voice message");
    // No key has been chosen yet, so the thread falls back on row 0 of the list.
    EXPECT_EQ(thread().convo.key, "+332") << "the first conversation while none is chosen";

    // Row 2 is "chat9". The click has to reach the screen's state, the view's open key and the
    // thread's input, which the next lines check one by one.
    clickEntry(messages(), 2);
    EXPECT_EQ(s->state().openKey, "chat9");
    EXPECT_EQ(messages()->openKey(), "chat9");
    EXPECT_EQ(thread().convo.key, "chat9");
    EXPECT_TRUE(thread().convo.isGroup);
    EXPECT_EQ(thread().category, "sms");
    // Asserted, not just expected, because the next line reads the second message. The thread runs
    // oldest first: 10:05 from "+333", then 10:06 from "+334".
    ASSERT_EQ(messages()->thread()->model()->rowCount(), 2);
    EXPECT_EQ(messages()->thread()->threadMessages()[1].handle, "+334");
    EXPECT_TRUE(messages()->convoModel()->index(2).data(ConvoListModel::SelectedRole).toBool());
    maybeSave(s, "report_messages_group");
}

TEST_F(ReportMessagesTest, AConversationOpenedFromElsewhereIsScrolledIntoTheList) {
    ReportData d;
    // Forty conversations of one message each, a minute apart. The list is newest first, so row 30
    // holds i = 39 - 30 = 9, the key "+33109" with its message at 10:09.
    for (int i = 0; i < 40; ++i) {
        const QString who = QStringLiteral("+33%1").arg(100 + i);
        d.sms.append(sms(QStringLiteral("2024-03-01 10:%1:00").arg(i, 2, 10, QChar(u'0')), who, who,
                         "hi", QStringLiteral("Person %1").arg(i)));
    }
    ReportScreen *s = open(std::move(d));
    ConvoListView *list = messages()->convoList();
    const int target = 30;
    const QString key = s->views().convos.at(target).key;
    const QModelIndex row = messages()->convoModel()->index(target);
    // Without this the test would prove nothing: if the window were tall enough to show row 30
    // from the start, the checks below would pass with no scrolling at all.
    ASSERT_FALSE(list->viewport()->rect().intersects(list->visualRect(row)))
        << "the conversation starts out of view";

    s->openKey(key);
    // Lets layout and scrolling that wait in the event queue happen before the rectangle is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(messages()->openKey(), key);
    // Read again after opening, because the rectangle is relative to the viewport and moves with
    // the scroll position. Top and bottom are both checked, so a tile that is half cut off fails.
    const QRect tile = list->visualRect(row);
    EXPECT_GE(tile.top(), 0);
    EXPECT_LE(tile.bottom(), list->viewport()->rect().bottom());
}

TEST_F(ReportMessagesTest, SearchReachesTheListTheThreadAndItsHighlights) {
    ReportScreen *s = open(chats());
    s->openKey("+331");
    s->setSearch("station");
    // The search ignores case: "chat9" has "station" and "Station?", "+331" has "meet at the
    // station". The voice message of "+332" holds no such text, so that conversation leaves the
    // list.
    EXPECT_EQ(listedKeys(messages()), QStringList({"+331", "chat9"}));
    EXPECT_EQ(thread().search, "station");
    // "+331" has two messages, and "hello Ana" doesn't contain the word, so one row is left under
    // one header.
    ASSERT_EQ(messages()->thread()->model()->rowCount(), 1) << "only the message with the text";
    EXPECT_EQ(messages()->thread()->model()->headerCount(), 1);
    QCoreApplication::processEvents();
    QLabel *label = messages()->thread()->list()->textLabel(0);
    ASSERT_NE(label, nullptr);
    // The highlight is markup inside the label's text, so its colour can be looked for there
    // without grabbing pixels.
    EXPECT_TRUE(label->text().contains("#ffd60a")) << label->text().toStdString();

    // "meet at the station" doesn't contain "Ana", yet it stays: a match on the conversation's
    // title keeps the whole thread, not just the matching messages.
    s->setSearch("Ana");
    EXPECT_EQ(messages()->thread()->model()->rowCount(), 2) << "the title matches: all messages";

    // With no match the messaging view remains the screen's content; it hides its thread and shows
    // the empty state itself, and the assistant has nothing to work on.
    s->setSearch("zzz");
    EXPECT_EQ(s->content(), messages());
    EXPECT_FALSE(messages()->thread()->isVisible());
    EXPECT_TRUE(showsText(messages(), "No results"));
    EXPECT_FALSE(s->header()->assistantButton()->isEnabled());
    // The key chosen at the start outlives a search that hid its conversation, so clearing the
    // search brings back "+331" and not the newest one, "+332".
    s->setSearch("");
    EXPECT_TRUE(messages()->thread()->isVisible());
    EXPECT_EQ(thread().convo.key, "+331") << "the chosen conversation comes back";
}

// One way of ending up without conversations: apply changes the open screen, and title is the
// exact label text expected afterwards.
struct EmptyCase {
    const char *name;
    std::function<void(ReportScreen *)> apply;
    const char *title;
};

TEST_F(ReportMessagesTest, FiltersThatLeaveNoConversationShowTheEmptyState) {
    // The two cases end in different texts. Dates that exclude everything are a filter's result,
    // so "No results"; a category with no rows to begin with says so instead. Passing false to
    // setDate sets the end of the range, here four years before the first message.
    const std::vector<EmptyCase> cases = {
        {"dates before every message",
         [](ReportScreen *s) { s->setDate(false, localDay(2020, 1, 1)); }, "No results"},
        {"a category without messages", [](ReportScreen *s) { s->setCat("sms"); },
         "Nothing in this category"},
    };
    for (const EmptyCase &c : cases) {
        ReportData d = chats();
        // Without SMS rows the screen opens on WhatsApp, and "sms" becomes the empty category that
        // the second case switches to.
        d.sms.clear();
        ReportScreen *s = open(d);
        EXPECT_EQ(s->state().cat, "whatsapp") << c.name;
        c.apply(s);
        EXPECT_TRUE(s->views().convos.isEmpty()) << c.name;
        EXPECT_FALSE(messages()->thread()->isVisible()) << c.name;
        EXPECT_TRUE(showsText(messages(), c.title)) << c.name;
    }
}

TEST_F(ReportMessagesTest, SwitchingCategoryShowsTheOtherConversations) {
    ReportScreen *s = open(chats());
    s->openKey("chat9");
    s->setCat("whatsapp");
    // "Work" was last written to on 10 February and "Family" on the 1st, so "Work" comes first.
    // "chat9" doesn't exist here, and the thread opens the first chat.
    EXPECT_EQ(listedKeys(messages()), QStringList({"Work", "Family"}));
    EXPECT_EQ(thread().category, "whatsapp");
    EXPECT_EQ(thread().convo.key, "Work");
    // The whatsapp helper builds sent rows, hence the "You: " before the text; the SMS helper
    // builds received ones.
    EXPECT_EQ(messages()->convoModel()->index(0).data(ConvoListModel::PreviewRole).toString(),
              "You: report due");
    EXPECT_EQ(thread().convo.messages[0].handle, "+4471") << "a WhatsApp sender's number";

    // Calls are not conversations, so another widget becomes the content. Coming back has to
    // restore the messaging view with its full list.
    s->setCat("calls");
    EXPECT_NE(s->content(), messages());
    s->setCat("sms");
    EXPECT_EQ(s->content(), messages());
    EXPECT_EQ(listedKeys(messages()), QStringList({"+332", "+331", "chat9"}));
    EXPECT_EQ(thread().convo.key, "+332") << "the category switch forgot the chosen conversation";
    EXPECT_EQ(thread().search, "");
}

// Above the worker threshold the views come back from a worker; the open conversation's
// messages are turned into thread messages once and reused while the filters leave that
// conversation as it is.
// A category above the worker threshold, a message a minute from 2023-01-01 08:00 over two weeks;
// the newest row is in "+4499".
ReportData largeCategory() {
    ReportData d;
    // Just above the threshold, so filtering goes to a worker while the data stays as small as it
    // can. The last row has an odd index, which puts the newest message in "+4499".
    const int rows = int(ReportScreen::kSyncRows) + 2;
    d.sms.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        // Every fourth row goes to one of ten small conversations, since i % 40 is then 0, 4, 8
        // and so on up to 36: "+330", "+334", up to "+3336". The other three rows in four build
        // the one big thread.
        const QString key =
            i % 4 == 0 ? QStringLiteral("+33%1").arg(i % 40) : QStringLiteral("+4499");
        const QString when = QDateTime(QDate(2023, 1, 1), QTime(8, 0))
                                 .addSecs(i * 60)
                                 .toString("yyyy-MM-dd HH:mm:ss");
        // Every seventh row contains "gare". Seven shares no factor with 40, so the matches spread
        // over all the conversations and the search doesn't empty one of them.
        d.sms.append(sms(when, key, key, i % 7 == 0 ? QStringLiteral("gare %1").arg(i) : "ok"));
    }
    return d;
}

TEST_F(ReportMessagesTest, LargeCategoryFiltersOnAWorkerAndReusesTheOpenThread) {
    ReportScreen *s = open(largeCategory());
    ASSERT_TRUE(QTest::qWaitFor([s] { return !s->viewsPending(); }, 10000));
    ASSERT_EQ(thread().convo.key, "+4499") << "the conversation of the newest message";
    // The address of the message storage, kept just to be compared later. Equal addresses mean the
    // list is still shared; rebuilding or detaching it would give another one.
    const ThreadMessage *shared = thread().convo.messages.constData();

    // The spy is attached before the search starts, so the signal can't be missed. That
    // viewsPending is true right after the call shows the filtering was handed over and not done
    // on the spot.
    QSignalSpy shown(s, &ReportScreen::viewsShown);
    s->setSearch("gare");
    EXPECT_TRUE(s->viewsPending());
    ASSERT_TRUE(shown.wait(10000));
    EXPECT_EQ(thread().search, "gare");
    EXPECT_EQ(thread().convo.messages.constData(), shared) << "the same messages, not a copy";
    // The input still holds the whole conversation; the search is applied when rows are made. The
    // expected count is therefore worked out separately, from the same data, conversation and
    // filters.
    EXPECT_EQ(
        messages()->thread()->model()->rowCount(),
        threadMessages(*s->state().data, *s->openConversation(), s->state().filters()).size());
    EXPECT_EQ(listedKeys(messages()), keysOf(s->views().convos));
}

// The thread that arrives made with the views from their worker is the thread the screen would
// make itself for the conversation the filters open: after the load, under dates that narrow
// it, when a newer request overtakes an older one, and for a conversation opened from elsewhere.
TEST_F(ReportMessagesTest, AThreadMadeOnTheWorkerIsTheOneTheScreenWouldMake) {
    ReportScreen *s = open(largeCategory());
    // Out of 20002 rows, 5001 have an index divisible by four (0 to 20000), which leaves 15001.
    // The figure depends on kSyncRows being 20000 and has to change along with it.
    const qsizetype whole = 15001;  // the rows of "+4499": three in four
    // The steps run in order on one screen, each starting from the state the previous one left.
    // "overtaken" sets a start date and clears the dates straight away, so the result of the first
    // request must not end up on screen. "dated" is the one that should shorten the thread.
    const struct {
        const char *name;
        std::function<void()> change;
        QString key;
        bool narrowed;
    } steps[] = {
        {"loaded", [] {}, "+4499", false},
        {"dated", [s] { s->setDate(false, localDay(2023, 1, 3)); }, "+4499", true},
        {"overtaken",
         [s] {
             s->setDate(true, localDay(2023, 1, 5));
             s->clearDates();
         },
         "+4499", false},
        {"opened from elsewhere", [s] { s->showConversation("sms", "+330"); }, "+330", false},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        ASSERT_TRUE(QTest::qWaitFor([s] { return !s->viewsPending(); }, 10000));
        const Convo *open = s->openConversation();
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(open->key, step.key);
        // Made here directly from the open conversation, as the reference for what the worker
        // delivered. The comparison covers the whole thread conversation, not just its length.
        const ThreadConvo expected = reportThreadConvo(*s->state().data, u"sms", *open);
        EXPECT_EQ(thread().convo, expected);
        EXPECT_EQ(messages()->thread()->model()->rowCount(), expected.messages.size());
        // The full size is known for "+4499" alone, so the small conversation is left out of the
        // check that dates really narrowed the thread.
        if (step.key == "+4499") {
            EXPECT_EQ(expected.messages.size() < whole, step.narrowed) << expected.messages.size();
        }
    }
}

// The same list and thread, this time through the real load: the backup is read from disk because
// load isn't switched off.
TEST(ReportMessagesLoad, AFixtureBackupShowsItsConversations) {
    ScopedLanguage en("en");
    TempDir tmp;
    const QString backup = writeSmallSampleBackup(tmp.path("P"));
    QWidget host;
    installColors(&host, AppColors::light());
    ReportScreen s({.path = backup,
                    .deviceName = "Fixture Phone",
                    .onBack = [] {},
                    .events = [](const QString &, const EventProperties &) {},
                    .clock = &kClock},
                   &host);
    s.resize(1200, 760);
    s.show();
    // Two conditions, because the data can be there while the views are still being made.
    ASSERT_TRUE(
        QTest::qWaitFor([&s] { return s.state().data != nullptr && !s.viewsPending(); }, 20000));
    for (const char *cat : {"sms", "whatsapp"}) {
        SCOPED_TRACE(cat);
        s.setCat(cat);
        MessagesView *view = s.messagesView();
        ASSERT_EQ(s.content(), view);
        // The next lines click row 1 and read convos[1], so two conversations are the minimum.
        ASSERT_GT(s.views().convos.size(), 1);
        EXPECT_EQ(listedKeys(view), keysOf(s.views().convos));
        // Copied before the click, which may make the screen renew its views.
        const QString second = s.views().convos[1].key;
        clickEntry(view, 1);
        EXPECT_EQ(view->thread()->model()->input().convo.key, second);
        EXPECT_EQ(view->thread()->model()->rowCount(), s.views().convos[1].messages.size());
        maybeSave(&s, QStringLiteral("report_fixture_%1").arg(cat));
    }
}

}  // namespace
