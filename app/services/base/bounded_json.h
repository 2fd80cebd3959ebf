#pragma once

#include <QByteArrayView>

#include <nlohmann/json.hpp>

#include <limits>
#include <string_view>
#include <vector>

namespace lumaret {

// The deepest nesting of arrays and objects accepted in JSON that comes from outside (the
// service's replies, files a person or another program wrote). Real ones nest three or four
// levels; the cap keeps every later walk or print of the value shallow.
inline constexpr int kMaxJsonDepth = 64;

// The longest number accepted in JSON from outside, in characters. A 64-bit integer takes 20, a
// double written with all 17 of its significant digits, a sign and an exponent 24; no writer of
// real values comes near. Reading a number costs time and memory beyond its length (the whole
// token is gathered before it is converted), so a longer one is refused unread.
inline constexpr qsizetype kMaxJsonNumberLength = 40;

// Why a text gave no value.
enum class JsonFault { None, NotJson, TooDeep, TooLarge, NumberTooLong };

// What a parse keeps of the text: by default every value. With `members`, a text that is an
// object keeps only the members of those names; the values of the others are read and checked
// like the rest of the text but never built. At most `maxValues` values are built in all.
struct JsonKeep {
    std::vector<std::string_view> members;
    std::size_t maxValues = std::numeric_limits<std::size_t>::max();
};

// Parses JSON text from outside. Returns a discarded value (is_discarded()) when the text is not
// JSON, nests arrays and objects deeper than `maxDepth`, holds more values to keep than `keep`
// allows, or holds a number longer than kMaxJsonNumberLength, and says which in `fault` when
// given. A number too long is found before anything is built. Time and memory are linear in the text's
// size whatever its shape (an object of many members included); never throws for any input. Any
// thread.
nlohmann::ordered_json parseBoundedJson(QByteArrayView text, JsonFault *fault = nullptr,
                                        int maxDepth = kMaxJsonDepth, const JsonKeep &keep = {});

}  // namespace lumaret
