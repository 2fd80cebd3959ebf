#include "bplist.h"

#include <QHash>
#include <QLocale>

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <vector>

namespace lumaret {

namespace detail {

struct PlistNode {
    PlistValue::Type type = PlistValue::Type::Null;
    bool boolean = false;
    qint64 integer = 0;
    double real = 0;  // also a date, in seconds since 2001-01-01 UTC
    QByteArrayView data;
    QString text;
    std::vector<const PlistNode *> items;
    std::vector<std::pair<QString, const PlistNode *>> entries;
    QHash<QString, qsizetype> keyIndex;
};

struct PlistDocument {
    QByteArray input;  // data values are views into it
    std::deque<PlistNode> nodes;
};

}  // namespace detail

namespace {

using detail::PlistDocument;
using detail::PlistNode;
using Type = PlistValue::Type;

const QString kNotBinary = QStringLiteral("pas un plist binaire");
const QString kTruncated = QStringLiteral("plist binaire tronqué");
const QString kOutOfTable = QStringLiteral("référence hors table");
const QString kTooDeep = QStringLiteral("plist trop imbriqué");
const QString kKeysTooLong = QStringLiteral("clés de plist trop longues");
constexpr int kMaxDepth = 64;
constexpr quint64 kMax = std::numeric_limits<quint64>::max();

// Seconds between 1970-01-01 and 2001-01-01.
constexpr qint64 kEpoch2001 = 978307200;

struct Truncated {};

class Reader {
public:
    explicit Reader(PlistDocument &doc)
        : _doc(doc), _bytes(doc.input), _keyBudget(keyBudgetFor(doc.input.size()))
    {
    }

    const PlistNode *read(quint64 ref, int depth);
    void readTrailer();
    // The data value of `key` in the top dictionary (the last one when the key repeats), found
    // by walking the dictionary's entries without keeping any of them.
    std::optional<QByteArray> topData(const QString &key) const;
    quint64 top() const { return _top; }

private:
    // Throws Truncated unless [pos, pos + len) lies inside the input.
    void need(quint64 pos, quint64 len) const
    {
        const quint64 size = quint64(_bytes.size());
        if (pos > size || len > size - pos)
            throw Truncated{};
    }
    quint8 byte(quint64 pos) const
    {
        need(pos, 1);
        return quint8(_bytes[qsizetype(pos)]);
    }
    // Unsigned big-endian number of width bytes; saturates when it does not fit 64 bits, so
    // that an absurd offset or count is simply out of range.
    quint64 unsignedAt(quint64 pos, quint64 width) const;
    // The last 8 (or fewer) bytes of a run as a two's complement number.
    quint64 low64At(quint64 pos, quint64 width) const;
    static quint64 checkedAdd(quint64 a, quint64 b);
    static quint64 checkedMul(quint64 a, quint64 b);

    // The count of a sized object and where its content starts.
    std::pair<quint64, quint64> countAt(quint64 offset, quint8 marker) const;
    PlistNode &store(quint64 ref, PlistNode node);
    PlistNode scalar(quint64 offset, quint8 marker) const;
    double realAt(quint64 offset, quint8 marker) const;
    // Data, ASCII and UTF-16 strings.
    PlistNode sized(quint64 offset, quint8 marker) const;
    const PlistNode *readArray(quint64 ref, quint64 offset, quint8 marker, int depth);
    const PlistNode *readDict(quint64 ref, quint64 offset, quint8 marker, int depth);
    quint64 refAt(quint64 start, quint64 index) const;
    quint64 offsetOf(quint64 ref) const;
    // The text of a dictionary key; made once per key object and charged against the budget
    // at every use, since hashing and comparing it costs its length.
    QString keyOf(const PlistNode &key);
    static QString keyText(const PlistNode &key);
    // Many entries may name one long object as their key: the key text that a document may
    // make is bounded by its size, so that reading stays linear in it.
    static quint64 keyBudgetFor(qsizetype inputSize)
    {
        return qMin(32 * quint64(inputSize) + (quint64(1) << 20), quint64(1) << 28);
    }

