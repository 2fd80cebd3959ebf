/*
 * Shows photos by month as a scrolling grid of square tiles and loads their thumbnails as they
 * come into view. New content or a new size rebuilds `_layout`, which painting and hit testing
 * both read, in content coordinates that the scroll bar's value turns into viewport ones. Painting
 * a tile whose picture is not in `_pictures` queues its row; once back in the event loop,
 * request() fetches and decodes it, stores the pixmap and repaints. `_asked` keeps a path from
 * being requested twice, and `_generation` drops results that belong to earlier content.
 */
#include "photo_grid.h"

#include "services/base/worker.h"
#include "services/media/media_files.h"
#include "theme.h"
#include "widgets/ui/picture_file.h"
#include "widgets/ui/ui_base.h"
#include "widgets/ui/ui_glyphs.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <cmath>
#include <utility>

namespace lumaret {

namespace {

// One width whatever the tile size, so a resize scales the cached pictures instead of decoding
// them again.
constexpr int kDecodeWidth = 300;
// Pictures kept decoded: at least this many, and always two screenfuls (a screen whose tiles
// did not all fit would decode its pictures again without end).
constexpr int kFewestPicturesKept = 120;
const QColor kSelectedBlue(0x0A, 0x84, 0xFF);

// Decodes a thumbnail at the grid's width; a null image when it cannot be read.
QImage decodeThumbnail(const QString &file) { return decodePictureFile(file, kDecodeWidth); }

// A glyph with a soft dark shadow, readable over any picture.
void paintShadowedGlyph(QPainter &painter, Glyph glyph, const QRectF &box, const QColor &color)
{
    paintGlyph(painter, glyph, box.translated(0, 1), QColor(0, 0, 0, 110));
    paintGlyph(painter, glyph, box, color);
}

}  // namespace

PhotoGridLayout PhotoGridLayout::make(const QList<PhotoMonth> &months, int width)
{
    PhotoGridLayout layout;
    const int inner = qMax(1, width - 2 * kPadding);
    // Rounded up, so tiles shrink to fill the width instead of leaving a strip: if kMaxTile + kGap
    // were 150, an inner width of 1000 would give 7 columns.
    layout.columns = qMax(1, int(std::ceil(double(inner) / (kMaxTile + kGap))));
    layout.tile = (inner - kGap * (layout.columns - 1)) / double(layout.columns);
    int y = kPadding;
    for (const PhotoMonth &month : months) {
        Block block;
        block.top = y;
        block.tilesTop = y + kHeading;
        // Rounds up to whole lines: 13 photos in 5 columns give (13 + 4) / 5 = 3.
        block.lines = int((month.rows.size() + layout.columns - 1) / layout.columns);
        y = block.tilesTop + int(std::ceil(block.lines * (layout.tile + kGap)));
        layout.blocks.append(block);
    }
    layout.height = y + kBottomSpace;
    return layout;
}

QRectF PhotoGridLayout::tileRect(int m, int i) const
{
    const Block &block = blocks[m];
    const int line = i / columns;
    const int column = i % columns;
    return QRectF(kPadding + column * (tile + kGap), block.tilesTop + line * (tile + kGap), tile,
                  tile);
}

PhotoGrid::PhotoGrid(QWidget *parent) : QAbstractScrollArea(parent), _pictures(kFewestPicturesKept)
{
    setFrameShape(QFrame::NoFrame);
    // Scrollable even when everything fits.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::PointingHandCursor);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
}

// Keeps the pointer, not a copy: the list must stay valid until the next call, and the rows in
// `months` are indexes into it. Waiting rows are dropped because they index the old list, while
// cached pictures stay, being keyed by path.
void PhotoGrid::setContent(const QList<PhotoRow> *all, QList<PhotoMonth> months)
{
    _all = all;
    _months = std::move(months);
    ++_generation;
    _asked.clear();
    _wanted.clear();
    relayout();
}

void PhotoGrid::setSelection(bool selecting, const QSet<qint32> &selected)
{
    _selecting = selecting;
    _selected = selected;
    viewport()->update();
}

void PhotoGrid::relayout()
{
    _layout = PhotoGridLayout::make(_months, viewport()->width());
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, qMax(0, _layout.height - viewport()->height()));
    bar->setPageStep(viewport()->height());
    // The 2 extra lines stand for those cut by the top and bottom edges. A viewport of 800 with a
    // step of 150 gives 5 + 2 = 7 lines; 10 columns then keep 2 * 10 * 7 = 140 pictures.
    const int linesShown = int(viewport()->height() / (_layout.tile + PhotoGridLayout::kGap)) + 2;
    _pictures.setMaxCost(qMax(kFewestPicturesKept, 2 * _layout.columns * linesShown));
    viewport()->update();
}

void PhotoGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void PhotoGrid::scrollContentsBy(int, int) { viewport()->update(); }

bool PhotoGrid::hasPicture(qint32 row) const
{
    return _all && row >= 0 && row < _all->size() && _pictures.contains((*_all)[row].path);
}

// Gives the row under a viewport point, or -1 over a heading, a gap or the empty end of a month's
// last line.
qint32 PhotoGrid::rowAt(const QPoint &point) const
{
    const QPointF at(point.x(), point.y() + verticalScrollBar()->value());
    for (int m = 0; m < _months.size(); ++m) {
        const PhotoGridLayout::Block &block = _layout.blocks[m];
        if (at.y() < block.tilesTop)
            continue;
        const double step = _layout.tile + _layout.kGap;
        const int line = int((at.y() - block.tilesTop) / step);
        const int column = int((at.x() - _layout.kPadding) / step);
        if (line >= block.lines || column < 0 || column >= _layout.columns)
            continue;
        const int i = line * _layout.columns + column;
        // The cast to int rounds toward zero, so a point in the left padding also lands in column
        // 0; the test against the tile's rectangle rejects it, as it does the gaps.
        if (i < _months[m].rows.size() && _layout.tileRect(m, i).contains(at))
            return _months[m].rows[i];
    }
    return -1;
}

void PhotoGrid::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const qint32 row = rowAt(event->position().toPoint());
    if (row >= 0)
        Q_EMIT tileClicked(row);
}

// Called while painting, so it only notes the row. The first row of a batch queues a single
// askWanted(), which serves the others added before it runs.
void PhotoGrid::askLater(qint32 row)
{
    if (_wanted.isEmpty())
        QMetaObject::invokeMethod(this, &PhotoGrid::askWanted, Qt::QueuedConnection);
    _wanted.append(row);
}

void PhotoGrid::askWanted()
{
    // Emptied before the requests start, so that a row noted from then on queues a call of its
    // own.
    for (const qint32 row : std::exchange(_wanted, {}))
        request(row);
}

// Fetches the thumbnail and decodes it in a worker as a QImage; the last step runs on the grid's
// own thread, where a QPixmap may be made. Photos that are not present, already asked for or
// cached are skipped.
void PhotoGrid::request(qint32 row)
{
    const PhotoRow &photo = (*_all)[row];
    if (!photoPresent(photo) || _asked.contains(photo.path) || _pictures.contains(photo.path))
        return;
    _asked.insert(photo.path);
    const QString path = photo.path;
    const quint64 generation = _generation;
    MediaFiles::thumbnail(path, photo.ext)
        .then(this, [](const std::optional<QString> &file) {
            return file ? runInWorker([file = *file] { return decodeThumbnail(file); })
                        : QtFuture::makeReadyFuture(QImage());
        })
        .unwrap()
        .then(this, [this, path, generation](const QImage &image) {
            // An unreadable picture leaves its path in `_asked`, so that later paints don't ask
            // for it again until setContent(). An outdated result must not touch `_asked`, which
            // by then belongs to the new content.
            if (image.isNull() || generation != _generation)
                return;
            // Asked again should it leave the cache: a tile scrolled back to shows it again.
            _asked.remove(path);
            _pictures.insert(path, new QPixmap(QPixmap::fromImage(image)));
            viewport()->update();
        });
}

