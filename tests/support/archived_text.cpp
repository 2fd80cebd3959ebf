/*
 * Builds by hand the bytes of an archived attributed string. The archive is one run of appended
 * pieces: class names come from className(), and the text goes in with a prefix from length(), so
 * the order of the appends is the format itself.
 */
#include "archived_text.h"

namespace lumaret::test {

namespace {

// A typedstream length: one byte below 0x80, else 0x81 and two little-endian bytes, else 0x82
// and four.
QByteArray length(qsizetype n)
{
    // Example: 300 is 0x12C, so it comes out as 0x81 0x2C 0x01.
    QByteArray out;
    if (n < 0x80) {
        out.append(char(n));
    } else if (n <= 0xFFFF) {
        out.append(char(0x81));
        out.append(char(n & 0xFF));
        out.append(char((n >> 8) & 0xFF));
    } else {
        out.append(char(0x82));
        for (int i = 0; i < 4; ++i)
            out.append(char((n >> (8 * i)) & 0xFF));
    }
    return out;
}

QByteArray className(const char *name)
{
    return QByteArray("\x84\x84\x84", 3) + char(qstrlen(name)) + QByteArray(name);
}

}  // namespace

QByteArray archivedBody(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray b("\x04\x0bstreamtyped\x81\xe8\x03\x84\x01@", 18);
    // The explicit count keeps the zero byte, which conversion from a C string would drop.
    b += className("NSMutableAttributedString") + QByteArray("\x00", 1);
    b += className("NSAttributedString") + QByteArray("\x00", 1);
    b += className("NSObject") + QByteArray("\x00\x85\x92", 3);
    b += className("NSMutableString") + QByteArray("\x01", 1);
    b += className("NSString") + QByteArray("\x01\x95\x84\x01", 4);
    b += '+' + length(utf8.size()) + utf8;
    // This length counts UTF-16 units, while the one before the text counts UTF-8 bytes: "é" gives
    // 1 here and 2 there.
    b += QByteArray("\x86\x84\x02iI\x01", 6) + length(text.size()) + QByteArray("\x92", 1);
    b += className("NSDictionary") + QByteArray("\x00\x94\x84\x01i\x01\x92\x84\x96\x96", 10);
    b += QByteArray("\x1d__kIMMessagePartAttributeName\x86\x92", 32);
    b += className("NSNumber") + QByteArray("\x00", 1);
    b += className("NSValue") + QByteArray("\x00\x94\x84\x01*\x84\x99\x99\x00\x86\x86\x86", 12);
    return b;
}

}  // namespace lumaret::test
