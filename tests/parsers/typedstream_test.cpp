/*
 * Checks decodeAttributedBody, which pulls the message text out of an archived blob. A table of
 * small blobs fixes the expected answers, cut and overwritten archives check that it returns at
 * all, and a very large body checks its running time. The last test feeds it pseudo-random blobs
 * and compares each answer with referenceDecode, a plain scan that decodes each candidate it
 * meets. A change to the rules for choosing a string therefore has to be made in both the decoder
 * and the reference.
 */
#include "parsers/typedstream.h"
#include "services/base/text_utils.h"
#include "support/archived_text.h"
#include "support/fixture_crypto.h"

#include <gtest/gtest.h>

#include <QStringDecoder>

using namespace lumaret;

namespace {

// Takes ints because a value above 0x7F in braces would be a narrowing error where char is signed.
QByteArray bytes(std::initializer_list<int> v)
{
    QByteArray b;
    for (int x : v)
        b.append(char(x));
    return b;
}

// Writes the one-byte length form, so s must stay under 128 bytes: from 0x80 up the length byte is
// read as a form marker.
QByteArray lengthPrefixed(const QByteArray &s) { return QByteArray("+") + char(s.size()) + s; }


// The scan as written down, decoding every candidate: the reference for the decoder's answers.
QString referenceDecode(const QByteArray &bytes)
{
    QString longest;
    // have means a string was accepted, seen that some announced length fitted in the blob. They
    // differ when each candidate was rejected, and then the answer is empty rather than the
    // fallback.
    bool have = false, seen = false;
    for (qsizetype i = 0; i < bytes.size();) {
        // i moves past the 0x2B alone, so after a rejection the scan resumes at the length byte
        // and still finds a prefix lying inside the rejected bytes.
        if (quint8(bytes[i++]) != 0x2B || i >= bytes.size())
            continue;
        const auto b = quint8(bytes[i]);
        const int width = b < 0x80 ? 0 : b == 0x81 ? 2 : b == 0x82 ? 4 : -1;
        if (width < 0 || bytes.size() - i - 1 < width)
            continue;
        quint64 n = b < 0x80 ? b : 0;
        // Little-endian: 0x2C 0x01 gives 0x2C + 0x100 = 300.
        for (int k = 0; k < width; ++k)
            n |= quint64(quint8(bytes[i + 1 + k])) << (8 * k);
        const qsizetype start = i + 1 + width;
        // The width check keeps start within the blob, so the subtraction cannot go negative
        // before the cast to unsigned.
        if (n > quint64(bytes.size() - start))
            continue;
        seen = true;
        if (n == 0)
            continue;
        // A new decoder for each candidate keeps an earlier error from leaking in, and Stateless
        // makes a sequence cut at the end an error instead of held-over input.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(QByteArrayView(bytes).sliced(start, qsizetype(n)));
        if (decoder.hasError() || !_looksLikeText(text))
            continue;
        // Strictly longer, so the first of equal lengths stays. Lengths are compared before
        // trimming.
        if (!have || text.size() > longest.size())
            longest = text;
        have = true;
        // Skips the accepted string, so that a '+' in the message is not taken for another prefix.
        i = start + qsizetype(n);
    }
    if (have)
        return trimText(longest);
    return seen ? QString() : _fallbackLongestRun(bytes);
}

}  // namespace

