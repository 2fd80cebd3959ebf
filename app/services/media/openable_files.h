#pragma once

#include <QByteArrayView>
#include <QString>

namespace lumaret {

// Which attachments may be handed to the desktop's default application. A backup comes from
// anywhere and its file names are whatever a sender chose: what the desktop does with a file
// depends on its extension and content (a desktop entry, a script, a web page can run code), so
// only documents and media of a known kind go there, and only when the content is of the kind the
// extension names. Anything else is offered for saving only.

// How many leading bytes isOpenableAttachment wants to see.
inline constexpr qsizetype kSniffBytes = 4096;

// Whether a file whose name ends in `ext` (any case, without the dot) and whose content starts
// with `head` (the first kSniffBytes bytes, or the whole file when shorter) may be opened: an
// image (JPEG, PNG, GIF, WebP, BMP, HEIC, TIFF), audio (MP3, M4A, AAC, WAV, CAF, AMR, Ogg, Opus,
// FLAC), video (MP4, M4V, MOV, 3GP), PDF (beginning with "%PDF-"), plain text (UTF-8 without
// control characters, not starting like markup: "<!DOCTYPE", "<html", "<script", "<?xml" after
// blanks) or an office document (Word, Excel, PowerPoint, OpenDocument, RTF) whose first bytes
// match its kind.
bool isOpenableAttachment(const QString &ext, QByteArrayView head);

// The lower-case extension the copy that is opened carries; empty when `ext` is not openable.
QString openableExtension(const QString &ext);

}  // namespace lumaret
