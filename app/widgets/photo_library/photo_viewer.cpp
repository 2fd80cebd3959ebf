/*
 * Shows one item of the photo library at a time on black, with a header of actions, arrows at the
 * sides and a stacked area that holds a zoomable picture, a video frame or a message. Every move
 * ends in show(), which raises _generation, clears both picture widgets and goes on to the message
 * page or to showPicture(). Answers that come later compare the generation they started with to
 * the current one, so a result for an item already left is dropped. openPhotoViewer() places the
 * viewer in a modal route, and close() ends that route.
 */
#include "photo_viewer.h"

#include "l10n/app_localizations.h"
#include "services/base/text_utils.h"
#include "services/base/worker.h"
#include "services/media/media_files.h"
#include "services/media/openable_files.h"
#include "widgets/overlays/modal_host.h"
#include "widgets/photo_library/photo_rules.h"
#include "widgets/ui/desktop_services.h"
#include "widgets/ui/formatters.h"
#include "widgets/ui/picture_file.h"
#include "widgets/ui/ui_controls.h"
#include "widgets/ui/ui_glyphs.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>

namespace lumaret {

namespace {

// The number in each name is the opacity in percent: 179 of 255 is 70 %, 138 is 54 % and 61 is 24
// %.
const QColor kWhite70(255, 255, 255, 179);
const QColor kWhite54(255, 255, 255, 138);
const QColor kWhite24(255, 255, 255, 61);

QIcon glyphIcon(Glyph glyph, int size, const QColor &color)
{
    // Twice the logical size with a pixel ratio of 2, so the glyph is painted in logical
    // coordinates and stays sharp on dense screens: size 18 fills 36 by 36 device pixels.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintGlyph(painter, glyph, QRectF(0, 0, size, size), color);
    return QIcon(pixmap);
}

// A text button with a glyph, in white at 70 %, for the black viewer.
QPushButton *viewerButton(const QString &text, Glyph glyph)
{
    auto *button = new QPushButton(text);
    button->setIcon(glyphIcon(glyph, 18, kWhite70));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { color: rgba(255,255,255,179); background: transparent; border: none; "
        "padding: 6px 10px; "
        "font-weight: 600; } QPushButton:hover { background: rgba(255,255,255,26); "
        "border-radius: 8px; }"));
    return button;
}

QLabel *whiteLabel(const QFont &font, const QColor &color)
{
    auto *label = new QLabel;
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QImage decodePicture(const QString &file) { return decodePictureFile(file); }

}  // namespace

PhotoZoomView::PhotoZoomView(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(40, 40);
}

void PhotoZoomView::setPixmap(const QPixmap &pixmap)
{
    _pixmap = pixmap;
    update();
}

void PhotoZoomView::reset()
{
    _zoom = 1;
    _offset = {};
    update();
}

QRectF PhotoZoomView::fitted() const
{
    if (_pixmap.isNull())
        return {};
    // The logical size is scaled to the widget with its proportions kept, then multiplied by the
    // zoom: a 400 by 200 picture in an 800 by 600 view becomes 800 by 400 at zoom 1 and 1600 by
    // 800 at zoom 2. Pictures smaller than the view are enlarged too.
    const QSizeF size = QSizeF(_pixmap.size() / _pixmap.devicePixelRatio())
                            .scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
    QRectF box(QPointF(0, 0), size * _zoom);
    // _offset is the distance of the picture's centre from the view's centre, so a zero offset
    // centres it at any zoom.
    box.moveCenter(QPointF(rect().center()) + _offset);
    return box;
}

void PhotoZoomView::paintEvent(QPaintEvent *)
{
    if (_pixmap.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(fitted(), _pixmap, QRectF(_pixmap.rect()));
}

void PhotoZoomView::wheelEvent(QWheelEvent *event)
{
    const qreal factor = event->angleDelta().y() > 0 ? 1.15 : 1 / 1.15;
    // Zoom 1 is the fitted size, so the wheel never makes the picture smaller than that, nor
    // larger than six times it.
    const qreal next = std::clamp(_zoom * factor, 1.0, 6.0);
    // Zoom around the pointer: the point under it stays under it.
    const QPointF centre = QPointF(rect().center()) + _offset;
    const QPointF pointer = event->position();
    // With the pointer 100 px right of the picture's centre and the zoom going from 1 to 1.15, the
    // offset changes by 100 * (1 - 1.15) = -15; the point that would have moved out to 115 is back
    // at 100. This needs the old _zoom, so it comes before the assignment. At a limit next equals
    // _zoom and nothing shifts.
    _offset += (pointer - centre) * (1 - next / _zoom);
    _zoom = next;
    // The clamp yields exactly 1 at the lower limit, so the comparison is exact; dropping the
    // offset centres the fitted picture again after a pan.
    if (_zoom == 1)
        _offset = {};
    update();
}

// Start point of a drag; mouseMoveEvent() moves it along, so each step adds only the distance
// since the one before.
void PhotoZoomView::mousePressEvent(QMouseEvent *event) { _dragFrom = event->position(); }

void PhotoZoomView::mouseMoveEvent(QMouseEvent *event)
{
    // The fitted picture lies wholly inside the view, so only an enlarged one can be dragged.
    if (_zoom <= 1 || !(event->buttons() & Qt::LeftButton))
        return;
    _offset += event->position() - _dragFrom;
    _dragFrom = event->position();
    update();
}

PhotoViewer::PhotoViewer(Setup setup, QWidget *parent) : QWidget(parent), _setup(std::move(setup))
{
    setObjectName(QStringLiteral("photoViewer"));
    setFocusPolicy(Qt::StrongFocus);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header());

    auto *body = new QHBoxLayout;
    _left = new GlyphButton(Glyph::ChevronLeft, 28);
    _right = new GlyphButton(Glyph::ChevronRight, 28);
    for (GlyphButton *arrow : {_left, _right})
        arrow->setFixedSize(40, 40);
    connect(_left, &QAbstractButton::clicked, this, [this] { go(-1); });
    connect(_right, &QAbstractButton::clicked, this, [this] { go(1); });

    _content = new QStackedLayout;
    _zoomView = new PhotoZoomView;
    _videoPage = new QWidget;
    _videoFrame = new PhotoZoomView(_videoPage);
    auto *play = new GlyphButton(Glyph::PlayCircle, 72, _videoPage);
    play->setColor(Qt::white);
    play->setToolTip(l10n::tr().photosPlayVideo());
    play->setCursor(Qt::PointingHandCursor);
    connect(play, &QAbstractButton::clicked, this, [this] { openShown(); });
    _play = play;
    // Frame and button share one cell; the button lies on top because it became a child of the
    // page after the frame.
    auto *videoGrid = new QGridLayout(_videoPage);
    videoGrid->addWidget(_videoFrame, 0, 0);
    videoGrid->addWidget(play, 0, 0, Qt::AlignCenter);
    _messagePage = new QWidget;
    auto *messageColumn = new QVBoxLayout(_messagePage);
    messageColumn->addStretch(1);
    auto *cloud = new GlyphIcon(Glyph::Cloud, 48, kWhite54);
    messageColumn->addWidget(cloud, 0, Qt::AlignHCenter);
    _message = whiteLabel(uiFont(14), kWhite70);
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    messageColumn->addWidget(_message);
    messageColumn->addStretch(1);
    _content->addWidget(_zoomView);
    _content->addWidget(_videoPage);
    _content->addWidget(_messagePage);

    body->addWidget(_left);
    body->addLayout(_content, 1);
    body->addWidget(_right);
    column->addLayout(body, 1);
    // Comes last because show() writes to the labels, buttons and pages made above. The item list
    // must not be empty: the clamp needs an upper bound of at least 0, and row() indexes the list.
    show(std::clamp(_setup.index, 0, int(_setup.items.size()) - 1));
}

QWidget *PhotoViewer::header()
{
    auto *bar = new QWidget;
    auto *line = new QHBoxLayout(bar);
    line->setContentsMargins(20, 12, 12, 12);
    auto *texts = new QVBoxLayout;
    _title = whiteLabel(uiFont(15, 700), Qt::white);
    _info = whiteLabel(uiFont(12), kWhite70);
    texts->addWidget(_title);
    texts->addWidget(_info);
    line->addLayout(texts, 1);
    const AppLocalizations &t = l10n::tr();
    _place = viewerButton(t.photosPlace(), Glyph::Place);
    _open = viewerButton(t.photosOpen(), Glyph::OpenInNew);
    _save = viewerButton(t.photosSave(), Glyph::Download);
    // The row is looked up at the click, not when connecting, so one connection serves whichever
    // item is shown then.
    connect(_place, &QPushButton::clicked, this, [this] {
        if (_setup.urls)
            _setup.urls->open(photoPlaceUrl(_setup.mapService, (*_setup.all)[row()].geo));
    });
    connect(_open, &QPushButton::clicked, this, [this] { openShown(); });
    connect(_save, &QPushButton::clicked, this, [this] {
        if (_setup.onExport)
            _setup.onExport(row());
    });
    auto *close = new GlyphButton(Glyph::Close, 22);
    close->setColor(Qt::white);
    close->setToolTip(t.photosCloseEsc());
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QAbstractButton::clicked, this, &PhotoViewer::close);
    for (QWidget *w : {static_cast<QWidget *>(_place), static_cast<QWidget *>(_open),
                       static_cast<QWidget *>(_save), static_cast<QWidget *>(close)})
        line->addWidget(w);
    return bar;
}

