/*
 * Holds the rows of the conversation list and paints them. The model keeps the row contents apart
 * from the set of chosen sources, so a changed choice repaints marks without a reset and without
 * losing the order. The delegate reads everything it draws through the model's roles and places it
 * from the row's left edge and vertical centre.
 */
#include "widgets/evidence_panel/evidence_source_list.h"

#include "theme.h"
#include "widgets/ui/ui_glyphs.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace lumaret {

namespace {

const QColor kWhatsappGreen(0x25, 0xA3, 0x5A);
const QColor kSmsBlue(0x0A, 0x84, 0xFF);
constexpr qreal kBoxSize = 18;
constexpr qreal kIconSize = 22;

}  // namespace

void paintEvidenceCheckBox(QPainter *p, const QRectF &box, bool checked, const AppColors &c)
{
    if (checked) {
        p->setPen(Qt::NoPen);
        p->setBrush(c.accent);
        p->drawRoundedRect(box, 5, 5);
        QPainterPath tick;
        // The points are fractions of the box, so the tick scales with it: in an 18 pixel box it
        // runs from (4.7, 9.4) through (7.7, 12.4) to (13.5, 5.9).
        tick.moveTo(box.left() + box.width() * 0.26, box.top() + box.height() * 0.52);
        tick.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.69);
        tick.lineTo(box.left() + box.width() * 0.75, box.top() + box.height() * 0.33);
        p->setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p->setBrush(Qt::NoBrush);
        p->drawPath(tick);
    } else {
        p->setPen(QPen(c.textTertiary, 1.5));
        p->setBrush(c.card);
        // Half the 1.5 pen width on each side keeps the stroke inside the box, so checked and
        // unchecked boxes have the same outer size.
        p->drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 5, 5);
    }
}

void EvidenceSourceModel::setRows(const QList<Row> &rows, const QSet<qsizetype> &chosen)
{
    // Rows and marks change within one reset, so a view never sees new rows with old marks.
    beginResetModel();
    _rows = rows;
    _chosen = chosen;
    endResetModel();
}

void EvidenceSourceModel::setChosen(const QSet<qsizetype> &chosen)
{
    if (chosen == _chosen)
        return;
    _chosen = chosen;
    // With no rows there is no valid index to announce.
    if (!_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(_rows.size()) - 1), {CheckedRole});
}

int EvidenceSourceModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a row has no children.
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant EvidenceSourceModel::data(const QModelIndex &index, int role) const
{
    // Rejects an index that is invalid, out of range or from another model before it is used to
    // reach into _rows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = _rows[index.row()];
    switch (role) {
    case Qt::DisplayRole: return row.title;
    case SourceRole: return qlonglong(row.source);
    case DetailRole: return row.detail;
    case WhatsappRole: return row.whatsapp;
    case CheckedRole: return _chosen.contains(row.source);
    case Qt::CheckStateRole: return _chosen.contains(row.source) ? Qt::Checked : Qt::Unchecked;
    default: return {};
    }
}

void EvidenceSourceDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    const AppColors &c = AppColorsX::c(option.widget);
    // In a row 56 high the card is 52, which leaves 4 pixels between the tints of neighbouring
    // rows.
    const QRectF card = QRectF(option.rect).adjusted(2, 2, -2, -2);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_MouseOver) {
        p->setPen(Qt::NoPen);
        p->setBrush(c.hover);
        p->drawRoundedRect(card, 9, 9);
    }
    const QRectF inner = card.adjusted(10, 0, -10, 0);
    const qreal midY = inner.center().y();
    paintEvidenceCheckBox(p, QRectF(inner.left(), midY - kBoxSize / 2, kBoxSize, kBoxSize),
                 index.data(EvidenceSourceModel::CheckedRole).toBool(), c);
    const bool whatsapp = index.data(EvidenceSourceModel::WhatsappRole).toBool();
    const qreal iconLeft = inner.left() + kBoxSize + 12;
    paintGlyph(*p, whatsapp ? Glyph::Forum : Glyph::ChatBubble,
               QRectF(iconLeft, midY - kIconSize / 2, kIconSize, kIconSize),
               whatsapp ? kWhatsappGreen : kSmsBlue);
    const qreal textLeft = iconLeft + kIconSize + 10;
    // In a row 300 wide starting at 0, the inner part runs from 12 to 288, the icon starts at 42
    // and the text at 74, which leaves 214 for it.
    const qreal textWidth = inner.right() - textLeft;
    const QFont titleFont = uiFont(13.5, 600);
    const QFont detailFont = uiFont(12);
    p->setFont(titleFont);
    p->setPen(c.text);
    // The title takes the 20 pixels down to midY + 1 and the detail the 18 below, so the pair is
    // centred on the row.
    p->drawText(QRectF(textLeft, midY - 19, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetricsF(titleFont).elidedText(index.data(Qt::DisplayRole).toString(),
                                                    Qt::ElideRight, textWidth));
    p->setFont(detailFont);
    p->setPen(c.textSecondary);
    p->drawText(QRectF(textLeft, midY + 1, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetricsF(detailFont).elidedText(
                    index.data(EvidenceSourceModel::DetailRole).toString(), Qt::ElideRight,
                    textWidth));
    p->restore();
}

QSize EvidenceSourceDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Rows span the list's width; the title and detail are elided to it.
    return {1, kRowHeight};
}

}  // namespace lumaret
