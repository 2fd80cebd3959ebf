/*
 * Feeds binary property lists to parseBplist and bplistRootData and checks the values or the error
 * texts that come back. Input comes from two sources: the support writer encodes a PlistNode tree,
 * while rawPlist joins hand-written object bytes to an offset table and trailer whose fields a
 * test may falsify. Accepted documents are inspected through PlistValue, and refused ones mostly
 * through formatError, which turns the exception into its message. Each test builds its own input,
 * so their order does not matter.
 */
#include "services/backup/bplist.h"
#include "support/plist_writer.h"

#include "crypto_test_util.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <cmath>
#include <cstring>

using namespace lumaret;
using lumaret::test::PlistNode;

namespace {

// A binary property list from raw objects: offsets and references of one byte unless given.
QByteArray rawPlist(const QList<QByteArray> &objects, quint64 top = 0, int refSize = 1,
                    std::optional<quint64> count = std::nullopt)
{
    QByteArray out("bplist00");
    QList<int> offsets;
    for (const QByteArray &o : objects) {
        offsets << int(out.size());
        out += o;
    }
    const quint64 table = quint64(out.size());
    // Offsets are as wide as the table's own position needs, since objects lie before it. A table
    // at 500 takes two bytes per offset, and one past 65535 takes four.
    const int offSize = table > 0xFFFF ? 4 : table > 0xFF ? 2 : 1;
    for (int off : offsets) {
        for (int i = offSize - 1; i >= 0; --i)
            out += char(off >> (8 * i));
    }
    // The trailer is 32 bytes: six zeros, the two sizes, then three big-endian 64-bit numbers.
    out += QByteArray(6, '\0');
    out += char(offSize);
    out += char(refSize);
    auto be64 = [&](quint64 v) {
        for (int i = 7; i >= 0; --i)
            out += char(v >> (8 * i));
    };
    // A given count goes only into the trailer; the table still has one offset per object, which
    // lets a test make the two disagree.
    be64(count.value_or(quint64(objects.size())));
    be64(top);
    be64(table);
    return out;
}

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b += char(v);
    return b;
}

QString formatError(const QByteArray &data)
{
    // Only PlistFormatError is caught, so an exception of another type escapes and fails the
    // calling test.
    try {
        parseBplist(data);
    } catch (const PlistFormatError &e) {
        return e.message();
    }
    return QStringLiteral("<parsed>");
}

QByteArray doubleBytes(int marker, double v)
{
    quint64 bits;
    // Copying the bits and shifting them out gives big-endian bytes whatever the host's order: 1.0
    // becomes 3F F0 and six zeros.
    std::memcpy(&bits, &v, 8);
    QByteArray b(1, char(marker));
    for (int i = 7; i >= 0; --i)
        b += char(bits >> (8 * i));
    return b;
}

// Several values need more than the shortest encoding: 40 bytes of data exceed the 14 that a
// marker's low four bits can count, 300 does not fit in one byte, and "ë" is not ASCII. The
// truncation and byte-change tests reuse this tree, so a new node widens them too.
PlistNode sampleTree()
{
    QList<QPair<QString, PlistNode>> many;
    for (int i = 0; i < 20; ++i)
        many.append({QStringLiteral("k%1").arg(i), PlistNode::int_(i * 1000)});
    return PlistNode::dict({{"name", PlistNode::str("Zoë")},
                            {"data", PlistNode::data_(QByteArray(40, 'x'))},
                            {"when", PlistNode::date(-12.5)},
                            {"real", PlistNode::real_(2.5)},
                            {"flag", PlistNode::boolean_(true)},
                            {"uid", PlistNode::uid(300)},
                            {"list", PlistNode::array({PlistNode::int_(-7), PlistNode::null()})},
                            {"many", PlistNode::dict(many)}});
}

}  // namespace

TEST(Bplist, ReadsEveryKindFromTheWriter)
{
    const PlistValue v = parseBplist(test::writeBinaryPlist(sampleTree()));
    ASSERT_TRUE(v.isDict());
    EXPECT_EQ(v.value("name").toString(), QStringLiteral("Zoë"));
    EXPECT_EQ(v.value("data").toByteArray(), QByteArray(40, 'x'));
    // Property list dates count seconds from 2001-01-01 UTC, which is 978307200 seconds after
    // 1970; -12.5 lands 12,500,000 microseconds before it.
    EXPECT_EQ(*v.value("when").dateMicros(), 978307200LL * 1000000 - 12500000);
    EXPECT_EQ(v.value("real").toReal(), 2.5);
    EXPECT_TRUE(v.value("flag").toBool());
    EXPECT_EQ(v.value("uid").toUid().value, 300u);
    EXPECT_EQ(v.value("list").at(0).toInteger(), -7);
    EXPECT_TRUE(v.value("list").at(1).isNull());
    // 20 entries: the count follows the marker as an integer object.
    const PlistValue many = v.value("many");
    // Stops the test on a wrong size, because first() below needs a non-empty list.
    ASSERT_EQ(many.size(), 20);
    EXPECT_EQ(many.keys().first(), QStringLiteral("k0"));
    EXPECT_EQ(many.value("k19").toInteger(), 19000);
}

