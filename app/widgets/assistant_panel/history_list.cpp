/*
 * Supplies the rows of the history list and paints each as a card with title, day and the start of
 * the question. The model copies what it needs from the entries in the order of the search result,
 * and holds the current row as a plain number that the delegate reads through CurrentRole.
 * Changing the search resets the model, while changing the selection only repaints the rows
 * concerned.
 */
#include "widgets/assistant_panel/history_list.h"

#include "services/base/text_utils.h"
#include "theme.h"
#include "widgets/ui/formatters.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <utility>

namespace lumaret {

namespace {

// At most `lines` lines of text wrapped to width, the last one cut with an ellipsis.
void drawWrapped(QPainter *p, const QString &text, const QFont &font, const QRectF &box, int lines)
{
    const QFontMetricsF metrics(font);
    // Line breaks become spaces, so a question of several short lines still fills the few lines it
    // has.
    QTextLayout layout(QString(text).replace(u'\n', u' '), font);
    layout.beginLayout();
    p->setFont(font);
    qreal y = box.top();
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(box.width());
        const QString rest = layout.text().mid(line.textStart());
        const bool last = i == lines - 1;
        // The last line allowed is given all the remaining text, not just the part that fits, so
        // an ellipsis appears whenever something is cut. With two lines and text enough for five,
        // the second receives the other four and is elided.
        const QString shown = last ? metrics.elidedText(rest, Qt::ElideRight, box.width())
                                   : rest.left(line.textLength());
        p->drawText(QRectF(box.left(), y, box.width(), metrics.height()),
                    Qt::AlignLeft | Qt::AlignTop, shown);
        y += metrics.lineSpacing();
    }
    layout.endLayout();
}

}  // namespace

void HistoryListModel::setEntries(const QList<AiHistoryEntry> &entries,
                                  const QList<qsizetype> &shown, qsizetype current)
{
    beginResetModel();
    _rows.clear();
    _rows.reserve(shown.size());
    for (const qsizetype i : shown) {
        const AiHistoryEntry &e = entries[i];
        // The day is left empty here and formatted when a row first asks for it, which keeps a
        // reset cheap for a long history.
        _rows.append({e.id, withoutBidiControls(e.convoTitle), e.at, QString(), e.question});
    }
    _current = current;
    endResetModel();
}

void HistoryListModel::setCurrent(qsizetype current)
{
    const qsizetype before = std::exchange(_current, current);
    // Both the row losing the mark and the one gaining it need repainting. Going from -1 to 3
    // repaints row 3 alone, as the range check skips the -1 that stands for no current row.
    for (const qsizetype row : {before, current}) {
        if (row >= 0 && row < _rows.size())
            Q_EMIT dataChanged(index(int(row)), index(int(row)), {CurrentRole});
    }
}

int HistoryListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant HistoryListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = _rows[index.row()];
    switch (role) {
    case IdRole: return row.id;
    case Qt::DisplayRole:
    case TitleRole: return row.title;
    case DayRole:
        // Kept in the row after the first call, so repainting while scrolling does not format the
        // date again.
        if (row.day.isEmpty())
            row.day = fmtDayShort(row.at);
        return row.day;
    case QuestionRole: return row.question;
    case CurrentRole: return index.row() == _current;
    default: return {};
    }
}

void HistoryItemDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    const AppColors &c = AppColorsX::c(option.widget);
    const bool current = index.data(HistoryListModel::CurrentRole).toBool();
    const QRectF card = QRectF(option.rect).adjusted(8, 3, -8, -3);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (current) {
        p->setPen(Qt::NoPen);
        p->setBrush(c.accent);
        p->drawRoundedRect(card, 10, 10);
    } else if (option.state & QStyle::State_MouseOver) {
        p->setPen(Qt::NoPen);
        p->setBrush(c.hover);
        p->drawRoundedRect(card, 10, 10);
    }
    const QRectF inner = card.adjusted(12, 9, -12, -8);
    const QFont titleFont = uiFont(13.5, 600);
    const QFont dayFont = uiFont(11.5);
    const QString day = index.data(HistoryListModel::DayRole).toString();
    // The day is measured first because the title gets what it leaves. In a row 320 wide the inner
    // width is 280, so a day 40 wide leaves 232 for the title after the gap of 8.
    const qreal dayWidth = QFontMetricsF(dayFont).horizontalAdvance(day);
    p->setFont(dayFont);
    p->setPen(current ? QColor(Qt::white) : c.textTertiary);
    p->drawText(QRectF(inner.right() - dayWidth, inner.top() + 1, dayWidth, 18),
                Qt::AlignRight | Qt::AlignTop, day);
    const qreal titleWidth = inner.width() - dayWidth - 8;
    p->setFont(titleFont);
    p->setPen(current ? QColor(Qt::white) : c.text);
    p->drawText(QRectF(inner.left(), inner.top(), titleWidth, 20), Qt::AlignLeft | Qt::AlignTop,
                QFontMetricsF(titleFont).elidedText(index.data(HistoryListModel::TitleRole).toString(),
                                                    Qt::ElideRight, titleWidth));
    p->setPen(current ? QColor(Qt::white) : c.textSecondary);
    // drawWrapped() uses only the left, top and width of this box; the limit of two lines is what
    // bounds the height.
    drawWrapped(p, index.data(HistoryListModel::QuestionRole).toString(), uiFont(12.5),
                QRectF(inner.left(), inner.top() + 22, inner.width(), 34), 2);
    p->restore();
}

QSize HistoryItemDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The view stretches items to its own width, so only the height counts. It must be the same
    // for every row, since the list measures one item and applies the result to all.
    return {0, kItemHeight};
}

}  // namespace lumaret
