#include "screens/thread/image_thumb.h"

#include "services/media/media_files.h"
#include "widgets/ui/ui_glyphs.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace lumaret {

ImageThumb::ImageThumb(const QString &path, const QString &ext, int width, QWidget *parent)
    : ThemedWidget(parent), _path(path), _ext(ext), _width(width)
{
    setCursor(Qt::PointingHandCursor);
    _spin.setInterval(50);
    connect(&_spin, &QTimer::timeout, this, [this] {
        _angle = (_angle + 30) % 360;
        update();
    });
    if (const auto known = ThumbMemo::instance().shown(path)) {
        ready(*known);
        return;
    }
    QPointer<ImageThumb> self(this);
    // The memo learns the answer even when this thumbnail has gone meanwhile.
    MediaFiles::displayable(path, ext)
        .then(&ThumbMemo::instance(), [self, path](QFuture<std::optional<QString>> done) {
            std::optional<QString> file;
            try {
                file = done.result();
            } catch (...) {
            }
            ThumbMemo::instance().setShown(path, file);
            if (self)
                self->ready(file);
        });
}

void ImageThumb::ready(const std::optional<QString> &file)
{
    _file = file;
    _resolved = true;
    _spin.stop();
    update();
    if (file) {
        const int pixels = 2 * _width;
        if (const auto picture = ThumbPictures::cached(*file, pixels)) {
            _picture = picture->image;
            ThumbMemo::instance().setRatio(_path, picture->ratio);
        } else {
            _decoding = true;
            QPointer<ImageThumb> self(this);
            const QString path = _path;
            // Runs at once when the picture has just been decoded for another thumbnail; the
            // memo announces a new shape only on a later turn of the event loop. The memo learns
            // the shape even when this thumbnail has gone meanwhile (a capture window changed):
            // the next thumbnail of the picture finds it decoded and must find its shape too.
            ThumbPictures::decode(*file, pixels).then(&ThumbMemo::instance(), [self, path](ThumbPicture picture) {
                if (!picture.image.isNull())
                    ThumbMemo::instance().setRatio(path, picture.ratio);
                if (self)
                    self->decoded(picture.image);
            });
            return;
        }
    }
    Q_EMIT settledNow();
}

// A picture that cannot be decoded keeps the placeholder, and its ratio stays unknown.
void ImageThumb::decoded(const QImage &picture)
{
    _decoding = false;
    if (!picture.isNull()) {
        _picture = picture;
        update();
    }
    Q_EMIT settledNow();
}

void ImageThumb::showEvent(QShowEvent *)
{
    if (!_resolved)
        _spin.start();
}

void ImageThumb::hideEvent(QHideEvent *)
{
    _spin.stop();
}

void ImageThumb::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    painter.setClipPath(clip);
    if (_picture.isNull()) {
        paintPlaceholder(painter);
        return;
    }
    // Cover: scale to fill the box, cropping what overflows on one axis.
    const QSizeF box = size();
    const QSizeF picture = _picture.size();
    const qreal scale = std::max(box.width() / picture.width(), box.height() / picture.height());
    const QSizeF shown = box / scale;
    const QRectF source(QPointF((picture.width() - shown.width()) / 2,
                                (picture.height() - shown.height()) / 2),
                        shown);
    painter.drawImage(QRectF(rect()), _picture, source);
}

void ImageThumb::paintPlaceholder(QPainter &painter)
{
    painter.fillRect(rect(), colors().fill);
    const QPointF centre = QRectF(rect()).center();
    if (!_resolved) {
        painter.setPen(QPen(colors().accent, 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(QRectF(centre - QPointF(9, 9), QSizeF(18, 18)), -_angle * 16, 270 * 16);
        return;
    }
    paintGlyph(painter, Glyph::Image, QRectF(centre - QPointF(14, 14), QSizeF(28, 28)),
               colors().textTertiary);
}

void ImageThumb::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    MediaFiles::open(_path, _ext).then(this, [this](bool opened) {
        if (!opened)
            Q_EMIT openRefused();
    });
}

}  // namespace lumaret
