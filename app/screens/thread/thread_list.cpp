/*
 * Scrolls through messages of unequal height without measuring them all. The position is an
 * anchor: the index of a message and the y of its bottom edge in the viewport. Scrolling, jumping
 * and new data adjust that pair and call relayout(), which places items outwards from the anchor,
 * corrects the ends, and then brings the text labels, attachment widgets, scroll bar and day chip
 * into line. Bubbles, separators, senders and times are painted; labels and attachments are child
 * widgets lying on top. _walking marks a pass over the items, during which a further relayout is
 * put off to a later turn of the event loop.
 */
#include "thread_list.h"

#include "l10n/app_localizations.h"
#include "screens/thread/bubble_media.h"
#include "screens/thread/thumb_memo.h"
#include "widgets/ui/formatters.h"
#include "widgets/ui/ui_base.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <utility>

namespace lumaret {

namespace {
constexpr int kEdgePad = 8;   // space above the oldest and below the newest message
constexpr int kBuildMargin = 240;  // items built beyond the viewport, above and below
}  // namespace

// The floating day over the list; lets every pointer event through.
class StickyDayChip final : public ThemedWidget {
public:
    explicit StickyDayChip(QWidget *parent) : ThemedWidget(parent), _fade(new QVariantAnimation(this))
    {
        // Clicks go to what lies under the chip (a picture's save button, a bubble's text).
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
        _idle.setSingleShot(true);
        _idle.setInterval(kIdleMs);
        connect(&_idle, &QTimer::timeout, this, [this] {
            // Starts from the current opacity, so the fade does not jump.
            _fade->setStartValue(_opacity);
            _fade->setEndValue(0.0);
            _fade->start();
        });
        _fade->setDuration(kFadeMs);
        connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            _opacity = v.toReal();
            update();
        });
    }
    // Shown whole while the list scrolls; fades once it has been still for a moment.
    void wake()
    {
        // The fade stops first, or its next step would overwrite the full opacity set below.
        _fade->stop();
        if (_opacity != 1.0) {
            _opacity = 1.0;
            update();
        }
        // Starting a running timer restarts it, so the idle time counts from the latest call.
        _idle.start();
    }
    qreal opacity() const { return _opacity; }
    static constexpr int kIdleMs = 1500;
    static constexpr int kFadeMs = 400;
    void setDay(const QString &text)
    {
        _text = text;
        const QFontMetrics metrics(font());
        // The widget is larger than the chip it shows, to leave room for the shadow on all sides.
        // A text of 100 by 14 makes a widget of 140 by 40 with a box of 124 by 24 inside.
        resize(metrics.horizontalAdvance(_text) + 24 + 2 * kShadow, metrics.height() + 10 + 2 * kShadow);
        update();
    }
    static constexpr int kShadow = 8;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // A faded chip is still a visible widget; it just paints nothing. updateSticky relies on
        // this to tell faded from hidden.
        if (_opacity <= 0)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(_opacity);
        const QRectF box = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
        paintSoftShadow(painter, box, 12, 0x1A / 255.0, 1, 6);
        painter.setPen(QPen(colors().border, 1));
        painter.setBrush(colors().card);
        // The half-pixel inset puts the one-pixel border on whole pixels, so it stays sharp.
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.setPen(colors().textSecondary);
        painter.drawText(box, Qt::AlignCenter, _text);
    }

private:
    QString _text;
    qreal _opacity = 1.0;
    QTimer _idle;
    QVariantAnimation *_fade;
};

ThreadList::ThreadList(ThreadModel *model, QWidget *parent)
    : QAbstractScrollArea(parent), _model(model), _chip(new StickyDayChip(viewport()))
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _chip->setFont(ThreadLayout::separatorFont());
    viewport()->setAutoFillBackground(false);
    connect(_model, &QAbstractItemModel::modelReset, this, &ThreadList::onModelReset);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ThreadList::onScrollBar);
    connect(&ThumbMemo::instance(), &ThumbMemo::ratiosLearned, this, &ThreadList::onRatiosLearned);
    // The layout has no model before this call, and measuring an item would dereference a null
    // pointer.
    _layout.reset(_model, viewport()->width());
}