void PhotoGrid::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const AppColors &c = AppColorsX::c(this);
    painter.fillRect(viewport()->rect(), c.background);
    if (!_all)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    const int top = verticalScrollBar()->value();
    // From here on everything is drawn in content coordinates: scrolled by 400, a tile at 1000
    // appears at 600.
    painter.translate(0, -top);
    const int bottom = top + viewport()->height();
    QFont heading = uiFont(15, 700);
    for (int m = 0; m < _months.size(); ++m) {
        const PhotoGridLayout::Block &block = _layout.blocks[m];
        const int end = block.tilesTop + int(std::ceil(block.lines * (_layout.tile + _layout.kGap)));
        if (end < top || block.top > bottom)
            continue;
        painter.setFont(heading);
        painter.setPen(c.text);
        painter.drawText(QRectF(_layout.kPadding, block.top, viewport()->width(), _layout.kHeading - 8),
                         Qt::AlignLeft | Qt::AlignBottom, photoMonthHeading(_months[m]));
        for (int i = 0; i < _months[m].rows.size(); ++i) {
            const QRectF rect = _layout.tileRect(m, i);
            if (rect.bottom() < top)
                continue;
            // Tiles run downward, so none after this one in the month can be visible.
            if (rect.top() > bottom)
                break;
            paintTile(painter, rect, _months[m].rows[i]);
        }
    }
}

// Paints from back to front: the plain fill, which shows until the picture arrives, then the
// picture or the cloud, the badges, and the selection mark on top.
void PhotoGrid::paintTile(QPainter &painter, const QRectF &rect, qint32 row)
{
    const AppColors &c = AppColorsX::c(this);
    const PhotoRow &photo = (*_all)[row];
    QPainterPath shape;
    shape.addRoundedRect(rect, 6, 6);
    painter.fillPath(shape, c.fill);
    if (!photoPresent(photo)) {
        paintGlyph(painter, Glyph::Cloud, QRectF(rect.center() - QPointF(14, 14), QSizeF(28, 28)),
                   c.textTertiary);
    } else if (const QPixmap *picture = _pictures.object(photo.path)) {
        // Cover: fill the square, cut what overflows.
        const QSizeF size = QSizeF(picture->size()).scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
        // The part of the pixmap to show, in its own pixels. A 300 by 200 picture in a tile of 100
        // scales to 150 by 100, so the source starts at x = 25 * 300 / 150 = 50 and measures 200
        // by 200: the middle square.
        const QRectF source((size.width() - rect.width()) / 2 * picture->width() / size.width(),
                            (size.height() - rect.height()) / 2 * picture->height() / size.height(),
                            rect.width() * picture->width() / size.width(),
                            rect.height() * picture->height() / size.height());
        painter.save();
        painter.setClipPath(shape);
        painter.drawPixmap(rect, *picture, source);
        painter.restore();
    } else {
        askLater(row);
    }
    if (isVideoPhoto(photo))
        paintShadowedGlyph(painter, Glyph::PlayCircle,
                           QRectF(rect.left() + 4, rect.bottom() - 24, 20, 20), Qt::white);
    if (!photo.favorite.isEmpty())
        paintShadowedGlyph(painter, Glyph::Heart,
                           QRectF(rect.right() - 20, rect.bottom() - 20, 16, 16), Qt::white);
    if (_selecting && photoPresent(photo)) {
        const QRectF mark(rect.right() - 26, rect.top() + 4, 22, 22);
        if (_selected.contains(row)) {
            painter.fillPath(shape, QColor(255, 255, 255, 64));
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            painter.drawEllipse(mark.adjusted(3, 3, -3, -3));
            paintGlyph(painter, Glyph::CheckCircle, mark, kSelectedBlue);
        } else {
            // A selected tile painted earlier leaves a white brush on the painter, which would
            // fill this ring.
            painter.setBrush(Qt::NoBrush);
            // The wider dark ring sits one pixel lower and goes first, as a shadow that keeps the
            // white one visible on bright pictures.
            painter.setPen(QPen(QColor(0, 0, 0, 90), 2.5));
            painter.drawEllipse(mark.adjusted(2, 3, -2, -1));
            painter.setPen(QPen(Qt::white, 2));
            painter.drawEllipse(mark.adjusted(2, 2, -2, -2));
        }
    }
}

}  // namespace lumaret