TEST(Bplist, HeaderErrors)
{
    // The whole document has 42 bytes: 8 of header, one object, one offset and 32 of trailer. Cut
    // to 39, it is one byte short of a header and a trailer alone.
    QByteArray short39 = rawPlist({bytes({0x09})});
    short39 = short39.left(39);
    EXPECT_EQ(formatError(short39), QStringLiteral("pas un plist binaire"));
    EXPECT_EQ(formatError(test::writeXmlPlist(sampleTree())), QStringLiteral("pas un plist binaire"));
}

TEST(Bplist, EveryPrefixFailsWithAFormatError)
{
    const QByteArray full = test::writeBinaryPlist(sampleTree());
    // From 40 bytes on, a prefix is long enough to hold a header and a trailer, but its last 32
    // bytes are then other data read as sizes and offsets.
    for (qsizetype n = 0; n < full.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_THROW(parseBplist(full.left(n)), PlistFormatError);
    }
}

TEST(Bplist, BodyCutShortUnderAnIntactTrailerIsTruncated)
{
    const QByteArray full = test::writeBinaryPlist(sampleTree());
    // The trailer still describes the uncut document. The cuts start at 8 to leave the header
    // whole, so the refusal must come from the missing body.
    const QByteArray trailer = full.right(32);
    // Cut inside the objects: the offset table now lies past the end.
    for (qsizetype n = 8; n < full.size() - 32 - 40; n += 7) {
        SCOPED_TRACE(n);
        EXPECT_EQ(formatError(full.left(n) + trailer), QStringLiteral("plist binaire tronqué"));
    }
}

