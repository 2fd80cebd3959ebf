#pragma once

#include <QByteArrayView>
#include <QString>
#include <vector>

namespace lumaret {

// UTF-8 read the way the Unicode standard defines well-formed sequences (no overlong forms, no
// surrogates, nothing above U+10FFFF), for bytes that come from a backup.

// The length of the well-formed sequence that starts at bytes[pos], 0 when none does.
int wellFormedUtf8Length(QByteArrayView bytes, qsizetype pos);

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

// For each position of a byte string, where the run of well-formed sequences that starts there
// ends, so that whether any slice is well-formed UTF-8 on its own is known at once.
class Utf8Runs final {
public:
    explicit Utf8Runs(QByteArrayView bytes);
    // Whether bytes [from, to) decode without error.
    bool wellFormed(qsizetype from, qsizetype to) const;

private:
    QByteArrayView _bytes;
    std::vector<qsizetype> _end;
};

}  // namespace lumaret
