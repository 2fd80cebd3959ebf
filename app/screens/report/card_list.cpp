/*
 * Turns one category's records of a report into a scrolling list of painted cards. The model holds
 * the report index and the row numbers to show, and builds a card's texts when its row is first
 * asked for; the delegate measures those texts for the size hint and later paints them from the
 * same geometry. Two caches therefore depend on the rows, the model's texts and the delegate's
 * heights, and the heights depend on the viewport width too. CardList::setRows renews both, so new
 * rows should go through it and not straight to the model.
 */
#include "card_list.h"

#include "l10n/app_localizations.h"
#include "screens/report/report_labels.h"
#include "screens/report/report_visuals.h"
#include "services/base/text_utils.h"
#include "theme.h"
#include "widgets/ui/formatters.h"
#include "widgets/ui/ui_tiles.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTextLayout>

namespace lumaret {

namespace {

constexpr int kPadX = 14;
constexpr int kPadY = 12;
constexpr int kLead = 36;
constexpr int kLeadGap = 12;
constexpr qreal kBodyLineHeight = 1.45;

QString joinNonEmpty(const QStringList &parts)
{
    QStringList kept;
    for (const QString &p : parts) {
        if (!p.isEmpty())
            kept << p;
    }
    return kept.join(QStringLiteral(" · "));
}

QString capitalised(QString s)
{
    if (!s.isEmpty())
        s[0] = s[0].toUpper();
    return s;
}

CardTexts callCard(const CallRow &r)
{
    CardTexts t;
    // A direction other than missed or outgoing, an empty one included, gets the incoming icon.
    t.visual = r.direction == stored::missed     ? CardTexts::Visual::CallMissed
               : r.direction == stored::outgoing ? CardTexts::Visual::CallOutgoing
                                                 : CardTexts::Visual::CallIncoming;
    // A call without a name takes the number as its title, and the number then stays out of the
    // detail line: "Ann" with "555" gives the title "Ann" and a detail starting with "555", while
    // "555" alone is just the title.
    const QString name = r.name.value_or(QString());
    t.title = name.isEmpty() ? r.number : name;
    QStringList detail;
    if (!name.isEmpty())
        detail << r.number;
    if (!r.direction.isEmpty())
        detail << capitalised(valueLabel(r.direction));
    detail << cardDateText(r.datetime);  // even when empty
    t.detail = detail.join(QStringLiteral(" · "));
    t.trailing = r.duration;
    return t;
}

CardTexts tileCard(const QString &cat, const QString &title, const QString &detail)
{
    CardTexts t;
    t.visual = CardTexts::Visual::Tile;
    t.tileCategory = cat;
    t.title = title;
    t.detail = detail;
    return t;
}

// `row` indexes the record table of `cat` and must be in range. A category not tested for here
// ends at the photos table, so a new card category needs its own branch before that point.
CardTexts rowCard(const ReportIndex &index, const QString &cat, qint32 row)
{
    const ReportData &d = index.data();
    if (cat == u"calls")
        return callCard(d.calls[row]);
    if (cat == u"contacts") {
        const ContactRow &r = d.contacts[row];
        CardTexts t;
        t.visual = CardTexts::Visual::Avatar;
        t.avatarName = r.name;
        t.title = valueLabel(r.name);
        t.detail = joinNonEmpty({r.phones, r.emails});
        return t;
    }
    if (cat == u"notes") {
        const NoteRow &r = d.notes[row];
        CardTexts t = tileCard(cat, valueLabel(r.title), cardDateText(r.datetime));
        t.body = noteBodyText(r);
        return t;
    }
    if (cat == u"calendar") {
        const CalendarRow &r = d.calendar[row];
        CardTexts t;
        t.visual = CardTexts::Visual::CalendarDay;
        t.date = parseIsoDateTime(r.datetime.text());
        t.title = r.title;
        t.detail = joinNonEmpty({cardDateText(r.datetime), r.location, r.calendar});
        return t;
    }
    if (cat == u"safari") {
        const SafariRow &r = d.safari[row];
        // A page without a title is headed by its address, which is then left out of the detail so
        // that it does not show twice.
        return tileCard(cat, r.title.isEmpty() ? r.url : r.title,
                        joinNonEmpty({cardDateText(r.datetime), r.title.isEmpty() ? QString() : r.url}));
    }
    const PhotoRow &r = d.photos[row];
    return tileCard(cat, r.filename, joinNonEmpty({cardDateText(r.datetime), valueLabel(r.type)}));
}

// The note body laid out in lines kBodyLineHeight apart, at most `maxHeight` high (no limit when
// negative); a body cut short ends its last line with an ellipsis. Drawn when painter is given.
// Returns its height.
qreal bodyBlock(QPainter *painter, const QPointF &at, const QString &text, const QFont &font,
                qreal width, qreal maxHeight = -1)
{
    QString shown = text;
    // QTextLayout breaks lines at the line separator character, not at a newline.
    shown.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(shown, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const qreal step = QFontMetricsF(font).height() * kBodyLineHeight;
    qreal y = 0;
    bool cut = false;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The half pixel absorbs rounding between the measured and the given height. With a step
        // of 23.2 and a limit of 70, the third line ends at 69.6 and stays; the fourth would end
        // at 92.8 and is cut.
        if (maxHeight >= 0 && y + step > maxHeight + 0.5) {
            cut = true;
            break;
        }
        line.setLineWidth(width);
        // Centres the line's own height within the wider step, so the extra spacing is shared
        // above and below it.
        line.setPosition(QPointF(0, y + (step - line.height()) / 2));
        y += step;
    }
    layout.endLayout();
    if (!painter)
        return y;
    // When the loop stopped early, createLine had already added the line that did not fit; it has
    // no width or position and must not be drawn.
    const int lines = layout.lineCount() - (cut ? 1 : 0);
    for (int i = 0; i < lines; ++i) {
        const QTextLine line = layout.lineAt(i);
        if (!cut || i + 1 < lines) {
            line.draw(painter, at);
            continue;
        }
        // The last line that fits, with what follows it cut to an ellipsis.
        const QString rest = shown.mid(line.textStart()).replace(QChar::LineSeparator, u' ');
        // QTextLine::draw uses the layout's font, but drawText uses the painter's, so it has to be
        // set here.
        painter->setFont(font);
        painter->drawText(QRectF(at.x(), at.y() + line.y(), width, line.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
    }
    return y;
}

struct CardFonts {
    QFont title = uiFont(13.5, 600);
    QFont detail = uiFont(12);
    QFont body = uiFont(13);
    QFont trailing = uiFont(12.5);
    QFont footer = uiFont(12);
};

// The fonts are built on the first call and not at program start, because QFont needs the
// application object to exist.
const CardFonts &fonts()
{
    static const CardFonts f;
    return f;
}

// The geometry of one card inside its item rectangle (the gap below excluded).
struct CardGeometry {
    QRectF card;
    QRectF lead;
    QRectF title;
    QRectF detail;
    QPointF body;
    qreal bodyWidth = 0;
    QRectF trailing;
    qreal height = 0;
};

// Places the parts of a card from the top down; the item's height is not read, so a height of 0
// will do for measuring. With `measureBody` false the returned height leaves the body out, though
// its position and width are still set. For an item 400 wide at x 0 without trailing text, the
// text starts at 14 + 36 + 12 = 62 and is 400 - 14 - 62 = 324 wide.
CardGeometry geometryOf(const CardTexts &t, const QRectF &item, bool measureBody)
{
    const CardFonts &f = fonts();
    CardGeometry g;
    // The 12 is the gap between the title column and the trailing text; without trailing text no
    // room is kept for it.
    const qreal trailingWidth =
        t.trailing.isEmpty() ? 0 : QFontMetricsF(f.trailing).horizontalAdvance(t.trailing) + 12;
    const qreal x = item.left() + kPadX + kLead + kLeadGap;
    // The floor of 20 keeps the width positive in a very narrow view, where the subtraction could
    // go below zero.
    const qreal textWidth = std::max<qreal>(20, item.right() - kPadX - trailingWidth - x);
    const qreal titleH = QFontMetricsF(f.title).height();
    const qreal detailH = QFontMetricsF(f.detail).height();
    qreal y = item.top() + kPadY;
    g.title = QRectF(x, y, textWidth, titleH);
    y += titleH;
    if (!t.detail.isEmpty()) {
        g.detail = QRectF(x, y + 2, textWidth, detailH);
        y += detailH + 2;
    }
    if (!t.body.isEmpty()) {
        g.body = QPointF(x, y + 4);
        g.bodyWidth = textWidth;
        if (measureBody)
            y += 4 + bodyBlock(nullptr, {}, t.body, f.body, textWidth);
    }
    const qreal leadH = t.visual == CardTexts::Visual::CalendarDay ? 40 : 36;
    // A card with little text is still as tall as its lead: a 36 high icon gives at least 12 + 36
    // + 12 = 60.
    const qreal contentBottom = std::max(y, item.top() + kPadY + leadH);
    g.height = contentBottom + kPadY - item.top();
    g.card = QRectF(item.left(), item.top(), item.width(), g.height);
    g.lead = QRectF(item.left() + kPadX, item.top() + kPadY, kLead, leadH);
    g.trailing = QRectF(item.right() - kPadX - trailingWidth, item.top() + kPadY, trailingWidth,
                        titleH);
    return g;
}

// Most visuals are squares centred in the lead area. The calendar day is 40 high, the height
// geometryOf gives the lead for that visual, so it starts at the lead's top.
void paintLead(QPainter &p, const CardTexts &t, const QRectF &lead, const AppColors &c)
{
    const QPointF mid = lead.center();
    auto square = [&mid](qreal s) { return QRectF(mid.x() - s / 2, mid.y() - s / 2, s, s); };
    switch (t.visual) {
    case CardTexts::Visual::CallMissed: paintReportIcon(p, ReportIcon::CallMissed, square(22), c.danger); break;
    case CardTexts::Visual::CallOutgoing: paintReportIcon(p, ReportIcon::CallOutgoing, square(22), c.accent); break;
    case CardTexts::Visual::CallIncoming: paintReportIcon(p, ReportIcon::CallIncoming, square(22), c.success); break;
    case CardTexts::Visual::Avatar: paintAvatar(p, square(34), t.avatarName); break;
    case CardTexts::Visual::CalendarDay:
        paintCalendarDay(p, QRectF(mid.x() - 17, lead.top(), 34, 40), t.date, c.card, c.border, c.text);
        break;
    case CardTexts::Visual::Tile: {
        const CategoryStyle style = categoryStyle(t.tileCategory);
        paintIconTile(p, square(30), style.glyph, style.color);
        break;
    }
    }
}

}  // namespace

QString cardDateText(LocalStamp stamp)
{
    const QString iso = stamp.text();
    // A stamp whose text does not parse is treated like a missing date.
    const std::optional<QDateTime> when = parseIsoDateTime(iso);
    if (!when)
        return {};
    return fmtDate(iso, false) + QStringLiteral(" · ") + fmtTime(*when);
}

CardTexts cardTexts(const ReportIndex &index, const QString &cat, qint32 row)
{
    CardTexts t = rowCard(index, cat, row);
    // Names, titles, numbers and addresses come from the backup; a note's body is its text.
    t.title = withoutBidiControls(std::move(t.title));
    t.detail = withoutBidiControls(std::move(t.detail));
    t.avatarName = withoutBidiControls(std::move(t.avatarName));
    // Tested after the clean-up above, so that a title which it leaves empty also gets the dash.
    if (t.title.isEmpty())
        t.title = QStringLiteral("—");
    return t;
}

void CardListModel::setRows(std::shared_ptr<const ReportIndex> index, const QString &cat,
                            QList<qint32> rows)
{
    beginResetModel();
    _index = std::move(index);
    _cat = cat;
    _rows = std::move(rows);
    // Sized after _rows is replaced, since cardCount() reads it. An empty slot means the texts of
    // that row are not prepared yet; the footer has no slot.
    _texts.assign(size_t(cardCount()), std::nullopt);
    endResetModel();
}

int CardListModel::cardCount() const
{
    return int(std::min<qsizetype>(_rows.size(), kMaxCards));
}

int CardListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // The footer appears only past the limit: 5000 rows give 5000 cards, 5001 rows give 5000 cards
    // and the footer.
    return cardCount() + (_rows.size() > kMaxCards ? 1 : 0);
}

// Fills the slot on first use, which is why the cache is mutable. `row` must be below cardCount(),
// so callers rule out the footer first. The reference holds until setRows replaces the slots.
const CardTexts &CardListModel::card(int row) const
{
    std::optional<CardTexts> &slot = _texts[size_t(row)];
    if (!slot)
        slot = cardTexts(*_index, _cat, _rows[row]);
    return *slot;
}

QVariant CardListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    // Answered before the footer is split off, since this role is valid for cards and footer
    // alike.
    if (role == FooterRole)
        return isFooter(row);
    if (isFooter(row)) {
        if (role == Qt::DisplayRole)
            return l10n::tr().reportListTruncated(kMaxCards, int(_rows.size()));
        return {};
    }
    switch (role) {
    case Qt::DisplayRole: return card(row).title;
    case DetailRole: return card(row).detail;
    case BodyRole: return card(row).body;
    case TrailingRole: return card(row).trailing;
    default: return {};
    }
}

CardDelegate::CardDelegate(QListView *view) : QStyledItemDelegate(view), _view(view) {}

int CardDelegate::heightOf(const CardListModel &model, int row, int width) const
{
    // Heights are keyed by row alone, so a new width makes all of them stale at once.
    if (width != _heightsWidth) {
        _heights.clear();
        _heightsWidth = width;
    }
    if (const auto it = _heights.constFind(row); it != _heights.constEnd())
        return *it;
    int h = 0;
    if (model.isFooter(row)) {
        h = int(QFontMetricsF(fonts().footer).height()) + 28;
    } else {
        const CardGeometry g = geometryOf(model.card(row), QRectF(0, 0, width, 0), true);
        // Rounded up so that the item is never shorter than its content, then extended by the gap
        // that separates it from the next card.
        h = int(std::ceil(g.height)) + kGap;
    }
    _heights.insert(row, h);
    return h;
}

QSize CardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The cast relies on the view using a CardListModel directly; a proxy model in between would
    // break it here and in paint.
    const auto *model = static_cast<const CardListModel *>(index.model());
    // Heights are measured at the viewport width, even when the option brings its own width, so
    // that the cache does not flip between two widths.
    const int width = _view->viewport()->width();
    return QSize(option.rect.width() > 0 ? option.rect.width() : width,
                 heightOf(*model, index.row(), width));
}

void CardDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                         const QModelIndex &index) const
{
    const auto *model = static_cast<const CardListModel *>(index.model());
    const AppColors &c = AppColorsX::c(_view);
    const CardFonts &f = fonts();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (model->isFooter(index.row())) {
        p->setFont(f.footer);
        p->setPen(c.textSecondary);
        p->drawText(QRectF(option.rect).adjusted(16, 0, -16, 0), Qt::AlignCenter | Qt::TextWordWrap,
                    index.data().toString());
        p->restore();
        return;
    }
    const CardTexts &t = model->card(index.row());
    // The body is not measured again on each paint: the item's height already includes it, and the
    // next step takes the card's height from there.
    CardGeometry g = geometryOf(t, QRectF(option.rect), false);
    // The card fills its item, whose height was measured with the body at this width.
    g.card.setHeight(std::max<qreal>(g.height, option.rect.height() - kGap));
    p->setPen(QPen(c.border, 0.8));
    p->setBrush(c.card);
    // Inset by half the 0.8 wide pen, so that the border's outer edge lies on the card's edge
    // instead of outside it.
    p->drawRoundedRect(g.card.adjusted(0.4, 0.4, -0.4, -0.4), 12, 12);
    paintLead(*p, t, g.lead, c);
    auto line = [p](const QRectF &r, const QFont &font, const QColor &color, const QString &s) {
        p->setFont(font);
        p->setPen(color);
        p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetricsF(font).elidedText(s, Qt::ElideRight, r.width()));
    };
    line(g.title, f.title, c.text, t.title);
    if (!t.detail.isEmpty())
        line(g.detail, f.detail, c.textSecondary, t.detail);
    if (!t.body.isEmpty()) {
        p->setPen(c.text);
        // The body may reach down to kPadY above the card's bottom edge; lines beyond that are cut
        // rather than painted over the border.
        bodyBlock(p, g.body, t.body, f.body, g.bodyWidth, g.card.bottom() - kPadY - g.body.y());
    }
    if (!t.trailing.isEmpty()) {
        p->setFont(f.trailing);
        p->setPen(c.textSecondary);
        p->drawText(g.trailing, Qt::AlignRight | Qt::AlignVCenter, t.trailing);
    }
    p->restore();
}

CardList::CardList(QWidget *parent)
    : QListView(parent), _model(new CardListModel(this)), _delegate(new CardDelegate(this))
{
    setModel(_model);
    setItemDelegate(_delegate);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewportMargins(20, 16, 20, 10);
    // Items are laid out 200 at a time with event handling in between, because sizing a card
    // prepares its texts and lays out its body, which for thousands of rows at once would hold up
    // the window.
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
}

void CardList::setRows(std::shared_ptr<const ReportIndex> index, const QString &cat,
                       QList<qint32> rows)
{
    // Cleared before the model changes: the width stays the same, so heightOf would otherwise
    // return the old rows' heights for the new ones.
    _delegate->clearHeights();
    _model->setRows(std::move(index), cat, std::move(rows));
    scrollToTop();
}

void CardList::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // Text wraps by width, so a change of height alone keeps the measured cards. On a new width
    // the layout must be asked for, since a QListView in its default fixed resize mode does not
    // lay its items out again.
    if (event->size().width() != event->oldSize().width()) {
        _delegate->clearHeights();
        scheduleDelayedItemsLayout();
    }
}

}  // namespace lumaret
