#pragma once

#include "parsers/rows.h"
#include "widgets/ui/ui_base.h"

#include <QPixmap>
#include <QPointer>
#include <QUrl>

#include <functional>

class QAbstractButton;
class QLabel;
class QPushButton;
class QStackedLayout;

namespace lumaret {

class GlyphButton;
class UrlOpener;

// A picture that fits its area and that the wheel zooms (around the pointer) and a drag pans.
class PhotoZoomView final : public QWidget {
public:
    explicit PhotoZoomView(QWidget *parent = nullptr);
    void setPixmap(const QPixmap &pixmap);
    // Back to the whole picture, neither zoomed nor moved.
    void reset();

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QRectF fitted() const;

    QPixmap _pixmap;
    qreal _zoom = 1;
    QPointF _offset;
    QPointF _dragFrom;
};

// The full-screen viewer of the photo library: one item at a time with its name, date,
// dimensions and position, the arrows and keys to move, and its actions (the place on the map,
// open in the desktop's application, save). A picture shows its thumbnail at once and its large
// preview when ready; a video its thumbnail with a play button; an item outside the backup a
// cloud and a notice. UI thread only.
class PhotoViewer final : public QWidget {
    Q_OBJECT
public:
    struct Setup {
        const QList<PhotoRow> *all = nullptr;  // must outlive the viewer
        QList<qint32> items;
        int index = 0;
        UrlOpener *urls = nullptr;
        QUrl mapService;
        std::function<void(qint32 row)> onExport;
    };

    explicit PhotoViewer(Setup setup, QWidget *parent = nullptr);

    int index() const { return _i; }
    qint32 row() const { return _setup.items[_i]; }
    // Moves by step, held within the items; a move resets the zoom.
    void go(int step);

    QLabel *title() const { return _title; }
    QLabel *info() const { return _info; }
    QPushButton *placeButton() const { return _place; }
    // Shown only once the item's first bytes have been looked at and match its kind; a file
    // that is not what its extension says has only Save.
    QPushButton *openButton() const { return _open; }
    QAbstractButton *playButton() const { return _play; }
    QPushButton *saveButton() const { return _save; }
    PhotoZoomView *zoomView() const { return _zoomView; }
    // What the content area shows now.
    enum class Shown { Waiting, Picture, Unreadable, Video, Missing };
    Shown shown() const { return _shown; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *header();
    void show(int index);
    void showPicture(const PhotoRow &photo);
    // Offers Open (and the video's play button) once the desktop may be handed the item; the
    // check reads the file on the media worker.
    void offerOpen(const PhotoRow &photo);
    void setOpens(bool opens);
    // Hands the shown photo or video to the desktop; one of no kind that may be opened there is
    // offered for saving instead.
    void openShown();
    void close();

    Setup _setup;
    int _i = 0;
    Shown _shown = Shown::Waiting;
    quint64 _generation = 0;
    QLabel *_title;
    QLabel *_info;
    QPushButton *_place;
    QPushButton *_open;
    QPushButton *_save;
    QAbstractButton *_play;
    GlyphButton *_left;
    GlyphButton *_right;
    QStackedLayout *_content;
    PhotoZoomView *_zoomView;
    QWidget *_videoPage;
    PhotoZoomView *_videoFrame;
    QLabel *_message;
    QWidget *_messagePage;
};

// Opens the viewer full-screen over the window of `anchor`, on black.
PhotoViewer *openPhotoViewer(QWidget *anchor, PhotoViewer::Setup setup);

}  // namespace lumaret
