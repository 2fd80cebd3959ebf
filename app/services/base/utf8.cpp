/*
 * Turns raw bytes into UTF-16 text and answers which slices of a byte string are valid. One
 * classification of the first byte, giving the length and the second byte's range, drives the
 * length check, the streaming decoder and the run index. Second bytes are range-checked, so no
 * finished code needs a later test.
 */
#include "utf8.h"

namespace lumaret {

namespace {

struct LeadByte {
    int length = 0;                  // 0: never starts a sequence
    quint8 low = 0x80, high = 0xBF;  // range of the byte after it
};

LeadByte leadOf(quint8 b) {
    if (b < 0x80)
        return {1, 0, 0};
    if (b >= 0xC2 && b <= 0xDF)
        return {2, 0x80, 0xBF};
    // A second byte below A0 would encode a value under 0x800, which fits in two bytes. F0 below
    // 90 is the same case for 0x10000.
    if (b == 0xE0)
        return {3, 0xA0, 0xBF};
    // ED A0 would begin U+D800, the first surrogate.
    if (b == 0xED)
        return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF)
        return {3, 0x80, 0xBF};
    if (b == 0xF0)
        return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3)
        return {4, 0x80, 0xBF};
    // F4 90 would be 0x110000, just past the last code point.
    if (b == 0xF4)
        return {4, 0x80, 0x8F};
    return {};
}

bool isContinuation(quint8 b) {
    return b >= 0x80 && b <= 0xBF;
}

void append(QString &out, char32_t code) {
    if (code < 0x10000) {
        out.append(QChar(char16_t(code)));
    } else {
        out.append(QChar(QChar::highSurrogate(code)));
        out.append(QChar(QChar::lowSurrogate(code)));
    }
}

}  // namespace

int wellFormedUtf8Length(QByteArrayView bytes, qsizetype pos) {
    const LeadByte lead = leadOf(quint8(bytes[pos]));
    if (lead.length <= 1)
        return lead.length;
    // Tested before any later byte is read; a sequence cut off by the end counts as malformed.
    if (bytes.size() - pos < lead.length)
        return 0;
    const auto second = quint8(bytes[pos + 1]);
    if (second < lead.low || second > lead.high)
        return 0;
    for (int i = 2; i < lead.length; ++i) {
        if (!isContinuation(quint8(bytes[pos + i])))
            return 0;
    }
    return lead.length;
}

void Utf8Decoder::feed(QByteArrayView piece, QString &out) {
    for (qsizetype i = 0; i < piece.size(); ++i) {
        // Only with nothing pending: an ASCII byte that interrupts a sequence must first produce
        // its U+FFFD below.
        if (_need == 0 && quint8(piece[i]) < 0x80) {
            // Runs of ASCII, most of any text, are converted in one go.
            qsizetype end = i + 1;
            while (end < piece.size() && quint8(piece[end]) < 0x80)
                ++end;
            out.append(QLatin1StringView(piece.sliced(i, end - i)));
            i = end - 1;
            continue;
        }
        const auto b = quint8(piece[i]);
        if (_need > 0) {
            if (b >= _low && b <= _high) {
                _code = (_code << 6) | (b & 0x3F);
                // Only the second byte has a narrowed range. E2 82 AC goes 0x2, 0x82, 0x20AC.
                _low = 0x80;
                _high = 0xBF;
                if (--_need == 0)
                    append(out, _code);
                continue;
            }
            // The sequence broke off: what came of it is one malformed subpart, and this byte
            // starts afresh.
            out.append(QChar(QChar::ReplacementCharacter));
            _need = 0;
        }
        const LeadByte lead = leadOf(b);
        if (lead.length == 1) {
            out.append(QChar(char16_t(b)));
        } else if (lead.length == 0) {
            out.append(QChar(QChar::ReplacementCharacter));
        } else {
            _need = lead.length - 1;
            // Keeps the payload bits: the mask is 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
            _code = b & (0x7F >> lead.length);
            _low = lead.low;
            _high = lead.high;
        }
    }
}

void Utf8Decoder::finish(QString &out) {
    if (_need > 0)
        out.append(QChar(QChar::ReplacementCharacter));
    _need = 0;
}

QString Utf8Decoder::decode(QByteArrayView bytes) {
    QString out;
    // Enough for any input: no byte yields more than one UTF-16 unit.
    out.reserve(bytes.size());
    Utf8Decoder decoder;
    decoder.feed(bytes, out);
    decoder.finish(out);
    return out;
}

// Filled from the back, so each start copies the end found for the sequence after it. For 61 C3 A9
// FF the ends are 3, 3, 2, 3, 4. The bytes are not copied and must outlive this object.
Utf8Runs::Utf8Runs(QByteArrayView bytes) : _bytes(bytes), _end(size_t(bytes.size()) + 1) {
    _end[size_t(bytes.size())] = bytes.size();
    for (qsizetype p = bytes.size() - 1; p >= 0; --p) {
        const int n = wellFormedUtf8Length(bytes, p);
        _end[size_t(p)] = n > 0 && p + n <= bytes.size() ? _end[size_t(p + n)] : p;
    }
}

// In that example [0, 1) passes, while [0, 2) fails because byte 2 is a continuation. Testing to
// == end first keeps the read inside the bytes.
bool Utf8Runs::wellFormed(qsizetype from, qsizetype to) const {
    const qsizetype end = _end[size_t(from)];
    // Inside a well-formed run every byte that is not a continuation byte starts a sequence.
    return to <= end && (to == end || !isContinuation(quint8(_bytes[to])));
}

}  // namespace lumaret
