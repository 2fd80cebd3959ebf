#pragma once

#include "parsers/rows.h"
#include "services/reading/local_stamp.h"

#include <QList>
#include <QString>

#include <optional>

namespace lumaret {

// One message as the thread shows it: the text forms of the record's keys, absent values as "".
struct ThreadMessage {
    LocalStamp datetime;
    QString direction;
    QString handle;
    QString name;
    QString text;
    QList<MediaItem> media;
    friend bool operator==(const ThreadMessage &, const ThreadMessage &) = default;
};

// One entry of the conversation list: what it shows of a conversation, without its messages.
struct ConvoEntry {
    QString key;
    QString title;
    QString subtitle;
    bool isGroup = false;
    ThreadMessage last;  // the newest message
    friend bool operator==(const ConvoEntry &, const ConvoEntry &) = default;
};

// One conversation of the report: its key, the texts of its entry and header, and its messages
// oldest first.
struct ThreadConvo {
    QString key;
    QString title;
    QString subtitle;
    bool isGroup = false;
    QList<ThreadMessage> messages;
    friend bool operator==(const ThreadConvo &, const ThreadConvo &) = default;
};

// The slice [start, end) of a conversation's shown messages that a capture of one message
// renders; set while that capture runs.
struct CaptureWindow {
    QString key;
    int start = 0;
    int end = 0;
    friend bool operator==(const CaptureWindow &, const CaptureWindow &) = default;
};

// Everything the thread of one conversation reads from the report.
struct ThreadInput {
    QString category;  // "sms" or "whatsapp"
    QString search;
    ThreadConvo convo;
    std::optional<CaptureWindow> captureWindow;
};

ThreadMessage threadMessage(const SmsRow &row);
ThreadMessage threadMessage(const WhatsappRow &row);
// The entry of a conversation that holds at least one message.
ConvoEntry convoEntry(const ThreadConvo &convo);

}  // namespace lumaret
