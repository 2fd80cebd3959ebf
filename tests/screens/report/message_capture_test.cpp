#include "screens/report/report_fixture.h"
#include "screens/report/report_rows.h"
#include "screens/report/report_screen.h"
#include "screens/thread/messages_view.h"
#include "screens/thread/thread_list.h"
#include "screens/thread/thread_view.h"
#include "widgets/ui/ui_test_support.h"

#include "support/temp_home.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumaret;
using namespace lumaret::test;

namespace {

const QString kLong = QStringLiteral("+331");
const QString kShort = QStringLiteral("+332");

// 200 messages with one contact, a minute apart, and 3 with another.
ReportData twoConversations()
{
    ReportData d;
    const QDateTime start(QDate(2024, 3, 1), QTime(8, 0));
    for (int i = 0; i < 200; ++i)
        d.sms.append(sms(start.addSecs(60 * i).toString("yyyy-MM-dd HH:mm:ss"), kLong, kLong,
                         QStringLiteral("Message %1").arg(i + 1), "Ana"));
    for (int i = 0; i < 3; ++i)
        d.sms.append(sms(start.addDays(1).addSecs(60 * i).toString("yyyy-MM-dd HH:mm:ss"), kShort,
                         kShort, QStringLiteral("Bo %1").arg(i + 1), "Bo"));
    return d;
}

// Whether the image holds a patch of exactly that colour (a picture drawn in it, not a
// placeholder).
bool shows(const QImage &image, QColor colour)
{
    int found = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            found += image.pixelColor(x, y) == colour;
    return found > 100;
}

class MessageCaptureTest : public ::testing::Test {
protected:
    ReportScreen *open(ReportData data, MessageCaptureTiming timing = {10, 10})
    {
        _shown = std::make_unique<ShownReport>(std::move(data), timing);
        _screen = _shown->screen.get();
        return _screen;
    }

    ThreadView *thread() const { return _screen->messagesView()->thread(); }

    QByteArray wait(QFuture<QByteArray> future)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 10000));
        return future.isFinished() ? future.result() : QByteArray();
    }

    ScopedLanguage _en{"en"};
    std::unique_ptr<ShownReport> _shown;
    ReportScreen *_screen = nullptr;
};

TEST_F(MessageCaptureTest, ShowsTheMessageAmongItsNeighboursWithTheFiltersCleared)
{
    ReportScreen *s = open(twoConversations());
    s->openKey(kShort);
    s->setKind("text");
    s->setSearch("bo");
    s->setDate(true, localDay(2024, 3, 2));

    QFuture<QByteArray> png = s->captureMessage("sms", kLong, 5);
    // While the capture runs, the thread holds messages 1 to 36, the 6th of them in view.
    ASSERT_TRUE(QTest::qWaitFor([&] { return thread()->model()->rowCount() == 36; }, 5000));
    EXPECT_EQ(thread()->threadMessages().first().text, "Message 1");
    EXPECT_EQ(thread()->threadMessages().last().text, "Message 36");
    EXPECT_EQ(thread()->model()->headerCount(), 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return thread()->list()->itemRect(5).has_value(); }, 5000));
    const QRect item = *thread()->list()->itemRect(5);
    EXPECT_GE(item.top(), 0);
    EXPECT_LE(item.bottom(), thread()->list()->viewport()->height());

    const QImage image = QImage::fromData(wait(png), "PNG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), thread()->width() * 2);
    EXPECT_LE(image.height(), thread()->height() * 2);
    EXPECT_EQ(thread()->model()->rowCount(), 200) << "the window goes with the capture";
    const ReportState &state = s->state();
    EXPECT_EQ(state.openKey, kLong);
    EXPECT_EQ(state.search, "");
    EXPECT_EQ(s->toolbar()->searchField()->text(), "");
    EXPECT_EQ(state.kind, "all");
    EXPECT_FALSE(state.from || state.to);
    EXPECT_EQ(s->messagesView()->openKey(), kLong);
}

TEST_F(MessageCaptureTest, AMessageInTheMiddleIsCentred)
{
    ReportScreen *s = open(twoConversations());
    QFuture<QByteArray> png = s->captureMessage("sms", kLong, 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return thread()->model()->rowCount() == 61; }, 5000));
    EXPECT_EQ(thread()->threadMessages()[30].text, "Message 101");
    ASSERT_TRUE(QTest::qWaitFor([&] { return thread()->list()->itemRect(30).has_value(); }, 5000));
    const int middle = thread()->list()->viewport()->height() / 2;
    EXPECT_NEAR(thread()->list()->itemRect(30)->center().y(), middle, 12);
    EXPECT_FALSE(wait(png).isEmpty());
}

