#pragma once

#include "screens/thread/thread_layout.h"
#include "screens/thread/thread_model.h"
#include "screens/thread/thread_rules.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QMap>
#include <QRect>

#include <optional>

class QLabel;

namespace lumaret {

class BubbleMedia;
class StickyDayChip;

// The messages of one thread, newest at the bottom, laid out lazily around an anchor message:
// only the messages in view (and a margin around it) are ever measured, so opening a thread of
// any length, scrolling it and jumping to any message cost the same. The bubbles' texts are
// selectable labels, one per message in view. UI thread.
class ThreadList final : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ThreadList(ThreadModel *model, QWidget *parent = nullptr);

    // The newest message at the bottom edge.
    void scrollToBottom();
    // The message of that index (in the model) centred in view, or at the top when taller.
    void jumpTo(int index);
    // Moves the content down by dy pixels (positive shows older messages).
    void scrollByPixels(int dy);

    // The rows of the view that an image of the list shows: from the top of the first message
    // in view that is whole to the bottom of the last one (its time label included), so that
    // the messages the edges cut are left out, with a band of plain background to put above and
    // below them. A message taller than the view whose top is in view is shown from its top,
    // cut by the bottom edge (no band below it). With no such message in view, the rows are the
    // whole view as it is. Viewport coordinates.
    struct CaptureFrame {
        int top = 0;
        int bottom = 0;
        int gapAbove = 0;
        int gapBelow = 0;
        int firstIndex = -1;  // the first message shown whole; -1 when the view is shown as it is
    };
    static constexpr int kCaptureGap = 8;
    CaptureFrame captureFrame() const;
    // Where the item of a message in view sits, in viewport coordinates; none when not built.
    std::optional<QRect> itemRect(int index) const;
    // The bubbles in view and in the margin, by message index, in viewport coordinates.
    const QMap<int, QRect> &bubbles() const { return _bubbles; }
    std::optional<qint64> stickyDay() const { return _stickyDay; }
    // The day a capture of the view is named after: none while the day chip shows none, else the
    // day of the first message the capture shows whole (the chip names the message the top edge
    // cuts, which a capture leaves out), or the chip's day when that message has no date.
    std::optional<qint64> captureDay() const;
    // How opaque the floating day chip is drawn now: whole while scrolling, fading to nothing
    // once the list has been still a moment; 0 when it is hidden.
    qreal dayChipOpacity() const;
    // The label that shows a message's text, when it is in view.
    QLabel *textLabel(int index) const { return _labels.value(index); }
    // The attachments of a message in view, when it has any.
    BubbleMedia *mediaOf(int index) const { return _media.value(index); }
    // Hides the day chip while one message is captured.
    void setChipSuppressed(bool suppressed);
    // The floating day chip, drawn over the list's top edge while it is visible.
    QWidget *dayChip() const;
    int measuredCount() const { return _layout.measuredCount(); }
    // A relayout asked for while the list was busy (or by learned picture shapes) is waiting
    // for the next turn of the event loop.
    bool relayoutPending() const { return _relayoutQueued; }
    // What the list shows will not change by itself: it is placed at its current size with no
    // relayout waiting, every picture of the messages in view is decoded or has nothing to
    // show, and every shape learned so far has reached the layout. A hidden list is settled.
    bool settled() const;

Q_SIGNALS:
    void stickyDayChanged();
    // The list has just become settled, or is settled still after a change; sent from the
    // event loop.
    void settledNow();
    // The save button of an attachment of the message of that index was pressed.
    void saveRequested(int index, const MediaItem &item);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Placed {
        int index;
        int top;
    };
    void onModelReset();
    // Places the messages around the anchor and brings the labels, attachments, scroll bar and
    // day chip in line. Asked for while the list walks its items, it waits for the next turn.
    void relayout();
    void requestRelayout();
    void runQueuedRelayout();
    void requestSettledCheck();
    QList<Placed> place() const;
    int clampCorrection(const QList<Placed> &placed);
    void adopt(const QList<Placed> &placed);
    void syncLabels();
    void syncMedia();
    void dropMedia();
    void onRatiosLearned(const QStringList &paths);
    void syncScrollBar();
    void updateSticky();
    void onScrollBar(int value);
    void paintItem(QPainter &painter, const Placed &placed);

    ThreadModel *_model;
    mutable ThreadLayout _layout;
    int _anchor = 0;        // a message whose bottom edge sits at _anchorBottom
    int _anchorBottom = 0;  // in viewport coordinates
    QList<Placed> _placed;
    QMap<int, QRect> _bubbles;
    QHash<int, QLabel *> _labels;
    QList<QLabel *> _spareLabels;
    QHash<int, BubbleMedia *> _media;
    std::optional<qint64> _stickyDay;
    StickyDayChip *_chip;
    bool _chipSuppressed = false;
    bool _syncingBar = false;
    // Set while the list builds, places or paints its items: nothing may rebuild them meanwhile.
    int _walking = 0;
    bool _relayoutQueued = false;
    bool _settledCheckQueued = false;
    QSize _placedSize;  // the viewport's size at the last relayout
    QStringList _learnedShapes;  // pictures whose measures go at the queued relayout
};

}  // namespace lumaret
