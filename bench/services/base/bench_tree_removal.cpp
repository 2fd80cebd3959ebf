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
        // Files are created relative to this descriptor, so the kernel does not walk the full path
        // for each one. It belongs to one turn of the loop, which keeps few descriptors open
        // however many folders there are.
        const OwnedFd sub(::openat(at.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (int f = 0; f < files; ++f)
            OwnedFd(::openat(sub.get(), QByteArray::number(f).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    }
}

// Makes a chain of folders all named "d", each created relative to the one above. No path is ever
// built: at 2000 levels it would be 4000 characters long below top, close to the Linux limit of
// 4096.
void makeDeep(const QString &top, int depth)
{
    QDir().mkpath(top);
    OwnedFd at(::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int i = 0; i < depth; ++i) {
        ::mkdirat(at.get(), "d", 0700);
        // The child has to be opened while the parent's descriptor is still open. Only then is the
        // parent closed and the child moved into its place, so at most two are held at any depth.
        OwnedFd next(::openat(at.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        at.reset();
        *at.out() = next.release();
    }
}

void label(benchmark::State &state, const char *what)
{
    // The peak is that of the process up to now, building the trees included, in whole MiB rounded
    // down.
    state.SetLabel(QStringLiteral("%1, peak %2 MiB")
                       .arg(QLatin1String(what))
                       .arg(lumaret::test::peakResidentKiB() / 1024)
                       .toStdString());
}

// Times `remove` on trees that `make` builds afresh before each run (not timed).
template <typename Make, typename Remove>
void timeRemoval(benchmark::State &state, const char *what, Make make, Remove remove)
{
    QTemporaryDir tmp;
    const QString top = tmp.path() + QStringLiteral("/tree");
    for (auto _ : state) {
        state.PauseTiming();
        // The previous run removed top, so each run needs a new tree. Both builders create top
        // themselves.
        make(top, int(state.range(0)));
        state.ResumeTiming();
        benchmark::DoNotOptimize(remove(top));
    }
    label(state, what);
}

// Gives makeWide the two-argument form that timeRemoval calls. 20,000 files become 100 folders of
// 200; a count that is not a multiple of 100 is rounded down.
void makeWideOf(const QString &top, int files) { makeWide(top, 100, files / 100); }
// Wraps the member function in the same form as removeTree, so that both go through the same
// timing code.
bool removeByPath(const QString &top) { return QDir(top).removeRecursively(); }

void BM_RemoveWideTree(benchmark::State &state)
{
    timeRemoval(state, "files in 100 folders", makeWideOf, lumaret::removeTree);
}
BENCHMARK(BM_RemoveWideTree)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RemoveWideTreeByPath(benchmark::State &state)
{
    timeRemoval(state, "files in 100 folders, QDir::removeRecursively", makeWideOf, removeByPath);
}
BENCHMARK(BM_RemoveWideTreeByPath)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RemoveDeepChain(benchmark::State &state)
{
    timeRemoval(state, "nested folders", makeDeep, lumaret::removeTree);
}
// Here the argument is the depth of the chain, not a number of files.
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
