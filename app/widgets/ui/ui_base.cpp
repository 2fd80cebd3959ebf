/*
 * Gives widgets their hook into the theme and the text and shadow helpers they share. ThemedWidget
 * turns polish and palette events into applyColors calls, so a subclass sets its colours there.
 * The two labels keep their text in QLabel but paint it themselves, and report a minimum width of
 * zero so that a layout may squeeze them and the cut is worked out at paint time.
 */
#include "ui_base.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

namespace lumaret {

bool ThemedWidget::event(QEvent *event)
{
    const QEvent::Type type = event->type();
    // Polish comes after construction, so the virtual call reaches the subclass, which a call from
    // the base constructor would not.
    if (type == QEvent::Polish || type == QEvent::PaletteChange ||
        type == QEvent::ApplicationPaletteChange)
        applyColors(colors());
    return QWidget::event(event);
}

void paintSoftShadow(QPainter &painter, const QRectF &card, qreal radius, qreal opacity,
                     qreal offsetY, qreal blur)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    const int steps = 6;
    // The layers go widest first and overlap, so the shadow darkens towards the card. With blur 12
    // they reach 6, 5, 4, 3, 2 and 1 pixels out.
    for (int i = steps; i >= 1; --i) {
        const qreal grow = blur / 2 * i / steps;
        painter.setBrush(QColor(0, 0, 0, qRound(255 * opacity * 2 / steps)));
        painter.drawRoundedRect(card.translated(0, offsetY).adjusted(-grow, -grow, grow, grow),
                                radius + grow, radius + grow);
    }
    painter.restore();
}

QLabel *makeLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void setLabelColor(QLabel *label, const QColor &color)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    label->setPalette(p);
}

void setWrappedText(QLabel *label, const QString &text, qreal lineHeight)
{
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    // Escaping comes first, as it would turn the br tags into visible text. The number is filled
    // in before the text, so a %1 within the text stays as it is.
    QString html = text.toHtmlEscaped();
    html.replace(u'\n', QStringLiteral("<br>"));
    label->setText(QStringLiteral("<div style=\"line-height:%1%\">%2</div>")
                       .arg(qRound(lineHeight * 100))
                       .arg(html));
}

QVBoxLayout *makeColumn(QWidget *owner, int spacing)
{
    auto *column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ElidedLabel::minimumSizeHint() const
{
    // With QLabel's own minimum width a layout could not go below the whole text, and nothing
    // would be cut.
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(area, static_cast<int>(alignment()) | Qt::TextSingleLine, shown);
}

ClampedLabel::ClampedLabel(int lines, QWidget *parent) : QLabel(parent), _lines(lines)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ClampedLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    return {QLabel::sizeHint().width(), _lines * fontMetrics().lineSpacing() + m.top() + m.bottom()};
}

QSize ClampedLabel::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void ClampedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect area = contentsRect();
    QTextLayout layout(text(), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const int step = fontMetrics().lineSpacing();
    layout.beginLayout();
    int shown = 0;
    // shown ends as the smaller of the lines needed and _lines. The layout may hold one more line
    // that was never placed, so the drawing loop counts by shown.
    for (QTextLine line = layout.createLine(); line.isValid() && shown < _lines;
         line = layout.createLine(), ++shown) {
        line.setLineWidth(area.width());
        line.setPosition(QPointF(0, shown * step));
    }
    layout.endLayout();
    for (int i = 0; i < shown; ++i) {
        const QTextLine line = layout.lineAt(i);
        const bool last = i == shown - 1;
        // A last line that ends before the text does is elided from its start through all the
        // remaining text; its own part alone would fit and get no ellipsis.
        if (!last || line.textStart() + line.textLength() >= text().size()) {
            line.draw(&painter, area.topLeft());
            continue;
        }
        // The last line room allows, with the rest of the text cut to an ellipsis.
        const QString rest = text().mid(line.textStart());
        painter.drawText(QRect(area.left(), area.top() + i * step, area.width(), step),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(rest, Qt::ElideRight, area.width()));
    }
}

}  // namespace lumaret
