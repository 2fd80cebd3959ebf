// Opening a conversation of 50,000 messages in the thread, and jumping to messages anywhere in it.
#include "screens/thread_view.h"
#include "thread_fixture.h"

#include "l10n/app_localizations.h"
#include "theme.h"

#include <benchmark/benchmark.h>

#include <QApplication>

namespace lumaret {
namespace {

constexpr int kMessages = 50000;

const ThreadConvo &bigConvo()
{
    // Built on the first call and shared by all three benchmarks, so the long thread is made once
    // per process.
    static const ThreadConvo convo = test::longConvo(kMessages, true);
    return convo;
}

// A thread view in the light theme, shown at a desktop size.
struct ShownThread {
    ShownThread()
    {
        installColors(&view, AppColors::light());
        view.resize(720, 800);
        view.show();
    }
    ThreadView view;
};

void openThread(benchmark::State &state)
{
    ShownThread shown;
    ThreadView &view = shown.view;
    ThreadConvo other = test::longConvo(10);
    other.key = QStringLiteral("other");
    for (auto _ : state) {
        // The ten-message thread goes in first so that each pass has to open the long one anew;
        // the time measured covers both switches.
        view.setInput({QStringLiteral("sms"), {}, other, std::nullopt});
        view.setInput({QStringLiteral("sms"), {}, bigConvo(), std::nullopt});
        benchmark::DoNotOptimize(view.list()->bubbles().size());
    }
}
BENCHMARK(openThread)->Unit(benchmark::kMillisecond);

void jumpTo(benchmark::State &state)
{
    ShownThread shown;
    ThreadView &view = shown.view;
    view.setInput({QStringLiteral("sms"), {}, bigConvo(), std::nullopt});
    int target = 7;
    for (auto _ : state) {
        // From 7 the first target is (55433 + 12345) % 50000 = 17778, the next 46327. The largest
        // product, 49999 * 7919, is about 396 million and fits an int.
        target = (target * 7919 + 12345) % kMessages;  // a fresh part of the thread each time
        view.jumpTo(target);
        benchmark::DoNotOptimize(view.list()->itemRect(target));
    }
}
BENCHMARK(jumpTo)->Unit(benchmark::kMicrosecond);

void scrollByAScreen(benchmark::State &state)
{
    ShownThread shown;
    ThreadView &view = shown.view;
    view.setInput({QStringLiteral("sms"), {}, bigConvo(), std::nullopt});
    // 800 is the view height set in ShownThread; the position is not reset between passes.
    for (auto _ : state)
        view.list()->scrollByPixels(800);
}
BENCHMARK(scrollByAScreen)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lumaret

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this comes first; a value
    // set by the caller is kept, for instance to run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto english = lumaret::lookupAppLocalizations(QStringLiteral("en"));
    lumaret::l10n::setTr(*english);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
