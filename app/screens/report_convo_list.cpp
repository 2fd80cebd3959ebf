/*
 * Turns conversations into prepared rows and paints them as a selectable list. The model resolves
 * its texts once, when the list is set, so painting only reads strings back through roles. The
 * delegate fetches those roles and lays out avatar, title, date and second line inside a
 * fixed-height row. The view ties both together, reports a clicked row by its conversation key,
 * and selects the open conversation after a reload.
 */
#include "screens/report_convo_list.h"

#include "screens/report_labels.h"
#include "screens/report_visuals.h"
#include "theme.h"
#include "widgets/formatters.h"

#include <QPainter>

namespace lumaret {

void ReportConvoModel::setConvos(std::shared_ptr<const ReportIndex> index, const QString &cat,
                               const QList<Convo> &convos)
{
    beginResetModel();
    _lines.clear();
    _lines.reserve(convos.size());
    // The index is used only inside this loop; the rows keep finished strings, so data() needs
    // neither the index nor the Convo objects later.
    for (const Convo &c : convos) {
        const qint32 last = c.last();
        QString second = c.subtitle;
        // Without a subtitle the last message stands in, with its line breaks turned into spaces
        // because the delegate draws this text as one line.
        if (second.isEmpty()) {
            second = messageDisplayText(index->messageText(cat, last), index->messageMedia(cat, last));
            second.replace(u'\n', u' ');
        }
        // An empty stamp gives an empty date instead of being passed to fmtDate.
        const QString iso = index->messageStamp(cat, last).text();
        _lines.append({c.key, c.title, second, iso.isEmpty() ? QString() : fmtDate(iso, false)});
    }
    endResetModel();
}

int ReportConvoModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has rows under the invalid root index only; a valid parent is a row, which has
    // no children.
    return parent.isValid() ? 0 : int(_lines.size());
}

QVariant ReportConvoModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Line &l = _lines[index.row()];
    switch (role) {
    case Qt::DisplayRole: return l.title;
    case SecondLineRole: return l.second;
    case DateRole: return l.date;
    case KeyRole: return l.key;
    default: return {};
    }
}

QSize ReportConvoDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), kHeight);
}

void ReportConvoDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const
{
    const AppColors &c = AppColorsX::c(_view);
    const QRectF r = QRectF(option.rect).adjusted(8, 2, -8, -2);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_Selected) {
        p->setPen(Qt::NoPen);
        p->setBrush(c.accentSoft);
        p->drawRoundedRect(r, 10, 10);
    }
    const QString title = index.data().toString();
    paintAvatar(*p, QRectF(r.left() + 8, r.center().y() - 18, 36, 36), title);
    const QFont titleFont = uiFont(13.5, 600), small = uiFont(12);
    const QString date = index.data(ReportConvoModel::DateRole).toString();
    // The extra 8 keeps the elided title clear of the date, which is drawn right-aligned in this
    // width.
    const qreal dateWidth = QFontMetricsF(small).horizontalAdvance(date) + 8;
    // 54 is the avatar's inset of 8, its width of 36 and a gap of 10.
    const qreal x = r.left() + 54;
    const QRectF titleBox(x, r.top() + 10, r.right() - 10 - dateWidth - x, 20);
    p->setFont(titleFont);
    p->setPen(c.text);
    p->drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetricsF(titleFont).elidedText(title, Qt::ElideRight, titleBox.width()));
    p->setFont(small);
    p->setPen(c.textTertiary);
    p->drawText(QRectF(r.right() - 10 - dateWidth, r.top() + 10, dateWidth, 20),
                Qt::AlignRight | Qt::AlignVCenter, date);
    const QRectF second(x, r.top() + 31, r.right() - 10 - x, 18);
    p->setPen(c.textSecondary);
    p->drawText(second, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetricsF(small).elidedText(index.data(ReportConvoModel::SecondLineRole).toString(),
                                                Qt::ElideRight, second.width()));
    p->restore();
}

ReportConvoList::ReportConvoList(QWidget *parent) : QListView(parent), _model(new ReportConvoModel(this))
{
    setModel(_model);
    setItemDelegate(new ReportConvoDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewportMargins(0, 8, 0, 8);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    connect(this, &QListView::clicked, this, [this](const QModelIndex &index) {
        Q_EMIT opened(index.data(ReportConvoModel::KeyRole).toString());
    });
}

void ReportConvoList::setConvos(std::shared_ptr<const ReportIndex> index, const QString &cat,
                          const QList<Convo> &convos, const QString &openKey)
{
    // The model must be filled first: its reset clears the view's current index, so a selection
    // made earlier would be lost.
    _model->setConvos(std::move(index), cat, convos);
    // A null key means no open conversation, while an empty but non-null key is still passed on as
    // a key. The result points into convos, and rows follow the same order, so its offset from the
    // start is the row. Selecting it here does not emit opened, which follows clicks.
    const Convo *open = openConvo(convos, openKey.isNull() ? std::nullopt : std::optional(openKey));
    if (open)
        setCurrentIndex(_model->index(int(open - convos.constData())));
}

}  // namespace lumaret
