#pragma once

#include "services/assistant/assistant_masking.h"
#include "services/assistant/assistant_stats.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

namespace lumaret {

// One message of a conversation as the assistant reads it, whatever screen it comes from. Values
// follow the message records: "yyyy-MM-dd HH:mm:ss" local time (may be empty), the direction
// ("envoyé" for the user's own), the correspondent's address or number (SMS only), the
// correspondent's display name, and the text (media-only messages hold their placeholder).
struct AiMessage {
    QString datetime;
    QString direction;
    QString handle;
    QString name;
    QString text;
    // The caller's own reference to the record (a row index, say), carried back untouched
    // through AiPayload::byId.
    qint64 ref = -1;
};

// What the remote service may read of one conversation: its newest messages within the budget,
// with personal names and numbers replaced by aliases, and the French statistics block. Made
// only by prepare(); immutable afterwards, cheap to copy (copies share their tables). UI thread.
class AiPayload final {
public:
    // Texts count their UTF-16 code units, plus this much for each message's other fields.
    static constexpr qint64 kMessageOverhead = 40;
    static constexpr qint64 kBudget = 3'500'000;

    // `messages` oldest first, the whole conversation; `handle` the key of the conversation's
    // correspondent and `title` its display name, which get the first alias, "Personne A".
    // Every participant of the kept messages is given an alias before any text is masked, so a
    // name is hidden even in messages written before its owner's first one. Never throws.
    static AiPayload prepare(const QList<AiMessage> &messages, const QString &handle,
                             const QString &title);

    // One row per kept message, oldest first; ids are 1 + the position in the whole input.
    const QList<AiRow> &messages() const { return _messages; }
    // Empty when no message was kept.
    const QString &stats() const { return _stats; }
    // How many of the oldest messages did not fit the budget.
    qsizetype truncated() const { return _truncated; }
    // Id to the unmasked input message of every kept row.
    const QHash<qint64, AiMessage> &byId() const { return _byId; }
    // Alias label to display name, in creation order.
    const AliasList &aliases() const { return _tables->aliases(); }
    // Masks any further text (a question, a goal) with this payload's tables.
    QString mask(const QString &text) const { return _tables->mask(text); }

private:
    AiPayload() = default;

    QList<AiRow> _messages;
    QString _stats;
    qsizetype _truncated = 0;
    QHash<qint64, AiMessage> _byId;
    std::shared_ptr<const MaskTables> _tables;
};

}  // namespace lumaret
