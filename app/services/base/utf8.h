#pragma once

#include <QByteArrayView>
#include <QString>

namespace lumaret {

// UTF-8 read the way the Unicode standard defines well-formed sequences (no overlong forms, no
// surrogates, nothing above U+10FFFF), for bytes that come from a backup.

// The length of the well-formed sequence that starts at bytes[pos], 0 when none does.
int wellFormedUtf8Length(QByteArrayView bytes, qsizetype pos);

// Whether bytes decode without error; reads only up to the first malformed sequence.
bool isWellFormedUtf8(QByteArrayView bytes);

// Decodes a stream of bytes fed in pieces of any size, each malformed sequence (maximal subpart)
// becoming one U+FFFD, as the Unicode standard recommends: a sequence cut short counts once, not
// once per byte. Not thread-safe: one per stream.
class Utf8Decoder final {
public:
    // Appends the text of the complete sequences of piece to out; an unfinished one waits for
    // the next piece.
    void feed(QByteArrayView piece, QString &out);
    // Ends the stream: a sequence still unfinished becomes one U+FFFD.
    void finish(QString &out);

    static QString decode(QByteArrayView bytes);

private:
    char32_t _code = 0;
    int _need = 0;                     // continuation bytes still expected
    quint8 _low = 0x80, _high = 0xBF;  // range of the next continuation byte
};

}  // namespace lumaret
