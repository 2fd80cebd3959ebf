/*
 * Trims white space and filters bidirectional controls, working on single UTF-16 units, which is
 * enough because every character tested lies below U+10000.
 */
#include "text_utils.h"

namespace lumaret {

bool isTrimSpace(char16_t c)
{
    switch (c) {
    case u'\t': case u'\n': case 0x0B: case u'\f': case u'\r': case u' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

QString trimText(const QString &s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isTrimSpace(s.at(begin).unicode()))
        ++begin;
    // For a text of white space only, begin has already reached end, so this loop does not run and
    // the result is empty.
    while (end > begin && isTrimSpace(s.at(end - 1).unicode()))
        --end;
    if (begin == 0 && end == s.size())
        return s;
    return s.mid(begin, end - begin);
}

bool isBidiControl(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

QString withoutBidiControls(QString text)
{
    text.removeIf([](QChar c) { return isBidiControl(c.unicode()); });
    return text;
}

QString isolated(const QString &inserted)
{
    // Inner controls go first: a U+2069 within the name would otherwise close the isolate early.
    return QChar(0x2068) + withoutBidiControls(inserted) + QChar(0x2069);
}

QString withOnlyIsolates(QString text)
{
    text.removeIf([](QChar c) {
        return isBidiControl(c.unicode()) && c.unicode() != 0x2068 && c.unicode() != 0x2069;
    });
    return text;
}

}  // namespace lumaret
