/*
 * Serves conversation entries to a fixed-width list and paints them as tiles with avatar, title,
 * time and a two-line preview. The open conversation is kept in the model as a key and exposed as
 * a role, instead of using the view's own selection. Changing that key repaints the two affected
 * rows, and the delegate reads the role to choose its colours. Clicks leave the view as a
 * conversation key; scrolling to a conversation goes the other way, from key to row.
 */
#include "convo_list.h"

#include "l10n/app_localizations.h"
#include "screens/report/report_visuals.h"
#include "screens/thread/thread_rules.h"
#include "theme.h"

#include <QPainter>
#include <QTextLayout>

namespace lumaret {

ConvoListModel::ConvoListModel(const Clock &clock, QObject *parent)
    : QAbstractListModel(parent), _clock(clock)
{
}

// The open key is left alone, so the mark returns by itself when the new list still contains that
// conversation.
void ConvoListModel::setConvos(const QList<ConvoEntry> &convos)
{
    beginResetModel();
    _convos = convos;
    endResetModel();
}

void ConvoListModel::setOpenKey(const QString &key)
{
    // The old row has to be looked up before _openKey is overwritten, or the previously open tile
    // would not be told to repaint. A key that is not in the list gives -1 and is skipped.
    const int before = rowOfKey(_openKey);
    _openKey = key;
    for (const int row : {before, rowOfKey(key)}) {
        if (row >= 0)
            Q_EMIT dataChanged(index(row), index(row), {SelectedRole});
    }
}

// A linear search that returns the first match, or -1 when no entry has the key.
int ConvoListModel::rowOfKey(const QString &key) const
{
    for (int row = 0; row < _convos.size(); ++row)
        if (_convos[row].key == key)
            return row;
    return -1;
}

int ConvoListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_convos.size());
}

QVariant ConvoListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ConvoEntry &convo = _convos[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return convo.title;
    case KeyRole:
        return convo.key;
    case WhenRole:
        // The time text is worked out at each request, so a repaint follows the clock without
        // resetting the model.
        return shortWhen(convo.last.datetime, _clock);
    case PreviewRole:
        return isSent(convo.last) ? l10n::tr().reportYouPrefix(messageLabel(convo.last))
                                  : messageLabel(convo.last);
    case SelectedRole:
        return convo.key == _openKey;
    default:
        return {};
    }
}

