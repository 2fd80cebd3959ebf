/*
 * Holds the rules that decide which messages of a thread are shown and how they are labelled,
 * grouped, dated and highlighted. They are free functions that keep no state between calls, so
 * results depend on the arguments, the clock passed in and the local time zone. Search ignores
 * case by lowering both sides; highlighting also maps lowered positions back to the stored text,
 * because lowering can change its length.
 */
#include "thread_rules.h"

#include "screens/report/report_labels.h"

#include "l10n/app_localizations.h"
#include "services/base/text_utils.h"
#include "widgets/ui/formatters.h"

namespace lumaret {

std::optional<QDateTime> stampDateTime(LocalStamp stamp)
{
    if (stamp.isEmpty())
        return std::nullopt;
    // The packed value is read as decimal digits: 20240305143000 splits into day 20240305 and time
    // 143000, giving 5 March 2024, 14:30:00. Impossible dates or times give no value.
    const qint64 packed = stamp.packed();
    const qint64 day = packed / 1000000;
    const qint64 time = packed % 1000000;
    const QDate date(int(day / 10000), int(day / 100 % 100), int(day % 100));
    const QTime clock(int(time / 10000), int(time / 100 % 100), int(time % 100));
    if (!date.isValid() || !clock.isValid())
        return std::nullopt;
    return QDateTime(date, clock, Qt::LocalTime);
}

bool isSent(const ThreadMessage &message)
{
    return message.direction == stored::sent;
}

QString senderLabel(const ThreadMessage &message)
{
    return withoutBidiControls(message.name.isEmpty() ? message.handle : message.name);
}

QString messageLabel(const ThreadMessage &message)
{
    return messageDisplayText(message.text, message.media);
}

bool startsNewDay(const ThreadMessage *previous, const ThreadMessage &message)
{
    // An undated message never opens a day, but a dated one after it does, even if the last dated
    // message before had the same day.
    if (message.datetime.isEmpty())
        return false;
    return previous == nullptr || previous->datetime.isEmpty()
           || previous->datetime.dayKey() != message.datetime.dayKey();
}

bool isContinued(const ThreadMessage *previous, const ThreadMessage &message)
{
    return previous != nullptr && !startsNewDay(previous, message)
           && previous->direction == message.direction && previous->handle == message.handle;
}

bool showsSender(bool isGroup, bool continued)
{
    return isGroup && !continued;
}

int spaceAbove(bool continued)
{
    return continued ? 2 : 8;
}

BubbleColors bubbleColors(const QString &category, bool sent, const AppColors &colors)
{
    if (!sent)
        return {colors.incomingBubble, colors.text};
    const QColor bubble = category == u"whatsapp" ? QColor(0xFF1FAF5A)
                                                  : QColor(fixed_colors::kPrimary);
    return {bubble, QColor(Qt::white)};
}

QString shortWhen(LocalStamp stamp, const Clock &clock)
{
    const std::optional<QDateTime> when = stampDateTime(stamp);
    if (!when)
        return {};
    const QDate today = clock.now().date();
    if (when->date() == today)
        return fmtTime(*when);
    if (when->date().year() != today.year())
        return fmtDayShort(*when);
    return fmtMonthDay(*when);
}

namespace {

// The lower-cased text and, for each of its code units, where the code point it came from
// starts in the stored text; one more entry holds the stored length.
struct LoweredText {
    QString text;
    QList<int> origin;
};

LoweredText lowered(const QString &text)
{
    LoweredText out;
    out.text.reserve(text.size());
    out.origin.reserve(text.size() + 1);
    for (int i = 0; i < text.size();) {
        // A surrogate pair is lowered as one unit, since its halves have no lower case of their
        // own; a lone surrogate passes through with width 1.
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size()
                          && text[i + 1].isLowSurrogate();
        const int width = pair ? 2 : 1;
        const QString lower = text.mid(i, width).toLower();
        out.text += lower;
        for (int k = 0; k < lower.size(); ++k)
            out.origin.append(i);
        i += width;
    }
    out.origin.append(int(text.size()));
    return out;
}

// The stored position after the code point that holds lowered position end - 1.
int storedEnd(const LoweredText &low, int end)
{
    // Needs end of at least 1. If one character lowers to two units, the origins of it and a
    // following letter are 0, 0, 1, 2; a match ending at 1 moves on to 2 and returns 1, so the
    // whole character is marked.
    while (end < low.text.size() && low.origin[end] == low.origin[end - 1])
        ++end;
    return low.origin[end];
}

}  // namespace

// The pieces cover the stored text in order without overlap. Searching "banana" for "an" gives 0-1
// plain, 1-3 marked, 3-5 marked and 5-6 plain.
QList<HighlightPiece> highlightPieces(const QString &text, const QString &search)
{
    QList<HighlightPiece> pieces;
    const QString q = search.toLower();
    const LoweredText low = lowered(text);
    int s = 0;        // in the lowered text
    int stored = 0;   // in the stored text
    if (!q.isEmpty()) {
        for (qsizetype h = low.text.indexOf(q, s); h >= 0; h = low.text.indexOf(q, s)) {
            // A match can begin inside a character the previous match already marked; starting no
            // earlier than the stored position keeps that character from appearing twice.
            const int start = std::max(low.origin[h], stored);
            const int end = storedEnd(low, int(h + q.size()));
            if (stored < start)
                pieces.append({stored, start - stored, false});
            if (start < end)
                pieces.append({start, end - start, true});
            stored = std::max(stored, end);
            s = int(h + q.size());
        }
    }
    // Empty text still yields one piece, of length zero.
    if (stored < text.size() || pieces.isEmpty())
        pieces.append({stored, int(text.size()) - stored, false});
    return pieces;
}

QString highlightHtml(const QString &text, const QString &search)
{
    QString html;
    for (const HighlightPiece &piece : highlightPieces(text, search)) {
        // Escaping comes after cutting, because piece positions count unescaped characters. The
        // three-argument arg() below substitutes in one pass, so a "%1" in a message stays as
        // written.
        const QString escaped = text.mid(piece.start, piece.length).toHtmlEscaped();
        if (!piece.marked) {
            html += escaped;
            continue;
        }
        html += QStringLiteral("<span style=\"color:%1;background-color:%2\">%3</span>")
                    .arg(QColor(kHighlightText).name(), QColor(kHighlightBackground).name(),
                         escaped);
    }
    return html;
}

bool searchNarrows(const ThreadInput &input)
{
    const QString q = input.search.toLower();
    // A search found in the title or key keeps the whole conversation; only otherwise are messages
    // filtered by their text.
    return !q.isEmpty() && !input.convo.title.toLower().contains(q)
           && !input.convo.key.toLower().contains(q);
}

QStringList loweredTexts(const ThreadConvo &convo)
{
    QStringList lowered;
    lowered.reserve(convo.messages.size());
    for (const ThreadMessage &message : convo.messages)
        lowered.append(message.text.toLower());
    return lowered;
}

QList<ThreadMessage> shownMessages(const ThreadInput &input, int *headerCount,
                                   const QStringList *lowered)
{
    const ThreadConvo &convo = input.convo;
    QList<ThreadMessage> shown;
    if (!searchNarrows(input)) {
        shown = convo.messages;
    } else {
        const QString q = input.search.toLower();
        for (qsizetype i = 0; i < convo.messages.size(); ++i) {
            const ThreadMessage &message = convo.messages[i];
            // The lowered list is read by the message's index, so it must match the conversation's
            // messages in order and length.
            if (lowered ? lowered->at(i).contains(q) : message.text.toLower().contains(q))
                shown.append(message);
        }
    }
    if (headerCount)
        *headerCount = int(shown.size());
    const std::optional<CaptureWindow> &window = input.captureWindow;
    // The window indexes the list after the search and excludes its end: 2 to 5 keeps messages 2,
    // 3 and 4. One for another conversation or out of range is ignored, leaving the full list.
    if (window && window->key == convo.key && window->end <= shown.size()
        && 0 <= window->start && window->start <= window->end)
        shown = shown.mid(window->start, window->end - window->start);
    return shown;
}

std::optional<qint64> stickyDay(const QList<ItemSpot> &spots, const QList<ThreadMessage> &messages)
{
    const int count = int(messages.size());
    std::optional<ItemSpot> best;
    std::optional<int> smallest;
    for (const ItemSpot &spot : spots) {
        if (spot.index < 0 || spot.index >= count)
            continue;
        if (!smallest || spot.index < *smallest)
            smallest = spot.index;
        // Picks the lowest item whose top is at 20 or above; if there is none, the smallest valid
        // index stands in, whatever the order of the spots.
        if (spot.y <= 20 && (!best || spot.y > best->y))
            best = spot;
    }
    const std::optional<int> b = best ? std::optional<int>(best->index) : smallest;
    const bool atTop = !best && b == 0;
    if (!b || atTop || messages[*b].datetime.isEmpty())
        return std::nullopt;
    const qint64 day = messages[*b].datetime.dayKey();
    // Near the top edge, a message that opens its day yields no sticky day. With its top at -10 it
    // gives none, at -40 or higher up the view it gives its day; a message continuing the day
    // gives it in both cases.
    if (best && best->y > -40) {
        if (*b == 0 || messages[*b - 1].datetime.isEmpty()
            || messages[*b - 1].datetime.dayKey() != day)
            return std::nullopt;
    }
    return day;
}

}  // namespace lumaret
