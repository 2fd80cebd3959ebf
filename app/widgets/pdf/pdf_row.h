#pragma once

#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QPaintDevice;
class QPainter;
class QTextLayout;

namespace lumaret {

// How the cells of a row are set: their font, padding, alignment and paragraph direction.
struct PdfCellStyle {
    QFont font;
    qreal padX = 0;
    qreal padY = 0;
    Qt::Alignment alignment = Qt::AlignLeft;
    // Breaks lines only between words (a header's labels); otherwise a word longer than the
    // cell breaks anywhere, so that every letter stays on the page.
    bool keepWords = false;
    // The language's direction, never the first strong letter of the cell's text.
    Qt::LayoutDirection direction = Qt::LeftToRight;
};

// A table row of a PDF, its cells laid out once in lines of their columns' widths (measured on
// the paint device: a screen's resolution would give other line breaks), drawn whole or in parts
// over as many pages as its text needs. Any thread; the device outlives the row.
class PdfRow final {
public:
    PdfRow(const QStringList &cells, const QList<qreal> &widths, const PdfCellStyle &style,
           QPaintDevice *device);
    ~PdfRow();
    PdfRow(const PdfRow &) = delete;
    PdfRow &operator=(const PdfRow &) = delete;

    // The whole row: its tallest cell and the padding.
    qreal height() const { return _height; }

    // Where drawing has reached: the next line of each cell.
    using Progress = std::vector<int>;
    Progress start() const { return Progress(_cells.size(), 0); }
    bool finished(const Progress &from) const;

    // Called for each cell of a part before its text is drawn: its fill and border.
    using Frame = std::function<void(const QRectF &cell, qsizetype column)>;

    // Draws the row from `from` with its top at `at`, in at most `room` points: the lines of each
    // cell that fit whole (with `force`, at least one line of each cell not finished). A part that
    // ends the row is as tall as its tallest cell, one that does not fills the room. Advances
    // `from` and returns the part's height; 0 when no line fits (nothing drawn).
    qreal drawPart(QPainter &painter, const QPointF &at, qreal room, Progress &from,
                   const Frame &frame, bool force = false) const;

    // Draws the whole row from `top` down to at most `bottom`, on as many pages as it needs: a
    // row that fits below `freshTop` (where rows start on a new page) but not in the room left
    // starts on the next page; a taller one starts here when a line fits and goes on over the
    // next pages. nextPage ends the page, begins the next with what repeats on top of it and
    // returns freshTop. Returns the bottom of the row's last part.
    qreal flow(QPainter &painter, qreal left, qreal top, qreal bottom, qreal freshTop,
               const Frame &frame, const std::function<qreal()> &nextPage) const;

    // The pages the row takes when it starts at the top of a page with `room` points for it, as
    // flow() lays it out: 1 when it fits.
    int pages(qreal room) const;

private:
    // The lines that drawPart puts into a part, and the part's height (0: none fits).
    qreal part(const Progress &from, qreal room, bool force, Progress &upTo) const;

    std::vector<std::unique_ptr<QTextLayout>> _cells;  // null for an empty cell
    QList<qreal> _widths;
    PdfCellStyle _style;
    qreal _lineHeight = 0;
    qreal _height = 0;
};

}  // namespace lumaret
