#pragma once

#include "services/assistant/cited_message.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The light markup in which the assistant's service answers: "#" headings, "-", "*", "•" and
// "12." list items, **bold** text and message citations such as [#12] or [#12, #15]. Reading it
// never fails: anything that is not markup stays plain text. Pure functions; any thread.

namespace lumaret {

struct AnswerSpan {
    enum class Kind { Plain, Bold, Citation };
    Kind kind = Kind::Plain;
    // Plain and bold: the text shown. Citation: the digits as written after "#".
    QString text;
    // Citation: the payload id, or nothing when the digits do not fit an int.
    std::optional<int> number;

    friend bool operator==(const AnswerSpan &, const AnswerSpan &) = default;
};

struct AnswerBlock {
    enum class Kind { Gap, Heading, Item, Paragraph };
    Kind kind = Kind::Paragraph;
    // Item: "•" or the number with its dot, such as "12.".
    QString marker;
    // Item: the line began with two blanks.
    bool indented = false;
    QList<AnswerSpan> spans;

    friend bool operator==(const AnswerBlock &, const AnswerBlock &) = default;
};

// One block per line of the answer, trailing white space removed first.
QList<AnswerBlock> parseAnswer(const QString &answer);

// The plain, bold and citation spans of one piece of text, left to right. Each "#n" of a
// bracketed reference list gives one citation span; brackets and separators are dropped.
QList<AnswerSpan> parseInline(const QString &text);

// Every cited number of the answer, in order of appearance, repeats included.
QList<int> citedNumbers(const QString &answer);

// The date and time of a cited message: its "datetime" with the first blank read as "T";
// nothing when it is absent or no date.
std::optional<QDateTime> citedDateTime(const CitedMessage &message);

}  // namespace lumaret
