#pragma once

#include "parsers/rows.h"

#include <QString>

// The texts that the report shows for stored keys and stored French values, in the language of
// the current catalogue (l10n::tr()). UI thread.

namespace lumaret {

// A stored French value ("envoyé", "manqué", "(sans nom)", ...) in the language shown; any other
// value unchanged.
QString valueLabel(const QString &value);
// The body a note shows: its own; the sentence that says it was not read, and why; or what was
// read of it with the words that say the rest was not.
QString noteBodyText(const NoteRow &note);
// A medium's kind ("audio", "image", "video", "file"); any other kind unchanged.
QString mediaLabel(const QString &kind);
// A kind chip ("all", "text", "audio", ...); any other key unchanged.
QString kindLabel(const QString &kind);
// A category key; any other key unchanged.
QString catLabel(const QString &cat);
// A column of a category's table; any other column is its own name.
QString colLabel(const QString &cat, const QString &column);
// The text a message shows: its own text, or the label of its first medium when it only carries
// that medium's placeholder.
QString messageDisplayText(const QString &text, const QList<MediaItem> &media);

}  // namespace lumaret
