#include "folded_texts.h"

#include "services/base/worker.h"
#include "services/reading/local_stamp.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace lumaret {

namespace {

// Writes s as UTF-8 at out, a lone surrogate in its three-byte form; out has room for three bytes
// per code unit. Returns the end.
char *writeUtf8(char *out, QStringView s)
{
    const char16_t *p = s.utf16();
    const char16_t *end = p + s.size();
    while (p < end) {
        char32_t c = *p++;
        if (c < 0x80) {
            *out++ = char(c);
            continue;
        }
        if (c < 0x800) {
            *out++ = char(0xc0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3f));
            continue;
        }
        if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p)) {
            c = QChar::surrogateToUcs4(char16_t(c), *p++);
            *out++ = char(0xf0 | (c >> 18));
            *out++ = char(0x80 | ((c >> 12) & 0x3f));
        } else {
            *out++ = char(0xe0 | (c >> 12));
        }
        *out++ = char(0x80 | ((c >> 6) & 0x3f));
        *out++ = char(0x80 | (c & 0x3f));
    }
    return out;
}

void appendUtf8(QByteArray &out, QStringView s)
{
    const qsizetype at = out.size();
    out.resize(at + 3 * s.size());
    out.resize(writeUtf8(out.data() + at, s) - out.constData());
}

QByteArray toUtf8(QStringView s)
{
    QByteArray out;
    appendUtf8(out, s);
    return out;
}

// The UTF-16 text of bytes writeUtf8 wrote, lone surrogates included.
QString fromUtf8(QUtf8StringView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t *o = reinterpret_cast<char16_t *>(out.data());
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *end = p + bytes.size();
    while (p < end) {
        const uchar lead = *p;
        const int extra = lead < 0x80 ? 0 : lead < 0xe0 ? 1 : lead < 0xf0 ? 2 : 3;
        char32_t c = extra == 0 ? lead : lead & (0x3f >> extra);
        for (int i = 1; i <= extra && p + i < end; ++i)
            c = (c << 6) | (p[i] & 0x3f);
        p += extra + 1;
        if (QChar::requiresSurrogates(c)) {
            *o++ = QChar::highSurrogate(c);
            *o++ = QChar::lowSurrogate(c);
        } else {
            *o++ = char16_t(c);
        }
    }
    out.truncate(o - reinterpret_cast<const char16_t *>(out.constData()));
    return out;
}

}  // namespace

// A lower-cased needle ready for the scans. A needle of whole characters is matched on the bytes;
// one that holds a lone surrogate is matched on each row's restored UTF-16 text, because a half
// of a surrogate pair in a row can match it there but has no bytes of its own.
class FoldedTexts::Needle final {
public:
    explicit Needle(const QString &lowered)
        : text(lowered), utf8(toUtf8(lowered)), byBytes(lowered.isValidUtf16()),
          byRow(!byBytes || lowered.contains(kRowEnd))
    {
    }
    bool in(QUtf8StringView row) const
    {
        if (!byBytes)
            return fromUtf8(row).contains(text);
        return std::string_view(row.data(), size_t(row.size())).find(view()) !=
               std::string_view::npos;
    }
    std::string_view view() const { return {utf8.constData(), size_t(utf8.size())}; }

    QString text;
    QByteArray utf8;
    bool byBytes;
    bool byRow;  // row by row: the needle can match a row end or needs the UTF-16 text
};

FoldedTexts::FoldedTexts(qsizetype segmentBytes) : _segmentBytes(segmentBytes) {}

QUtf8StringView FoldedTexts::Segment::row(qsizetype i) const
{
    return QUtf8StringView(buffer.constData() + start[i], start[i + 1] - start[i] - 1);
}

void FoldedTexts::reserve(qsizetype rows, qsizetype bytes)
{
    _segments.back().buffer.reserve(qMin(bytes, _segmentBytes));
    _segments.back().start.reserve(rows + 1);
}

void FoldedTexts::append(QStringView lowered)
{
    Segment *s = &_segments.back();
    const qsizetype worst = 3 * lowered.size() + 1;
    if (s->rows() > 0 && s->buffer.size() + worst > _segmentBytes) {
        // Offsets are relative to the segment: only an exact size decides a new one.
        const qsizetype bytes = toUtf8(lowered).size() + 1;
        if (s->buffer.size() + bytes > _segmentBytes) {
            s->buffer.squeeze();
            _segments.push_back(Segment{});
            s = &_segments.back();
            s->firstRow = _rows;
        }
    }
    appendUtf8(s->buffer, lowered);
    s->buffer.append(char(kRowEnd.unicode()));
    s->start.append(quint32(s->buffer.size()));
    ++_rows;
}

void FoldedTexts::squeeze()
{
    for (Segment &s : _segments) {
        s.buffer.squeeze();
        s.start.squeeze();
    }
}

void FoldedTexts::join(std::vector<FoldedTexts> &parts)
{
    for (FoldedTexts &p : parts) {
        for (Segment &s : p._segments) {
            if (s.rows() == 0)
                continue;
            s.firstRow = _rows;
            _rows += s.rows();
            if (_segments.size() == 1 && _segments.front().rows() == 0)
                _segments.clear();
            _segments.push_back(std::move(s));
        }
        p = FoldedTexts(p._segmentBytes);
    }
}

