/*
 * Filters a conversation down to the messages to show and serves them to views by role. A change
 * of input enters through setInput, which filters, then walks the result once to fill a flags list
 * parallel to it; data reads both lists by row. Lowered texts are cached between calls and made
 * only when a search narrows the thread.
 */
#include "thread_model.h"

#include "screens/thread/thread_rules.h"

namespace lumaret {

ThreadModel::ThreadModel(QObject *parent) : QAbstractListModel(parent) {}

void ThreadModel::setInput(const ThreadInput &input)
{
    beginResetModel();
    _input = input;
    const QStringList *lowered = searchNarrows(_input) ? loweredFor(_input.convo) : nullptr;
    _messages = shownMessages(_input, &_headerCount, lowered);
    _flags.clear();
    _flags.reserve(_messages.size());
    const ThreadMessage *previous = nullptr;
    // Read through a const view: the list shares its block with the input, and a detach would
    // copy every message of the conversation.
    for (const ThreadMessage &message : std::as_const(_messages)) {
        // The previous message is the one shown just before, not the one stored before, so hiding
        // messages by a search can change these flags.
        Flags f;
        f.newDay = startsNewDay(previous, message);
        f.continued = isContinued(previous, message);
        f.showSender = showsSender(_input.convo.isGroup, f.continued);
        _flags.append(f);
        previous = &message;
    }
    endResetModel();
}

const QStringList *ThreadModel::loweredFor(const ThreadConvo &convo)
{
    // Comparing block address and size avoids comparing messages; a new search over the same list
    // reuses the lowered texts.
    if (_loweredOf.constData() != convo.messages.constData()
        || _loweredOf.size() != convo.messages.size()) {
        _lowered = loweredTexts(convo);
        _loweredOf = convo.messages;
    }
    return &_lowered;
}

int ThreadModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_messages.size());
}

QVariant ThreadModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ThreadMessage &m = _messages[index.row()];
    const Flags &f = _flags[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return messageLabel(m);
    case StampRole:
        return m.datetime.packed();
    case SentRole:
        return isSent(m);
    case NewDayRole:
        return f.newDay;
    case ContinuedRole:
        return f.continued;
    case ShowSenderRole:
        return f.showSender;
    case SenderRole:
        return senderLabel(m);
    case TextRole:
        return m.text;
    default:
        return {};
    }
}

}  // namespace lumaret
