#include "parsers/note_store.h"

namespace lumaret {

namespace {

enum WireType : quint64 { Varint = 0, Fixed64 = 1, Bytes = 2, Fixed32 = 5 };

// No message that comes out of one stream is anywhere near this long.
constexpr qsizetype kMaxLength = qsizetype(1) << 48;

enum class Read { Done, Short, Bad };

// A varint of bytes that may stop short of its end: Short then, rather than Bad.
Read readVarintSoFar(QByteArrayView in, qsizetype &pos, quint64 &value)
{
    value = 0;
    for (int shift = 0; shift < 70; shift += 7) {
        if (pos >= in.size())
            return Read::Short;
        const auto byte = quint8(in[pos++]);
        // The tenth byte may carry only the top bit of a 64-bit value.
        if (shift == 63 && byte > 1)
            return Read::Bad;
        value |= quint64(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return Read::Done;
    }
    return Read::Bad;
}

bool readVarint(QByteArrayView in, qsizetype &pos, quint64 &value)
{
    return readVarintSoFar(in, pos, value) == Read::Done;
}

bool skip(QByteArrayView in, qsizetype &pos, quint64 count)
{
    if (count > quint64(in.size() - pos))
        return false;
    pos += qsizetype(count);
    return true;
}

enum class Lookup { Malformed, Absent, Found };

// Walks the fields of message up to the first length-delimited field number wanted, which lands
// in found; what follows it is not read. Malformed when a field before it is, or when wanted comes
// with another wire type.
Lookup lengthField(QByteArrayView message, quint64 wanted, QByteArrayView &found)
{
    qsizetype pos = 0;
    while (pos < message.size()) {
        quint64 tag = 0, value = 0;
        if (!readVarint(message, pos, tag) || (tag >> 3) == 0)
            return Lookup::Malformed;
        const quint64 number = tag >> 3;
        const quint64 type = tag & 7;
        if (number == wanted && type != Bytes)
            return Lookup::Malformed;
        bool ok = false;
        switch (type) {
        case Varint: ok = readVarint(message, pos, value); break;
        case Fixed64: ok = skip(message, pos, 8); break;
        case Fixed32: ok = skip(message, pos, 4); break;
        case Bytes: {
            ok = readVarint(message, pos, value) && skip(message, pos, value);
            if (ok && number == wanted) {
                found = message.sliced(pos - qsizetype(value), qsizetype(value));
                return Lookup::Found;
            }
            break;
        }
        default: break;  // groups are not used by this format
        }
        if (!ok)
            return Lookup::Malformed;
    }
    return Lookup::Absent;
}

constexpr quint64 kDocument = 2, kNote = 3, kText = 2;

}  // namespace

NoteTextSeek::State NoteTextSeek::advance(QByteArrayView available)
{
    static constexpr quint64 kWanted[3] = {kDocument, kNote, kText};
    while (_state == State::Seeking) {
        const qsizetype end = _ends[_level];
        const bool endKnown = end >= 0;
        if (endKnown && _pos >= end)
            return _state = State::Failed;  // the field wanted is not in its message
        // A short read is final only where the open message's end has come out.
        const bool endSeen = endKnown && end <= available.size();
        const QByteArrayView in = available.first(endSeen ? end : available.size());
        const auto wait = [&](Read read) {
            return read == Read::Short && !endSeen ? State::Seeking : State::Failed;
        };
        qsizetype pos = _pos;
        quint64 tag = 0, value = 0;
        if (const Read read = readVarintSoFar(in, pos, tag); read != Read::Done)
            return _state = wait(read);
        const quint64 number = tag >> 3, type = tag & 7;
        if (number == 0 || (number == kWanted[_level] && type != Bytes))
            return _state = State::Failed;
        quint64 skipped = 0;
        if (type == Varint || type == Bytes) {
            if (const Read read = readVarintSoFar(in, pos, value); read != Read::Done)
                return _state = wait(read);
            skipped = type == Bytes ? value : 0;
        } else if (type == Fixed64 || type == Fixed32) {
            skipped = type == Fixed64 ? 8 : 4;
        } else {
            return _state = State::Failed;
        }
        const quint64 room = endKnown ? quint64(end - pos) : quint64(kMaxLength - pos);
        if (skipped > room)
            return _state = State::Failed;
        const qsizetype next = pos + qsizetype(skipped);
        if (type == Bytes && number == kWanted[_level]) {
            if (_level == 2) {
                _textBegin = pos;
                _textEnd = next;
                return _state = State::Text;
            }
            _ends[++_level] = next;
            _pos = pos;
            continue;
        }
        // What is skipped must come out before the walk goes on.
        _pos = next;
        if (_pos > available.size())
            return State::Seeking;
    }
    return _state;
}

std::optional<QByteArrayView> noteStoreText(QByteArrayView message)
{
    QByteArrayView document, note, text;
    if (lengthField(message, kDocument, document) != Lookup::Found ||
        lengthField(document, kNote, note) != Lookup::Found)
        return std::nullopt;
    switch (lengthField(note, kText, text)) {
    case Lookup::Found: return text;
    case Lookup::Absent: return QByteArrayView();
    case Lookup::Malformed: break;
    }
    return std::nullopt;
}

}  // namespace lumaret
