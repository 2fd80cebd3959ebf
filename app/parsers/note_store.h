#pragma once

#include <QByteArrayView>

#include <QtGlobal>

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

// The same walk over a message still coming out of its gzip stream: each advance() is given the
// message's first bytes, the ones given before and more, and goes on from where it stopped, so
// that reading can stop as soon as enough of the text is out. It applies noteStoreText's checks
// to what it has seen, except that the outermost message's end is not known: a length on the
// path may reach past what has come out so far. Reads each byte at most a few times; never
// throws.
class NoteTextSeek final {
public:
    enum class State {
        Seeking,  // more bytes are needed
        Text,     // the text starts at textBegin(), and ends at textEnd() when all is out
        Failed,   // the message is not laid out that way, or has no text where it says it ends
    };

    State advance(QByteArrayView available);
    qsizetype textBegin() const { return _textBegin; }
    qsizetype textEnd() const { return _textEnd; }

private:
    State _state = State::Seeking;
    int _level = 0;                   // 0 the message, 1 the document, 2 the note
    qsizetype _ends[3] = {-1, 0, 0};  // where each open message ends; the outermost unknown
    qsizetype _pos = 0;
    qsizetype _textBegin = 0;
    qsizetype _textEnd = 0;
};

}  // namespace lumaret
