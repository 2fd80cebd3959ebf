/*
 * Turns trees of PlistNode values into property-list bytes for tests, in binary or XML form. The
 * factory functions build the nodes; BinaryWriter then numbers the whole tree before encoding it,
 * because containers refer to their members by object number, while the XML writer recurses and
 * prints as it goes. manyObjectsPlist bypasses nodes and lays out its bytes directly, so that
 * millions of objects need no tree in memory. Its size estimate and its output have to be kept in
 * step by hand.
 */
#include "plist_writer.h"

#include <QtEndian>

#include <cstring>

namespace lumaret::test {

// Like the factories below, sets kind and the one member that kind uses. The writers choose by
// kind and ignore the other members.
PlistNode PlistNode::boolean_(bool v)
{
    PlistNode n;
    n.kind = Kind::Bool;
    n.boolean = v;
    return n;
}
PlistNode PlistNode::int_(qint64 v)
{
    PlistNode n;
    n.kind = Kind::Int;
    n.integer = v;
    return n;
}
PlistNode PlistNode::real_(double v)
{
    PlistNode n;
    n.kind = Kind::Real;
    n.real = v;
    return n;
}
// Shares the real member with Kind::Real; only kind tells the two apart.
PlistNode PlistNode::date(double secondsSince2001)
{
    PlistNode n;
    n.kind = Kind::Date;
    n.real = secondsSince2001;
    return n;
}
PlistNode PlistNode::data_(const QByteArray &v)
{
    PlistNode n;
    n.kind = Kind::Data;
    n.data = v;
    return n;
}
PlistNode PlistNode::str(const QString &v)
{
    PlistNode n;
    n.kind = Kind::String;
    n.string = v;
    return n;
}
// Kept in the signed integer member; the binary writer casts it back, so values above the signed
// range keep their bits.
PlistNode PlistNode::uid(quint64 v)
{
    PlistNode n;
    n.kind = Kind::Uid;
    n.integer = qint64(v);
    return n;
}
PlistNode PlistNode::array(const QList<PlistNode> &v)
{
    PlistNode n;
    n.kind = Kind::Array;
    n.items = v;
    return n;
}
PlistNode PlistNode::dict(const QList<QPair<QString, PlistNode>> &v)
{
    PlistNode n;
    n.kind = Kind::Dict;
    n.entries = v;
    return n;
}
// Makes the node a dictionary whatever it was, so it also works on a default node. A repeated key
// is added again, not replaced, and the returned reference allows chained calls.
PlistNode &PlistNode::set(const QString &key, const PlistNode &value)
{
    kind = Kind::Dict;
    entries.append({key, value});
    return *this;
}

namespace {

// Highest byte first: 300 in width 2 gives 01 2C. Bytes beyond the width are dropped silently, so
// the caller must pick one that fits.
void appendBe(QByteArray &out, quint64 v, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// Rounds up to a power of two, as the integer markers need: 255 takes 1 byte, 256 takes 2 and
// 65,536 takes 4.
int widthFor(quint64 max)
{
    if (max <= 0xFF)
        return 1;
    if (max <= 0xFFFF)
        return 2;
    if (max <= 0xFFFFFFFFull)
        return 4;
    return 8;
}

// Serves a single write, since the object list is not cleared. It stores pointers into the
// caller's tree, which must stay alive and unchanged until write returns.
class BinaryWriter {
public:
    QByteArray write(const PlistNode &root)
    {
        flatten(root);
        // Must follow flatten, which settles the object count, and precede encode, which writes
        // references of this width.
        _refSize = widthFor(_objects.size());
        QByteArray out("bplist00");
        QList<quint64> offsets;
        for (const auto &obj : _objects) {
            offsets << quint64(out.size());
            encode(out, *obj.node, obj.children);
        }
        const quint64 tableStart = quint64(out.size());
        // Object offsets all lie below the table's own position, so a width that holds tableStart
        // holds them too.
        const int offsetSize = widthFor(tableStart);
        for (quint64 off : offsets)
            appendBe(out, off, offsetSize);
        // The trailer is 32 bytes: six zeros, the two widths, then three 8-byte numbers. The top
        // object is 0 because flatten numbers the root first.
        out.append(QByteArray(6, '\0'));
        out.append(char(offsetSize));
        out.append(char(_refSize));
        appendBe(out, quint64(_objects.size()), 8);
        appendBe(out, 0, 8);
        appendBe(out, tableStart, 8);
        return out;
    }

private:
    struct Obj {
        const PlistNode *node;
        QList<int> children;  // object numbers of members (dict: keys then values)
        QString keyText;      // for key objects
    };

    // Numbers a node before its descendants and returns the number. Equal values are not merged.
    // The dictionary {a: 1, b: 2} becomes object 0, its keys 1 and 2, its values 3 and 4.
    int flatten(const PlistNode &n)
    {
        const int index = int(_objects.size());
        _objects.append({&n, {}, {}});
        QList<int> kids;
        if (n.kind == PlistNode::Kind::Array) {
            for (const auto &item : n.items)
                kids << flatten(item);
        } else if (n.kind == PlistNode::Kind::Dict) {
            QList<int> keys;
            for (const auto &e : n.entries) {
                // Keys are plain strings in the tree, so nodes are made for them. Each is
                // allocated separately, so its address holds while the vector grows.
                _keyNodes.push_back(std::make_unique<PlistNode>(PlistNode::str(e.first)));
                keys << flatten(*_keyNodes.back());
            }
            QList<int> values;
            for (const auto &e : n.entries)
                values << flatten(e.second);
            kids = keys + values;
        }
        // Looked up by index because the recursive calls append to _objects and may move its
        // elements.
        _objects[index].children = kids;
        return index;
    }

    // Counts below 15 fit in the marker's low half. From 15 on that half is F and an integer
    // object follows: 20 bytes of data start with 4F 10 14, and 300 bytes with 4F 11 01 2C.
    static void marker(QByteArray &out, int kind, quint64 count)
    {
        if (count < 15) {
            out.append(char((kind << 4) | int(count)));
            return;
        }
        out.append(char((kind << 4) | 0x0F));
        const int w = widthFor(count);
        // The format stores the width as a power of two: 1, 2, 4 and 8 bytes become 0, 1, 2 and 3.
        const int k = w == 1 ? 0 : w == 2 ? 1 : w == 4 ? 2 : 3;
        out.append(char(0x10 | k));
        appendBe(out, count, w);
    }

    void encode(QByteArray &out, const PlistNode &n, const QList<int> &kids) const
    {
        using K = PlistNode::Kind;
        switch (n.kind) {
        case K::Null: out.append(char(0x00)); break;
        case K::Bool: out.append(char(n.boolean ? 0x09 : 0x08)); break;
        case K::Int: {
            // Readers take the shorter integers as unsigned, so a negative number needs the full 8
            // bytes: -1 is 13 followed by eight FF bytes.
            if (n.integer < 0) {
                out.append(char(0x13));
                appendBe(out, quint64(n.integer), 8);
            } else {
                const int w = widthFor(quint64(n.integer));
                const int k = w == 1 ? 0 : w == 2 ? 1 : w == 4 ? 2 : 3;
                out.append(char(0x10 | k));
                appendBe(out, quint64(n.integer), w);
            }
            break;
        }
        case K::Real:
        case K::Date: {
            out.append(char(n.kind == K::Real ? 0x23 : 0x33));
            // Copies the bit pattern unchanged, so 1.5 is written as 3F F8 and six zero bytes.
            quint64 bits;
            std::memcpy(&bits, &n.real, 8);
            appendBe(out, bits, 8);
            break;
        }
        case K::Data:
            marker(out, 0x4, quint64(n.data.size()));
            out.append(n.data);
            break;
        case K::String: {
            bool ascii = true;
            for (QChar c : n.string)
                ascii = ascii && c.unicode() < 0x80;
            if (ascii) {
                marker(out, 0x5, quint64(n.string.size()));
                out.append(n.string.toLatin1());
            } else {
                // The count is in UTF-16 units, not bytes: "é" is 61 00 E9, and a character
                // outside the basic plane counts as two.
                marker(out, 0x6, quint64(n.string.size()));
                for (QChar c : n.string)
                    appendBe(out, c.unicode(), 2);
            }
            break;
        }
        case K::Uid: {
            const int w = widthFor(quint64(n.integer));
            // Here the low half is the width less one, not a power of two: 300 is 81 01 2C.
            out.append(char(0x80 | (w - 1)));
            appendBe(out, quint64(n.integer), w);
            break;
        }
        case K::Array:
            marker(out, 0xA, quint64(kids.size()));
            for (int k : kids)
                appendBe(out, quint64(k), _refSize);
            break;
        case K::Dict:
            // kids holds keys and then values, so the entry count is half its size. {a: 1, b: 2}
            // gives D2 01 02 03 04.
            marker(out, 0xD, quint64(kids.size() / 2));
            for (int k : kids)
                appendBe(out, quint64(k), _refSize);
            break;
        }
    }

    QList<Obj> _objects;
    std::vector<std::unique_ptr<PlistNode>> _keyNodes;
    int _refSize = 1;
};

QString escapeXml(const QString &s) { return s.toHtmlEscaped(); }

void writeXmlNode(QString &out, const PlistNode &n, int depth)
{
    using K = PlistNode::Kind;
    const QString ind(depth, QLatin1Char('\t'));
    switch (n.kind) {
    // XML property lists have no null element, so an empty string stands in and the kind is lost.
    case K::Null: out += ind + "<string></string>\n"; break;
    case K::Bool: out += ind + (n.boolean ? "<true/>\n" : "<false/>\n"); break;
    case K::Int: out += ind + "<integer>" + QString::number(n.integer) + "</integer>\n"; break;
    // 17 significant digits are enough to read the same double back.
    case K::Real: out += ind + "<real>" + QString::number(n.real, 'g', 17) + "</real>\n"; break;
    // ISODate prints whole seconds, so 1.9 becomes 2001-01-01T00:00:01Z.
    case K::Date: {
        const QDateTime t = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC)
                                .addMSecs(qint64(n.real * 1000));
        out += ind + "<date>" + t.toString(Qt::ISODate) + "</date>\n";
        break;
    }
    case K::Data:
        out += ind + "<data>" + QString::fromLatin1(n.data.toBase64()) + "</data>\n";
        break;
    case K::String: out += ind + "<string>" + escapeXml(n.string) + "</string>\n"; break;
    case K::Uid:
        // The XML form has no UID element; a dictionary with the single key CF$UID represents it.
        out += ind + "<dict>\n" + ind + "\t<key>CF$UID</key>\n" + ind + "\t<integer>" +
               QString::number(n.integer) + "</integer>\n" + ind + "</dict>\n";
        break;
    case K::Array:
        out += ind + "<array>\n";
        for (const auto &item : n.items)
            writeXmlNode(out, item, depth + 1);
        out += ind + "</array>\n";
        break;
    case K::Dict:
        out += ind + "<dict>\n";
        for (const auto &e : n.entries) {
            out += ind + "\t<key>" + escapeXml(e.first) + "</key>\n";
            writeXmlNode(out, e.second, depth + 1);
        }
        out += ind + "</dict>\n";
        break;
    }
}

}  // namespace

QByteArray writeBinaryPlist(const PlistNode &root) { return BinaryWriter().write(root); }

// Sizes the filler first, then writes objects in the order their numbers were assigned. If the
// data alone exceeds the requested bytes, there is no filler and the result is larger than asked.
QByteArray manyObjectsPlist(const QList<QPair<QString, QByteArray>> &data, qint64 bytes)
{
    // Objects: the top dictionary, its keys and data values, the "Padding" key and array, then
    // the one-byte objects. References take three bytes, offsets four.
    constexpr int kWidth = 3;
    constexpr int kOffsetWidth = 4;
    constexpr qint64 kHead = 6;  // marker, count marker and a four-byte count
    const qint64 entries = data.size() + 1;
    const qint64 fixedObjects = 1 + 2 * entries;
    // In order: header, dictionary head, its references, the "Padding" key, the array head, the
    // trailer and the fixed objects' offsets. Without data this is 8 + 6 + 6 + 13 + 6 + 32 + 12 =
    // 83.
    qint64 used = 8 + kHead + 2 * entries * kWidth + (kHead + 7) + kHead + 32 +
                  fixedObjects * kOffsetWidth;
    for (const auto &[key, value] : data)
        used += kHead + key.size() + kHead + value.size();
    // A filler object costs 8 bytes: itself, its reference and its offset. For 1,000 bytes and no
    // data, 917 / 8 gives 114 objects and a file of 995 bytes.
    const qint64 padding = qMax<qint64>(0, (bytes - used) / (1 + kWidth + kOffsetWidth));
    const qint64 count = fixedObjects + padding;
    // Object numbers have to fit in three bytes, so the count stays below 16,777,216; otherwise
    // the test program aborts.
    if (count >= (qint64(1) << (8 * kWidth)))
        qFatal("manyObjectsPlist: too many objects");
    QByteArray out("bplist00");
    out.reserve(bytes + 64);
    QList<qint64> offsets;
    const auto big = [&out](quint64 v, int width) {
        for (int i = width - 1; i >= 0; --i)
            out += char(v >> (8 * i));
    };
    // Uses the long form even for small counts, so that a head is exactly kHead bytes, as the
    // estimate assumes. The "Padding" key starts 5F 12 00 00 00 07.
    const auto sized = [&](quint8 marker, qint64 n) {
        out += char(marker | 0x0F);
        out += char(0x12);
        big(quint64(n), 4);
    };
    offsets << out.size();
    sized(0xD0, entries);
    // Keys are objects 1 to entries, and the values follow. With one data item, the keys are 1 and
    // 2, the data is 3 and the array 4.
    for (qint64 i = 0; i < entries; ++i)
        big(quint64(1 + i), kWidth);
    for (qint64 i = 0; i < entries; ++i)
        big(quint64(1 + entries + i), kWidth);
    for (const auto &[key, value] : data) {
        offsets << out.size();
        // 0x50 marks ASCII text with one byte per character, so the keys must be ASCII.
        sized(0x50, key.size());
        out += key.toLatin1();
    }
    offsets << out.size();
    sized(0x50, 7);
    out += "Padding";
    for (const auto &[key, value] : data) {
        offsets << out.size();
        sized(0x40, value.size());
        out += value;
    }
    offsets << out.size();
    sized(0xA0, padding);
    // The array's offset has just been added, so the list size is the number of the first filler
    // object.
    const qint64 first = offsets.size();
    for (qint64 i = 0; i < padding; ++i)
        big(quint64(first + i), kWidth);
    for (qint64 i = 0; i < padding; ++i) {
        offsets << out.size();
        // The same one-byte value each time, but with its own offset, so a reader counts separate
        // objects.
        out += char(0x08);
    }
    const qint64 table = out.size();
    for (qint64 offset : offsets)
        big(quint64(offset), kOffsetWidth);
    out += QByteArray(6, '\0');
    out += char(kOffsetWidth);
    out += char(kWidth);
    big(quint64(offsets.size()), 8);
    big(0, 8);
    big(quint64(table), 8);
    return out;
}

QByteArray writeXmlPlist(const PlistNode &root)
{
    QString out = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n");
    writeXmlNode(out, root, 0);
    out += QStringLiteral("</plist>\n");
    // The bytes must be UTF-8 because the declaration above says so.
    return out.toUtf8();
}

}  // namespace lumaret::test
