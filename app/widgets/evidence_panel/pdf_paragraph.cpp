/*
 * Lays out text for PDF pages, as single paragraphs and as table rows. PdfParagraph breaks its
 * lines once, when constructed, and can then be measured and drawn. PdfTable keeps only widths,
 * device and direction: each call builds a PdfRow from the cells, so measuring and drawing agree
 * only when given the same cells, font and keepWords.
 */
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
                           QPaintDevice *device, Qt::LayoutDirection direction)
    : _layout(text, font, device)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(direction);
    _layout.setTextOption(option);
    _layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = _layout.createLine(); line.isValid(); line = _layout.createLine()) {
        // The width comes first, because it decides how much text the line takes and so its
        // height.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        // The height ends at the last line's bottom, without spacing after it: three lines of 12
        // with a spacing of 2 give 12, 26, then 40.
        _height = y + line.height();
        y = _height + lineSpacing;
    }
    _layout.endLayout();
    // An empty text still takes the height of one line.
    if (text.isEmpty())
        _height = QFontMetricsF(font, device).height();
}

void PdfParagraph::draw(QPainter &painter, const QPointF &at) const
{
    _layout.draw(&painter, at);
}

PdfCellStyle PdfTable::style(const QFont &font, bool keepWords) const
{
    return {font, kPadX, kPadY, Qt::AlignLeft, keepWords, _direction};
}

// The border's black pen is also the text's.
PdfRow::Frame PdfTable::frame(QPainter &painter, const QList<QColor> &fills)
{
    // The fills are copied into the function, but the painter is only referenced and must outlive
    // it.
    return [&painter, fills](const QRectF &cell, qsizetype c) {
        // Beyond the end of the list, value() gives an invalid colour, so that cell stays
        // unfilled.
        const QColor fill = fills.size() == 1 ? fills[0] : fills.value(c);
        if (fill.isValid())
            painter.fillRect(cell, fill);
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(cell);
    };
}

qreal PdfTable::rowHeight(const QStringList &cells, const QFont &font, bool keepWords) const
{
    return PdfRow(cells, _widths, style(font, keepWords), _device).height();
}

qreal PdfTable::drawRow(QPainter &painter, qreal top, qreal height, const QStringList &cells,
                        const QFont &font, const QList<QColor> &fills, bool keepWords) const
{
    const PdfRow row(cells, _widths, style(font, keepWords), _device);
    PdfRow::Progress from = row.start();
    row.drawPart(painter, QPointF(0, top), height, from, frame(painter, fills), true);
    return top + height;
}

int PdfTable::rowPages(const QStringList &cells, const QFont &font, qreal room) const
{
    // Uses the same style as flowRow(), so the count fits the row drawn there.
    return PdfRow(cells, _widths, style(font, false), _device).pages(room);
}

qreal PdfTable::flowRow(QPainter &painter, qreal top, qreal bottom, qreal freshTop,
                        const QStringList &cells, const QFont &font, const QList<QColor> &fills,
                        const std::function<qreal()> &nextPage) const
{
    const PdfRow row(cells, _widths, style(font, false), _device);
    return row.flow(painter, 0, top, bottom, freshTop, frame(painter, fills), nextPage);
}

}  // namespace lumaret
