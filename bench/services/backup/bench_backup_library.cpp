// Listing the backup library: several backups, one of them with many stored files; and a backup
// holding a folder tree far deeper than any real one, listed by several refreshes at once.
#include "services/backup/backup_service.h"
#include "support/deep_tree.h"
#include "support/descriptor_limit.h"
#include "support/fixture_backup.h"
#include "support/peak_memory.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using lumaret::test::FixtureBackup;

namespace {

// Builds a library of five backups under tmp and returns its root, the parent of the "backup"
// folder, which is the path listBackups takes. The folder lasts only as long as the caller's
// QTemporaryDir.
QString makeLibrary(const QTemporaryDir &tmp, int files)
{
    for (int d = 0; d < 5; ++d) {
        FixtureBackup b(tmp.path() + QStringLiteral("/backup/DEVICE%1").arg(d));
        b.writeInfo(QStringLiteral("Phone %1").arg(d), "17.4",
                    QStringLiteral("2024-0%1-01T00:00:00Z").arg(d + 1));
        b.writeManifestPlist(false);
        // Only the first backup is large. With files = 1000 the library holds 1000 + 4 * 50 = 1200
        // stored files.
        const int n = d == 0 ? files : 50;
        for (int i = 0; i < n; ++i)
            b.addFile("CameraRollDomain", QStringLiteral("Media/DCIM/100APPLE/IMG_%1.JPG").arg(i),
                      QByteArray(512, 'x'));
        b.writeManifestDb();
    }
    return tmp.path();
}

void BM_ListBackups(benchmark::State &state)
{
    QTemporaryDir tmp;
    // Built before the loop, so that only the listing is timed.
    const QString out = makeLibrary(tmp, int(state.range(0)));
    for (auto _ : state) {
        auto list = lumaret::listBackups(out);
        benchmark::DoNotOptimize(list);
    }
    state.SetLabel(QStringLiteral("%1 files in the largest backup").arg(state.range(0)).toStdString());
}
BENCHMARK(BM_ListBackups)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

// A tree of range(0) levels inside one backup, listed by range(1) refreshes at once. Reports the
// peak memory of the process and the most descriptors open at once while they ran.
void BM_ListDeepTree(benchmark::State &state)
{
    const int depth = int(state.range(0));
    const int refreshes = int(state.range(1));
    QTemporaryDir tmp;
    lumaret::test::FixtureBackup b(tmp.path() + QStringLiteral("/backup/DEEP"));
    b.writeInfo(QStringLiteral("Deep"), "17.4", "2024-01-01T00:00:00Z");
    b.writeManifestPlist(false);
    b.writeManifestDb();
    const QString tree = b.dir() + QStringLiteral("/Snapshot");
    QDir().mkpath(tree);
    if (!lumaret::test::makeDeepTree(tree, depth)) {
        state.SkipWithError("the tree could not be made");
        return;
    }
    // Counted before any thread starts, so that extra_fds leaves out what the process already had
    // open.
    const int before = lumaret::test::openDescriptorCount();
    std::atomic<int> most{before};
    std::atomic<bool> listing{true};
    std::thread watch([&] {
        while (listing) {
            // Only this thread writes the maximum while the listings run, so reading and then
            // storing it cannot lose an update. It is a sample every 200 µs or so: a shorter burst
            // of open descriptors can go unseen.
            most = std::max(most.load(), lumaret::test::openDescriptorCount());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // Each pass starts all refreshes together and joins them all, so its time is that of the
    // slowest one, with the cost of starting the threads.
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int i = 0; i < refreshes; ++i)
            threads.emplace_back([&tmp] { benchmark::DoNotOptimize(lumaret::listBackups(tmp.path())); });
        for (std::thread &t : threads)
            t.join();
    }
    // Cleared before the join: the watcher leaves its loop only on this flag, and the join would
    // otherwise wait for ever.
    listing = false;
    watch.join();
    // A high-water mark of the whole process, so it also covers building the tree and any
    // benchmark run earlier.
    state.counters["peak_MiB"] = double(lumaret::test::peakResidentKiB()) / 1024.0;
    state.counters["extra_fds"] = double(most - before);
    lumaret::test::removeDeepTree(tree, depth);
}
// The arguments are depth, then refreshes. Real time is needed because the work happens in other
// threads, while the default is the CPU time of the thread running the loop, which mostly waits in
// join.
BENCHMARK(BM_ListDeepTree)->Args({10000, 1})->Args({10000, 4})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
