#pragma once

#include <QByteArrayView>

#include <nlohmann/json.hpp>

namespace lumaret {

// The deepest nesting of arrays and objects accepted in JSON that comes from outside (the
// service's replies, files a person or another program wrote). Real ones nest three or four
// levels; the cap keeps every later walk or print of the value shallow.
inline constexpr int kMaxJsonDepth = 64;

// Why a text gave no value.
enum class JsonFault { None, NotJson, TooDeep };

// Parses JSON text from outside. Returns a discarded value (is_discarded()) when the text is not
// JSON or nests arrays and objects deeper than `maxDepth`, and says which in `fault` when given.
// Time and memory are linear in the text's size; never throws for any input. Any thread.
nlohmann::ordered_json parseBoundedJson(QByteArrayView text, JsonFault *fault = nullptr,
                                        int maxDepth = kMaxJsonDepth);

}  // namespace lumaret
