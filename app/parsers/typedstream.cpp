#include "typedstream.h"

#include "services/base/text_utils.h"
#include "services/base/utf8.h"

#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <vector>

namespace lumaret {

namespace {

// A read position over the blob. Every read is bounds-checked.
class _Reader {
public:
    _Reader(const QByteArray &data, qsizetype pos) : _data(data), _pos(pos) {}
    qsizetype pos() const { return _pos; }
    qsizetype left() const { return _data.size() - _pos; }
    quint8 byte() { return quint8(_data[_pos++]); }
    void back() { --_pos; }
    quint64 littleEndian(int n)
    {
        quint64 v = 0;
        for (int i = 0; i < n; ++i)
            v |= quint64(quint8(_data[_pos + i])) << (8 * i);
        _pos += n;
        return v;
    }

private:
    const QByteArray &_data;
    qsizetype _pos;
};

std::optional<quint64> _readLength(_Reader &r)
{
    if (r.left() <= 0)
        return std::nullopt;
    const quint8 b = r.byte();
    if (b < 0x80)
        return b;
    const int width = b == 0x81 ? 2 : b == 0x82 ? 4 : 0;
    if (width == 0) {
        r.back();
        return std::nullopt;
    }
    if (r.left() < width)
        return std::nullopt;
    return r.littleEndian(width);
}

std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return s;
}

bool isIdentifierChar(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'_';
}

const QStringList &archiverNames()
{
    static const QStringList names = {
        "NSString", "NSMutableString", "NSObject", "NSDictionary", "NSMutableDictionary",
        "NSAttributedString", "NSMutableAttributedString", "NSNumber", "NSValue", "NSData",
        "streamtyped", "__kIM"};
    return names;
}

// Answers _looksLikeText for the text of well-formed UTF-8 bytes without decoding them, so that
// a candidate that is turned down costs nothing however long it is: a body full of length
// prefixes holds one candidate per byte. A text can only be turned down for being empty, an
// archiver name or prefix, or an identifier in ASCII, all of which show in the bytes.
class CandidateFilter {
public:
    explicit CandidateFilter(QByteArrayView bytes)
        : _bytes(bytes), _identifierEnd(size_t(bytes.size()) + 1)
    {
        _identifierEnd[size_t(bytes.size())] = bytes.size();
        for (qsizetype p = bytes.size() - 1; p >= 0; --p) {
            const bool identifier = isIdentifierChar(QChar(quint8(bytes[p])));
            _identifierEnd[size_t(p)] = identifier ? _identifierEnd[size_t(p + 1)] : p;
        }
    }

    bool looksLikeText(qsizetype from, qsizetype to) const
    {
        // The decoder drops a byte order mark at the start.
        if (_bytes.sliced(from, to - from).startsWith("\xEF\xBB\xBF"))
            from += 3;
        const QByteArrayView t = _bytes.sliced(from, to - from);
        if (t.isEmpty() || t.startsWith("__kIM") || t.startsWith("kIM"))
            return false;
        if (t.size() <= 32 && archiverNames().contains(QLatin1String(t)))
            return false;
        const bool identifier = _identifierEnd[size_t(from)] >= to;
        return !(t.size() >= 3 && t.startsWith("NS") && t[2] >= 'A' && t[2] <= 'Z' && identifier);
    }

private:
    QByteArrayView _bytes;
    std::vector<qsizetype> _identifierEnd;
};

}  // namespace

bool _looksLikeText(const QString &s)
{
    const QStringList &classNames = archiverNames();
    if (s.isEmpty() || classNames.contains(s))
        return false;
    if (s.startsWith(QLatin1String("__kIM")) || s.startsWith(QLatin1String("kIM")))
        return false;
    if (s.size() >= 3 && s.startsWith(QLatin1String("NS"))) {
        const QChar third = s.at(2);
        const bool upper = third == third.toUpper() && third != third.toLower();
        // Only identifier-shaped texts are class names: "NSFW?" is a message.
        const bool identifier = std::all_of(s.begin(), s.end(), isIdentifierChar);
        if (upper && identifier)
            return false;
    }
    return true;
}

QString _fallbackLongestRun(const QByteArray &bytes)
{
    QString best;
    QByteArray run;
    auto flush = [&] {
        if (run.isEmpty())
            return;
        if (const auto decoded = strictUtf8(run)) {
            const QString t = trimText(*decoded);
            const bool hasAlnum = std::any_of(t.begin(), t.end(), [](QChar c) {
                return c.unicode() < 0x80 && isIdentifierChar(c) && c != u'_';
            });
            if (t.size() >= 2 && hasAlnum && _looksLikeText(t) && t.size() > best.size())
                best = t;
        }
        run.clear();
    };
    for (const char ch : bytes) {
        const quint8 b = quint8(ch);
        if ((b >= 0x20 && b <= 0x7E) || b >= 0xC0 || (b >= 0x80 && b <= 0xBF && !run.isEmpty()))
            run.append(ch);
        else
            flush();
    }
    flush();
    return trimText(best);
}

QString decodeAttributedBody(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    QString longest;
    bool haveCandidate = false;
    bool seenString = false;
    const Utf8Runs utf8(bytes);
    const CandidateFilter filter(bytes);
    qsizetype i = 0;
    while (i < bytes.size()) {
        const quint8 b = quint8(bytes[i++]);
        if (b != 0x2B)
            continue;
        _Reader r(bytes, i);
        const auto n = _readLength(r);
        if (!n || *n > quint64(r.left()))
            continue;
        if (*n == 0) {
            seenString = true;
            continue;
        }
        seenString = true;
        const qsizetype end = r.pos() + qsizetype(*n);
        // Checked first, each in constant time: only a kept candidate is decoded, and the scan
        // then moves past it, so the work stays linear in the body.
        if (!utf8.wellFormed(r.pos(), end) || !filter.looksLikeText(r.pos(), end))
            continue;
        const auto text = strictUtf8(QByteArrayView(bytes).sliced(r.pos(), qsizetype(*n)));
        if (!text || !_looksLikeText(*text))
            continue;
        if (!haveCandidate || text->size() > longest.size())
            longest = *text;
        haveCandidate = true;
        i = r.pos() + qsizetype(*n);
    }
    if (haveCandidate)
        return trimText(longest);
    if (!seenString)
        return _fallbackLongestRun(bytes);
    return {};
}

}  // namespace lumaret
