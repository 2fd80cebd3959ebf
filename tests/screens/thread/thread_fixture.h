/*
 * Builds conversations in memory for the thread tests, so that none needs a stored one. One
 * function makes a single message from literals and leaves its media empty; the other makes a
 * whole conversation by arithmetic on the message index alone, so the same count gives the same
 * messages on every run.
 */
#pragma once

#include "screens/thread/thread_input.h"

#include <QString>

namespace lumaret::test {

inline ThreadMessage message(const char *datetime, const QString &direction, const char *handle,
                             const QString &text, const char *name = "")
{
    return {LocalStamp::fromText(QString::fromLatin1(datetime)), direction,
            QString::fromLatin1(handle), QString::fromUtf8(name), text, {}};
}

// A conversation of `count` messages, a few a day over the days before 2024-06-30, turns of
// sent and received messages of one to several lines.
inline ThreadConvo longConvo(int count, bool group = false)
{
    ThreadConvo convo{QStringLiteral("+33600000001"), QStringLiteral("Alex Martin"),
                      QStringLiteral("+33600000001"), group, {}};
    convo.messages.reserve(count);
    const QDate last(2024, 6, 30);
    for (int i = 0; i < count; ++i) {
        // Counted back from the newest message: with a count of 90, message 89 gets 89 - 89 = 0
        // days and message 0 gets 89 / 6 = 14, which is 2024-06-16.
        const int back = (count - 1 - i) / 6;
        const QDate day = last.addDays(-back);
        const int minute = 8 * 60 + (i % 6) * 97;
        const LocalStamp stamp = LocalStamp::fromFields(day.year(), day.month(), day.day(),
                                                        minute / 60, minute % 60, 0);
        // Two sent, then four received: 0 and 1 are sent, 2 to 5 received, 6 and 7 sent again.
        const bool sent = (i / 2) % 3 == 0;
        QString text = QStringLiteral("Message %1").arg(i);
        if (i % 5 == 0)
            text += QStringLiteral(": shall we meet at the station tomorrow morning, or would "
                                   "the afternoon suit you better after work?");
        convo.messages.append({stamp, sent ? QStringLiteral("envoyé") : QStringLiteral("reçu"),
                               group && !sent ? QStringLiteral("+3361111000%1").arg(i % 3)
                                              : QStringLiteral("+33600000001"),
                               {}, text, {}});
    }
    return convo;
}

}  // namespace lumaret::test
