#pragma once

#include <QByteArrayView>

#include <optional>

namespace lumaret {

// The text of a note as the Notes app stores it (ZICNOTEDATA.ZDATA, once inflated): a protocol
// buffer message whose field 2 is the document, the document's field 3 the note, and the note's
// field 2 its text in UTF-8, an attachment standing in it as U+FFFC. The note's other fields
// (attribute runs and the like) are formatting and are not read.
//
// Gives a view into message of the text's UTF-8 bytes (empty when the note has no text), or
// nullopt when message is not laid out that way: in each of the three messages on the path, every
// field up to the one wanted must be well formed, every varint at most ten bytes and every length
// inside its enclosing message. The walk ends at the text, or at the first fault; what follows is
// never read. Reads each byte at most a few times and allocates nothing. Never throws.
std::optional<QByteArrayView> noteStoreText(QByteArrayView message);

}  // namespace lumaret
