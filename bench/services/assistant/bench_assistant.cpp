// Preparing what the assistant sends: a conversation filled up to the size budget, and a long
// conversation of which only the newest part fits. prepare() runs on the user-interface thread
// just before the dialog opens, so its time is what the user waits.
#include "services/assistant/assistant_payload.h"

#include <benchmark/benchmark.h>

namespace lumaret {
namespace {

// `count` messages between two correspondents and the user over many months, with names and
// numbers in some texts.
QList<AiMessage> conversation(int count, int textLength)
{
    const QString filler(textLength, QLatin1Char('a'));
    QList<AiMessage> messages;
    messages.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString stamp = QStringLiteral("20%1-%2-%3 %4:%5:00")
                                  .arg(20 + i / 40000)
                                  .arg(1 + (i / 3000) % 12, 2, 10, QLatin1Char('0'))
                                  .arg(1 + (i / 100) % 28, 2, 10, QLatin1Char('0'))
                                  .arg((i / 4) % 24, 2, 10, QLatin1Char('0'))
                                  .arg(i % 60, 2, 10, QLatin1Char('0'));
        QString text = filler;
        if (i % 7 == 0)
            text += QStringLiteral(" Jean Dupont au 06 12 34 56 78");
        if (i % 3 == 0)
            messages.append({stamp, QStringLiteral("envoyé"), {}, {}, text});
        else
            messages.append(
                {stamp, QStringLiteral("reçu"), QStringLiteral("+3361234567%1").arg(i % 2),
                 i % 2 ? QStringLiteral("Jean Dupont") : QStringLiteral("Marie Curie"), text});
    }
    return messages;
}

void prepareAtBudget(benchmark::State &state)
{
    // About 3.5 million units of text: the largest payload there is.
    const QList<AiMessage> messages = conversation(int(state.range(0)), 80);
    for (auto _ : state) {
        const AiPayload payload = AiPayload::prepare(messages, QStringLiteral("+33612345671"),
                                                     QStringLiteral("Jean Dupont"));
        benchmark::DoNotOptimize(payload.messages().size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(prepareAtBudget)->Arg(10000)->Arg(29000)->Unit(benchmark::kMillisecond);

void prepareLongConversation(benchmark::State &state)
{
    // Far more than fits: the budget keeps the newest ~29,000.
    const QList<AiMessage> messages = conversation(200000, 80);
    for (auto _ : state) {
        const AiPayload payload = AiPayload::prepare(messages, QStringLiteral("+33612345671"),
                                                     QStringLiteral("Jean Dupont"));
        benchmark::DoNotOptimize(payload.truncated());
    }
}
BENCHMARK(prepareLongConversation)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumaret

BENCHMARK_MAIN();
