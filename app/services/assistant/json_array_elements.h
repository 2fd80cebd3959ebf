#pragma once

#include <QByteArrayView>
#include <QList>

#include <cstddef>
#include <limits>
#include <optional>

namespace lumaret {

// The texts of the elements of a JSON array, in order, found by one pass over `text` that follows
// strings (with their escapes) and nesting only; the elements themselves are not checked. None
// when the text is not one plain array: anything before the "[" or after the "]" but JSON
// white space (a byte-order mark included), an unclosed string or bracket, an empty element
// ("[1,,2]", "[1,]"), or closing brackets that do not pair.
//
// Also none, with `tooLarge` set when given, as soon as the values counted pass `maxValues`:
// each element, each array or object opened inside one and each comma inside one count as one
// (at least one per value and at most two, an empty array or object counting as much as its
// place in memory does). The pass stops there, so a text of millions of tiny values costs no
// more than the bound.
//
// An element whose own values pass `maxElementValues` is still found whole, so that the
// elements after it are told apart, but it is given as a null view, never to be read, and counts
// as one value towards `maxValues`. Any thread.
std::optional<QList<QByteArrayView>>
jsonArrayElements(QByteArrayView text,
                  std::size_t maxValues = std::numeric_limits<std::size_t>::max(),
                  bool *tooLarge = nullptr,
                  std::size_t maxElementValues = std::numeric_limits<std::size_t>::max());

}  // namespace lumaret
