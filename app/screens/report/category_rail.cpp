/*
 * Draws the report's sidebar, a column with one clickable entry per category. The rail creates its
 * entries once, in the order of kCategoryKeys, and setState then passes each its count, selection,
 * width mode and failure. A click does not select anything by itself: the entry's chosen signal is
 * relayed by the rail, and the highlight moves when setState is called with the new category.
 */
#include "category_rail.h"

#include "screens/report/report_labels.h"
#include "services/reading/report_data.h"
#include "widgets/ui/formatters.h"
#include "widgets/ui/ui_tiles.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace lumaret {

RailItem::RailItem(const QString &cat, QWidget *parent) : ThemedWidget(parent), _cat(cat)
{
    setObjectName(QStringLiteral("rail_") + cat);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 7, 12, 7);
    row->setSpacing(10);
    _tile = new CategoryTile(cat, 26);
    _label = makeLabel(catLabel(cat), uiFont(13.5));
    _countLabel = makeLabel(QString(), uiFont(12));
    row->addWidget(_tile);
    row->addWidget(_label, 1);
    row->addWidget(_countLabel);
    setCursor(Qt::PointingHandCursor);
}

void RailItem::setState(qint64 count, bool selected, bool compact, bool failed)
{
    // Worked out before the fields are overwritten, so that colours and background are renewed
    // only on a real change.
    const bool changed =
        count != _count || selected != _selected || compact != _compact || failed != _failed;
    _count = count;
    _selected = selected;
    _compact = compact;
    _failed = failed;
    _label->setVisible(!compact);
    _countLabel->setVisible(!compact);
    _countLabel->setText(failed ? QStringLiteral("!") : fmtCount(count));
    _label->setFont(uiFont(13.5, selected ? 600 : 400));
    layout()->setContentsMargins(compact ? QMargins(10, 7, 10, 7) : QMargins(10, 7, 12, 7));
    // The compact form hides both labels, so the tooltip carries their text; it reads the count
    // label, which must have been set by now.
    setToolTip(compact ? catLabel(_cat) + QStringLiteral(" · ") + _countLabel->text() : QString());
    setCursor(selectable() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The fade is installed once and left alone while the entry stays unselectable. The widget
    // owns the effect, and setting a null one deletes it.
    if (!selectable() && !graphicsEffect()) {
        auto *fade = new QGraphicsOpacityEffect(this);
        fade->setOpacity(0.45);
        setGraphicsEffect(fade);
    } else if (selectable() && graphicsEffect()) {
        setGraphicsEffect(nullptr);
    }
    if (changed) {
        applyColors(colors());
        update();
    }
}

void RailItem::applyColors(const AppColors &c)
{
    setLabelColor(_label, c.text);
    setLabelColor(_countLabel, _failed ? c.danger : _selected ? c.accent : c.textTertiary);
}

void RailItem::paintEvent(QPaintEvent *)
{
    if (!_selected)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colors().accentSoft);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
}

void RailItem::mouseReleaseEvent(QMouseEvent *event)
{
    // A press that is dragged off the entry before the button is released does not choose it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        selectable())
        Q_EMIT chosen(_cat);
}

CategoryRail::CategoryRail(QWidget *parent) : ThemedWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 12, 8, 12);
    column->setSpacing(2);
    for (const QString &cat : kCategoryKeys) {
        auto *item = new RailItem(cat);
        connect(item, &RailItem::chosen, this, &CategoryRail::chosen);
        column->addWidget(item);
        _items.append(item);
    }
    column->addStretch(1);
    setFixedWidth(kWideWidth);
}

void CategoryRail::setState(const QList<qint64> &counts, const QString &current, bool compact,
                            const QStringList &failed)
{
    setFixedWidth(compact ? kCompactWidth : kWideWidth);
    layout()->setContentsMargins(compact ? QMargins(6, 12, 6, 12) : QMargins(8, 12, 8, 12));
    for (int i = 0; i < _items.size(); ++i) {
        RailItem *item = _items[i];
        // Counts are matched to entries by position, so they must follow the order of
        // kCategoryKeys; a list that is too short leaves the remaining entries at 0.
        const qint64 count = i < counts.size() ? counts[i] : 0;
        item->setState(count, item->category() == current, compact,
                       failed.contains(item->category()));
    }
    update();
}

// Returns null for a category that has no entry.
RailItem *CategoryRail::item(const QString &cat) const
{
    for (RailItem *item : _items) {
        if (item->category() == cat)
            return item;
    }
    return nullptr;
}

void CategoryRail::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), colors().sidebar);
}

}  // namespace lumaret
