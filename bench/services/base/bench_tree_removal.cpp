// Removing trees: a wide one (a decrypted cache of many copies) and a deep chain, by the
// descriptor walk and, for scale, by QDir::removeRecursively on the same wide tree.
#include "services/base/owned_fd.h"
#include "services/base/tree_removal.h"
#include "support/peak_memory.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using lumaret::OwnedFd;

namespace {

// folders folders of files empty files each, by descriptor.
void makeWide(const QString &top, int folders, int files)
{
    QDir().mkpath(top);
    const OwnedFd at(::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int d = 0; d < folders; ++d) {
        const QByteArray name = QByteArray::number(d);
        ::mkdirat(at.get(), name.constData(), 0700);
        const OwnedFd sub(::openat(at.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (int f = 0; f < files; ++f)
            OwnedFd(::openat(sub.get(), QByteArray::number(f).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    }
}

void makeDeep(const QString &top, int depth)
{
    QDir().mkpath(top);
    OwnedFd at(::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int i = 0; i < depth; ++i) {
        ::mkdirat(at.get(), "d", 0700);
        OwnedFd next(::openat(at.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        at.reset();
        *at.out() = next.release();
    }
}

void label(benchmark::State &state, const char *what)
{
    state.SetLabel(QStringLiteral("%1, peak %2 MiB")
                       .arg(QLatin1String(what))
                       .arg(lumaret::test::peakResidentKiB() / 1024)
                       .toStdString());
}

void BM_RemoveWideTree(benchmark::State &state)
{
    QTemporaryDir tmp;
    const QString top = tmp.path() + QStringLiteral("/wide");
    for (auto _ : state) {
        state.PauseTiming();
        makeWide(top, 100, int(state.range(0)) / 100);
        state.ResumeTiming();
        benchmark::DoNotOptimize(lumaret::removeTree(top));
    }
    label(state, "files in 100 folders");
}
BENCHMARK(BM_RemoveWideTree)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RemoveWideTreeByPath(benchmark::State &state)
{
    QTemporaryDir tmp;
    const QString top = tmp.path() + QStringLiteral("/wide");
    for (auto _ : state) {
        state.PauseTiming();
        makeWide(top, 100, int(state.range(0)) / 100);
        state.ResumeTiming();
        benchmark::DoNotOptimize(QDir(top).removeRecursively());
    }
    label(state, "files in 100 folders, QDir::removeRecursively");
}
BENCHMARK(BM_RemoveWideTreeByPath)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RemoveDeepChain(benchmark::State &state)
{
    QTemporaryDir tmp;
    const QString top = tmp.path() + QStringLiteral("/deep");
    for (auto _ : state) {
        state.PauseTiming();
        makeDeep(top, int(state.range(0)));
        state.ResumeTiming();
        benchmark::DoNotOptimize(lumaret::removeTree(top));
    }
    label(state, "nested folders");
}
BENCHMARK(BM_RemoveDeepChain)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
