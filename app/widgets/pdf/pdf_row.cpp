/*
 * Lays out the cells of a table row once, then draws the row whole or in parts over several pages.
 * The constructor fixes the line breaks and the full height; part() then works out which lines fit
 * in a given room, without painting. drawPart() paints what part() chose and pages() only counts
 * with it, so both break rows in the same way. A Progress vector held by the caller carries the
 * next line of each cell from one part to the next, which leaves the row itself unchanged by
 * drawing.
 */
#include "widgets/pdf/pdf_row.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace lumaret {

PdfRow::PdfRow(const QStringList &cells, const QList<qreal> &widths, const PdfCellStyle &style,
               QPaintDevice *device)
    : _widths(widths), _style(style), _lineHeight(QFontMetricsF(style.font, device).height())
{
    QTextOption option;
    option.setWrapMode(style.keepWords ? QTextOption::WordWrap
                                       : QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(style.alignment);
    option.setTextDirection(style.direction);
    qreal tallest = _lineHeight;
    for (qsizetype c = 0; c < widths.size(); ++c) {
        const QString text = cells.value(c);
        if (text.isEmpty()) {
            // The null entry keeps `_cells` in step with `_widths`. A row with fewer cells than
            // widths also ends up here, as value() gives an empty string past the end.
            _cells.push_back(nullptr);
            continue;
        }
        auto layout = std::make_unique<QTextLayout>(text, style.font, device);
        layout->setTextOption(option);
        layout->beginLayout();
        qreal y = 0;
        // At least one point, so that a column narrower than its padding still has a positive
        // width: 60 with a padding of 5 leaves 50, 8 leaves 1.
        const qreal width = std::max<qreal>(1, widths[c] - 2 * style.padX);
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout->endLayout();
        tallest = std::max(tallest, y);
        _cells.push_back(std::move(layout));
    }
    _height = tallest + 2 * style.padY;
}

// Defined here, where QTextLayout is a complete type: the header only declares it, and the
// unique_ptrs need its destructor.
PdfRow::~PdfRow() = default;

bool PdfRow::finished(const Progress &from) const
{
    for (size_t c = 0; c < _cells.size(); ++c) {
        if (_cells[c] && from[c] < _cells[c]->lineCount())
            return false;
    }
    return true;
}

// With 10 lines of 10 points and a padY of 5, a room of 45 leaves 35 for text: 3 lines go in and
// the part fills all 45. A next room of 100 takes the other 7 and the part is 70 + 10 = 80 high.
qreal PdfRow::part(const Progress &from, qreal room, bool force, Progress &upTo) const
{
    const qreal textRoom = room - 2 * _style.padY;
    upTo = from;
    qreal tallest = 0;
    bool any = false;
    for (size_t c = 0; c < _cells.size(); ++c) {
        const QTextLayout *layout = _cells[c].get();
        if (!layout || from[c] >= layout->lineCount())
            continue;
        // Line positions count from the top of the whole cell, so a continued cell is measured
        // from its first line in this part.
        const qreal base = layout->lineAt(from[c]).y();
        int end = from[c];
        while (end < layout->lineCount()) {
            const QTextLine line = layout->lineAt(end);
            if (line.y() + line.height() - base > textRoom && !(force && end == from[c]))
                break;
            ++end;
        }
        if (end > from[c]) {
            const QTextLine last = layout->lineAt(end - 1);
            tallest = std::max(tallest, last.y() + last.height() - base);
            any = true;
        }
        upTo[c] = end;
    }
    // A row of empty cells is finished from the start: it passes this test and gets the height of
    // one line.
    if (!any && !finished(from))
        return 0;
    return finished(upTo) ? std::max(tallest, _lineHeight) + 2 * _style.padY
                          : std::max(room, tallest + 2 * _style.padY);
}

int PdfRow::pages(qreal room) const
{
    Progress from = start();
    for (int count = 1;; ++count) {
        Progress upTo;
        part(from, room, true, upTo);
        if (finished(upTo))
            return count;
        from = std::move(upTo);
    }
}

qreal PdfRow::drawPart(QPainter &painter, const QPointF &at, qreal room, Progress &from,
                       const Frame &frame, bool force) const
{
    Progress upTo;
    const qreal height = part(from, room, force, upTo);
    if (height == 0)
        return 0;
    qreal x = at.x();
    for (size_t c = 0; c < _cells.size(); ++c) {
        const QRectF cell(x, at.y(), _widths[qsizetype(c)], height);
        if (frame)
            frame(cell, qsizetype(c));
        if (const QTextLayout *layout = _cells[c].get(); layout && upTo[c] > from[c]) {
            const qreal base = layout->lineAt(from[c]).y();
            painter.save();
            // A label that keeps its words may be wider than its column: it stays inside.
            painter.setClipRect(cell.adjusted(_style.padX, 0, -_style.padX, 0));
            const QPointF origin(x + _style.padX, at.y() + _style.padY - base);
            for (int i = from[c]; i < upTo[c]; ++i)
                layout->lineAt(i).draw(&painter, origin);
            painter.restore();
        }
        x += _widths[qsizetype(c)];
    }
    // Only now, as the loop above still needs the old start of each cell.
    from = upTo;
    return height;
}

qreal PdfRow::flow(QPainter &painter, qreal left, qreal top, qreal bottom, qreal freshTop,
                   const Frame &frame, const std::function<qreal()> &nextPage) const
{
    qreal y = top;
    // With freshTop 50, bottom 500 and y 450, a row of 80 moves to the next page, while one of 460
    // starts here because no page could hold it whole.
    if (_height > bottom - y && _height <= bottom - freshTop && y > freshTop)
        y = nextPage();
    Progress from = start();
    for (;;) {
        // On a fresh page the row always moves on, even when one of its lines is taller than
        // the page.
        y += drawPart(painter, QPointF(left, y), bottom - y, from, frame, y <= freshTop);
        if (finished(from))
            return y;
        y = nextPage();
    }
}

}  // namespace lumaret
