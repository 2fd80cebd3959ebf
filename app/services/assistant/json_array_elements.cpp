#include "services/assistant/json_array_elements.h"

namespace lumaret {

namespace {

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

qsizetype skipSpace(QByteArrayView text, qsizetype at)
{
    while (at < text.size() && isJsonSpace(text[at]))
        ++at;
    return at;
}

// The values counted so far in the whole text and in the element being walked.
struct ValueCount {
    std::size_t values = 0;
    std::size_t maxValues = 0;
    std::size_t maxElementValues = 0;
    std::size_t inElement = 0;
    bool elementTooLarge = false;

    // Counts one value of the element; false once the whole text passes its bound. Past the
    // element's own bound its values stop counting: it will not be read, only stepped over.
    bool add()
    {
        if (elementTooLarge)
            return true;
        if (++inElement > maxElementValues) {
            elementTooLarge = true;
            values -= inElement - 1;
            return true;
        }
        return ++values <= maxValues;
    }
};

// The end of the element that starts at `at`: the index of the "," or "]" that closes it at its
// own level, or -1. Counts the arrays, objects and commas inside it in `count`, and gives -1 as
// soon as the whole text passes its bound.
qsizetype elementEnd(QByteArrayView text, qsizetype at, ValueCount &count)
{
    QByteArray open;  // the brackets still open inside the element
    bool inString = false;
    count.inElement = 0;
    count.elementTooLarge = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (inString) {
            if (c == '\\')
                ++at;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            open.append(c);
            if (!count.add())
                return -1;
        } else if (c == '}' || c == ']') {
            if (open.isEmpty())
                return c == ']' ? at : -1;
            if (open.back() != (c == '}' ? '{' : '['))
                return -1;
            open.chop(1);
        } else if (c == ',') {
            if (open.isEmpty())
                return at;
            if (!count.add())
                return -1;
        }
    }
    return -1;
}

}  // namespace

std::optional<QList<QByteArrayView>> jsonArrayElements(QByteArrayView text, std::size_t maxValues,
                                                       bool *tooLarge, std::size_t maxElementValues)
{
    if (tooLarge)
        *tooLarge = false;
    qsizetype at = skipSpace(text, 0);
    if (at >= text.size() || text[at] != '[')
        return std::nullopt;
    QList<QByteArrayView> elements;
    at = skipSpace(text, at + 1);
    if (at < text.size() && text[at] == ']')
        return skipSpace(text, at + 1) == text.size() ? std::optional(elements) : std::nullopt;
    ValueCount count{0, maxValues, maxElementValues};
    while (true) {
        ++count.values;
        const qsizetype end = elementEnd(text, at, count);
        if (count.values > maxValues) {
            if (tooLarge)
                *tooLarge = true;
            return std::nullopt;
        }
        if (end < 0)
            return std::nullopt;
        qsizetype last = end;
        while (last > at && isJsonSpace(text[last - 1]))
            --last;
        if (last == at)
            return std::nullopt;
        elements.append(count.elementTooLarge ? QByteArrayView() : text.sliced(at, last - at));
        if (text[end] == ']')
            return skipSpace(text, end + 1) == text.size() ? std::optional(elements) : std::nullopt;
        at = skipSpace(text, end + 1);
    }
}

}  // namespace lumaret
