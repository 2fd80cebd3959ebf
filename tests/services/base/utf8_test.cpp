/*
 * Checks UTF-8 validation and decoding. Validation is compared with Qt's strict decoder over a
 * large set of byte sequences, so the test needs no table of its own. Decoding is compared with
 * fixed expectations, first in one call and then through the incremental decoder with the input
 * cut at each position, which must give the same text.
 */
#include "services/base/utf8.h"

#include <gtest/gtest.h>

#include <QStringDecoder>

using namespace lumaret;

namespace {

bool strictlyValid(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of holding it for a next
    // call. The conversion to QString is what runs the decoder, so hasError has to be asked after
    // it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

}  // namespace

// Every sequence of up to three bytes, and four-byte ones around each boundary, is well-formed
// exactly when Qt's strict decoder takes it.
TEST(Utf8, WellFormedSequencesAgreeWithTheStrictDecoder)
{
    // Both ends of the ranges a second byte may be limited to: E0 needs A0 to BF, ED 80 to 9F, F0
    // 90 to BF, F4 80 to 8F.
    const QList<int> edges = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    for (int a = 0x80; a <= 0xFF; ++a) {
        for (int b = 0; b <= 0xFF; ++b) {
            for (int c : edges) {
                const QByteArray three = QByteArray() + char(a) + char(b) + char(c);
                const Utf8Runs runs(three);
                // The range may hold several characters: C2 80 7F is a two-byte one followed by
                // ASCII, and is well-formed.
                ASSERT_EQ(runs.wellFormed(0, 3), strictlyValid(three)) << three.toHex().constData();
                ASSERT_EQ(runs.wellFormed(0, 2), strictlyValid(three.left(2)))
                    << three.toHex().constData();
                for (int d : edges) {
                    // Lead bytes below F0 do not begin a four-byte form.
                    if (a < 0xF0)
                        break;
                    const QByteArray four = three + char(d);
                    ASSERT_EQ(Utf8Runs(four).wellFormed(0, 4), strictlyValid(four))
                        << four.toHex().constData();
                }
            }
        }
    }
}

TEST(Utf8, OneReplacementPerMaximalSubpart)
{
    // In the first case F1 80 80, E1 80 and C2 are each a valid start cut short, giving one
    // replacement each. In ED A0 80, A0 may not follow ED, so the three bytes are replaced one by
    // one.
    const QString r(QChar::ReplacementCharacter);
    struct Case {
        const char *name;
        QByteArray bytes;
        QString expected;
    };
    // The examples of the Unicode standard's chapter 3 (U+FFFD substitution of maximal subparts).
    const Case cases[] = {
        {"table 3-8", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + r + r + r + "b" + r + "c" + r + r + "d"},
        {"overlong", "\xC0\xAF", r + r},
        {"surrogate", "\xED\xA0\x80", r + r + r},
        {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"cut at the end", "ok\xF0\x9F\x99", "ok" + r},
        {"four bytes", "\xF0\x9F\x99\x82", QString::fromUtf8("\xF0\x9F\x99\x82")},
        {"noncharacter kept", "\xEF\xBF\xBE", QString(QChar(0xFFFE))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8Decoder::decode(c.bytes), c.expected);
        // Fed in two pieces cut anywhere, the text is the same.
        for (qsizetype cut = 0; cut <= c.bytes.size(); ++cut) {
            Utf8Decoder decoder;
            QString out;
            decoder.feed(QByteArrayView(c.bytes).first(cut), out);
            decoder.feed(QByteArrayView(c.bytes).sliced(cut), out);
            // Reports a sequence still open at the end, as in "ok" F0 9F 99, which gives one
            // replacement.
            decoder.finish(out);
            EXPECT_EQ(out, c.expected) << "cut at " << cut;
        }
    }
}
