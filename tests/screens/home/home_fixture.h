/*
 * Puts a HomeScreen over fakes so that a test decides when a device scan ends and what the library
 * holds. The test sets the fixture's fields first, because make() hands them to the screen through
 * dependencies() and then waits for the first library read. After that answerScan() settles one
 * waiting scan and returns once the screen has signalled it. The screen works with the fixture's
 * own scanner and jobs, so it must be gone before they are.
 */
#pragma once

#include "l10n/app_localizations.h"
#include "screens/home/home_screen.h"
#include "services/base/preferences.h"
#include "services/device/device_jobs.h"
#include "support/fake_desktop.h"
#include "theme.h"

#include <QApplication>
#include <QFuture>
#include <QMutex>
#include <QPromise>
#include <QTest>
#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace lumaret::test {

// Scans that the test answers: each call waits until answer() or fail(), oldest first.
class FakeScanner {
public:
    std::function<QFuture<DeviceScan>()> function()
    {
        return [this] {
            ++calls;
            // Shared because a QPromise can't be copied, and both the queue and the code that
            // answers need to hold it. The queue has to keep it alive: a promise destroyed
            // unfinished cancels its future.
            auto promise = std::make_shared<QPromise<DeviceScan>>();
            promise->start();
            _pending.push_back(promise);
            return promise->future();
        };
    }
    int pending() const { return static_cast<int>(_pending.size()); }
    void answer(const DeviceScan &scan)
    {
        auto promise = take();
        promise->addResult(scan);
        promise->finish();
    }
    void fail(const std::exception &error)
    {
        auto promise = take();
        // Rebuilt as a runtime_error because copying through the base reference would slice the
        // error and could lose its message. Only the text survives, not the class.
        promise->setException(std::make_exception_ptr(std::runtime_error(error.what())));
        promise->finish();
    }
    int calls = 0;

private:
    // Needs at least one waiting scan, since front() requires an entry and a failed EXPECT doesn't
    // stop the code. answerScan() waits for pending() to make sure of it.
    std::shared_ptr<QPromise<DeviceScan>> take()
    {
        EXPECT_FALSE(_pending.empty());
        auto promise = _pending.front();
        _pending.pop_front();
        return promise;
    }
    std::deque<std::shared_ptr<QPromise<DeviceScan>>> _pending;
};

inline DeviceSummary phone(const QString &udid, const QString &name = QStringLiteral("Anna's iPhone"),
                           std::optional<bool> encrypts = false,
                           std::optional<StorageInfo> storage = StorageInfo{128'000'000'000,
                                                                            64'000'000'000,
                                                                            64'000'000'000})
{
    DeviceSummary d;
    d.udid = udid;
    d.name = name;
    d.ios = QStringLiteral("17.4");
    d.encrypts = encrypts;
    d.storage = storage;
    return d;
}

inline DeviceScan scanOf(QList<DeviceSummary> devices)
{
    DeviceScan scan;
    scan.devices = std::move(devices);
    return scan;
}

// The path is made from the udid alone, so two backups with the same udid also share a path.
inline BackupSummary backupOf(const QString &udid, bool encrypted = false,
                              const QString &name = QStringLiteral("Anna's iPhone"))
{
    BackupSummary b;
    b.udid = udid;
    b.path = QStringLiteral("/library/backup/") + udid;
    b.device_name = name;
    b.ios = QStringLiteral("17.4");
    b.date = QStringLiteral("2024-03-05T14:07:09Z");
    b.size = 3'400'000'000;
    b.encrypted = encrypted;
    return b;
}

// A home screen over fakes: scans the test answers, a library the test sets, preferences in
// memory, its own device job and desktop, no usage events unless a Telemetry is given.
class HomeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        installTheme(*qApp, buildTheme(Brightness::Light));
        l10n::setTr(*lookupAppLocalizations(u"en"));
    }
    void TearDown() override
    {
        // The screen goes first, while the fakes it uses still exist and before the
        // application-wide texts switch to French under it.
        screen.reset();
        l10n::setTr(*lookupAppLocalizations(u"fr"));
    }

    HomeDependencies dependencies()
    {
        HomeDependencies deps;
        deps.snapshot = snapshot;
        deps.preferences = preferences;
        deps.telemetry = telemetry;
        deps.jobs = &jobs;
        deps.desktop = desktop.services();
        deps.scanDevices = scanner.function();
        // Runs on workers, possibly several at once.
        deps.listBackups = [library = library](const QString &dir) {
            // The lambda holds its own share of the library, so a read still running on a worker
            // when the fixture goes keeps it alive. A test that changes backups while a read may
            // be running has to take this lock too.
            QMutexLocker lock(&library->mutex);
            library->folders << dir;
            return library->backups;
        };
        deps.environment = environment;
        deps.pollInterval = std::chrono::milliseconds(pollMs);
        deps.dialogDelay = std::chrono::milliseconds(50);
        return deps;
    }

    // Makes the screen, shows it at 1100 × 760 and waits for its first library read.
    HomeScreen &make()
    {
        screen = std::make_unique<HomeScreen>(dependencies());
        QObject::connect(screen.get(), &HomeScreen::devicesScanned, [this] { ++scans; });
        QObject::connect(screen.get(), &HomeScreen::backupsLoaded, [this] { ++loads; });
        screen->resize(1100, 760);
        screen->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return loads >= 1; }, 5000));
        return *screen;
    }

    void answerScan(const DeviceScan &scan)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return scanner.pending() > 0; }, 5000));
        // Taken before the answer, so a signal sent during answer() itself also counts.
        const int before = scans;
        scanner.answer(scan);
        ASSERT_TRUE(QTest::qWaitFor([&] { return scans > before; }, 5000));
    }

    struct Library {
        QMutex mutex;
        QList<BackupSummary> backups;
        QStringList folders;
    };

    SnapshotSettings snapshot;
    std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
    Telemetry *telemetry = nullptr;
    DeviceJobs jobs;
    FakeDesktop desktop;
    FakeScanner scanner;
    std::shared_ptr<Library> library = std::make_shared<Library>();
    QProcessEnvironment environment = [] {
        QProcessEnvironment env;
        env.insert(QStringLiteral("HOME"), QStringLiteral("/home/anna"));
        return env;
    }();
    // Long enough that no tick comes unless a test waits for it.
    int pollMs = 60'000;
    std::unique_ptr<HomeScreen> screen;
    int scans = 0;
    int loads = 0;
};

}  // namespace lumaret::test