// The measures of the messages that show these pictures go, and the list is placed again, at
// most once per turn of the event loop however many shapes arrive.
void ThreadList::onRatiosLearned(const QStringList &paths)
{
    // The paths are only collected here. Their measures are dropped in runQueuedRelayout, since a
    // walk may be reading them now.
    _learnedShapes += paths;
    requestRelayout();
}

void ThreadList::requestRelayout()
{
    if (_relayoutQueued)
        return;
    _relayoutQueued = true;
    QMetaObject::invokeMethod(this, &ThreadList::runQueuedRelayout, Qt::QueuedConnection);
}

void ThreadList::runQueuedRelayout()
{
    // Cleared before the work, so that a request made during it queues another run instead of
    // being lost.
    _relayoutQueued = false;
    // Reached when the event loop turns inside a walk: forgetting measures now would pull them
    // from under it.
    if (_walking > 0) {
        requestRelayout();
        return;
    }
    for (const QString &path : std::exchange(_learnedShapes, {}))
        _layout.forgetImage(path);
    relayout();
}

void ThreadList::onModelReset()
{
    // Attachment widgets are reused by message index alone, and after a reset an index may mean
    // another message, so they have to go. Labels may stay, as syncLabels compares their text.
    dropMedia();
    _layout.reset(_model, viewport()->width());
    // Keeps the anchor a valid row when the new thread is shorter; an empty thread gives 0.
    _anchor = std::clamp(_anchor, 0, std::max(0, _model->rowCount() - 1));
    relayout();
}

void ThreadList::scrollToBottom()
{
    _anchor = std::max(0, _model->rowCount() - 1);
    // In a viewport 600 high the newest message ends at 592.
    _anchorBottom = viewport()->height() - kEdgePad;
    relayout();
}

void ThreadList::jumpTo(int index)
{
    if (index < 0 || index >= _model->rowCount())
        return;
    const int height = _layout.height(index);
    const int viewHeight = viewport()->height();
    _anchor = index;
    // Centres the message: 100 high in a view of 600, its bottom goes to 350, with 250 free above
    // and below. One taller than the view gets its top at 0 instead, so that reading starts at its
    // beginning.
    _anchorBottom = height > viewHeight ? height : (viewHeight + height) / 2;
    relayout();
}

void ThreadList::scrollByPixels(int dy)
{
    // A positive dy moves the content down and brings older messages in. Going past either end is
    // allowed here, because relayout pulls the content back.
    _anchorBottom += dy;
    relayout();
}

namespace {

// The top of what an item paints (its day separator, sender line or bubble), below its space.
int contentTop(const ItemGeometry &g)
{
    int top = g.bubble.top();
    // A missing part is an empty rectangle with its top at 0, which would win the minimum if it
    // were not skipped.
    for (const QRect &part : {g.separator, g.sender})
        if (!part.isEmpty())
            top = std::min(top, part.top());
    return top;
}

}  // namespace

// Finds the vertical stretch of the view that cuts through no message, running from the first
// whole message to the last. A message taller than the view can never be whole, so it is accepted
// when it comes first and its top is in view.
ThreadList::CaptureFrame ThreadList::captureFrame() const
{
    const int view = viewport()->height();
    CaptureFrame frame;
    std::optional<int> first;
    std::optional<int> last;
    bool tallCut = false;
    for (const Placed &p : _placed) {
        const ItemGeometry &g = _layout.item(p.index);
        const int bottom = p.top + g.height;
        if (bottom <= 0 || p.top >= view)
            continue;
        const int top = p.top + contentTop(g);
        const bool whole = top >= 0 && bottom <= view;
        // In a view of 600, content from 20 to 700 is 680 high and qualifies: the frame runs from
        // 20 to 600, with no gap below because the message goes on there. Content from 300 to 800
        // is 500 high and does not, since scrolling could show it whole.
        const bool tallFromTop = !first && top >= 0 && bottom - top > view;
        if (whole || tallFromTop) {
            if (!first) {
                first = top;
                frame.firstIndex = p.index;
            }
            last = std::min(bottom, view);
            tallCut = bottom > view;
        } else if (first) {
            break;  // the message the bottom edge cuts
        }
    }
    if (!first) {
        // Nothing whole to show (the middle of a message taller than the view): the view as it is.
        return {0, view, 0, 0};
    }
    frame.top = *first;
    frame.bottom = *last;
    frame.gapAbove = kCaptureGap;
    frame.gapBelow = tallCut ? 0 : kCaptureGap;
    return frame;
}

