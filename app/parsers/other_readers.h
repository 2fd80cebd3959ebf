#pragma once

#include "parsers/rows.h"

#include <QByteArray>

#include <optional>

namespace lumaret {

class Manifest;

// Readers of the phone's other databases. Each locates its database through the catalogue,
// opens it read-only, runs one query and closes it on every path. What each lets through (and
// so becomes the category's error) and what it swallows into an empty list differs per reader,
// as each function says. They run on the backup reader's worker.

// Oldest first. Throws only while locating the database.
QList<CallRow> parseCalls(Manifest &manifest);
// By last name, then first name. Throws while locating or opening.
QList<ContactRow> parseContacts(Manifest &manifest);
// Latest start first. Throws while locating, opening, or reading rows after the query ran.
QList<CalendarRow> parseCalendar(Manifest &manifest);
// Most recently modified first; a locked note keeps its title and shows no body. Throws while
// locating or opening. A gzip body is inflated only as far as its shown text needs. Besides the
// first bytes of its own text, each body is first read within NoteInflation::kAllowance; those
// it leaves unsettled are then read in order from a budget of NoteInflation::kBudget
// bytes shared by the read. A body past it is not read: its note is still listed, flagged
// bodyUnread, with stored::bodyUnread as its body.
QList<NoteRow> parseNotes(Manifest &manifest);
// parseNotes with another shared budget.
QList<NoteRow> parseNotesWithin(Manifest &manifest, qint64 inflateBudget);
// Latest visit first. Throws while locating, opening, or reading rows after the query ran.
QList<SafariRow> parseSafari(Manifest &manifest);
// Newest first. Throws while locating or opening.
QList<PhotoRow> parsePhotos(Manifest &manifest);

// Helpers, exposed for tests.
QString _fmtDuration(const QVariant &seconds);
QString _fullName(const QVariant &first, const QVariant &last, const QVariant &org);
QString _extractBody(const QVariant &data);
// What the gzip bodies of one notes read may still inflate besides their notes' own text, in
// bytes, and the buffer each is inflated into, reused from one body to the next.
struct NoteInflation {
    // What a note holds besides its text (formatting, edit history) is a few kilobytes at most;
    // only bodies that are no ordinary note come near this.
    static constexpr qint64 kBudget = qint64(128) << 20;
    // What each body may inflate on its own before it takes from the budget: ample for what an
    // ordinary note holds besides its text, and small enough to give to every note of a read.
    static constexpr qint64 kAllowance = qint64(16) << 10;
    qint64 budget = kBudget;
    QByteArray buffer;
};

// A note's body as read: its shown text (what was read of it when cut, empty when not read) and
// why it is not shown whole.
struct NoteBody {
    QString text;
    NoteBodyFault fault = NoteBodyFault::None;
    bool read() const
    {
        return fault == NoteBodyFault::None || fault == NoteBodyFault::Cut;
    }
};

// The shown body of a stored note: the note's own text when data is the Notes app's gzip
// message (see noteStoreText), attachment placeholders dropped, else _extractBody. A gzip body
// is inflated once, only until the note text's first 2,000 shown units are out when it has them
// (the message's checks then end there), else to its end; what it inflates besides the first
// 16 KiB of its text is taken from the budget. Not read (Budget) when the budget is spent or
// would be before the body's reading ends; not read (TooLarge) when inflation stops at its cap
// before the text begins; cut when the text begins but its data stops first (the cap, a stream
// or message that ends short); not read (Damaged) when what would be shown instead is no text
// (it has bytes that are not UTF-8).
NoteBody _noteBody(const QVariant &data, NoteInflation &inflation);
// The same for one body alone, as its text.
QString _noteBody(const QVariant &data);

}  // namespace lumaret
