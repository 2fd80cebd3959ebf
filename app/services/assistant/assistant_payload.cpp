/*
 * Turns a conversation into aliased rows, their statistics and a lookup back to the original
 * messages. The budget picks a start index, authors are resolved from there on, and only then are
 * the texts masked with the same tables. The statistics are computed from the finished rows, so
 * they too carry aliases instead of names.
 */
#include "assistant_payload.h"

namespace lumaret {

namespace {

const QString kSelf = QStringLiteral("Moi");
const QString kSent = QStringLiteral("envoyé");

// The index of the oldest message that still fits the budget, walking back from the newest.
qsizetype firstKept(const QList<AiMessage> &messages)
{
    qint64 total = 0;
    qsizetype first = messages.size();
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        total += messages[i].text.size() + AiPayload::kMessageOverhead;
        // The message that overflows is dropped with everything older, even shorter texts, so the
        // kept part has no holes. If the newest alone overflows, the index stays at size() and
        // nothing is kept.
        if (total > AiPayload::kBudget)
            break;
        first = i;
    }
    return first;
}

QString authorOf(const AiMessage &message, MaskTables &tables, const QString &conversationLabel)
{
    if (message.direction == kSent)
        return kSelf;
    if (message.handle.isEmpty() && message.name.isEmpty())
        return conversationLabel;
    // The handle is preferred as key, so one number seen under two names keeps one alias.
    const QString &key = message.handle.isEmpty() ? message.name : message.handle;
    const QString &display = message.name.isEmpty() ? message.handle : message.name;
    return tables.registerParticipant(key, display);
}

}  // namespace

AiPayload AiPayload::prepare(const QList<AiMessage> &messages, const QString &handle,
                             const QString &title)
{
    AiPayload payload;
    const qsizetype first = firstKept(messages);
    payload._truncated = first;

    auto tables = std::make_shared<MaskTables>();
    const QString conversationLabel = tables->registerParticipant(handle, title);
    QStringList authors;
    authors.reserve(messages.size() - first);
    for (qsizetype i = first; i < messages.size(); ++i)
        authors.append(authorOf(messages[i], *tables, conversationLabel));

    payload._messages.reserve(authors.size());
    payload._byId.reserve(authors.size());
    for (qsizetype i = first; i < messages.size(); ++i) {
        const AiMessage &message = messages[i];
        // With 10 messages and first = 4, ids run from 5 to 10 while authors is read from 0 to 5.
        const qint64 id = i + 1;
        payload._messages.append(
            {id, frenchDayStamp(message.datetime), authors[i - first], tables->mask(message.text)});
        payload._byId.insert(id, message);
    }
    payload._stats = statisticsBlock(payload._messages);
    payload._tables = std::move(tables);
    return payload;
}

}  // namespace lumaret
