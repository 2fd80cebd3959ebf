#pragma once

#include "screens/thread/bubble_media_layout.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <optional>

namespace lumaret {

class ImageThumb;

// The compact download button on each attachment that is in the backup. UI thread.
class SaveButton final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSide = 28;
    // disc: a black disc at 45 % under the glyph (over pictures).
    explicit SaveButton(const QColor &color, QWidget *parent = nullptr, bool disc = false);
    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor _color;
    bool _disc;
};

// A video or another file: icon, title, the extension, duration and what a click does, and the
// save button. A click elsewhere opens the file in the desktop's application when its extension
// and its first bytes say it is a document or medium of a known kind ("Open"), and saves it
// otherwise ("Save only"); until the file has been looked at, the line names neither. UI thread.
class FileTile final : public QWidget {
    Q_OBJECT
public:
    FileTile(const MediaItem &item, const QColor &content, QWidget *parent = nullptr);
    QString title() const { return _title; }
    QString detail() const { return _detail; }
    SaveButton *saveButton() const { return _save; }
    // Whether a click opens the file is known, and the line says so.
    bool settled() const { return _opens.has_value(); }

Q_SIGNALS:
    void saveRequested();
    // The line has just learned what a click does.
    void settledNow();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setOpens(std::optional<bool> opens);

    MediaItem _item;
    QColor _content;
    QString _title;
    QString _detail;
    std::optional<bool> _opens;
    SaveButton *_save;
};

// What a bubble shows of a message's attachments (its text is the thread's selectable label),
// laid out by mediaGeometry. Widgets exist only for the messages in view. UI thread.
class BubbleMedia final : public QWidget {
    Q_OBJECT
public:
    BubbleMedia(const QList<MediaItem> &media, const QColor &content, QWidget *parent = nullptr);

    // Places the blocks (the same blocks as at the first call; only their places change).
    void setGeometryOf(const MediaGeometry &geometry);
    const QList<MediaItem> &media() const { return _media; }
    QList<QWidget *> blockWidgets() const { return _widgets; }
    // Every picture is decoded or known to have nothing to show, and every file tile knows what
    // a click on it does.
    bool picturesSettled() const;

Q_SIGNALS:
    void saveRequested(const MediaItem &item);
    // One of the pictures or file tiles has settled.
    void pictureSettled();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *makeBlock(const MediaBlock &block);

    QList<MediaItem> _media;
    QColor _content;
    QList<MediaBlock> _blocks;
    QList<QWidget *> _widgets;  // one per block but the text; nullptr for a missing line
};

}  // namespace lumaret
