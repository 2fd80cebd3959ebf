#pragma once

#include "screens/thread/thread_input.h"
#include "services/base/clock.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

namespace lumaret {

// The conversations of the category in their order, with the key of the open one. UI thread.
class ConvoListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        WhenRole,      // shortWhen of the last message
        PreviewRole,   // the last message, with "You: " when sent
        SelectedRole,
    };
    explicit ConvoListModel(const Clock &clock, QObject *parent = nullptr);

    void setConvos(const QList<ConvoEntry> &convos);
    const QList<ConvoEntry> &convos() const { return _convos; }
    // Marks the conversation of that key as the open one.
    void setOpenKey(const QString &key);
    int rowOfKey(const QString &key) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    const Clock &_clock;
    QList<ConvoEntry> _convos;
    QString _openKey;
};

// One conversation entry: avatar, title and date, and two lines of preview; painted.
class ConvoTileDelegate final : public QStyledItemDelegate {
public:
    static constexpr int kHeight = 64;
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The conversation list, 270 wide; built lazily by the view. A click opens a conversation.
class ConvoListView final : public QListView {
    Q_OBJECT
public:
    static constexpr int kWidth = 270;
    explicit ConvoListView(ConvoListModel *model, QWidget *parent = nullptr);
    // Scrolls the conversation with this key into view (now, and again once a pending layout
    // is done, so that a list shown for the first time lands on it too).
    void showKey(const QString &key);

Q_SIGNALS:
    void convoClicked(const QString &key);
};

}  // namespace lumaret
