/*
 * Lays widgets out in rows that wrap at the available width. One routine, arrange, both measures
 * and places: heightForWidth runs it without touching the items and setGeometry runs it for real,
 * so the height promised to the parent matches the rows drawn. The layout owns its items, while
 * the widgets belong to their parent widget.
 */
#include "widgets/ui/flow_layout.h"

#include <QWidget>
#include <QWidgetItem>

#include <algorithm>

namespace lumaret {

FlowLayout::FlowLayout(QWidget *parent, int spacing) : QLayout(parent), _gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

// Deleting an item leaves its widget alive.
FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

// The index counts positions after the widget has been taken out: moving A to 2 in A, B, C gives
// B, C, A. Indexes out of range are clamped to the ends.
void FlowLayout::insertWidget(int index, QWidget *widget)
{
    QLayoutItem *item = nullptr;
    for (int i = 0; i < _items.size() && !item; ++i) {
        if (_items[i]->widget() == widget)
            item = _items.takeAt(i);
    }
    if (!item) {
        // Gives the widget the layout's parent and takes it out of any layout it was in before.
        addChildWidget(widget);
        item = new QWidgetItem(widget);
    }
    _items.insert(std::clamp<qsizetype>(index, 0, _items.size()), item);
    invalidate();
}

void FlowLayout::addItem(QLayoutItem *item)
{
    _items.append(item);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    // Null past the end is what stops loops that take item 0 until none is left.
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

// Wide enough for the widest single item, since every other item can wrap to a row of its own.
QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : _items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    // A row is held back until it is complete, because centring needs the height of its tallest
    // item.
    QList<std::pair<QLayoutItem *, QRect>> row;
    // The items of one row share its middle.
    const auto finishRow = [&] {
        if (apply && !row.isEmpty()) {
            // Both edges are inclusive: with the area ending at 99 and the last box at 79, the row
            // moves 20 to the right.
            const int shift = alignment() & Qt::AlignRight
                                  ? area.right() - row.last().second.right()
                                  : 0;
            for (auto &[item, box] : row)
                item->setGeometry(box.translated(shift, (rowHeight - box.height()) / 2));
        }
        row.clear();
    };
    for (QLayoutItem *item : _items) {
        // A hidden widget takes neither room nor a gap.
        if (item->widget() && item->widget()->isHidden())
            continue;
        // An item wider than the row gets the row's width (and wraps within, when it can).
        QSize hint = item->sizeHint();
        if (hint.width() > area.width()) {
            hint.setWidth(std::max(area.width(), 1));
            if (item->hasHeightForWidth())
                hint.setHeight(item->heightForWidth(hint.width()));
        }
        // The first item of a row never wraps, so no row stays empty. In an area from 0 to 99, an
        // item 40 wide at x 60 fits exactly; one of 41 wraps.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            finishRow();
            x = area.x();
            y += rowHeight + _gap;
            rowHeight = 0;
        }
        row.append({item, QRect(QPoint(x, y), hint)});
        x += hint.width() + _gap;
        rowHeight = std::max(rowHeight, hint.height());
    }
    finishRow();
    const QMargins m = contentsMargins();
    // The top margin is already in y, so only the bottom one is added.
    return y + rowHeight - rect.y() + m.bottom();
}

}  // namespace lumaret
