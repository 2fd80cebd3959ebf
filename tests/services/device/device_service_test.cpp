/*
 * Runs the asynchronous device jobs against scripted tools and checks what reaches the caller:
 * progress, results, exception types and cancellation. A job hands back a QFuture, while its
 * progress arrives separately through the event loop of a receiver object. Tests that look at
 * progress therefore go through settle before checking anything, whereas waitForFinished is enough
 * for the jobs that must throw.
 */
#include "device_fixture.h"

#include "services/device/device_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

using namespace lumaret;
using namespace lumaret::test;

namespace {

const QString kServiceBackupTool = QStringLiteral("idevicebackup2");

// Runs the event loop until the future is done and the events it queued are delivered.
template <typename T>
void settle(const QFuture<T> &future)
{
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished() && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Progress posted just before the job ended can still be queued when the loop exits, so one
    // more pass delivers it.
    QCoreApplication::processEvents();
}

class DeviceServiceTest : public DeviceFixture {
protected:
    DeviceService service() const { return DeviceService(options()); }

    void installBar(double delaySeconds = 0) const
    {
        FakeTool t;
        // The bar redraws with \r before the text, after it, or as part of \r\n; each redraw must
        // still come out as one number: 45, 52, 100.
        t.responses = {FakeResponse::when(QStringLiteral("backup")).onTerminal()
                           .outParts({"\r[===  ]  45%", "\r[====  ]  52%\r", "[======] 100%\r\n"})
                           .pause(0.05)
                           .delay(delaySeconds)};
        tools.install(kServiceBackupTool, t);
    }
};

TEST_F(DeviceServiceTest, ProgressArrivesOnTheReceiverThreadBeforeTheResult)
{
    installBar();
    QObject receiver;
    QList<int> seen;
    bool offThread = false;
    const ProgressSink sink{&receiver, [&](int p) {
                                seen << p;
                                offThread |= QThread::currentThread() != receiver.thread();
                            }};
    const QFuture<QString> f =
        service().createBackup(temp.path(QStringLiteral("backup")), QString(), sink, QStringLiteral("U"));
    settle(f);
    EXPECT_EQ(f.result(), temp.path(QStringLiteral("backup")));
    EXPECT_EQ(seen, (QList<int>{45, 52, 100}));
    EXPECT_FALSE(offThread);
}

TEST_F(DeviceServiceTest, DestroyedReceiverGetsNothing)
{
    installBar();
    auto receiver = std::make_unique<QObject>();
    int calls = 0;
    const QFuture<QString> f = service().createBackup(temp.path(QStringLiteral("backup")), QString(),
                                                      {receiver.get(), [&](int) { ++calls; }});
    // No events have run since the job started, so progress for the receiver cannot have been
    // delivered yet. The backup itself must still finish with a path.
    receiver.reset();
    settle(f);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(f.result().isEmpty());
}

TEST_F(DeviceServiceTest, ExceptionsKeepTheirType)
{
    listPhones({QStringLiteral("U")});
    installInfo({info(QStringLiteral("com.apple.fmip"), "IsAssociated: true\n")});
    QFuture<void> restore = service().restoreBackup(temp.mkdir(QStringLiteral("b")),
                                                          QStringLiteral("U"), {});
    EXPECT_THROW(restore.waitForFinished(), DeviceJobError);
    QFuture<EncryptionOffResult> off =
        service().disableBackupEncryptionDetailed(QStringLiteral("U"), QStringLiteral("pw"));
    EXPECT_THROW(off.waitForFinished(), ToolError);

    const QFuture<DeviceScan> scan = service().scanDevices();
    EXPECT_EQ(scan.result().devices.size(), 0) << "an unreadable phone is no exception";
}

TEST_F(DeviceServiceTest, CancelStopsARunningBackup)
{
    installBar(20);
    const CancelFlag cancel;
    QFuture<QString> f =
        service().createBackup(temp.path(QStringLiteral("backup")), QString(), {}, QString(), cancel);
    // Gives the tool time to start. It would then run for 20 seconds, so ending within 5 shows
    // that cancelling did not wait for it.
    QThread::msleep(200);
    QElapsedTimer timer;
    timer.start();
    cancel.cancel();
    EXPECT_THROW(f.waitForFinished(), DeviceJobCancelled);
    EXPECT_LT(timer.elapsed(), 5000);
}

}  // namespace
