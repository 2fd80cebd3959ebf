#include "services/assistant/visible_text.h"

namespace lumaret {

namespace {

// Characters of other categories that draw nothing on their own.
bool drawsBlank(char32_t c)
{
    switch (c) {
    case 0x034F:  // combining grapheme joiner
    case 0x115F:  // Hangul choseong filler
    case 0x1160:  // Hangul jungseong filler
    case 0x17B4:  // Khmer inherent vowels
    case 0x17B5:
    case 0x2800:  // blank Braille pattern
    case 0x3164:  // Hangul filler
    case 0xFFA0:  // half-width Hangul filler
        return true;
    default:
        break;
    }
    return (c >= 0x180B && c <= 0x180F)      // Mongolian variation selectors
           || (c >= 0xFE00 && c <= 0xFE0F)   // variation selectors
           || (c >= 0xE0100 && c <= 0xE01EF);  // variation selectors supplement
}

bool visible(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
        return false;
    default:
        return !drawsBlank(c);
    }
}

}  // namespace

bool hasVisibleText(const QString &text)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < size && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        if (visible(c))
            return true;
    }
    return false;
}

}  // namespace lumaret