void PhotoViewer::openShown()
{
    // Kept by value because the viewer may have moved on when the answer comes; a failed open then
    // exports the item that was clicked, not the one on show.
    const qint32 shown = row();
    const PhotoRow &photo = (*_setup.all)[shown];
    MediaFiles::open(photo.path, photo.ext).then(this, [this, shown](bool opened) {
        if (!opened && _setup.onExport)
            _setup.onExport(shown);
    });
}

// At either end the clamp gives back the current index and show() is not called, so the zoom and
// the loaded picture stay as they are.
void PhotoViewer::go(int step)
{
    const int next = std::clamp(_i + step, 0, int(_setup.items.size()) - 1);
    if (next != _i)
        show(next);
}

void PhotoViewer::show(int index)
{
    _i = index;
    // Raised before any new request, so answers still on their way for the previous item carry an
    // older number and are ignored.
    ++_generation;
    _zoomView->reset();
    _zoomView->setPixmap({});
    _videoFrame->setPixmap({});
    const PhotoRow &photo = (*_setup.all)[row()];
    _title->setText(withoutBidiControls(photo.filename));
    QStringList info;
    if (photoDate(photo))
        info << fmtDate(photo.datetime.text());
    if (!photo.dimensions.isEmpty())
        info << photo.dimensions;
    // _i counts from 0 and the label from 1: index 2 reads 3 before the slash.
    info << QString::number(_i + 1) + QStringLiteral(" / ") + fmtCount(_setup.items.size());
    _info->setText(info.join(QStringLiteral(" · ")));
    const bool present = photoPresent(photo);
    _place->setVisible(!photo.geo.isEmpty());
    _save->setVisible(present);
    offerOpen(photo);
    // The same bounds as in go(): the left arrow is off at index 0, the right one at the last
    // index, and a single item turns both off.
    _left->setColor(_i >= 1 ? QColor(Qt::white) : kWhite24);
    _left->setEnabled(_i >= 1);
    _right->setColor(_i < _setup.items.size() - 1 ? QColor(Qt::white) : kWhite24);
    _right->setEnabled(_i < _setup.items.size() - 1);
    // Returns before showPicture(), so no thumbnail or preview is requested for an item that is
    // not present.
    if (!present) {
        _shown = Shown::Missing;
        _message->setText(l10n::tr().photosNotInBackup());
        _content->setCurrentWidget(_messagePage);
        return;
    }
    showPicture(photo);
}

