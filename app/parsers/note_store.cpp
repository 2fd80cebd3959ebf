#include "parsers/note_store.h"

namespace lumaret {

namespace {

enum WireType : quint64 { Varint = 0, Fixed64 = 1, Bytes = 2, Fixed32 = 5 };

bool readVarint(QByteArrayView in, qsizetype &pos, quint64 &value)
{
    value = 0;
    for (int shift = 0; shift < 70; shift += 7) {
        if (pos >= in.size())
            return false;
        const auto byte = quint8(in[pos++]);
        // The tenth byte may carry only the top bit of a 64-bit value.
        if (shift == 63 && byte > 1)
            return false;
        value |= quint64(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return true;
    }
    return false;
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

}  // namespace

std::optional<QByteArrayView> noteStoreText(QByteArrayView message)
{
    constexpr quint64 kDocument = 2, kNote = 3, kText = 2;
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