TEST(Bplist, Scalars)
{
    struct Case {
        const char *name;
        QByteArray object;
        qint64 integer;
    };
    // Marker 0x14 announces 2^4 bytes. The upper eight, all 0x7F, are dropped, and the lower eight
    // end in 1, 2, which gives 256 + 2 = 258.
    QByteArray sixteen = bytes({0x14});
    sixteen += QByteArray(8, char(0x7F));
    sixteen += bytes({0, 0, 0, 0, 0, 0, 1, 2});
    const Case cases[] = {
        {"one byte is unsigned", bytes({0x10, 0xFF}), 255},
        {"four bytes are unsigned", bytes({0x12, 0xFF, 0xFF, 0xFF, 0xFF}), 4294967295LL},
        {"eight bytes are signed", bytes({0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
         -1},
        {"sixteen bytes keep the last eight", sixteen, 258},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PlistValue v = parseBplist(rawPlist({c.object}));
        ASSERT_EQ(v.type(), PlistValue::Type::Integer);
        EXPECT_EQ(v.toInteger(), c.integer);
    }
    EXPECT_FALSE(parseBplist(rawPlist({bytes({0x08})})).toBool());
    EXPECT_TRUE(parseBplist(rawPlist({bytes({0x0F})})).isNull());
    EXPECT_EQ(parseBplist(rawPlist({bytes({0x22, 0x3F, 0xC0, 0, 0})})).toReal(), 1.5);
    EXPECT_EQ(parseBplist(rawPlist({bytes({0x62, 0x00, 0x41, 0x00, 0x42})})).toString(),
              QStringLiteral("AB"));
    // 0xE9 is not ASCII, so it becomes the replacement character instead of failing the whole
    // document.
    EXPECT_EQ(parseBplist(rawPlist({bytes({0x52, 0x41, 0xE9})})).toString(),
              QStringLiteral("A\uFFFD"));
    // A uid marker's low four bits hold the length less one: 0x81 means two bytes, and 0x0102 is
    // 258.
    EXPECT_EQ(parseBplist(rawPlist({bytes({0x81, 0x01, 0x02})})).toUid().value, 258u);
}

TEST(Bplist, Dates)
{
    const PlistValue epoch = parseBplist(rawPlist({doubleBytes(0x33, 0.0)}));
    EXPECT_EQ(epoch.toDateTime(), QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()));
    // This is 0.4 microseconds before a whole day. The expected value drops that fraction, where
    // rounding down would give one microsecond less.
    const PlistValue before = parseBplist(rawPlist({doubleBytes(0x33, -86400.0000004)}));
    EXPECT_EQ(*before.dateMicros(), 978307200LL * 1000000 - 86400000000LL);
    // None of these fits a 64-bit count of microseconds. The document still parses and the value
    // stays a date; only its accessors report that there is no usable time.
    for (double bad : {std::nan(""), 1e300, -1e300, HUGE_VAL}) {
        const PlistValue v = parseBplist(rawPlist({doubleBytes(0x33, bad)}));
        EXPECT_EQ(v.type(), PlistValue::Type::Date);
        EXPECT_FALSE(v.dateMicros().has_value());
        EXPECT_FALSE(v.toDateTime().isValid());
    }
}

TEST(Bplist, UnknownMarkers)
{
    EXPECT_EQ(formatError(rawPlist({bytes({0x70})})), QStringLiteral("type de plist inconnu 0x70"));
    EXPECT_EQ(formatError(rawPlist({bytes({0xF0})})), QStringLiteral("type de plist inconnu 0xf0"));
}

TEST(Bplist, SharedObjectsAndCycles)
{
    // 0: [1, 1, 0]  1: "x"
    const PlistValue v = parseBplist(rawPlist({bytes({0xA3, 1, 1, 0}), bytes({0x51, 'x'})}));
    ASSERT_EQ(v.size(), 3);
    // Both references to object 1 must give one shared value, not two equal ones. The third leads
    // back to the array itself, so a reader that expanded every reference would never end.
    EXPECT_TRUE(v.at(0).sameObject(v.at(1)));
    EXPECT_TRUE(v.at(2).sameObject(v));
    EXPECT_EQ(v.at(2).at(2).at(0).toString(), QStringLiteral("x"));
}

TEST(Bplist, Nesting)
{
    // Object i is an array holding object i+1; the last one is an integer at depth n - 1.
    auto chain = [](int n) {
        // References are one byte here, so n must stay at 256 or below; beyond that bytes() would
        // drop the high bits and link back to an early object.
        QList<QByteArray> objects;
        for (int i = 0; i + 1 < n; ++i)
            objects << bytes({0xA1, i + 1});
        objects << bytes({0x10, 7});
        return rawPlist(objects);
    };
    EXPECT_NO_THROW(parseBplist(chain(65)));  // deepest object 64 levels below the top
    EXPECT_EQ(formatError(chain(66)), QStringLiteral("plist trop imbriqué"));
}

TEST(Bplist, Dictionaries)
{
    // {"a": 1, 5: "n", "a": 2}: a repeated key keeps its place and takes the later value.
    const PlistValue v = parseBplist(rawPlist({bytes({0xD3, 1, 2, 1, 3, 4, 5}), bytes({0x51, 'a'}),
                                               bytes({0x10, 5}), bytes({0x10, 1}),
                                               bytes({0x51, 'n'}), bytes({0x10, 2})}));
    // Key references come first, then the values: 1, 2, 1 pair with 3, 4, 5, so "a" gets 1 and
    // later 2. The integer key is listed as its decimal text.
    EXPECT_EQ(v.keys(), (QStringList{"a", "5"}));
    EXPECT_EQ(v.value("a").toInteger(), 2);
    EXPECT_EQ(v.value("5").toString(), QStringLiteral("n"));
}

// A dictionary of n entries whose keys all name object 1 and whose values all name object 2.
QByteArray dictSharingOneKey(const QByteArray &key, int n)
{
    // Marker 0xDF says that the count follows, and 0x12 that it is a four-byte integer: 250000 is
    // written 00 03 D0 90.
    QByteArray dict = bytes({0xDF, 0x12});
    for (int i = 3; i >= 0; --i)
        dict += char(n >> (8 * i));
    dict += QByteArray(n, '\1') + QByteArray(n, '\2');
    return rawPlist({dict, key, bytes({0x09})});
}

QByteArray sizedObject(int marker, const QByteArray &content)
{
    // UTF-16 strings count 16-bit units, the others bytes.
    const qsizetype count = marker == 0x60 ? content.size() / 2 : content.size();
    // The marker's low four bits must be zero on entry, as they are set here to say that a
    // separate count follows, even for short content.
    QByteArray o = bytes({marker | 0x0F, 0x12});
    for (int i = 3; i >= 0; --i)
        o += char(count >> (8 * i));
    return o + content;
}

TEST(Bplist, ManyEntriesNamingOneLongKeyFailFast)
{
    // About 1 MB: 250,000 entries whose key is one 500 KB object. Made once per entry, the key
    // text would take hours to hash; it is made once and its uses are bounded by the input.
    const QByteArray big(500 * 1000, 'k');
    const QString keysTooLong = QStringLiteral("clés de plist trop longues");
    // ASCII, data and UTF-16 keys are tried in turn. The last doubles the bytes so that it also
    // has 500,000 units.
    EXPECT_EQ(formatError(dictSharingOneKey(sizedObject(0x50, big), 250000)), keysTooLong);
    EXPECT_EQ(formatError(dictSharingOneKey(sizedObject(0x40, big), 250000)), keysTooLong);
    EXPECT_EQ(formatError(dictSharingOneKey(sizedObject(0x60, big + big), 250000)), keysTooLong);

    // Short keys shared by many entries, as keyed archives write them, read as usual.
    const PlistValue shared = parseBplist(dictSharingOneKey(bytes({0x5A}) + "NS.objects", 20000));
    // The 20,000 uses of this ten-character key add up to 200,000 characters in a document of
    // about 40 KB, so a limit equal to the document's size would wrongly refuse it.
    EXPECT_EQ(shared.keys(), QStringList{QStringLiteral("NS.objects")});
    EXPECT_TRUE(shared.value(QStringLiteral("NS.objects")).toBool());
}

// The many-objects fixture of the unlocking tests and benchmarks is a whole, valid document, and
// reading one data value of its top dictionary finds what the full reader finds.
TEST(Bplist, ManyObjectsFixtureParsesWholeAndItsRootDataIsFound)
{
    const QByteArray bytes =
        test::manyObjectsPlist({{"BackupKeyBag", "bag"}, {"ManifestKey", "key"}}, 64 << 10);
    EXPECT_LE(bytes.size(), 64 << 10);
    const PlistValue root = parseBplist(bytes);
    const PlistValue padding = root.value("Padding");
    ASSERT_TRUE(padding.isArray());
    EXPECT_GT(padding.size(), 8000);
    EXPECT_EQ(padding.at(padding.size() - 1).type(), PlistValue::Type::Bool);
    EXPECT_EQ(root.value("ManifestKey").toByteArray(), "key");
    EXPECT_EQ(bplistRootData(bytes, "BackupKeyBag"), QByteArray("bag"));
    EXPECT_EQ(bplistRootData(bytes, "ManifestKey"), QByteArray("key"));
    // A key whose value is not data gives the same empty result as a missing key, without an
    // exception.
    EXPECT_EQ(bplistRootData(bytes, "Padding"), std::nullopt);
    EXPECT_EQ(bplistRootData(bytes, "Absent"), std::nullopt);
}

TEST(Bplist, HostileCountsAndReferences)
{
    struct Case {
        const char *name;
        QByteArray plist;
        QString error;
    };
    const QString truncated = QStringLiteral("plist binaire tronqué");
    const QString outside = QStringLiteral("référence hors table");
    // The huge array count is 2^63 - 1, which overflows if multiplied carelessly; with a reference
    // size of 0 the product is 0, so a check on bytes alone would pass. A count of 2^40 makes
    // reference 200 look valid although the table has a single offset, hence the truncation error
    // rather than the out-of-table one.
    const Case cases[] = {
        {"array count of 2^63", rawPlist({bytes({0xAF, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0xFF, 0xFF})}),
         truncated},
        {"count of 2^15 bytes", rawPlist({bytes({0x5F, 0x1F, 0x01})}), truncated},
        {"data past the end", rawPlist({bytes({0x4F, 0x10, 0xFF, 1, 2})}), truncated},
        {"reference size 0 with a huge count",
         rawPlist({bytes({0xAF, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})}, 0, 0),
         truncated},
        {"reference past the table", rawPlist({bytes({0xA1, 9})}), outside},
        {"top past the table", rawPlist({bytes({0x09})}, 1), outside},
        {"negative object count", rawPlist({bytes({0x09})}, 0, 1, quint64(1) << 63), outside},
        {"object count beyond the table",
         rawPlist({bytes({0xA1, 200})}, 0, 1, quint64(1) << 40), truncated},
        {"integer of 2^15 bytes", rawPlist({bytes({0x1F, 0})}), truncated},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatError(c.plist), c.error);
    }
}

TEST(Bplist, AnySingleByteChangeParsesOrFailsWithAFormatError)
{
    const QByteArray full = test::writeBinaryPlist(sampleTree());
    for (qsizetype i = 0; i < full.size(); ++i) {
        for (char v : {'\x00', '\x0F', '\x7F', '\xFF'}) {
            QByteArray changed = full;
            changed[i] = v;
            // A changed byte may hit a marker, a count, an offset or plain text, so both outcomes
            // are accepted. Only a crash or another type of exception fails the test.
            try {
                parseBplist(changed);
            } catch (const PlistFormatError &) {
            }
        }
    }
}