namespace {

// At most two lines of text, the second cut with an ellipsis.
void drawTwoLines(QPainter &painter, const QRect &box, const QString &text)
{
    const QFontMetrics metrics = painter.fontMetrics();
    // Each line break is replaced by one space, so the preview wraps by width alone. The layout
    // uses the painter's current font, which the caller must set beforehand to make the break
    // match the drawing.
    QTextLayout layout(QString(text).replace(u'\n', u' '), painter.font());
    layout.beginLayout();
    QTextLine first = layout.createLine();
    if (!first.isValid()) {
        layout.endLayout();
        return;
    }
    first.setLineWidth(box.width());
    // The layout is used only to find how many characters fit on the first line. The text is then
    // cut at that point and drawn in two calls.
    const int firstLength = first.textLength();
    layout.endLayout();
    const QString plain = layout.text();
    painter.drawText(QRect(box.left(), box.top(), box.width(), metrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, plain.left(firstLength));
    // Everything after the break goes into one elided line. Text that fits on the first line
    // leaves this empty, and no second line is drawn.
    const QString rest = plain.mid(firstLength);
    if (!rest.isEmpty())
        painter.drawText(QRect(box.left(), box.top() + metrics.height(), box.width(), metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(rest, Qt::ElideRight, box.width()));
}

}  // namespace

void ConvoTileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    const AppColors &colors = AppColorsX::c(option.widget);
    const bool selected = index.data(ConvoListModel::SelectedRole).toBool();
    const bool hovered = option.state & QStyle::State_MouseOver;
    QColor white80(Qt::white);
    white80.setAlphaF(0.8);
    QColor whiteHover(Qt::white);
    whiteHover.setAlphaF(0.1);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect box = option.rect.adjusted(6, 2, -6, -2);
    // The fill covers the whole row, not the inset box, so neighbouring tiles show no gap in the
    // colour.
    if (selected)
        painter->fillRect(option.rect, QColor(fixed_colors::kPrimary));
    // Hover is painted after the selection fill: on a selected tile it is a 10 % white veil that
    // lets the primary colour show through.
    if (hovered)
        painter->fillRect(option.rect, selected ? whiteHover : colors.hover);
    paintAvatar(*painter, QRectF(box.left() + 6, box.top() + 8, 38, 38),
                index.data(Qt::DisplayRole).toString());
    const int left = box.left() + 6 + 38 + 10;
    const int width = box.right() - 6 - left;
    // This font serves the time, its measurement and the preview, so the title's bold font must
    // not be set until those are done.
    painter->setFont(uiFont(12));
    const QString when = index.data(ConvoListModel::WhenRole).toString();
    const int whenWidth = painter->fontMetrics().horizontalAdvance(when);
    painter->setPen(selected ? white80 : colors.textSecondary);
    const QRect titleLine(left, box.top() + 7, width, 18);
    painter->drawText(titleLine, Qt::AlignRight | Qt::AlignVCenter, when);
    // QRect::bottom() is top + height - 1. The title line starts at 7 and is 18 high, so its
    // bottom is 24 and the preview starts at 27 from the top of the box.
    drawTwoLines(*painter, QRect(left, titleLine.bottom() + 3, width, 32),
                 index.data(ConvoListModel::PreviewRole).toString());
    painter->setFont(uiFont(13.5, 700));
    painter->setPen(selected ? QColor(Qt::white) : colors.text);
    // The time keeps its full width and the title gives way: it is elided to what remains after a
    // gap of 8, and to nothing when the time fills the line.
    const int titleWidth = std::max(0, width - whenWidth - 8);
    painter->drawText(QRect(left, titleLine.top(), titleWidth, titleLine.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight,
                                                        titleWidth));
    painter->restore();
}

QSize ConvoTileDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {ConvoListView::kWidth, kHeight};
}

ConvoListView::ConvoListView(ConvoListModel *model, QWidget *parent) : QListView(parent)
{
    // setModel does not take ownership, so the model has to be kept alive elsewhere. showKey casts
    // model() back to ConvoListModel, so no other kind of model may be set later.
    setModel(model);
    setItemDelegate(new ConvoTileDelegate(this));
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setFixedWidth(kWidth);
    setMouseTracking(true);
    // With no view selection, the highlighted tile comes solely from SelectedRole and changes
    // through setOpenKey, not through a click by itself.
    setSelectionMode(QAbstractItemView::NoSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    viewport()->setAutoFillBackground(false);
    connect(this, &QListView::clicked, this, [this](const QModelIndex &index) {
        Q_EMIT convoClicked(index.data(ConvoListModel::KeyRole).toString());
    });
}

// Scrolls the conversation into view, doing nothing when the key is not in the list. The lambda
// holds its own copy of the key because it also runs after this method has returned.
void ConvoListView::showKey(const QString &key)
{
    const auto scroll = [this, key] {
        const auto *convos = static_cast<const ConvoListModel *>(model());
        const int row = convos->rowOfKey(key);
        if (row >= 0)
            scrollTo(convos->index(row), QAbstractItemView::EnsureVisible);
    };
    // The first scroll acts at once. The second runs from the event loop, when the view's size or
    // layout may have changed, and looks the row up again in case the list was replaced. It is
    // dropped if the view is destroyed before then.
    scroll();
    QMetaObject::invokeMethod(this, scroll, Qt::QueuedConnection);
}

}  // namespace lumaret