std::optional<qint64> ThreadList::captureDay() const
{
    if (!_stickyDay)
        return std::nullopt;
    // The sticky day can belong to a message cut off at the top and left out of the frame, so the
    // first message inside the frame decides. The sticky day serves when that message has no date.
    const int first = captureFrame().firstIndex;
    const QList<ThreadMessage> &messages = _model->messages();
    if (first < 0 || first >= messages.size() || messages[first].datetime.isEmpty())
        return _stickyDay;
    return messages[first].datetime.dayKey();
}

std::optional<QRect> ThreadList::itemRect(int index) const
{
    // Messages outside the placed range have no known position and give nullopt.
    for (const Placed &p : _placed)
        if (p.index == index)
            return QRect(0, p.top, viewport()->width(), _layout.height(index));
    return std::nullopt;
}

QWidget *ThreadList::dayChip() const
{
    return _chip;
}

void ThreadList::setChipSuppressed(bool suppressed)
{
    // This hides the chip alone; the sticky day is still computed and its changes still signalled.
    _chipSuppressed = suppressed;
    updateSticky();
}

QList<ThreadList::Placed> ThreadList::place() const
{
    QList<Placed> out;
    const int count = _model->rowCount();
    if (count == 0)
        return out;
    // The anchor has to be a valid row here. With its bottom at 592 and a height of 40 its top is
    // 552, and a message of 100 before it starts at 452.
    const int top = _anchorBottom - _layout.height(_anchor);
    out.append({_anchor, top});
    // The test looks at the edge reached so far, so the last item added may extend beyond the
    // margin. The downward loop works the same way.
    for (int k = _anchor - 1, t = top; k >= 0 && t > -kBuildMargin; --k) {
        t -= _layout.height(k);
        out.prepend({k, t});
    }
    const int limit = viewport()->height() + kBuildMargin;
    for (int k = _anchor + 1, b = _anchorBottom; k < count && b < limit; ++k) {
        out.append({k, b});
        b += _layout.height(k);
    }
    return out;
}

// How far to move the content so that the newest message never floats above the bottom edge
// and the oldest never leaves a gap at the top, the bottom winning when the thread is short.
int ThreadList::clampCorrection(const QList<Placed> &placed)
{
    const int count = _model->rowCount();
    const int bottomLimit = viewport()->height() - kEdgePad;
    // front() and back() need at least one placed item; relayout checks that before calling.
    const Placed &first = placed.front();
    const Placed &last = placed.back();
    const int lastBottom = last.top + _layout.height(last.index);
    // A positive result moves the content down: a limit of 592 and a last bottom of 500 give 92.
    if (last.index == count - 1 && lastBottom < bottomLimit)
        return bottomLimit - lastBottom;
    if (first.index == 0 && first.top > kEdgePad) {
        // With the oldest message at 50 the gap is 42 too large. If the newest ends at 612 against
        // a limit of 592, only 20 can be taken back before it would float, so the result is -20.
        int up = first.top - kEdgePad;
        if (last.index == count - 1)
            up = std::min(up, lastBottom - bottomLimit);
        if (up > 0)
            return -up;
    }
    return 0;
}

bool ThreadList::settled() const
{
    // A hidden list has nothing on show that could still change, so nobody has to wait for it.
    if (!isVisible())
        return true;
    // A differing size means that the viewport was resized and the items are not yet placed for
    // it.
    if (_relayoutQueued || _walking > 0 || _placedSize != viewport()->size())
        return false;
    // A thumbnail is settled as soon as its picture is decoded, but the shape it learned reaches
    // the layout only once announced, on a later turn: until then its box is the placeholder's.
    // The announcement relayouts every list, which checks again.
    if (ThumbMemo::instance().announcing())
        return false;
    const QRect view = viewport()->rect();
    // Attachments built in the margin outside the view may still be loading; they do not hold this
    // up.
    for (const BubbleMedia *media : _media)
        if (media->geometry().intersects(view) && !media->picturesSettled())
            return false;
    return true;
}

void ThreadList::requestSettledCheck()
{
    if (_settledCheckQueued)
        return;
    // Many pictures may settle in one turn, and one check serves them all. The state is read when
    // the queued call runs, not now. settledNow can be sent repeatedly, since each completed
    // relayout asks for a check.
    _settledCheckQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            _settledCheckQueued = false;
            if (settled())
                Q_EMIT settledNow();
        },
        Qt::QueuedConnection);
}

