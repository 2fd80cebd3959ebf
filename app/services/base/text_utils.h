#pragma once

#include <QString>

namespace lumaret {

// The regular-expression class that ECMAScript calls \s, for QRegularExpression patterns.
inline constexpr const char *kEcmaSpaceClass =
    "[\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}"
    "\\x{205F}\\x{3000}\\x{FEFF}]";

// Whether c counts as white space when a text is trimmed.
bool isTrimSpace(char16_t c);

// s without leading and trailing white space (tab, line feed, vertical tab, form feed, carriage
// return, blank, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000,
// U+FEFF).
QString trimText(const QString &s);

// The bidirectional embedding, override and isolate controls (U+202A to U+202E, U+2066 to
// U+2069): in a name they make "photo\u202Egnp.exe" show as "photoexe.png".
bool isBidiControl(char16_t c);
// text without them: every name, file name and title a backup gives goes through this before it
// is shown or written into a file name, so that it shows as what it is.
QString withoutBidiControls(QString text);
// A name or text from the backup set into a composed text that is only laid out (a PDF's
// title), never written into a file as text: without its own controls, between U+2068 and
// U+2069, so that its direction comes from its own letters and neither reorders the words and
// numbers around it nor is reordered by them.
QString isolated(const QString &inserted);
// text for a layout: without bidirectional controls, except the isolates that isolated() puts
// around inserted names.
QString withOnlyIsolates(QString text);

}  // namespace lumaret
