#pragma once

#include "screens/thread/thread_input.h"

#include <QAbstractListModel>

namespace lumaret {

// The shown messages of one conversation, oldest first, with the per-message rules (new day,
// continued, show sender) worked out once per change of input. UI thread.
class ThreadModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        StampRole = Qt::UserRole + 1,  // LocalStamp packed as qint64, 0 without a date
        SentRole,
        NewDayRole,
        ContinuedRole,
        ShowSenderRole,
        SenderRole,
        TextRole,  // the stored text ("" when absent)
    };

    explicit ThreadModel(QObject *parent = nullptr);

    // Replaces the shown messages (a reset). The header count is the count before a capture
    // window narrows them.
    void setInput(const ThreadInput &input);
    const ThreadInput &input() const { return _input; }
    const QList<ThreadMessage> &messages() const { return _messages; }
    int headerCount() const { return _headerCount; }

    struct Flags {
        bool newDay = false;
        bool continued = false;
        bool showSender = false;
    };
    Flags flags(int row) const { return _flags[row]; }
    // The item flags of the base class stay reachable beside the row flags above.
    using QAbstractListModel::flags;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    const QStringList *loweredFor(const ThreadConvo &convo);

    ThreadInput _input;
    // The lower-cased texts of the messages list they were made from; holding that list keeps
    // its block alive, so the same block means the same messages.
    QList<ThreadMessage> _loweredOf;
    QStringList _lowered;
    QList<ThreadMessage> _messages;
    QList<Flags> _flags;
    int _headerCount = 0;
};

}  // namespace lumaret