// Rebuilds everything that depends on the position. The order matters: adopt() sets _placed, which
// the sync steps read, and the scroll bar and the day follow from the same places.
void ThreadList::relayout()
{
    if (_walking > 0) {
        requestRelayout();
        return;
    }
    ++_walking;
    QList<Placed> placed = place();
    // A correction shifts the content and can bring other messages into range, perhaps the other
    // end of the thread, so the result is checked again. Three rounds bound the work.
    for (int round = 0; round < 3 && !placed.isEmpty(); ++round) {
        const int correction = clampCorrection(placed);
        if (correction == 0)
            break;
        _anchorBottom += correction;
        placed = place();
    }
    adopt(placed);
    syncLabels();
    syncMedia();
    syncScrollBar();
    _placedSize = viewport()->size();
    // Lowered before the day is updated, so that a listener that moves the list gets its relayout
    // at once rather than queued.
    --_walking;
    requestSettledCheck();
    // Last: a listener of the day chip may move the list again.
    updateSticky();
    viewport()->update();
}

void ThreadList::adopt(const QList<Placed> &placed)
{
    _placed = placed;
    _bubbles.clear();
    const int viewHeight = viewport()->height();
    for (const Placed &p : _placed) {
        const ItemGeometry &g = _layout.item(p.index);
        _bubbles.insert(p.index, g.bubble.translated(0, p.top));
        // Re-anchor on the message that crosses the bottom edge, so that a change of width or
        // of the messages above keeps what the reader sees in place.
        if (p.top < viewHeight) {
            // Places run from top to bottom, so the last message starting above the bottom edge
            // wins: with tops at 300, 550 and 640 in a view of 600, it is the second.
            _anchor = p.index;
            _anchorBottom = p.top + g.height;
        }
    }
}

void ThreadList::syncLabels()
{
    QHash<int, QLabel *> kept;
    const QList<Placed> placed = _placed;
    for (const Placed &p : placed) {
        const ItemGeometry g = _layout.item(p.index);
        if (g.html.isEmpty())
            continue;
        // A label is sought in three steps: the one already showing this message, then a spare
        // one, then a new one. Taking it out of _labels leaves there just those whose messages are
        // no longer placed.
        QLabel *label = _labels.take(p.index);
        if (!label && !_spareLabels.isEmpty())
            label = _spareLabels.takeLast();
        if (!label) {
            label = new QLabel(viewport());
            label->setTextFormat(Qt::RichText);
            label->setWordWrap(true);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            label->setFont(ThreadLayout::textFont());
        }
        // A label already showing this message is left as it is while scrolling. A new one has no
        // index yet, which reads as 0, so the text is compared too.
        if (label->property("messageIndex").toInt() != p.index || label->text() != g.html) {
            label->setProperty("messageIndex", p.index);
            label->setText(g.html);
        }
        const bool sent = isSent(_model->messages()[p.index]);
        // Set on reused labels as well, which is how a change of palette or category reaches them.
        setLabelColor(label, bubbleColors(_model->input().category, sent,
                                          AppColorsX::c(this)).content);
        label->setGeometry(g.text.translated(0, p.top));
        label->show();
        kept.insert(p.index, label);
    }
    // Labels out of range are hidden and kept for other messages, with -1 as an index that no
    // message has.
    for (QLabel *label : std::as_const(_labels)) {
        label->hide();
        label->setProperty("messageIndex", -1);
        _spareLabels.append(label);
    }
    _labels = kept;
    // Widgets created later stack above earlier ones and would cover the chip.
    _chip->raise();
}

