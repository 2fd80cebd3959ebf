#pragma once

#include <QByteArray>
#include <QList>

namespace lumaret::test {

// A number as JSON text, named for the test's message.
struct JsonNumber {
    const char *name;
    QByteArray text;
};

// Numbers longer than any real value, in each form JSON allows, just past the longest accepted
// (41 characters) and far past it: every reader of JSON from outside must refuse the text that
// holds one.
inline QList<JsonNumber> overlongJsonNumbers()
{
    const QByteArray digits(40, '7');
    const QByteArray million(1'000'000, '9');
    return {
        {"41 digits", digits + "1"},
        {"a sign and 40 digits", "-" + digits},
        {"a long exponent", "1e" + digits.left(39)},
        {"a signed exponent", "-2.5E-" + digits.left(35)},
        {"a long fraction", "0." + digits.left(39)},
        {"a million digits", million},
        {"a million digits with a sign, a fraction and an exponent", "-1." + million + "e+5"},
    };
}

// The longest numbers real values take (64-bit integers, doubles written with all 17 significant
// digits) and one at the longest accepted: every reader must still read them.
inline QList<JsonNumber> longRealJsonNumbers()
{
    return {
        {"the largest 64-bit integer", "9223372036854775807"},
        {"the smallest 64-bit integer", "-9223372036854775808"},
        {"the largest unsigned 64-bit integer", "18446744073709551615"},
        {"the largest double", "1.7976931348623157e+308"},
        {"a tiny double with 17 digits", "-2.2250738585072014E-308"},
        {"a sum with 17 digits", "0.30000000000000004"},
        {"40 characters", "1" + QByteArray(39, '0')},
    };
}

}  // namespace lumaret::test
