/*
 * Builds the composed widgets that pages are put together from: cards, title rows, labelled
 * values, empty pages, notices and rules. Constructors create the labels and lay them out,
 * applyColors tints them from the colour set it is handed, and the paintEvent methods take their
 * colours from colors() when they draw. Optional parts such as a subtitle stay null when not asked
 * for, so later code tests the pointer first. EmptyState differs from the rest in placing its
 * column by hand, which ties its size methods and resizeEvent to the same height calculation.
 */
#include "ui_panels.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace lumaret {

Panel::Panel(QWidget *child, QMargins padding, QWidget *parent)
    : ThemedWidget(parent), _child(child)
{
    auto *layout = new QVBoxLayout(this);
    // The shadow reach is added to the padding, so the child keeps its distance from the card's
    // edge and not from the widget's. A padding of 16 on each side gives margins of 18 left, 17
    // top, 18 right and 20 bottom.
    layout->setContentsMargins(padding + kShadowReach);
    layout->addWidget(child);
}

void Panel::paintEvent(QPaintEvent *)
{
    const AppColors &c = colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()) - QMarginsF(kShadowReach);
    painter.save();
    QPainterPath outside;
    outside.addRect(rect());
    QPainterPath inside;
    inside.addRoundedRect(card, 12, 12);
    // Clipping to the area around the card keeps the shadow from being painted beneath it. The
    // save and restore confine the clip to this step; left in place, it would cut away the card
    // drawn next.
    painter.setClipPath(outside.subtracted(inside));
    paintSoftShadow(painter, card, 12, 0.03, 2, 6);
    painter.restore();
    painter.setPen(QPen(c.border, 0.8));
    painter.setBrush(c.card);
    // A pen 0.8 wide reaches 0.4 to either side of its path, so insetting the path by 0.4 puts the
    // border's outer edge on the card's edge. The radius drops by the same amount, from 12 to
    // 11.6, to keep the curves parallel.
    painter.drawRoundedRect(card.adjusted(0.4, 0.4, -0.4, -0.4), 11.6, 11.6);
}

PageHeader::PageHeader(const QString &title, const std::optional<QString> &subtitle,
                       const QList<QWidget *> &actions, QWidget *parent, SubtitleFit fit)
    : ThemedWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto *block = new QVBoxLayout;
    block->setSpacing(3);
    _title = new ElidedLabel(title);
    _title->setFont(uiFont(24, 700, -0.5));
    block->addWidget(_title);
    // An empty string still makes a label. Only nullopt leaves _subtitle null, and then
    // setSubtitle does nothing and subtitle() returns a null string.
    if (subtitle) {
        if (fit == SubtitleFit::Elide) {
            _subtitle = new ElidedLabel(*subtitle);
            _subtitle->setFont(uiFont(13));
        } else {
            _subtitle = makeLabel(*subtitle, uiFont(13));
            _subtitle->setWordWrap(true);
        }
        block->addWidget(_subtitle);
    }
    // The stretch of 1 gives the text block the spare width, which pushes the actions to the far
    // end of the row.
    row->addLayout(block, 1);
    for (QWidget *action : actions)
        row->addWidget(action, 0, Qt::AlignVCenter);
}

void PageHeader::setSubtitle(const QString &subtitle)
{
    if (_subtitle)
        _subtitle->setText(subtitle);
}

QString PageHeader::subtitle() const
{
    return _subtitle ? _subtitle->text() : QString();
}

void PageHeader::applyColors(const AppColors &c)
{
    setLabelColor(_title, c.text);
    if (_subtitle)
        setLabelColor(_subtitle, c.textSecondary);
}

SectionLabel::SectionLabel(const QString &text, QWidget *parent) : ThemedWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 0, 0, 8);
    _label = makeLabel(text.toUpper(), uiFont(11, 600, 0.6));
    layout->addWidget(_label);
}

void SectionLabel::applyColors(const AppColors &c)
{
    setLabelColor(_label, c.textSecondary);
}

KeyValueRow::KeyValueRow(const QString &label, const QString &value, bool last, QWidget *parent)
    : ThemedWidget(parent), _last(last)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 10, 0, 10);
    row->setSpacing(16);
    _label = makeLabel(label, uiFont(13));
    _value = makeLabel(value, uiFont(13, 600));
    _value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _value->setWordWrap(true);
    _value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _value->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Top alignment keeps the label beside the first line when a long value wraps.
    row->addWidget(_label, 0, Qt::AlignTop);
    row->addWidget(_value, 1);
}

