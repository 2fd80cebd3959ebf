#pragma once

#include "services/assistant/assistant_exchange.h"
#include "services/evidence/evidence_source.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <stdexcept>

namespace lumaret {

// A selection file that cannot be used: not UTF-8 JSON, not an array of objects, or an "at"
// that does not parse. The message is a fixed French detail.
class SelectionError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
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

// What a selection found: the items, sorted by their messages' "datetime" text, and the
// entries that named no message (in file order).
struct SelectionMatch {
    QList<EvidenceItem> items;
    QList<SelectionEntry> unfound;
};

// Each entry takes the first payload id, in ascending order, not taken by an earlier entry,
// whose source has the entry's category and whose message lies in the entry's minute and
// contains its match. Strength 3 (kept) unless the entry says "keep": false (strength 2).
SelectionMatch matchSelection(const QList<SelectionEntry> &entries, const PreparedEvidence &prepared,
                              const QList<EvidenceSource> &chosen);

// The result file: {"trouves": found, "introuvables": [the unfound objects as read]}, UTF-8,
// indented by two spaces.
QByteArray selectionResultJson(const SelectionMatch &match);

}  // namespace lumaret
