/*
 * Turns the assistant's answer into blocks of styled spans and picks out the messages it cites.
 * parseAnswer cuts the text into lines, blockOf decides the kind of each, and parseInline splits
 * what is left after the line's prefix. citedNumbers uses the same inline pattern directly,
 * without building blocks. The patterns are compiled once, on first use, and nothing else is kept
 * between calls.
 */
#include "answer_markup.h"

#include "services/base/text_utils.h"
#include "widgets/ui/formatters.h"

#include <QRegularExpression>

namespace lumaret {

namespace {

// Puts the shared space class in place of each \s, so that white space means what it does in
// ECMAScript. The patterns are read as UTF-8 because one contains a bullet.
QString ecma(const char *pattern)
{
    return QString::fromUtf8(pattern).replace(QStringLiteral("\\s"), QLatin1String(kEcmaSpaceClass));
}

// Group 1 is bold text, group 2 a reference list, and a match sets just one of them. The bold part
// is lazy, so "**a** b **c**" gives two matches. A citation between the asterisks is taken as part
// of the bold text.
const QRegularExpression &inlinePattern()
{
    static const QRegularExpression pattern(
        ecma("\\*\\*(.+?)\\*\\*|\\[((?:#\\d+(?:\\s*,\\s*)?)+)\\]"));
    return pattern;
}

const QRegularExpression &referencePattern()
{
    static const QRegularExpression pattern(QStringLiteral("#(\\d+)"));
    return pattern;
}

const QRegularExpression &headingPrefix()
{
    static const QRegularExpression pattern(ecma("^#+\\s*"));
    return pattern;
}

// The space after the marker is required, which keeps "**bold**" and "12.5" at the start of a line
// from becoming items.
const QRegularExpression &itemPrefix()
{
    static const QRegularExpression pattern(ecma("^\\s*([-*•]|\\d+\\.)\\s+"));
    return pattern;
}

// Leading blanks stay, since blockOf reads the indentation from them.
QString withoutTrailingSpace(const QString &line)
{
    qsizetype end = line.size();
    while (end > 0 && isTrimSpace(line.at(end - 1).unicode()))
        --end;
    return line.left(end);
}

void appendCitations(QList<AnswerSpan> &spans, const QString &references)
{
    QRegularExpressionMatchIterator it = referencePattern().globalMatch(references);
    while (it.hasNext()) {
        const QString digits = it.next().captured(1);
        bool ok = false;
        // Digits too large for an int still give a span with their text but no number; "007" keeps
        // its text and gets the number 7.
        const int number = digits.toInt(&ok);
        spans.append({AnswerSpan::Kind::Citation, digits, ok ? std::optional<int>(number) : std::nullopt});
    }
}

// The tests run in order, and the first that fits decides. A heading needs its "#" in the first
// column; how many there are is not recorded.
AnswerBlock blockOf(const QString &line)
{
    if (trimText(line).isEmpty())
        return {AnswerBlock::Kind::Gap, {}, false, {}};
    if (line.startsWith(u'#')) {
        const QString rest = line.mid(headingPrefix().match(line).capturedLength());
        return {AnswerBlock::Kind::Heading, {}, false, parseInline(rest)};
    }
    const QRegularExpressionMatch item = itemPrefix().match(line);
    if (item.hasMatch()) {
        const QString marker = item.captured(1);
        // Only numbered markers end in a dot; the others all become "•". "  12. Call" gives the
        // marker "12.", indented, with the text "Call".
        return {AnswerBlock::Kind::Item, marker.endsWith(u'.') ? marker : QStringLiteral("•"),
                line.startsWith(QStringLiteral("  ")), parseInline(line.mid(item.capturedLength()))};
    }
    return {AnswerBlock::Kind::Paragraph, {}, false, parseInline(line)};
}

}  // namespace

// An empty answer gives one Gap block, because split returns a single empty line.
QList<AnswerBlock> parseAnswer(const QString &answer)
{
    QList<AnswerBlock> blocks;
    for (const QString &line : answer.split(u'\n'))
        blocks.append(blockOf(withoutTrailingSpace(line)));
    return blocks;
}

// "See **two** [#4, #5]." gives plain "See ", bold "two", plain " ", citations 4 and 5, and plain
// ".". Empty text gives no spans.
QList<AnswerSpan> parseInline(const QString &text)
{
    QList<AnswerSpan> spans;
    // The end of the previous match; text between it and the next match is plain.
    qsizetype at = 0;
    QRegularExpressionMatchIterator it = inlinePattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() > at)
            spans.append({AnswerSpan::Kind::Plain, text.mid(at, m.capturedStart() - at), std::nullopt});
        // The start is -1 for a group that took no part in the match.
        if (m.capturedStart(1) >= 0)
            spans.append({AnswerSpan::Kind::Bold, m.captured(1), std::nullopt});
        else
            appendCitations(spans, m.captured(2));
        at = m.capturedEnd();
    }
    if (at < text.size())
        spans.append({AnswerSpan::Kind::Plain, text.mid(at), std::nullopt});
    return spans;
}

QList<int> citedNumbers(const QString &answer)
{
    QList<int> numbers;
    QRegularExpressionMatchIterator it = inlinePattern().globalMatch(answer);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart(2) < 0)
            continue;
        QList<AnswerSpan> spans;
        appendCitations(spans, m.captured(2));
        for (const AnswerSpan &s : spans) {
            // Numbers that did not fit an int are left out.
            if (s.number)
                numbers.append(*s.number);
        }
    }
    return numbers;
}

std::optional<QDateTime> citedDateTime(const CitedMessage &message)
{
    if (!message.datetime)
        return std::nullopt;
    QString text = *message.datetime;
    // Only the first blank, the one between date and time, is replaced, and in a copy.
    const qsizetype blank = text.indexOf(u' ');
    if (blank >= 0)
        text[blank] = u'T';
    return parseIsoDateTime(text);
}

}  // namespace lumaret