void KeyValueRow::applyColors(const AppColors &c)
{
    setLabelColor(_label, c.textSecondary);
    setLabelColor(_value, c.text);
}

void KeyValueRow::paintEvent(QPaintEvent *)
{
    if (_last)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colors().border, 0.5));
    const qreal y = height() - 0.25;
    painter.drawLine(QPointF(0, y), QPointF(width(), y));
}

EmptyState::EmptyState(QWidget *visual, const QString &title, const std::optional<QString> &text,
                       QWidget *action, QWidget *parent)
    : ThemedWidget(parent), _column(new QWidget(this))
{
    // Placed by hand (resizeEvent) so that the wrapped text gets the full column width.
    auto *layout = new QVBoxLayout(_column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(visual, 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    _title = makeLabel(title, uiFont(16, 600));
    _title->setAlignment(Qt::AlignHCenter);
    _title->setWordWrap(true);
    layout->addWidget(_title);
    if (text) {
        layout->addSpacing(6);
        _text = makeLabel(QString(), uiFont(13));
        setWrappedText(_text, *text, 1.45);
        _text->setAlignment(Qt::AlignHCenter);
        layout->addWidget(_text);
    }
    if (action) {
        layout->addSpacing(16);
        layout->addWidget(action, 0, Qt::AlignHCenter);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Measures the column at the width resizeEvent would give it, so widths above kMaxWidth yield the
// same height as 360. The column's own layout is asked because this widget has none installed.
int EmptyState::heightForWidth(int width) const
{
    return _column->layout()->totalHeightForWidth(std::min(width, kMaxWidth));
}

QSize EmptyState::sizeHint() const
{
    const int width = std::min(kMaxWidth, _column->layout()->sizeHint().width());
    return {width, heightForWidth(width)};
}

QSize EmptyState::minimumSizeHint() const
{
    const int width = _column->layout()->minimumSize().width();
    return {width, heightForWidth(width)};
}

void EmptyState::resizeEvent(QResizeEvent *event)
{
    ThemedWidget::resizeEvent(event);
    const int columnWidth = std::min(width(), kMaxWidth);
    const int columnHeight = heightForWidth(columnWidth);
    // Centres the column both ways: in a 500 by 400 widget, a column 200 high lands at x 70, y
    // 100. When the height is too small, y stops at 0, so the top stays visible and the lower end
    // is cut off.
    _column->setGeometry((width() - columnWidth) / 2, std::max(0, (height() - columnHeight) / 2),
                         columnWidth, columnHeight);
}

void EmptyState::applyColors(const AppColors &c)
{
    setLabelColor(_title, c.text);
    if (_text)
        setLabelColor(_text, c.textSecondary);
}

Notice::Notice(Glyph icon, const QString &text, bool warning, QWidget *parent)
    : ThemedWidget(parent), _warning(warning)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(9);
    _icon = new GlyphIcon(icon, 16);
    _text = makeLabel(QString(), uiFont(12.5));
    // Must come after _text is created, because setText writes to the label at once.
    setText(text);
    row->addWidget(_icon, 0, Qt::AlignTop);
    row->addWidget(_text, 1);
}

void Notice::setText(const QString &text)
{
    // The string is kept as given, so text() returns exactly what was set, whatever setWrappedText
    // puts into the label.
    _plain = text;
    setWrappedText(_text, text, 1.45);
}

QString Notice::text() const
{
    return _plain;
}

void Notice::applyColors(const AppColors &c)
{
    _icon->setColor(_warning ? c.warningText : c.accent);
    setLabelColor(_text, _warning ? c.warningText : c.text);
}

void Notice::paintEvent(QPaintEvent *)
{
    const AppColors &c = colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_warning ? c.warningBackground : c.accentSoft);
    painter.drawRoundedRect(rect(), 9, 9);
}

Divider::Divider(Qt::Orientation orientation, QWidget *parent)
    : ThemedWidget(parent), _orientation(orientation)
{
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void Divider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colors().border, 0.5));
    // The line runs through the middle of the 1-unit space, covering 0.25 to 0.75 of it.
    if (_orientation == Qt::Horizontal)
        painter.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
    else
        painter.drawLine(QPointF(0.5, 0), QPointF(0.5, height()));
}

}  // namespace lumaret
