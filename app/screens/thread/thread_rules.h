#pragma once

#include "screens/thread/thread_input.h"
#include "services/base/clock.h"
#include "theme.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The rules of the conversation thread as pure functions of the messages, so that the view, the
// captures and the tests share them. UI thread for those that read the catalogue (shortWhen,
// messageLabel); the others run anywhere. Nothing here throws.

namespace lumaret {

// The local date-time of a stamp; none for a message without a date.
std::optional<QDateTime> stampDateTime(LocalStamp stamp);

bool isSent(const ThreadMessage &message);
// The sender line's text: the name when there is one, else the handle.
QString senderLabel(const ThreadMessage &message);
// The text a preview shows: the stored text, or the label of the first medium when the stored
// text is only that medium's placeholder.
QString messageLabel(const ThreadMessage &message);

// The message starts a new day: it has a date and the previous one (none for the first) has no
// date or another calendar day.
bool startsNewDay(const ThreadMessage *previous, const ThreadMessage &message);
// The message follows one of the same direction and handle without starting a new day.
bool isContinued(const ThreadMessage *previous, const ThreadMessage &message);
bool showsSender(bool isGroup, bool continued);
// Space above a message item, in logical pixels.
int spaceAbove(bool continued);

struct BubbleColors {
    QColor bubble;
    QColor content;
};
BubbleColors bubbleColors(const QString &category, bool sent, const AppColors &colors);

// The date of a conversation entry: the time today, month and day this year, the short date in
// another year; "" without a date.
QString shortWhen(LocalStamp stamp, const Clock &clock);

// A piece of a text cut by the search hits: [start, start + length) of the stored text.
struct HighlightPiece {
    int start = 0;
    int length = 0;
    bool marked = false;
    friend bool operator==(const HighlightPiece &, const HighlightPiece &) = default;
};
// Every case-insensitive occurrence of search in text, without overlaps, and the plain pieces
// between them; the pieces cover the text in order. A whole text as one plain piece for an empty
// search. Cuts never fall inside a surrogate pair, also where lower-casing changes the length.
QList<HighlightPiece> highlightPieces(const QString &text, const QString &search);
inline constexpr QRgb kHighlightText = 0xFF1D1D1F;
inline constexpr QRgb kHighlightBackground = 0xFFFFD60A;
// The text as rich text with the hits marked, for the bubbles' selectable labels.
QString highlightHtml(const QString &text, const QString &search);

// Whether the search narrows the thread to the messages that contain it: it is not empty and
// neither the lower-cased title nor the lower-cased key contains it.
bool searchNarrows(const ThreadInput &input);
// The lower-cased texts of a conversation's messages, in their order.
QStringList loweredTexts(const ThreadConvo &convo);
// The messages a thread shows: all of them, unless the search narrows the thread, then those
// whose text contains it; narrowed to the capture window when one is set for this conversation
// and fits. headerCount receives the count before narrowing. lowered, when given, holds
// loweredTexts(input.convo), so that every new search over a long conversation reads them
// instead of lower-casing each text again.
QList<ThreadMessage> shownMessages(const ThreadInput &input, int *headerCount = nullptr,
                                   const QStringList *lowered = nullptr);

// A built message item: its index among the shown messages and the top of its item in the
// list's coordinates (0 = the viewport's top edge, negative above).
struct ItemSpot {
    int index = 0;
    int y = 0;
};
// The day the floating chip names (as yyyyMMdd), or none to hide it, from the built items in
// registry order. Items whose index is not below the message count are skipped.
std::optional<qint64> stickyDay(const QList<ItemSpot> &spots, const QList<ThreadMessage> &messages);

}  // namespace lumaret
