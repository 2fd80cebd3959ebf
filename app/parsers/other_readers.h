#pragma once

#include "parsers/rows.h"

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
// locating or opening.
QList<NoteRow> parseNotes(Manifest &manifest);
// Latest visit first. Throws while locating, opening, or reading rows after the query ran.
QList<SafariRow> parseSafari(Manifest &manifest);
// Newest first. Throws while locating or opening.
QList<PhotoRow> parsePhotos(Manifest &manifest);

// Helpers, exposed for tests.
QString _fmtDuration(const QVariant &seconds);
QString _fullName(const QVariant &first, const QVariant &last, const QVariant &org);
QString _extractBody(const QVariant &data);
// The shown body of a stored note: the note's own text when data is the Notes app's gzip
// message (see noteStoreText), attachment placeholders dropped, else _extractBody.
QString _noteBody(const QVariant &data);

}  // namespace lumaret
