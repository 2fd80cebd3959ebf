#pragma once

#include "services/assistant/assistant_exchange.h"
#include "services/evidence/evidence_source.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <cstddef>
#include <stdexcept>

namespace lumaret {

// Bounds of a selection file: a dossier names a few hundred messages, never millions.
inline constexpr qint64 kMaxSelectionBytes = 8 * 1024 * 1024;
inline constexpr qsizetype kMaxSelectionEntries = 10000;
// The values a selection file may hold in all: each entry has six members, and room is left for
// members a person adds, while a file of millions of tiny values is refused before it is built.
inline constexpr std::size_t kMaxSelectionValues = std::size_t(kMaxSelectionEntries) * 16;

// A selection file that cannot be used: not UTF-8 JSON, not an array of objects, an "at" that
// does not parse, or beyond one of the bounds (which `limit` names; more values than
// kMaxSelectionValues count as too many entries). The message is a fixed
// French detail.
class SelectionError final : public std::runtime_error {
public:
    enum class Limit { None, Size, Entries };

    explicit SelectionError(const char *what, Limit limit = Limit::None)
        : std::runtime_error(what), _limit(limit)
    {
    }
    Limit limit() const { return _limit; }

private:
    Limit _limit;
};

// One object of a selection file: the message named by its minute, category and a piece of its
// text, with the item's theme and explanation.
struct SelectionEntry {
    QDateTime at;
    QString match;  // folded as foldEvidenceMatch; empty matches any text
    QString cat;
    QString theme;
    QString why;
    bool keep = true;
    QByteArray original;  // the object as read (compact JSON), for the result file
};

// Decodes a selection file. Throws SelectionError.
QList<SelectionEntry> readSelection(const QByteArray &bytes);

// Reads the selection file at path, refusing one larger than kMaxSelectionBytes before reading
// it, and anything but a regular file (a pipe, a device). Any thread. Throws SelectionError
// (Limit::Size) or FileSystemError.
QByteArray readSelectionFile(const QString &path);

// What a selection found: the items, sorted by their messages' "datetime" text, and the
// entries that named no message (in file order).
struct SelectionMatch {
    QList<EvidenceItem> items;
    QList<SelectionEntry> unfound;
};

// Each entry takes the first payload id, in ascending order, not taken by an earlier entry,
// whose source has the entry's category and whose message lies in the entry's minute and
// contains its match. Strength 3 (kept) unless the entry says "keep": false (strength 2).
// The messages are indexed by category and minute once, so each entry looks only at its minute.
SelectionMatch matchSelection(const QList<SelectionEntry> &entries, const PreparedEvidence &prepared,
                              const QList<EvidenceSource> &chosen);

// A selection file worked out: the chosen sources' messages prepared for the period, and what
// the file's entries found among them.
struct SelectionBuild {
    PreparedEvidence prepared;
    SelectionMatch match;
};

// Reads, decodes and matches the selection file at path. Takes values only, for a worker.
// Throws SelectionError or FileSystemError.
SelectionBuild buildSelection(const QString &path, const QList<EvidenceSource> &chosen,
                              const EvidencePeriod &period);

// The result file: {"trouves": found, "introuvables": [the unfound objects as read]}, UTF-8,
// indented by two spaces.
QByteArray selectionResultJson(const SelectionMatch &match);

// The result file of a selection file beyond one of its bounds: nothing found, nothing unfound,
// and "erreur" with the reason as the window says it.
QByteArray selectionFailureJson(const QString &reason);

}  // namespace lumaret