TEST(ArchivedText, DecodesBlobs)
{
    const QString long300 = QString(300, QLatin1Char('x'));
    const QString emoji = QString::fromUtf8("On se voit à 18h 🙂 ?");
    struct Case {
        const char *name;
        QByteArray blob;
        QString expected;
    };
    // Two cases traced by the reference's rules: 0x2B 0x40 announces 64 bytes with three left, so
    // nothing is seen and the fallback returns the printable run "+@abc". 0x2B 0x00 fits, so it
    // counts as seen and the "ABC" after it is not picked up.
    const Case cases[] = {
        {"empty", QByteArray(), ""},
        {"bare prefix", bytes({0x2B, 0x05}) + "Hello", "Hello"},
        {"real archive", test::archivedBody("Are we still on for tonight?"),
         "Are we still on for tonight?"},
        {"real archive, non-ASCII", test::archivedBody(emoji), emoji},
        {"0x81 length form", test::archivedBody(long300), long300},
        {"explicit 300-byte form", bytes({0x2B, 0x81, 0x2C, 0x01}) + long300.toLatin1(), long300},
        {"class names filtered",
         lengthPrefixed("NSString") + lengthPrefixed("Hi there") + lengthPrefixed("NSDictionary"),
         "Hi there"},
        {"longer candidate wins", lengthPrefixed("short") + lengthPrefixed("the longer one"),
         "the longer one"},
        {"first of equal lengths", lengthPrefixed("abc") + lengthPrefixed("xyz"), "abc"},
        {"NS-capital identifier rejected", lengthPrefixed("NSParagraphStyle"), ""},
        {"NSFW? is a message", lengthPrefixed("NSFW?"), "NSFW?"},
        {"kIM keys rejected", lengthPrefixed("__kIMFileTransferGUIDAttributeName"), ""},
        {"0x81 as last byte ignored", lengthPrefixed("before") + bytes({0x2B, 0x81}), "before"},
        {"0x82 with short tail ignored, then a string",
         bytes({0x2B, 0x82, 0x01}) + lengthPrefixed("after"), "after"},
        {"length past the end falls back to the byte run", bytes({0x2B, 0x40}) + "abc", "+@abc"},
        {"no 0x2B falls back to the longest run",
         bytes({0x01, 0x02}) + "a1" + bytes({0x00}) + "Longest run here" + bytes({0x03}),
         "Longest run here"},
        {"fallback skips class names", QByteArray("NSObject") + bytes({0x00}) + "ok", "ok"},
        {"only rejected strings", lengthPrefixed("NSString") + lengthPrefixed("NSNumber"), ""},
        {"invalid UTF-8 rejected", bytes({0x2B, 0x02, 0xC3, 0x28}) + lengthPrefixed("fine"),
         "fine"},
        {"zero length counts as seen", bytes({0x2B, 0x00, 0x41, 0x42, 0x43}), ""},
        {"result trimmed", lengthPrefixed("  spaced  "), "spaced"},
        {"byte order mark before a class name", lengthPrefixed("\xEF\xBB\xBFNSString"), ""},
        {"byte order mark before text", lengthPrefixed("\xEF\xBB\xBFhey"), "hey"},
        {"encoded surrogate rejected",
         lengthPrefixed("ok") + lengthPrefixed("abc\xED\xA0\x80"), "ok"},
        {"four-byte sequence kept", lengthPrefixed("\xF0\x9F\x99\x82!"),
         QString::fromUtf8("\xF0\x9F\x99\x82!")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decodeAttributedBody(c.blob), c.expected) << c.name;
}

TEST(ArchivedText, NeverFailsOnDamagedArchives)
{
    const QByteArray whole = test::archivedBody(QString(200, QLatin1Char('m')));
    // No answer is checked here: the test passes if each cut, from nothing to the whole archive,
    // returns without a crash or an exception.
    for (qsizetype n = 0; n <= whole.size(); ++n)
        (void)decodeAttributedBody(whole.left(n));
    for (qsizetype i = 0; i < whole.size(); ++i) {
        QByteArray bad = whole;
        bad[i] = char(0x82);
        (void)decodeAttributedBody(bad);
    }
    SUCCEED();
}

// A body full of length prefixes, each announcing most of what follows, none of it well-formed:
// every candidate must be turned down without decoding what it announces, or this 4 MB body
// takes far longer than the test may run.
TEST(ArchivedText, BodyFullOfLengthPrefixesReadsInLinearTime)
{
    QByteArray body;
    // At six bytes a piece this makes about 699,000 prefixes; decoding 100,000 bytes for each
    // would come to some 70 billion bytes.
    while (body.size() < 4 * 1024 * 1024)
        body += QByteArray("+\x82") + test::le32(100000);
    body += lengthPrefixed("Hello");
    EXPECT_EQ(decodeAttributedBody(body), QStringLiteral("Hello"));
}

TEST(ArchivedText, SameAnswersAsDecodingEveryCandidate)
{
    const QList<QByteArray> pieces = {
        "+", "\x81", "\x82", "\x00", "\x03", "\x05", "\x09", "NS", "Str", "kIM", "__kIM", "ab",
        "\xC3\xA9", "\xEF\xBB\xBF", "\xED\xA0\x80", "\xF0\x9F\x99\x82", "\xF0\x9F", "\xFF",
        " ", "NSString", "Zz9_"};
    // A fixed seed gives the same blobs on each run, so a mismatch can be reproduced.
    quint32 seed = 12345;
    // The unsigned product wraps by definition, and the shift drops the low bits, which repeat
    // after short periods.
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int round = 0; round < 20000; ++round) {
        QByteArray blob;
        const int count = int(next() % 24);
        for (int k = 0; k < count; ++k)
            blob += pieces[qsizetype(next() % quint32(pieces.size()))];
        ASSERT_EQ(decodeAttributedBody(blob), referenceDecode(blob)) << blob.toHex().constData();
    }
}
