#pragma once

#include "services/assistant/ai_history_entry.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QStyledItemDelegate>

#include <optional>

namespace lumaret {

// The entries the history dialog's list shows, and which of them is current (drawn selected).
class HistoryListModel final : public QAbstractListModel {
public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, DayRole, QuestionRole, CurrentRole };

    explicit HistoryListModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    // The entries at the positions `shown` of `entries`, and which of them (a position in
    // `shown`) is current.
    void setEntries(const QList<AiHistoryEntry> &entries, const QList<qsizetype> &shown,
                    qsizetype current);
    // Draws the row at `current` (or none, -1) as the current one; the rows stay.
    void setCurrent(qsizetype current);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    struct Row {
        QString id;
        QString title;
        QDateTime at;
        // Formatted the first time the row is drawn: a history may hold tens of thousands.
        mutable QString day;
        QString question;
    };
    QList<Row> _rows;
    qsizetype _current = -1;
};

// One list item: the conversation title (one line) with the entry's day at its right, the
// question under them (two lines at most); the current item on the accent colour in white. Every
// item has the same height and asks for no width: the list gives each the width of its viewport,
// whatever width the list had when it was first laid out.
class HistoryItemDelegate final : public QStyledItemDelegate {
public:
    static constexpr int kItemHeight = 74;
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

}  // namespace lumaret
