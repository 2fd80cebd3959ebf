#pragma once

#include "widgets/photo_library/photo_rules.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QPixmap>
#include <QSet>

#include <functional>

namespace lumaret {

// Where each month heading and each tile of the photo grid lies, for one width: tiles are
// square, as many per line as fit with at most kMaxTile pixels each, kGap apart.
struct PhotoGridLayout {
    static constexpr int kMaxTile = 150;
    static constexpr int kGap = 4;
    static constexpr int kPadding = 16;
    static constexpr int kHeading = 40;
    static constexpr int kBottomSpace = 20;

    struct Block {
        int top = 0;        // of the heading
        int tilesTop = 0;   // of the first line of tiles
        int lines = 0;
    };
    int columns = 1;
    qreal tile = kMaxTile;
    int height = 0;
    QList<Block> blocks;  // one per month

    static PhotoGridLayout make(const QList<PhotoMonth> &months, int width);
    // The tile's rectangle, month m and position i in it.
    QRectF tileRect(int m, int i) const;
};

// The grid of the photo library: month headings and square tiles, painted for what is on screen
// only, so a library of tens of thousands of items costs no more than a screenful. Visible tiles
// ask for their thumbnails (remembered per path by the media cache) and show them decoded at a
// width of 300 pixels; the most recent pictures, two screenfuls or more, stay in memory. UI
// thread only.
class PhotoGrid final : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit PhotoGrid(QWidget *parent = nullptr);

    // `all` must outlive the grid or the next call. Keeps the scroll position.
    void setContent(const QList<PhotoRow> *all, QList<PhotoMonth> months);
    void setSelection(bool selecting, const QSet<qint32> &selected);

    const PhotoGridLayout &layout() const { return _layout; }
    // The row under a point of the viewport, or -1.
    qint32 rowAt(const QPoint &point) const;
    // Whether the row's picture is decoded and at hand to paint.
    bool hasPicture(qint32 row) const;
    // How many pictures stay decoded at most.
    int picturesKept() const { return int(_pictures.maxCost()); }

Q_SIGNALS:
    void tileClicked(qint32 row);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void relayout();
    void paintTile(QPainter &painter, const QRectF &rect, qint32 row);
    // Tiles painted without their picture ask for it after the paint: an answer the media
    // cache knows already arrives at once, and must not change the pictures being painted.
    void askLater(qint32 row);
    void askWanted();
    void request(qint32 row);

    const QList<PhotoRow> *_all = nullptr;
    QList<PhotoMonth> _months;
    PhotoGridLayout _layout;
    bool _selecting = false;
    QSet<qint32> _selected;
    QCache<QString, QPixmap> _pictures;
    QSet<QString> _asked;
    QList<qint32> _wanted;  // rows of the current content painted without their picture
    // Bumped when the content changes; answers for older content are dropped.
    quint64 _generation = 0;
};

}  // namespace lumaret
