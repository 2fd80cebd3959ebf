#include "parsers/typedstream.h"
#include "support/archived_text.h"

#include <gtest/gtest.h>

using namespace lumaret;

namespace {

QByteArray bytes(std::initializer_list<int> v)
{
    QByteArray b;
    for (int x : v)
        b.append(char(x));
    return b;
}

QByteArray lengthPrefixed(const QByteArray &s) { return QByteArray("+") + char(s.size()) + s; }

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
    };
    for (const Case &c : cases)
        EXPECT_EQ(decodeAttributedBody(c.blob), c.expected) << c.name;
}

TEST(ArchivedText, NeverFailsOnDamagedArchives)
{
    const QByteArray whole = test::archivedBody(QString(200, QLatin1Char('m')));
    for (qsizetype n = 0; n <= whole.size(); ++n)
        (void)decodeAttributedBody(whole.left(n));
    for (qsizetype i = 0; i < whole.size(); ++i) {
        QByteArray bad = whole;
        bad[i] = char(0x82);
        (void)decodeAttributedBody(bad);
    }
    SUCCEED();
}