void PhotoViewer::offerOpen(const PhotoRow &photo)
{
    // An item of no kind the desktop may be handed, or whose content is not of its kind, is only
    // saved; until its first bytes have told, neither is promised.
    setOpens(false);
    if (!photoPresent(photo) || openableExtension(photo.ext).isEmpty())
        return;
    // An answer that is already known sets the buttons at once, without a continuation.
    if (const std::optional<bool> known = MediaFiles::knownOpenable(photo.path)) {
        setOpens(*known);
        return;
    }
    const quint64 generation = _generation;
    MediaFiles::openable(photo.path, photo.ext).then(this, [this, generation](bool opens) {
        if (generation == _generation)
            setOpens(opens);
    });
}

// Open and the play button both lead to openShown(), so they appear and vanish together; a video
// that may not be opened shows only its frame.
void PhotoViewer::setOpens(bool opens)
{
    _open->setVisible(opens);
    _play->setVisible(opens);
}

// A picture starts two requests, thumbnail and large preview, which may finish in either order;
// _shown goes from Waiting to Picture or Unreadable when the preview ends. A video asks only for
// the thumbnail and stays at Video.
void PhotoViewer::showPicture(const PhotoRow &photo)
{
    const quint64 generation = _generation;
    const bool video = isVideoPhoto(photo);
    PhotoZoomView *target = video ? _videoFrame : _zoomView;
    _shown = video ? Shown::Video : Shown::Waiting;
    _content->setCurrentWidget(video ? _videoPage : static_cast<QWidget *>(_zoomView));
    // The small thumbnail at once, the large preview when it is ready.
    const auto show = [this, generation, target](const QImage &image) {
        if (generation == _generation && !image.isNull())
            target->setPixmap(QPixmap::fromImage(image));
    };
    MediaFiles::thumbnail(photo.path, photo.ext).then(this, [this, show, generation](const std::optional<QString> &file) {
        // A thumbnail that arrives after the large preview must not replace it.
        if (file && generation == _generation && (_shown != Shown::Picture))
            show(decodePicture(*file));
    });
    if (video)
        return;
    // The first step only passes the file to a worker for decoding, and unwrap() flattens the
    // nested future so that the last step receives the image. When there is no file, a ready null
    // image takes the same path as one that cannot be decoded, and both end in the unreadable
    // notice.
    MediaFiles::large(photo.path, photo.ext)
        .then(this, [](const std::optional<QString> &file) {
            return file ? runInWorker([file = *file] { return decodePicture(file); })
                        : QtFuture::makeReadyFuture(QImage());
        })
        .unwrap()
        .then(this, [this, show, generation](const QImage &image) {
            if (generation != _generation)
                return;
            if (image.isNull()) {
                _shown = Shown::Unreadable;
                _message->setText(l10n::tr().photosUnreadable());
                _content->setCurrentWidget(_messagePage);
                return;
            }
            _shown = Shown::Picture;
            show(image);
        });
}

