#include "progress_parser.h"

#include <algorithm>

namespace lumaret {

namespace {

// The blanks allowed between "]" and the digits, as the text helpers' white space (ECMAScript's
// \s), restricted to what one byte decodes to.
bool isBlank(char16_t c)
{
    return c == u'\t' || c == u'\x0B' || c == u'\f' || c == u' ' || c == u'\xA0';
}

}  // namespace

void ProgressParser::step(char16_t c, QList<int> &reported)
{
    if (c == u'\r' || c == u'\n') {
        _stage = Stage::Outside;
        return;
    }
    if (_stage == Stage::Counted)
        return;
    // Between "]" and "%" there is no other "]", so only the latest one can still start a match
    // and the first match completed is the piece's first.
    if (c == u']') {
        _stage = Stage::Blanks;
        _digits = 0;
        _value = 0;
        return;
    }
    if (c >= u'0' && c <= u'9' && (_stage == Stage::Blanks || (_stage == Stage::Digits && _digits < 3))) {
        _stage = Stage::Digits;
        _value = _value * 10 + (c - u'0');
        ++_digits;
        return;
    }
    if (_stage == Stage::Blanks && isBlank(c))
        return;
    if (_stage == Stage::Digits && c == u'%') {
        _stage = Stage::Counted;
        const int percent = std::clamp(_value, 0, 100);
        if (!_last || percent > *_last) {
            _last = percent;
            reported << percent;
        }
        return;
    }
    _stage = Stage::Outside;
}

QList<int> ProgressParser::feed(const QByteArray &chunk)
{
    QList<int> reported;
    for (const char byte : chunk)
        step(char16_t(static_cast<unsigned char>(byte)), reported);
    return reported;
}

}  // namespace lumaret
