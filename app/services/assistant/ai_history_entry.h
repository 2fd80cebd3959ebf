#pragma once

#include "services/assistant/cited_message.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <optional>

namespace lumaret {

// One stored question and answer of the assistant, unmasked. A value type; any thread.
struct AiHistoryEntry {
    // The decimal text of the creation time in microseconds since the epoch.
    QString id;
    // When the answer arrived, local time to the millisecond ...
    QDateTime at;
    // ... and the microseconds beyond that millisecond (0 to 999).
    int atMicros = 0;
    // Category key of the conversation, "sms" or "whatsapp".
    QString cat = QStringLiteral("sms");
    QString convoKey;
    QString convoTitle;
    QString question;
    QString answer;
    // How many messages were analysed and which report filters were active.
    QString scope;
    // The cited messages and their neighbours.
    CitedMessages cited;

    // One JSON object without indentation: "id", "at", "cat", "convoKey", "convoTitle",
    // "question", "answer", "scope", "cited", in this order. "at" is written
    // 2024-03-05T14:07:09.123, or 2024-03-05T14:07:09.123456 when atMicros is not 0.
    QByteArray toJson() const;

    // The entry of one JSON object, or nothing when "at" is no date and time, when "cited" is
    // neither absent, null nor an object, or when a cited member with a decimal name does not
    // hold an object. Other odd values are forgiven: non-text values are taken in their text
    // form and missing ones get their defaults. Never throws.
    static std::optional<AiHistoryEntry> fromJson(QByteArrayView json);

    friend bool operator==(const AiHistoryEntry &, const AiHistoryEntry &) = default;
};

// Newest first: the later "at" (to the microsecond) comes first.
bool newerThan(const AiHistoryEntry &a, const AiHistoryEntry &b);

}  // namespace lumaret
