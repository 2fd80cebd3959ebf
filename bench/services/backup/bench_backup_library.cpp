// Listing the backup library: several backups, one of them with many stored files.
#include "services/backup/backup_service.h"
#include "support/fixture_backup.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

using lumaret::test::FixtureBackup;

namespace {

QString makeLibrary(const QTemporaryDir &tmp, int files)
{
    for (int d = 0; d < 5; ++d) {
        FixtureBackup b(tmp.path() + QStringLiteral("/backup/DEVICE%1").arg(d));
        b.writeInfo(QStringLiteral("Phone %1").arg(d), "17.4",
                    QStringLiteral("2024-0%1-01T00:00:00Z").arg(d + 1));
        b.writeManifestPlist(false);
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
    const QString out = makeLibrary(tmp, int(state.range(0)));
    for (auto _ : state) {
        auto list = lumaret::listBackups(out);
        benchmark::DoNotOptimize(list);
    }
    state.SetLabel(QStringLiteral("%1 files in the largest backup").arg(state.range(0)).toStdString());
}
BENCHMARK(BM_ListBackups)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