    PlistDocument &_doc;
    QByteArrayView _bytes;
    quint8 _offsetSize = 0;
    quint8 _refSize = 0;
    quint64 _count = 0;  // readable object numbers: the trailer's count, 0 when it is negative
    quint64 _top = 0;
    quint64 _tableStart = 0;
    // Sparse, so that a hostile object count allocates nothing.
    QHash<quint64, PlistNode *> _cache;
    QHash<const PlistNode *, QString> _keyTexts;
    quint64 _keyBudget;
};

quint64 Reader::unsignedAt(quint64 pos, quint64 width) const
{
    need(pos, width);
    quint64 v = 0;
    bool saturated = false;
    for (quint64 i = 0; i < width; ++i) {
        if (v > (kMax >> 8))
            saturated = true;
        v = (v << 8) | quint8(_bytes[qsizetype(pos + i)]);
    }
    return saturated ? kMax : v;
}

quint64 Reader::low64At(quint64 pos, quint64 width) const
{
    need(pos, width);
    const quint64 skip = width > 8 ? width - 8 : 0;
    quint64 v = 0;
    for (quint64 i = skip; i < width; ++i)
        v = (v << 8) | quint8(_bytes[qsizetype(pos + i)]);
    return v;
}

quint64 Reader::checkedAdd(quint64 a, quint64 b)
{
    if (a > kMax - b)
        throw Truncated{};
    return a + b;
}

quint64 Reader::checkedMul(quint64 a, quint64 b)
{
    if (b != 0 && a > kMax / b)
        throw Truncated{};
    return a * b;
}

void Reader::readTrailer()
{
    const quint64 l = quint64(_bytes.size());
    _offsetSize = quint8(_bytes[qsizetype(l - 26)]);
    _refSize = quint8(_bytes[qsizetype(l - 25)]);
    const quint64 count = unsignedAt(l - 24, 8);
    // Object numbers are signed 64-bit in the format; a negative count admits none.
    _count = count > quint64(std::numeric_limits<qint64>::max()) ? 0 : count;
    _top = unsignedAt(l - 16, 8);
    _tableStart = unsignedAt(l - 8, 8);
    // A trailer that cannot describe the data in front of it is most often what remains of a
    // cut file: zero-byte offsets or references would let any garbage read as objects, and the
    // offset table must lie between the header and the trailer.
    if (_offsetSize == 0 || _refSize == 0 || _tableStart < 8 ||
        checkedAdd(_tableStart, checkedMul(_count, _offsetSize)) > l - 32)
        throw Truncated{};
}

std::pair<quint64, quint64> Reader::countAt(quint64 offset, quint8 marker) const
{
    const quint64 low = marker & 0x0F;
    if (low < 15)
        return {low, checkedAdd(offset, 1)};
    const quint64 width = quint64(1) << (byte(checkedAdd(offset, 1)) & 0x0F);
    const quint64 start = checkedAdd(offset, 2);
    return {unsignedAt(start, width), checkedAdd(start, width)};
}

quint64 Reader::refAt(quint64 start, quint64 index) const
{
    return unsignedAt(checkedAdd(start, checkedMul(index, _refSize)), _refSize);
}

PlistNode &Reader::store(quint64 ref, PlistNode node)
{
    PlistNode &slot = _doc.nodes.emplace_back(std::move(node));
    _cache.insert(ref, &slot);
    return slot;
}

PlistNode Reader::scalar(quint64 offset, quint8 marker) const
{
    PlistNode n;
    switch (marker >> 4) {
    case 0x0:
        if (marker == 0x08 || marker == 0x09) {
            n.type = Type::Bool;
            n.boolean = marker == 0x09;
        }
        return n;
    case 0x1:
        n.type = Type::Integer;
        // 1, 2 and 4 bytes are unsigned and fit; 8 bytes and more are two's complement.
        n.integer = qint64(low64At(offset + 1, quint64(1) << (marker & 0x0F)));
        return n;
    case 0x2:
    case 0x3:
        n.type = (marker >> 4) == 0x2 ? Type::Real : Type::Date;
        n.real = realAt(offset, marker);
        return n;
    case 0x4:
    case 0x5:
    case 0x6: return sized(offset, marker);
    case 0x8:
        n.type = Type::Uid;
        n.integer = qint64(low64At(offset + 1, quint64(marker & 0x0F) + 1));
        return n;
    default: break;
    }
    throw PlistFormatError(QStringLiteral("type de plist inconnu 0x") +
                           QStringLiteral("%1").arg(marker, 2, 16, QLatin1Char('0')));
}

double Reader::realAt(quint64 offset, quint8 marker) const
{
    if (marker == 0x22) {
        const auto bits = quint32(unsignedAt(offset + 1, 4));
        float f;
        std::memcpy(&f, &bits, 4);
        return double(f);
    }
    const quint64 bits = unsignedAt(offset + 1, 8);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

PlistNode Reader::sized(quint64 offset, quint8 marker) const
{
    const auto [count, start] = countAt(offset, marker);
    PlistNode n;
    n.type = Type::String;
    if ((marker >> 4) == 0x4) {
        need(start, count);
        n.type = Type::Data;
        n.data = _bytes.sliced(qsizetype(start), qsizetype(count));
    } else if ((marker >> 4) == 0x5) {
        need(start, count);
        n.text.resize(qsizetype(count));
        for (quint64 i = 0; i < count; ++i) {
            const auto c = quint8(_bytes[qsizetype(start + i)]);
            n.text[qsizetype(i)] = c < 0x80 ? QChar(c) : QChar(QChar::ReplacementCharacter);
        }
    } else {
        need(start, checkedMul(count, 2));
        n.text.resize(qsizetype(count));
        for (quint64 i = 0; i < count; ++i) {
            const auto hi = quint8(_bytes[qsizetype(start + 2 * i)]);
            const auto lo = quint8(_bytes[qsizetype(start + 2 * i + 1)]);
            n.text[qsizetype(i)] = QChar(char16_t((hi << 8) | lo));
        }
    }
    return n;
}

quint64 Reader::offsetOf(quint64 ref) const
{
    if (ref >= _count)
        throw PlistFormatError(kOutOfTable);
    return unsignedAt(checkedAdd(_tableStart, checkedMul(ref, _offsetSize)), _offsetSize);
}

std::optional<QByteArray> Reader::topData(const QString &key) const
{
    const quint64 top = offsetOf(_top);
    const quint8 topMarker = byte(top);
    if ((topMarker >> 4) != 0xD)
        return std::nullopt;
    const auto [count, start] = countAt(top, topMarker);
    need(start, checkedMul(checkedMul(count, 2), _refSize));
    std::optional<quint64> found;
    for (quint64 i = 0; i < count; ++i) {
        // Only a string of the key's length can name it: no other key's text is ever made.
        const quint64 keyOffset = offsetOf(refAt(start, i));
        const quint8 keyMarker = byte(keyOffset);
        if ((keyMarker >> 4) != 0x5 && (keyMarker >> 4) != 0x6)
            continue;
        if (countAt(keyOffset, keyMarker).first == quint64(key.size()) &&
            sized(keyOffset, keyMarker).text == key)
            found = refAt(start, count + i);
    }
    if (!found)
        return std::nullopt;
    const quint64 offset = offsetOf(*found);
    const quint8 marker = byte(offset);
    if ((marker >> 4) != 0x4)
        return std::nullopt;
    return sized(offset, marker).data.toByteArray();
}

const PlistNode *Reader::read(quint64 ref, int depth)
{
    if (ref >= _count)
        throw PlistFormatError(kOutOfTable);
    if (const auto it = _cache.constFind(ref); it != _cache.constEnd())
        return *it;
    if (depth > kMaxDepth)
        throw PlistFormatError(kTooDeep);
    const quint64 offset = offsetOf(ref);
    const quint8 marker = byte(offset);
    switch (marker >> 4) {
    case 0xA:
    case 0xC: return readArray(ref, offset, marker, depth);
    case 0xD: return readDict(ref, offset, marker, depth);
    default: return &store(ref, scalar(offset, marker));
    }
}

const PlistNode *Reader::readArray(quint64 ref, quint64 offset, quint8 marker, int depth)
{
    const auto [count, start] = countAt(offset, marker);
    // Every reference takes at least one byte (the trailer check), so the count is bounded by
    // the input before anything is reserved for it.
    need(start, checkedMul(count, _refSize));
    PlistNode node;
    node.type = Type::Array;
    node.items.reserve(count);
    PlistNode &slot = store(ref, std::move(node));
    for (quint64 i = 0; i < count; ++i)
        slot.items.push_back(read(refAt(start, i), depth + 1));
    return &slot;
}

const PlistNode *Reader::readDict(quint64 ref, quint64 offset, quint8 marker, int depth)
{
    const auto [count, start] = countAt(offset, marker);
    need(start, checkedMul(checkedMul(count, 2), _refSize));
    PlistNode node;
    node.type = Type::Dict;
    PlistNode &slot = store(ref, std::move(node));
    for (quint64 i = 0; i < count; ++i) {
        const QString key = keyOf(*read(refAt(start, i), depth + 1));
        const PlistNode *value = read(refAt(start, count + i), depth + 1);
        const auto it = slot.keyIndex.constFind(key);
        if (it != slot.keyIndex.constEnd()) {
            slot.entries[size_t(*it)].second = value;
        } else {
            slot.keyIndex.insert(key, qsizetype(slot.entries.size()));
            slot.entries.emplace_back(key, value);
        }
    }
    return &slot;
}

QString Reader::keyOf(const PlistNode &key)
{
    auto it = _keyTexts.constFind(&key);
    if (it == _keyTexts.constEnd())
        it = _keyTexts.insert(&key, keyText(key));
    const auto length = quint64(it->size());
    if (length > _keyBudget)
        throw PlistFormatError(kKeysTooLong);
    _keyBudget -= length;
    return *it;
}

QString Reader::keyText(const PlistNode &key)
{
    switch (key.type) {
    case Type::String: return key.text;
    case Type::Integer: return QString::number(key.integer);
    case Type::Real:
    case Type::Date: return QString::number(key.real, 'g', QLocale::FloatingPointShortest);
    case Type::Bool: return key.boolean ? QStringLiteral("true") : QStringLiteral("false");
    case Type::Uid: return QString::number(quint64(key.integer));
    case Type::Data: return QString::fromLatin1(key.data.toByteArray().toHex());
    case Type::Array: return QStringLiteral("[array]");
    case Type::Dict: return QStringLiteral("[dict]");
    case Type::Null: break;
    }
    return QStringLiteral("null");
}

const PlistNode kNullNode;

}  // namespace

PlistValue parseBplist(const QByteArray &bytes)
{
    if (bytes.size() < 40 || !bytes.startsWith("bplist"))
        throw PlistFormatError(kNotBinary);
    auto doc = std::make_shared<PlistDocument>();
    doc->input = bytes;
    Reader reader(*doc);
    const PlistNode *top = nullptr;
    try {
        reader.readTrailer();
        top = reader.read(reader.top(), 0);
    } catch (const Truncated &) {
        throw PlistFormatError(kTruncated);
    }
    return PlistValue(std::move(doc), top);
}

std::optional<QByteArray> bplistRootData(const QByteArray &bytes, const QString &key)
{
    if (bytes.size() < 40 || !bytes.startsWith("bplist"))
        throw PlistFormatError(kNotBinary);
    PlistDocument doc;
    doc.input = bytes;
    Reader reader(doc);
    try {
        reader.readTrailer();
        return reader.topData(key);
    } catch (const Truncated &) {
        throw PlistFormatError(kTruncated);
    }
}

namespace {
const PlistNode &nodeOf(const PlistNode *n) { return n ? *n : kNullNode; }
}  // namespace

PlistValue::Type PlistValue::type() const { return nodeOf(_node).type; }

bool PlistValue::toBool() const { return type() == Type::Bool && _node->boolean; }

qint64 PlistValue::toInteger() const { return type() == Type::Integer ? _node->integer : 0; }

double PlistValue::toReal() const
{
    switch (type()) {
    case Type::Integer: return double(_node->integer);
    case Type::Real: return _node->real;
    default: return 0;
    }
}

QString PlistValue::toString() const { return type() == Type::String ? _node->text : QString(); }

PlistUid PlistValue::toUid() const
{
    return type() == Type::Uid ? PlistUid{quint64(_node->integer)} : PlistUid{};
}

QByteArrayView PlistValue::data() const
{
    return type() == Type::Data ? _node->data : QByteArrayView();
}

std::optional<qint64> PlistValue::dateMicros() const
{
    if (type() != Type::Date)
        return std::nullopt;
    // The calendar's range, ±8.64e15 ms around 1970; anything beyond, and NaN, is no date.
    constexpr double kLimitMicros = 8.64e18;
    const double micros = std::round(_node->real * 1e6);
    if (!std::isfinite(micros) || std::fabs(micros) > kLimitMicros - 1e15)
        return std::nullopt;
    return qint64(micros) + kEpoch2001 * 1000000;
}

QDateTime PlistValue::toDateTime() const
{
    const auto micros = dateMicros();
    if (!micros)
        return {};
    const qint64 ms = *micros / 1000 - (*micros % 1000 < 0 ? 1 : 0);
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

qsizetype PlistValue::size() const
{
    switch (type()) {
    case Type::Array: return qsizetype(_node->items.size());
    case Type::Dict: return qsizetype(_node->entries.size());
    default: return 0;
    }
}

PlistValue PlistValue::at(qsizetype index) const
{
    if (type() != Type::Array || index < 0 || index >= qsizetype(_node->items.size()))
        return {};
    return PlistValue(_doc, _node->items[size_t(index)]);
}

QStringList PlistValue::keys() const
{
    QStringList out;
    if (type() == Type::Dict) {
        for (const auto &e : _node->entries)
            out << e.first;
    }
    return out;
}

bool PlistValue::contains(const QString &key) const
{
    return type() == Type::Dict && _node->keyIndex.contains(key);
}

PlistValue PlistValue::value(const QString &key) const
{
    if (type() != Type::Dict)
        return {};
    const auto it = _node->keyIndex.constFind(key);
    if (it == _node->keyIndex.constEnd())
        return {};
    return PlistValue(_doc, _node->entries[size_t(*it)].second);
}

}  // namespace lumaret
