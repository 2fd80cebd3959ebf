// Preparing what the assistant sends: a conversation filled up to the size budget, and a long
// conversation of which only the newest part fits. prepare() runs on the user-interface thread
// just before the dialog opens, so its time is what the user waits. And reading a long history
// file, which the assistant waits for before it shows the earlier questions.
#include "services/assistant/ai_history.h"
#include "services/assistant/assistant_payload.h"

#include <QTemporaryDir>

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

// A history of `count` answers of a few paragraphs, each citing three messages.
void loadHistory(benchmark::State &state)
{
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    const QString backup = QStringLiteral("/backups/00008030-001A");
    QList<AiHistoryEntry> entries;
    const QDateTime start(QDate(2024, 1, 1), QTime(9, 0));
    for (int i = 0; i < state.range(0); ++i) {
        AiHistoryEntry e;
        e.at = start.addSecs(qint64(i) * 60);
        e.id = QString::number(e.at.toMSecsSinceEpoch() * 1000);
        e.convoKey = QStringLiteral("+3361234567%1").arg(i % 5);
        e.question = QStringLiteral("Question %1 about the rent?").arg(i);
        e.answer = QString(600, QLatin1Char('a')) + QStringLiteral(" [#3] [#7]");
        e.scope = QStringLiteral("420 messages analyzed");
        for (const int n : {3, 7, 12})
            e.cited.insert(n, CitedMessage{QStringLiteral("2024-03-01 10:00:00"),
                                           QStringLiteral("cited text"), QStringLiteral("reçu")});
        entries.prepend(std::move(e));
    }
    AiHistory::_save(backup, entries).waitForFinished();
    for (auto _ : state) {
        QFuture<QList<AiHistoryEntry>> loaded = AiHistory::load(backup);
        benchmark::DoNotOptimize(loaded.result().size());
    }
}
BENCHMARK(loadHistory)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumaret

BENCHMARK_MAIN();