void PhotoViewer::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left: go(-1); return;
    case Qt::Key_Right: go(1); return;
    case Qt::Key_Escape: close(); return;
    // Other keys go to the base class, which leaves the event unaccepted so that a parent widget
    // can take it.
    default: QWidget::keyPressEvent(event);
    }
}

void PhotoViewer::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), Qt::black);
}

// Ends the modal route that holds the viewer, and does nothing outside one. It hides
// QWidget::close(), which is not virtual, so only calls made through PhotoViewer arrive here.
void PhotoViewer::close()
{
    if (ModalRoute *route = ModalRoute::of(this))
        route->close({});
}

PhotoViewer *openPhotoViewer(QWidget *anchor, PhotoViewer::Setup setup)
{
    ModalHost *host = ModalHost::of(anchor);
    // The constructor needs at least one item, so an empty list is turned away here; callers must
    // expect nullptr.
    if (!host || setup.items.isEmpty())
        return nullptr;
    auto *viewer = new PhotoViewer(std::move(setup));
    ModalOptions options;
    options.framed = false;
    options.dismissible = false;
    options.barrierColor = Qt::black;
    host->open(viewer, options, {});
    // Without the focus the arrow keys and Escape would not reach keyPressEvent().
    viewer->setFocus();
    return viewer;
}

}  // namespace lumaret
