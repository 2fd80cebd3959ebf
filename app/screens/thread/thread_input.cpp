#include "thread_input.h"

namespace lumaret {

ThreadMessage threadMessage(const SmsRow &row)
{
    return {row.datetime, row.direction, row.handle, row.name.value_or(QString()), row.text,
            row.media};
}

// A WhatsApp record has no handle; its sender's number plays that part, so that two members of
// a group who write in turn are told apart.
ThreadMessage threadMessage(const WhatsappRow &row)
{
    return {row.datetime, row.direction, row.number.value_or(QString()),
            row.name.value_or(QString()), row.text, row.media};
}

ConvoEntry convoEntry(const ThreadConvo &convo)
{
    return {convo.key, convo.title, convo.subtitle, convo.isGroup, convo.messages.constLast()};
}

}  // namespace lumaret
