#pragma once

#include "parsers/rows.h"

#include <QColor>
#include <QWidget>

class QLabel;

namespace lumaret {

class SaveButton;

// The position of the current track as a bar: the part played in the content colour, the rest at
// 30 %, a thumb of radius 5 while it reacts. A drag or a click seeks. UI thread.
class SeekBar final : public QWidget {
    Q_OBJECT
public:
    explicit SeekBar(QWidget *parent = nullptr);
    void setState(double value, bool active, const QColor &color);
    double value() const { return _value; }
    bool active() const { return _active; }

Q_SIGNALS:
    // A value in [0, 1] chosen by the user.
    void seekTo(double value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void seekAt(qreal x);

    double _value = 0;
    bool _active = false;
    QColor _color;
};

// "m:ss" of a count of seconds, rounded to the nearest second (halves away from zero); the
// minutes have no upper limit.
QString mmss(double seconds);

// A voice message in a bubble, 270 wide: play or pause, the position bar, the time and the save
// button. Shows what the one audio controller says about its track, and follows every change of
// it; only the current track's row shows a position. A message without a stored length shows no
// time until its file tells it. UI thread.
class VoiceRow final : public QWidget {
    Q_OBJECT
public:
    VoiceRow(const MediaItem &item, const QColor &content, QWidget *parent = nullptr);

    QWidget *playButton() const { return _play; }
    SeekBar *bar() const { return _bar; }
    QString timeText() const;
    bool showsPause() const { return _pause; }
    SaveButton *saveButton() const { return _save; }

Q_SIGNALS:
    void saveRequested();

private:
    void refresh();
    void toggle();
    void learnLength();

    MediaItem _item;
    QColor _content;
    QWidget *_play;
    SeekBar *_bar;
    QLabel *_time;
    SaveButton *_save;
    bool _pause = false;
    double _total = 0;
    // The file's own length, for a message whose database holds none.
    std::optional<double> _learned;
};

}  // namespace lumaret
