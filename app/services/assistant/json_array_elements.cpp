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

// The end of the element that starts at `at`: the index of the "," or "]" that closes it at its
// own level, or -1.
qsizetype elementEnd(QByteArrayView text, qsizetype at)
{
    QByteArray open;  // the brackets still open inside the element
    bool inString = false;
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
        } else if (c == '}' || c == ']') {
            if (open.isEmpty())
                return c == ']' ? at : -1;
            if (open.back() != (c == '}' ? '{' : '['))
                return -1;
            open.chop(1);
        } else if (c == ',' && open.isEmpty()) {
            return at;
        }
    }
    return -1;
}

}  // namespace

std::optional<QList<QByteArrayView>> jsonArrayElements(QByteArrayView text)
{
    qsizetype at = skipSpace(text, 0);
    if (at >= text.size() || text[at] != '[')
        return std::nullopt;
    QList<QByteArrayView> elements;
    at = skipSpace(text, at + 1);
    if (at < text.size() && text[at] == ']')
        return skipSpace(text, at + 1) == text.size() ? std::optional(elements) : std::nullopt;
    while (true) {
        const qsizetype end = elementEnd(text, at);
        if (end < 0)
            return std::nullopt;
        qsizetype last = end;
        while (last > at && isJsonSpace(text[last - 1]))
            --last;
        if (last == at)
            return std::nullopt;
        elements.append(text.sliced(at, last - at));
        if (text[end] == ']')
            return skipSpace(text, end + 1) == text.size() ? std::optional(elements) : std::nullopt;
        at = skipSpace(text, end + 1);
    }
}

}  // namespace lumaret