// Building an attachment's widgets can run continuations at once (a thumbnail whose file or
// picture is known already): the walk keeps its own copies of the places and measures.
void ThreadList::syncMedia()
{
    QHash<int, BubbleMedia *> kept;
    const QList<Placed> placed = _placed;
    for (const Placed &p : placed) {
        const ItemGeometry g = _layout.item(p.index);
        if (g.content.isEmpty() && g.media.blocks.isEmpty())
            continue;
        BubbleMedia *media = _media.take(p.index);
        if (!media) {
            const ThreadMessage &m = _model->messages()[p.index];
            const QColor content = bubbleColors(_model->input().category, isSent(m),
                                                AppColorsX::c(this)).content;
            // The attachments are fixed at construction, so unlike a label this widget is not
            // passed on to another message.
            media = new BubbleMedia(m.media, content, viewport());
            connect(media, &BubbleMedia::pictureSettled, this, &ThreadList::requestSettledCheck);
            // The index is captured by value; it stays right because a model reset deletes these
            // widgets.
            connect(media, &BubbleMedia::saveRequested, this,
                    [this, index = p.index](const MediaItem &item) {
                        Q_EMIT saveRequested(index, item);
                    });
        }
        media->setGeometry(g.content.translated(0, p.top));
        media->setGeometryOf(g.media);
        media->show();
        kept.insert(p.index, media);
    }
    for (BubbleMedia *gone : std::as_const(_media))
        delete gone;
    // Until here _media lacks the widgets moved to kept. settled() does not look at it meanwhile,
    // as it answers false during a walk.
    _media = kept;
    _chip->raise();
}

void ThreadList::dropMedia()
{
    qDeleteAll(_media);
    _media.clear();
}

// The bar counts messages, not pixels, because the total height is unknown while most items may be
// unmeasured. With 100 messages and 8 in view it runs from 0 to 92 with a page step of 8.
void ThreadList::syncScrollBar()
{
    const int count = _model->rowCount();
    const int viewHeight = viewport()->height();
    int firstVisible = 0;
    int visible = 0;
    for (const Placed &p : std::as_const(_placed)) {
        if (p.top + _layout.height(p.index) > 0 && p.top < viewHeight && visible++ == 0)
            firstVisible = p.index;
    }
    const bool atBottom = !_placed.isEmpty() && _placed.back().index == count - 1
                          && _placed.back().top + _layout.height(count - 1) <= viewHeight;
    const int maximum = std::max(0, count - std::max(visible, 1));
    // Changing the range or value emits valueChanged, and onScrollBar would take that for the
    // user's move and shift the anchor.
    _syncingBar = true;
    verticalScrollBar()->setRange(0, maximum);
    verticalScrollBar()->setPageStep(std::max(visible, 1));
    // At the end the maximum is set outright, whatever the first visible index, so the handle
    // touches the bottom.
    verticalScrollBar()->setValue(atBottom ? maximum : std::min(firstVisible, maximum));
    _syncingBar = false;
}

void ThreadList::onScrollBar(int value)
{
    if (_syncingBar)
        return;
    // The last position means the end of the thread, not a message at the top. An empty thread
    // also leaves here, before any message is measured.
    if (value >= verticalScrollBar()->maximum()) {
        scrollToBottom();
        return;
    }
    _anchor = value;
    // A bottom edge equal to the height puts the top of that message at 0.
    _anchorBottom = _layout.height(value);
    _chip->wake();
    relayout();
}

qreal ThreadList::dayChipOpacity() const
{
    return _chip->isVisible() ? _chip->opacity() : 0.0;
}

void ThreadList::updateSticky()
{
    QList<ItemSpot> spots;
    for (const Placed &p : _placed)
        spots.append({p.index, p.top});
    const std::optional<qint64> day = lumaret::stickyDay(spots, _model->messages());
    const bool changed = day != _stickyDay;
    // Stored before the signal goes out, so that a listener reads the new day.
    _stickyDay = day;
    if (day && !_chipSuppressed) {
        // The key holds year, month and day as decimal digits: one ending in 0315 gives month 3
        // and day 15. The hour just completes the stamp, as only the day is shown.
        const LocalStamp stamp = LocalStamp::fromFields(*day / 10000, *day / 100 % 100, *day % 100, 12, 0, 0);
        _chip->setDay(fmtDayLong(*stampDateTime(stamp)));
        // The shadow margin is subtracted, so the widget starts at 0 and its visible box 8 below
        // the top.
        _chip->move((viewport()->width() - _chip->width()) / 2, 8 - StickyDayChip::kShadow);
        // Woken only when it comes out of hiding; otherwise every relayout would light up a faded
        // chip again.
        if (_chip->isHidden())
            _chip->wake();
        _chip->show();
    } else {
        _chip->hide();
    }
    if (changed)
        Q_EMIT stickyDayChanged();
}

