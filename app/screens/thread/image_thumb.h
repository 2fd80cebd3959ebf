#pragma once

#include "screens/thread/thumb_memo.h"
#include "widgets/ui/ui_base.h"

#include <QImage>
#include <QTimer>

#include <optional>

namespace lumaret {

// One image attachment in a bubble, `width` wide and as high as the learned proportions say
// (three quarters of the width until they are known), corners rounded by 10. Asks the media cache
// for a file it can draw (unless the memo knows it), decodes it at twice its width on a worker,
// and shows it cropped to fill its box; a spinner while the file is asked for, an image icon
// when there is none or it cannot be decoded. A click opens the attachment in the desktop's
// application, or signals openRefused when it is of no kind that may be opened there. UI thread.
class ImageThumb final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr qreal kRadius = 10;

    ImageThumb(const QString &path, const QString &ext, int width, QWidget *parent = nullptr);

    bool resolved() const { return _resolved; }
    std::optional<QString> file() const { return _file; }
    bool hasPicture() const { return !_picture.isNull(); }
    // The file is known and its picture decoded, or there is none to show: what the thumbnail
    // shows will not change any more.
    bool settled() const { return _resolved && !_decoding; }

Q_SIGNALS:
    // The thumbnail has just settled.
    void settledNow();

Q_SIGNALS:
    void openRefused();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void ready(const std::optional<QString> &file);
    void decoded(const QImage &picture);
    void paintPlaceholder(QPainter &painter);

    QString _path;
    QString _ext;
    int _width;
    std::optional<QString> _file;
    bool _resolved = false;
    bool _decoding = false;
    QImage _picture;
    QTimer _spin;
    int _angle = 0;
};

}  // namespace lumaret