// An image of the thread shows no scroll bar and ends on a whole message: where the bottom
// edge cuts a bubble, the image stops above it.
TEST_F(MessageCaptureTest, TheImageHasNoScrollBarAndEndsOnAWholeMessage)
{
    ReportScreen *s = open(twoConversations());
    s->openKey(kLong);
    ThreadList *list = thread()->list();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->settled() && list->itemRect(199); }, 5000));
    ASSERT_TRUE(list->verticalScrollBar()->isVisible());
    // Moved until the bottom edge cuts a message.
    const auto cut = [&] {
        for (auto it = list->bubbles().cbegin(); it != list->bubbles().cend(); ++it) {
            const std::optional<QRect> item = list->itemRect(it.key());
            if (item && item->top() < list->viewport()->height()
                && item->bottom() >= list->viewport()->height())
                return true;
        }
        return false;
    };
    for (int step = 0; step < 40 && !cut(); ++step)
        list->scrollByPixels(7);
    ASSERT_TRUE(cut());

    const QImage image = s->threadImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(list->verticalScrollBar()->isVisible()) << "the bar comes back after the image";
    const int listTop = list->viewport()->mapTo(thread(), QPoint(0, 0)).y();
    const int kept = qRound(image.height() / image.devicePixelRatio()) - listTop;
    EXPECT_LT(kept, list->viewport()->height());
    for (auto it = list->bubbles().cbegin(); it != list->bubbles().cend(); ++it) {
        const QRect item = *list->itemRect(it.key());
        EXPECT_TRUE(item.bottom() < kept || item.top() >= kept) << "message " << it.key();
    }
    // Where the bar was, the thread's background.
    const QColor background = AppColorsX::c(thread()).background;
    const QRect bar(list->verticalScrollBar()->mapTo(thread(), QPoint(0, 0)),
                    list->verticalScrollBar()->size());
    for (int y = listTop + 4; y < listTop + kept - 4; y += 16)
        EXPECT_EQ(pixelAt(image, bar.center().x(), y).rgb(), background.rgb()) << y;
}

TEST_F(MessageCaptureTest, MessagesOutsideTheConversationAndEmptyCategories)
{
    ReportData data = twoConversations();
    data.whatsapp.clear();
    ReportScreen *s = open(data);
    // A row of another conversation: no window, the conversation shown from its newest message.
    QFuture<QByteArray> png = s->captureMessage("sms", kLong, 201);
    EXPECT_FALSE(wait(png).isEmpty());
    EXPECT_EQ(thread()->model()->rowCount(), 200);
    EXPECT_EQ(s->messagesView()->openKey(), kLong);
    // No conversation has the key: the report falls back to its first conversation.
    EXPECT_FALSE(wait(s->captureMessage("sms", "nobody", 0)).isEmpty());
    // A category without conversations has no thread to render.
    EXPECT_TRUE(wait(s->captureMessage("whatsapp", "chat", 0)).isEmpty());
    EXPECT_EQ(s->state().cat, "whatsapp");
}

TEST_F(MessageCaptureTest, WaitsForThePicturesInViewAndNoLongerThanThat)
{
    // Two pictures, on the captured message and the one before it (the image ends above a
    // message that the bottom edge cuts); limits far longer than the test waits.
    test::TempDir dir;
    const QList<QColor> colours{QColor(0xE0, 0x10, 0x10), QColor(0x10, 0xA0, 0x10)};
    ReportData d = twoConversations();
    for (int k = 0; k < colours.size(); ++k) {
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(colours[k]);
        const QString path = dir.path(QStringLiteral("picture-%1.png").arg(k));
        ASSERT_TRUE(picture.save(path, "PNG"));
        d.sms[9 + k].media = {MediaItem{QStringLiteral("image"), path, QStringLiteral("png"), {}, {}}};
    }
    ReportScreen *s = open(d, {30000, 30000});
    QElapsedTimer clock;
    clock.start();
    const QImage image = QImage::fromData(wait(s->captureMessage("sms", kLong, 10)), "PNG");
    ASSERT_FALSE(image.isNull());
    EXPECT_LT(clock.elapsed(), 10000);
    for (const QColor &colour : colours)
        EXPECT_TRUE(shows(image, colour)) << qPrintable(colour.name());
}

TEST_F(MessageCaptureTest, AScreenThatGoesAwayGivesNoImage)
{
    ReportScreen *s = open(twoConversations());
    QFuture<QByteArray> png = s->captureMessage("sms", kLong, 5);
    _shown->screen.reset();
    ASSERT_TRUE(png.isFinished());
    EXPECT_TRUE(png.result().isEmpty());
}

}  // namespace