void ThreadList::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const int viewHeight = viewport()->height();
    // A relayout asked for while painting is queued instead of replacing the places in the middle
    // of the loop.
    ++_walking;
    const QList<Placed> placed = _placed;
    for (const Placed &p : placed)
        if (p.top < viewHeight && p.top + _layout.height(p.index) > 0)
            paintItem(painter, p);
    --_walking;
}

void ThreadList::paintItem(QPainter &painter, const Placed &placed)
{
    const AppColors &colors = AppColorsX::c(this);
    const ThreadMessage &m = _model->messages()[placed.index];
    const ItemGeometry g = _layout.item(placed.index);
    painter.save();
    // Item geometry is relative to the item's top, so the painter moves there and restore() undoes
    // it.
    painter.translate(0, placed.top);
    if (!g.separator.isEmpty()) {
        painter.setFont(ThreadLayout::separatorFont());
        painter.setPen(colors.textTertiary);
        painter.drawText(g.separator, Qt::AlignCenter, fmtDayLong(*stampDateTime(m.datetime)));
    }
    painter.setFont(ThreadLayout::smallFont());
    if (!g.sender.isEmpty()) {
        painter.setPen(colors.textSecondary);
        const QString sender = painter.fontMetrics().elidedText(senderLabel(m), Qt::ElideRight,
                                                                g.sender.width());
        painter.drawText(g.sender, Qt::AlignLeft | Qt::AlignVCenter, sender);
    }
    if (!g.time.isEmpty()) {
        painter.setPen(colors.textTertiary);
        painter.drawText(g.time, Qt::AlignLeft | Qt::AlignVCenter, g.timeText);
    }
    const BubbleColors bubble = bubbleColors(_model->input().category, isSent(m), colors);
    // Half the height caps the radius, so a bubble 30 high gets 15 and fully round ends.
    const qreal radius = std::min(17.0, g.bubble.height() / 2.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(bubble.bubble);
    painter.drawRoundedRect(g.bubble, radius, radius);
    painter.restore();
}

void ThreadList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Measures depend on the width alone, so a change of height keeps them and just places the
    // items anew.
    if (viewport()->width() != _layout.width())
        _layout.reset(_model, viewport()->width());
    relayout();
}

void ThreadList::wheelEvent(QWheelEvent *event)
{
    const QPoint pixels = event->pixelDelta();
    // Touchpads report pixels; a plain wheel reports angles, where a usual notch of 120 moves 60
    // pixels.
    scrollByPixels(pixels.isNull() ? event->angleDelta().y() / 2 : pixels.y());
    event->accept();
}

void ThreadList::keyPressEvent(QKeyEvent *event)
{
    // A tenth of the view stays on screen as overlap: 540 of 600 pixels are scrolled.
    const int page = viewport()->height() * 9 / 10;
    switch (event->key()) {
    case Qt::Key_PageUp:
        scrollByPixels(page);
        break;
    case Qt::Key_PageDown:
        scrollByPixels(-page);
        break;
    case Qt::Key_Up:
        scrollByPixels(40);
        break;
    case Qt::Key_Down:
        scrollByPixels(-40);
        break;
    case Qt::Key_Home:
        // Called directly, because the bar may already stand at 0 with the oldest message partly
        // scrolled off, and setting the same value would signal nothing.
        onScrollBar(0);
        break;
    case Qt::Key_End:
        scrollToBottom();
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

bool ThreadList::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QAbstractScrollArea::viewportEvent(event);
    const auto *help = static_cast<QHelpEvent *>(event);
    for (const Placed &p : std::as_const(_placed)) {
        const ItemGeometry &g = _layout.item(p.index);
        const std::optional<QDateTime> when = stampDateTime(_model->messages()[p.index].datetime);
        // Times are painted, not widgets, so the pointer is tested against each placed time
        // rectangle, moved to viewport coordinates.
        if (when && g.time.translated(0, p.top).contains(help->pos())) {
            QToolTip::showText(help->globalPos(),
                               l10n::tr().fmtDateAtTime(fmtDayLong(*when), g.timeText), viewport());
            return true;
        }
    }
    QToolTip::hideText();
    event->ignore();
    return true;
}

void ThreadList::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    // Attachment widgets receive their colour at construction and have to be rebuilt. With nothing
    // placed there is nothing to recolour.
    if (event->type() == QEvent::PaletteChange && !_placed.isEmpty()) {
        dropMedia();  // made again in the new colours
        relayout();
    }
}

}  // namespace lumaret
