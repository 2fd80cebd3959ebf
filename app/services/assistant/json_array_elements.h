#pragma once

#include <QByteArrayView>
#include <QList>

#include <optional>

namespace lumaret {

// The texts of the elements of a JSON array, in order, found by one pass over `text` that follows
// strings (with their escapes) and nesting only; the elements themselves are not checked. None
// when the text is not one plain array: anything before the "[" or after the "]" but JSON
// white space (a byte-order mark included), an unclosed string or bracket, an empty element
// ("[1,,2]", "[1,]"), or closing brackets that do not pair. Any thread.
std::optional<QList<QByteArrayView>> jsonArrayElements(QByteArrayView text);

}  // namespace lumaret
