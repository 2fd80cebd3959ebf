#pragma once

#include "services/assistant/ai_history_entry.h"
#include "services/assistant/assistant_payload.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// What the assistant dialog and the history dialog decide without drawing: the ready-made
// questions, the captions, the messages kept with an answer and the entries each dialog shows.
// Pure functions over values; the captions read l10n::tr(), so they belong to the UI thread.

namespace lumaret {

class AppLocalizations;

// Shows a conversation in the report: its category, its key and, when given, the day to show.
using ShowInThread = std::function<void(const QString &cat, const QString &key,
                                        const std::optional<QDate> &day)>;

// The conversation a question is about, as the report hands it over.
struct AssistantTopic {
    QString backupPath;
    QString cat;       // "sms" or "whatsapp"
    QString convoKey;
    QString title;
    // The report's active filters as one caption ("" when none).
    QString scopeExtra;

    bool whatsapp() const { return cat == u"whatsapp"; }
};

// One chip of the dialog: its label and the question it asks.
struct AssistantPreset {
    QString label;
    QString question;
};

// The six ready-made questions, in the order the dialog shows them.
QList<AssistantPreset> assistantPresets(const AppLocalizations &t);

// "Title · N messages analysed", or the partial form with both numbers when fewer rows were sent
// than messages were handed in.
QString assistantSubtitle(const QString &title, qsizetype rowsSent, qsizetype handedIn);

// The scope stored with an answer: the rows sent, then " · " and the filters when there are any.
QString assistantScope(qsizetype rowsSent, const QString &scopeExtra);

// Every message that the answer cites, with its two neighbours on each side, as far as the
// payload holds them: what the history keeps so that its citations still open later.
CitedMessages citedOf(const QString &answer, const QHash<qint64, AiMessage> &byId);

// The stored entries about this conversation, oldest first.
QList<AiHistoryEntry> restoredEntries(const QList<AiHistoryEntry> &newestFirst, const QString &cat,
                                      const QString &convoKey);

// The history entry of one answer, made at `now` (local time, to the microsecond): its id is the
// decimal count of microseconds since the epoch.
AiHistoryEntry historyEntry(const AssistantTopic &topic, const QString &question,
                            const QString &answer, const QString &scope, CitedMessages cited,
                            qint64 nowMicros);

// What the history's search looks through in one entry: its title, question and answer, in lower
// case. Made once per entry when the history is read.
QString historySearchText(const AiHistoryEntry &entry);

// The positions of the entries whose search texts (historySearchText of each, in order) contain
// the trimmed search text, ignoring case; every position for an empty search. In order.
QList<qsizetype> searchMatches(const QStringList &searchTexts, const QString &search);

// The entry the history's detail pane shows, as a position in `shown` (positions in `entries`):
// the shown entry with the selected id, else the first shown one, else none (-1).
qsizetype currentEntryIndex(const QList<AiHistoryEntry> &entries, const QList<qsizetype> &shown,
                            const std::optional<QString> &selected);

// The selection after a reload: kept while an entry has that id, else the newest entry's id.
std::optional<QString> keptSelection(const QList<AiHistoryEntry> &entries,
                                     const std::optional<QString> &selected);

}  // namespace lumaret
