#include "services/backup/plist_text_scan.h"

namespace lumaret {

namespace {

// What ECMAScript's \s matches.
bool isPlistSpace(char16_t c)
{
    switch (c) {
    case u'\t': case u'\n': case 0x0B: case u'\f': case u'\r': case u' ': case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace

qsizetype PlistTextScanner::closingTagFrom(const QString &element, qsizetype from)
{
    // Later occurrences of a key only ever ask from further on: a tag found beyond `from`, or
    // known to be missing after an earlier start, answers without searching again.
    CloseSearch &last = _closings[element];
    if (last.from >= 0 && last.from <= from && (last.at < 0 || last.at >= from))
        return last.at;
    const QString tag = QStringLiteral("</") + element + QLatin1Char('>');
    last.from = from;
    last.at = _text.indexOf(tag, from);
    return last.at;
}

std::optional<QString> PlistTextScanner::value(const QString &key, const QStringList &elements)
{
    const QString keyTag = QStringLiteral("<key>") + key + QStringLiteral("</key>");
    for (qsizetype at = _text.indexOf(keyTag); at >= 0; at = _text.indexOf(keyTag, at)) {
        at += keyTag.size();
        while (at < _text.size() && isPlistSpace(_text.at(at).unicode()))
            ++at;
        for (const QString &element : elements) {
            const QString open = QLatin1Char('<') + element + QLatin1Char('>');
            if (!QStringView(_text).sliced(at).startsWith(open))
                continue;
            const qsizetype start = at + open.size();
            const qsizetype end = closingTagFrom(element, start);
            if (end >= 0)
                return _text.sliced(start, end - start);
        }
    }
    return std::nullopt;
}

}  // namespace lumaret
