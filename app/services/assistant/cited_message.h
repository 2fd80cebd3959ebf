#pragma once

#include <QMap>
#include <QString>

#include <optional>

namespace lumaret {

// One message that an assistant answer cites, as the report showed it when the question was
// asked. A value the report did not have is absent (stored as JSON null).
struct CitedMessage {
    std::optional<QString> datetime;  // "yyyy-MM-dd HH:mm:ss" local, as records write it
    std::optional<QString> text;
    std::optional<QString> direction;  // "envoyé" for the user's own messages

    friend bool operator==(const CitedMessage &, const CitedMessage &) = default;
};

// Payload id to the message it names: the cited messages and their neighbours.
using CitedMessages = QMap<int, CitedMessage>;

}  // namespace lumaret
