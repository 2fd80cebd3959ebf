#include "widgets/evidence_panel/pdf_paragraph.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>

namespace lumaret {

namespace {

constexpr qreal kPadX = 4;
constexpr qreal kPadY = 3;

}  // namespace

PdfParagraph::PdfParagraph(const QString &text, const QFont &font, qreal width, qreal lineSpacing,
                           QPaintDevice *device, bool keepWords)
    : _layout(text, font, device)
{
    QTextOption option;
    option.setWrapMode(keepWords ? QTextOption::WordWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    _layout.setTextOption(option);
    _layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = _layout.createLine(); line.isValid(); line = _layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        _height = y + line.height();
        y = _height + lineSpacing;
    }
    _layout.endLayout();
    if (text.isEmpty())
        _height = QFontMetricsF(font, device).height();
}

void PdfParagraph::draw(QPainter &painter, const QPointF &at) const
{
    _layout.draw(&painter, at);
}

qreal PdfTable::rowHeight(const QStringList &cells, const QFont &font, bool keepWords) const
{
    qreal height = 0;
    for (qsizetype c = 0; c < _widths.size(); ++c) {
        const QString text = c < cells.size() ? cells[c] : QString();
        height = std::max(height,
                          PdfParagraph(text, font, _widths[c] - 2 * kPadX, 0, _device, keepWords).height());
    }
    return height + 2 * kPadY;
}

qreal PdfTable::drawRow(QPainter &painter, qreal top, qreal height, const QStringList &cells,
                        const QFont &font, const QList<QColor> &fills, bool keepWords) const
{
    qreal x = 0;
    for (qsizetype c = 0; c < _widths.size(); ++c) {
        const QRectF cell(x, top, _widths[c], height);
        const QColor fill = fills.size() == 1 ? fills[0] : c < fills.size() ? fills[c] : QColor();
        if (fill.isValid())
            painter.fillRect(cell, fill);
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(cell);
        const PdfParagraph para(c < cells.size() ? cells[c] : QString(), font,
                                _widths[c] - 2 * kPadX, 0, _device, keepWords);
        painter.save();
        painter.setClipRect(cell.adjusted(0, kPadY, 0, -kPadY));
        para.draw(painter, QPointF(x + kPadX, top + kPadY));
        painter.restore();
        x += _widths[c];
    }
    return top + height;
}

}  // namespace lumaret
