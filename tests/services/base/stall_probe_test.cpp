#include "services/base/stall_probe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace lumaret {
namespace {

// LUMARET_STALL_LOG set to a value, or unset, until the end of the scope.
class StallLogVariable final {
public:
    explicit StallLogVariable(const std::optional<QString> &value)
        : _previous(qgetenv(StallProbe::kLogVariable)), _had(qEnvironmentVariableIsSet(StallProbe::kLogVariable))
    {
        if (value)
            qputenv(StallProbe::kLogVariable, QFile::encodeName(*value));
        else
            qunsetenv(StallProbe::kLogVariable);
    }
    ~StallLogVariable()
    {
        if (_had)
            qputenv(StallProbe::kLogVariable, _previous);
        else
            qunsetenv(StallProbe::kLogVariable);
    }

private:
    QByteArray _previous;
    bool _had;
};

// Far above the time a sleeping test thread may wait for a core on a loaded machine.
constexpr qint64 kTestThresholdMs = 150;

// One delivery of an event to `receiver` that keeps the thread busy for ms.
void deliver(StallProbe &probe, QObject *receiver, int ms, QEvent::Type type = QEvent::MetaCall)
{
    QEvent event(type);
    probe.enter(receiver, &event);
    QThread::msleep(ms);
    probe.leave();
}

TEST(StallProbeTest, StretchesOfTheLoopAreTimedAsTheUserMeetsThem)
{
    QObject receiver;
    receiver.setObjectName(QStringLiteral("threadList"));
    const struct {
        const char *name;
        std::function<void(StallProbe &)> run;
        qint64 atLeastMs;  // 0: no stall
        const char *what;
    } cases[] = {
        {"one long delivery", [&](StallProbe &p) { deliver(p, &receiver, 200); }, 200,
         "MetaCall to QObject 'threadList' (2"},
        {"a short delivery", [&](StallProbe &p) { deliver(p, &receiver, 5); }, 0, ""},
        {"a flood of short deliveries without a turn of the loop",
         [&](StallProbe &p) {
             for (int i = 0; i < 5; ++i)
                 deliver(p, &receiver, 40, QEvent::LayoutRequest);
         },
         200, "of 5 deliveries"},
        {"the same deliveries with the loop turning in between",
         [&](StallProbe &p) {
             for (int i = 0; i < 5; ++i) {
                 deliver(p, &receiver, 40);
                 p.loopTurned();
             }
         },
         0, ""},
        {"a delivery made inside another counts once",
         [&](StallProbe &p) {
             QEvent outer(QEvent::Timer);
             p.enter(&receiver, &outer);
             deliver(p, &receiver, 200);
             p.leave();
         },
         200, "Timer to QObject 'threadList' (2"},
    };
    for (const auto &c : cases) {
        StallProbe probe({}, kTestThresholdMs);
        c.run(probe);
        probe.loopTurned();
        if (c.atLeastMs == 0) {
            EXPECT_TRUE(probe.stalls().isEmpty()) << c.name;
            EXPECT_FALSE(probe.longest()) << c.name;
            continue;
        }
        ASSERT_EQ(probe.stalls().size(), 1) << c.name;
        EXPECT_GE(probe.stalls().first().ms, c.atLeastMs) << c.name;
        EXPECT_TRUE(probe.stalls().first().what.contains(QLatin1String(c.what)))
            << c.name << ": " << probe.stalls().first().what.toStdString();
    }
}

// A delivery that runs a loop of its own (an open menu, a dialog's exec): busy for `before` ms,
// then the loop waits `waiting` ms for the user and delivers one event busy for `inside` ms, then
// the delivery goes on `after` ms once the loop has ended.
void deliverAroundALoop(StallProbe &probe, QObject *receiver, int before, int waiting, int inside,
                        int after)
{
    QEvent press(QEvent::MouseButtonPress);
    probe.enter(receiver, &press);
    QThread::msleep(before);
    probe.loopTurned();  // the inner loop is about to wait
    QThread::msleep(waiting);
    probe.loopTurned();  // it wakes up
    if (inside > 0)
        deliver(probe, receiver, inside, QEvent::MouseButtonRelease);
    QThread::msleep(after);
    probe.leave();
}

TEST(StallProbeTest, TimeAnInnerLoopSpendsWaitingForTheUserIsNoStall)
{
    QObject receiver;
    receiver.setObjectName(QStringLiteral("mediaMenuButton"));
    // Each wait alone is longer than the threshold; so is each busy stretch, or the two parts
    // of the last case together.
    const struct {
        const char *name;
        int before, waiting, inside, after;
        qint64 atLeastMs;  // 0: no stall
        const char *what;
    } cases[] = {
        {"a menu held open", 0, 200, 0, 0, 0, ""},
        {"a slow start before the menu opens", 200, 160, 0, 0, 200, "MouseButtonPress"},
        {"a slow choice in the menu and the rest of the press after it", 0, 160, 100, 100, 200,
         "Mouse"},
        {"a slow end after the menu closed", 0, 160, 0, 200, 200, "MouseButtonPress"},
    };
    for (const auto &c : cases) {
        StallProbe probe({}, kTestThresholdMs);
        deliverAroundALoop(probe, &receiver, c.before, c.waiting, c.inside, c.after);
        probe.loopTurned();
        if (c.atLeastMs == 0) {
            EXPECT_TRUE(probe.stalls().isEmpty())
                << c.name << ": " << probe.stalls().value(0).ms << " ms";
            continue;
        }
        ASSERT_EQ(probe.stalls().size(), 1) << c.name;
        const Stall &stall = probe.stalls().first();
        EXPECT_GE(stall.ms, c.atLeastMs) << c.name;
        EXPECT_TRUE(stall.what.startsWith(QLatin1String(c.what)))
            << c.name << ": " << stall.what.toStdString();
    }
}

TEST(StallProbeTest, AnInnerLoopOfTheEventDispatcherEndsTheStretchItWaitsIn)
{
    StallProbe probe({}, kTestThresholdMs);
    QObject receiver;
    // As QMenu::exec does inside the press that opened it: a loop that waits until closed.
    QEvent press(QEvent::MouseButtonPress);
    probe.enter(&receiver, &press);
    {
        QEventLoop menu;
        QTimer::singleShot(250, &menu, &QEventLoop::quit);
        menu.exec();
    }
    probe.leave();
    probe.loopTurned();
    EXPECT_TRUE(probe.stalls().isEmpty()) << probe.stalls().value(0).what.toStdString();
    // Inner loops inside a delivery made from another one, and the application's loop after them,
    // are timed as before.
    QEvent outer(QEvent::Timer);
    probe.enter(&receiver, &outer);
    deliverAroundALoop(probe, &receiver, 0, 200, 0, 0);
    probe.leave();
    deliver(probe, &receiver, 200);
    probe.loopTurned();
    ASSERT_EQ(probe.stalls().size(), 1);
    EXPECT_TRUE(probe.stalls().first().what.startsWith("MetaCall"))
        << probe.stalls().first().what.toStdString();
}

TEST(StallProbeTest, KeepsTheLongestAndNamesTheScreenAndAGoneReceiver)
{
    StallProbe probe({}, kTestThresholdMs);
    probe.setScreenName([] { return QStringLiteral("report sms > assistantDialog"); });
    deliver(probe, nullptr, 200);
    probe.loopTurned();
    {
        auto *doomed = new QObject;
        QEvent event(QEvent::Timer);
        probe.enter(doomed, &event);
        delete doomed;  // a receiver may delete itself while it handles its event
        QThread::msleep(300);
        probe.leave();
    }
    probe.loopTurned();
    ASSERT_EQ(probe.stalls().size(), 2);
    ASSERT_TRUE(probe.longest());
    EXPECT_GE(probe.longest()->ms, 300);
    EXPECT_TRUE(probe.longest()->what.startsWith("Timer to QObject (gone)"))
        << probe.longest()->what.toStdString();
    EXPECT_EQ(probe.longest()->screen, "report sms > assistantDialog");
    probe.reset();
    EXPECT_TRUE(probe.stalls().isEmpty());
    EXPECT_FALSE(probe.longest());
}

TEST(StallProbeTest, TheEventDispatcherEndsAStretch)
{
    StallProbe probe({}, kTestThresholdMs);
    QObject receiver;
    deliver(probe, &receiver, 200);
    // No explicit turn: the dispatcher says when the loop looks for events again.
    QTimer::singleShot(0, [] {});
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(probe.stalls().size(), 1);
}

TEST(StallProbeTest, TheLogHoldsEachStallAndTheLongestOnce)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("stalls.log"));
    {
        const StallLogVariable off(std::nullopt);
        EXPECT_EQ(StallProbe::fromEnvironment(), nullptr);
    }
    {
        QFile old(log);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an earlier run\n");
    }
    const StallLogVariable on(log);
    std::unique_ptr<StallProbe> probe = StallProbe::fromEnvironment();
    ASSERT_NE(probe, nullptr);
    QObject receiver;
    deliver(*probe, &receiver, 200);
    probe->loopTurned();
    probe->finish();
    probe->finish();
    probe.reset();
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines[0].startsWith("stall ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("longest ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains("MetaCall to QObject")) << lines[1].toStdString();
}

}  // namespace
}  // namespace lumaret