const FoldedTexts::Segment &FoldedTexts::segmentOf(qint32 r) const
{
    return *(std::upper_bound(_segments.begin(), _segments.end(), qsizetype(r),
                              [](qsizetype row, const Segment &seg) { return row < seg.firstRow; }) -
             1);
}

QUtf8StringView FoldedTexts::row(qint32 r) const
{
    const Segment &s = segmentOf(r);
    return s.row(r - s.firstRow);
}

void FoldedTexts::scanSegment(const Segment &s, const Needle &needle, std::vector<char> &hits)
{
    char *segmentHits = hits.data() + s.firstRow;
    if (needle.byRow) {
        for (qsizetype r = 0; r < s.rows(); ++r)
            segmentHits[r] = segmentHits[r] || needle.in(s.row(r));
        return;
    }
    const char *all = s.buffer.constData();
    const size_t size = size_t(s.buffer.size());
    const std::string_view n = needle.view();
    auto next = [&](size_t from) -> qsizetype {
        const void *at = n.size() == 1 ? std::memchr(all + from, n.front(), size - from)
                                       : memmem(all + from, size - from, n.data(), n.size());
        return at ? static_cast<const char *>(at) - all : -1;
    };
    auto rowStart = s.start.cbegin();
    for (qsizetype at = next(0); at >= 0;) {
        // The row that holds `at`; then on to the next row, whose text is all that is left.
        rowStart = std::upper_bound(rowStart, s.start.cend(), quint32(at)) - 1;
        segmentHits[rowStart - s.start.cbegin()] = 1;
        at = next(*(rowStart + 1));
    }
}

void FoldedTexts::scan(const QString &needle, std::vector<char> &hits) const
{
    const Needle prepared(needle);
    if (_segments.size() == 1) {
        scanSegment(_segments.front(), prepared, hits);
        return;
    }
    parallelEach(qsizetype(_segments.size()), [this, &prepared, &hits](qsizetype s) {
        scanSegment(_segments[s], prepared, hits);
    });
}

QList<qint32> FoldedTexts::rowsContaining(const QList<qint32> &rows, const QString &needle) const
{
    const Needle prepared(needle);
    QList<qint32> out;
    for (const qint32 r : rows) {
        if (prepared.in(row(r)))
            out.append(r);
    }
    return out;
}

std::vector<char> labelHits(const QStringList &folded, const QString &needle)
{
    std::vector<char> hits(size_t(folded.size()), 0);
    for (qsizetype i = 0; i < folded.size(); ++i)
        hits[size_t(i)] = folded[i].contains(needle);
    return hits;
}

void FoldedLabels::append(const QString &value)
{
    // Neighbouring rows often share a value: one comparison spares the lookup.
    if (_lastId < 0 || value != _last) {
        auto it = _ids.constFind(value);
        if (it == _ids.constEnd()) {
            it = _ids.insert(value, qint32(_folded.size()));
            _folded.append(value.toLower());
        }
        _last = value;
        _lastId = *it;
    }
    _of.append(_lastId);
}

void FoldedLabels::finish()
{
    _ids = {};
    _last = {};
    _lastId = -1;
    _of.squeeze();
    _folded.squeeze();
}

StampNeedle::StampNeedle(const QString &needle)
{
    // Digits and the three separators are all a stamp's text holds.
    _possible = !needle.isEmpty() && needle.size() < LocalStamp::kTextCapacity &&
                std::all_of(needle.begin(), needle.end(), [](QChar c) {
                    return (c >= u'0' && c <= u'9') || c == u'-' || c == u':' || c == u' ';
                });
    if (!_possible)
        return;
    _ascii = needle.toLatin1();
    // The time, " HH:mm:ss", holds no run of more than two digits and no '-': a needle that
    // touches it holds a space or a colon, or is one or two digits.
    _dateOnly = !needle.contains(u' ') && !needle.contains(u':') &&
                (needle.size() > 2 || needle.contains(u'-'));
}

bool StampNeedle::in(const char *text, int size) const
{
    // A plain loop over some twenty bytes beats a call.
    const char *n = _ascii.constData();
    const int length = int(_ascii.size());
    for (int at = 0; at + length <= size; ++at) {
        int i = 0;
        while (i < length && text[at + i] == n[i])
            ++i;
        if (i == length)
            return true;
    }
    return false;
}

void StampNeedle::scan(const qint64 *stamps, qsizetype count, char *hits) const
{
    constexpr int kTimeSize = 9;  // " HH:mm:ss"
    char text[LocalStamp::kTextCapacity];
    qint64 day = -1;
    bool dayHit = false;
    // Neighbouring rows mostly share a day: its part of the text is looked at once.
    for (qsizetype i = 0; i < count; ++i) {
        if (hits[i] || stamps[i] <= 0)
            continue;
        if (stamps[i] / 1000000 != day || !_dateOnly) {
            const int size = LocalStamp::fromPacked(stamps[i]).writeText(text);
            if (stamps[i] / 1000000 != day) {
                day = stamps[i] / 1000000;
                dayHit = in(text, size - kTimeSize);
            }
            hits[i] = dayHit || (!_dateOnly && in(text, size));
        } else {
            hits[i] = dayHit;
        }
    }
}

}  // namespace lumaret
