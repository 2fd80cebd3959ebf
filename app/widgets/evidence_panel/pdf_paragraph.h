#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QTextLayout>

class QPaintDevice;
class QPainter;

namespace lumaret {

// A text laid out in lines of one width on a paint device (a PDF writer: its resolution gives
// the line breaks), breaking at word boundaries or, for a word longer than the line, anywhere
// (unless keepWords: then a long word runs over the line's end).
class PdfParagraph final {
public:
    PdfParagraph(const QString &text, const QFont &font, qreal width, qreal lineSpacing,
                 QPaintDevice *device, bool keepWords = false);
    qreal height() const { return _height; }
    // Draws with the painter's pen, the first line's top at `at`.
    void draw(QPainter &painter, const QPointF &at) const;

private:
    QTextLayout _layout;
    qreal _height = 0;
};

// A table with all borders (black, 1 point) whose cells have 4 points of padding at the sides
// and 3 above and below; rows are as tall as their tallest cell.
class PdfTable final {
public:
    PdfTable(QList<qreal> widths, QPaintDevice *device) : _widths(std::move(widths)), _device(device) {}

    // A header row (keepWords) breaks its labels only between words.
    qreal rowHeight(const QStringList &cells, const QFont &font, bool keepWords = false) const;
    // Draws one row at `top`, each cell on its fill (an invalid colour: none; a list of one
    // colour fills every cell). Text taller than the row is cut. Returns the row's bottom.
    qreal drawRow(QPainter &painter, qreal top, qreal height, const QStringList &cells,
                  const QFont &font, const QList<QColor> &fills, bool keepWords = false) const;

private:
    QList<qreal> _widths;
    QPaintDevice *_device;
};

}  // namespace lumaret
