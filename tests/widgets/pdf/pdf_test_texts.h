#pragma once

#include "support/pdf_tools.h"

#include <QChar>
#include <QRegularExpression>
#include <QSet>
#include <QString>

#include <cstdint>

namespace lumaret::test {

// A deterministic run of `count` lower-case letters and digits.
inline QString letterRun(int count, std::uint32_t seed)
{
    static const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    QString out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        out += alphabet[int((seed >> 8) % quint32(alphabet.size()))];
    }
    return out;
}

// A message of `count` characters: words of 2 to 9 letters and digits, one blank apart, each
// beginning with a letter and holding a digit, so that none reads as a number or a label of the
// document.
inline QString wordyText(int count, std::uint32_t seed)
{
    QString out;
    out.reserve(count);
    int word = 0;
    while (out.size() < count) {
        if (!out.isEmpty())
            out += u' ';
        const int length = 2 + (word * 7 + 3) % 8;
        out += QChar(u'a' + word % 26) + QString::number(word % 10)
               + letterRun(length - 2, seed + quint32(word));
        ++word;
    }
    return out.left(count).trimmed();
}

inline QString withoutBlanks(QString text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.remove(blanks);
}

// The text of the words inside [left, right] above `bottom` on every page, in reading order and
// without blanks, leaving out the words made of digits only (numbers of rows and pages) and the
// given labels.
inline QString columnText(const QList<PdfWord> &words, double left, double right, double bottom,
                          const QSet<QString> &labels)
{
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    QString out;
    for (const PdfWord &w : words) {
        if (w.xMin >= left - 1 && w.xMax <= right + 1 && w.yMax < bottom
            && !labels.contains(w.text) && !digits.match(w.text).hasMatch())
            out += w.text;
    }
    return out;
}

// Whether c is a Hebrew or Arabic letter (pdftotext gives Arabic in its presentation forms).
inline bool isRightToLeftLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0590 && u <= 0x06FF) || (u >= 0xFB1D && u <= 0xFDFF) || (u >= 0xFE70 && u <= 0xFEFF);
}

inline bool isRightToLeftWord(const PdfWord &w)
{
    return !w.text.isEmpty() && isRightToLeftLetter(w.text.front());
}

}  // namespace lumaret::test
