#pragma once

#include <QAbstractListModel>
#include <QSet>
#include <QStyledItemDelegate>

namespace lumaret {

struct AppColors;

// The evidence builder's check box: a rounded square, filled with the accent and ticked when
// checked, outlined otherwise. Painted by the lists' delegates, so both lists' boxes look alike.
void paintEvidenceCheckBox(QPainter *p, const QRectF &box, bool checked, const AppColors &c);

// The conversations the evidence builder's setup offers, in the order the list shows them, and
// which of them are chosen. Checking a row changes its mark only: the order is the caller's.
class EvidenceSourceModel final : public QAbstractListModel {
public:
    enum Role { SourceRole = Qt::UserRole + 1, DetailRole, WhatsappRole, CheckedRole };

    struct Row {
        qsizetype source = -1;  // index in the dialog's sources
        QString title;
        QString detail;  // "WhatsApp" or "SMS" and the message count
        bool whatsapp = false;
    };

    explicit EvidenceSourceModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    void setRows(const QList<Row> &rows, const QSet<qsizetype> &chosen);
    void setChosen(const QSet<qsizetype> &chosen);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<Row> _rows;
    QSet<qsizetype> _chosen;
};

// One conversation row, drawn like the application's other lists: padding, a hover tint, a
// rounded check box in the theme's colours, the source's icon, the title on one line and the
// detail under it.
class EvidenceSourceDelegate final : public QStyledItemDelegate {
public:
    static constexpr int kRowHeight = 56;
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

}  // namespace lumaret
