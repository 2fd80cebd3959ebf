#pragma once

#include "widgets/pdf/pdf_row.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QTextLayout>

#include <functional>

class QPaintDevice;
class QPainter;

namespace lumaret {

// A text laid out in lines of one width on a paint device (a PDF writer: its resolution gives
// the line breaks), breaking at word boundaries or, for a word longer than the line, anywhere.
// Its paragraph runs in `direction` (the language's), whatever letter the text begins with.
class PdfParagraph final {
public:
    PdfParagraph(const QString &text, const QFont &font, qreal width, qreal lineSpacing,
                 QPaintDevice *device, Qt::LayoutDirection direction);
    qreal height() const { return _height; }
    // Draws with the painter's pen, the first line's top at `at`.
    void draw(QPainter &painter, const QPointF &at) const;

private:
    QTextLayout _layout;
    qreal _height = 0;
};

// A table with all borders (black, 1 point) whose cells have 4 points of padding at the sides
// and 3 above and below, their texts in the language's direction; rows are as tall as their
// tallest cell.
class PdfTable final {
public:
    PdfTable(QList<qreal> widths, QPaintDevice *device, Qt::LayoutDirection direction)
        : _widths(std::move(widths)), _device(device), _direction(direction)
    {
    }

    // A header row (keepWords) breaks its labels only between words.
    qreal rowHeight(const QStringList &cells, const QFont &font, bool keepWords = false) const;
    // Draws one row at `top`, each cell on its fill (an invalid colour: none; a list of one
    // colour fills every cell). Text taller than the row is cut. Returns the row's bottom.
    qreal drawRow(QPainter &painter, qreal top, qreal height, const QStringList &cells,
                  const QFont &font, const QList<QColor> &fills, bool keepWords = false) const;
    // The pages a row takes from the top of a page with `room` points for it (see PdfRow::pages).
    int rowPages(const QStringList &cells, const QFont &font, qreal room) const;
    // Draws one row whole from `top`, on its fills, going on over the next pages when it is
    // taller than the room left above `bottom` (see PdfRow::flow). Returns the bottom of its last
    // part.
    qreal flowRow(QPainter &painter, qreal top, qreal bottom, qreal freshTop,
                  const QStringList &cells, const QFont &font, const QList<QColor> &fills,
                  const std::function<qreal()> &nextPage) const;

private:
    PdfCellStyle style(const QFont &font, bool keepWords) const;
    static PdfRow::Frame frame(QPainter &painter, const QList<QColor> &fills);

    QList<qreal> _widths;
    QPaintDevice *_device;
    Qt::LayoutDirection _direction;
};

}  // namespace lumaret
