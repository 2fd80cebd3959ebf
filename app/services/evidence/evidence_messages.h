#pragma once

#include "services/assistant/assistant_payload.h"

#include <QList>

#include <functional>
#include <initializer_list>

namespace lumaret {

// The messages of one conversation offered to the evidence builder, oldest first. Either a list
// held here or a view that makes each message when asked from rows someone else keeps: the report
// lends its loaded rows this way, since the builder reads only the messages of the conversations
// chosen, and a copy of every message of a large backup would weigh more than the rows themselves.
// Read-only once made; any thread when the maker is (the report's reads only shared, constant
// rows). Copies share their list or their maker.
class EvidenceMessages final {
public:
    using Maker = std::function<AiMessage(qsizetype)>;

    EvidenceMessages() = default;
    EvidenceMessages(QList<AiMessage> list) : _list(std::move(list)) {}  // NOLINT: stands in for the list
    EvidenceMessages(std::initializer_list<AiMessage> list) : _list(list) {}
    EvidenceMessages(qsizetype count, Maker make) : _count(count), _make(std::move(make)) {}

    qsizetype size() const { return _make ? _count : _list.size(); }
    bool isEmpty() const { return size() == 0; }
    AiMessage operator[](qsizetype i) const { return _make ? _make(i) : _list.at(i); }
    // Adds a message to a held list (a view has none to add to).
    void append(AiMessage message)
    {
        Q_ASSERT(!_make);
        _list.append(std::move(message));
    }

private:
    QList<AiMessage> _list;
    qsizetype _count = 0;
    Maker _make;
};

}  // namespace lumaret
