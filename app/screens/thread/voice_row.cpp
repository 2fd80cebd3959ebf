/*
 * Shows a voice message as a row and ties it to the one audio controller. The button and the bar
 * only send requests to the controller; its changed signal leads back to refresh, which works out
 * the button, the bar and the time anew from the controller's state. A row therefore follows
 * playback started or stopped elsewhere in the same way as its own clicks. A length missing from
 * the message is read from the file in the background.
 */
#include "screens/thread/voice_row.h"

#include "l10n/app_localizations.h"
#include "screens/thread/bubble_media.h"
#include "services/media/audio_player.h"
#include "services/media/media_files.h"
#include "theme.h"
#include "widgets/overlays/snack_bar_host.h"
#include "widgets/ui/failure_text.h"
#include "widgets/ui/ui_base.h"
#include "widgets/ui/ui_glyphs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace lumaret {

QString mmss(double seconds)
{
    // Rounded before it is split, so that 59.6 becomes 60 and reads 1:00, not 0:60. 125.4 gives
    // 2:05.
    const qint64 s = std::llround(seconds);
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

SeekBar::SeekBar(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(20);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The value has to lie in [0, 1]: painting uses it as it is, and refresh clamps it before the
// call.
void SeekBar::setState(double value, bool active, const QColor &color)
{
    _value = value;
    _active = active;
    _color = color;
    setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void SeekBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 6 pixels left free at each end hold the thumb of radius 5 at both extremes. In a bar 112
    // wide the span is 100, and a value of 0.25 puts the thumb at 31.
    const qreal left = 6;
    const qreal span = std::max<qreal>(0, width() - 12);
    const qreal y = height() / 2.0;
    const qreal at = left + span * _value;
    QColor rest = _color;
    rest.setAlphaF(0.3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(rest);
    painter.drawRoundedRect(QRectF(left, y - 1.5, span, 3), 1.5, 1.5);
    painter.setBrush(_color);
    painter.drawRoundedRect(QRectF(left, y - 1.5, at - left, 3), 1.5, 1.5);
    if (_active)
        painter.drawEllipse(QPointF(at, y), 5, 5);
}

void SeekBar::seekAt(qreal x)
{
    if (!_active)
        return;
    // The reverse of the painting: in a bar 112 wide, x = 56 gives 0.5, and the margins clamp to 0
    // or 1. The span is at least 1, so a bar of 12 or less does not divide by zero. The value is
    // not stored here; the bar moves when setState brings the new position.
    const qreal span = std::max<qreal>(1, width() - 12);
    Q_EMIT seekTo(std::clamp((x - 6) / span, 0.0, 1.0));
}

void SeekBar::mousePressEvent(QMouseEvent *event)
{
    seekAt(event->position().x());
}

void SeekBar::mouseMoveEvent(QMouseEvent *event)
{
    // Moves without the left button held do not seek.
    if (event->buttons() & Qt::LeftButton)
        seekAt(event->position().x());
}

namespace {

// The round play or pause button: a circle of the content colour at 18 %.
class PlayButton final : public QWidget {
public:
    PlayButton(const QColor &color, QWidget *parent) : QWidget(parent), _color(color)
    {
        setFixedSize(30, 30);
        setCursor(Qt::PointingHandCursor);
    }
    void setPause(bool pause)
    {
        _pause = pause;
        update();
    }
    // The class has no Q_OBJECT, so it offers a callback instead of a signal. While it is empty, a
    // click does nothing.
    std::function<void()> clicked;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor disc = _color;
        disc.setAlphaF(0.18);
        painter.setPen(Qt::NoPen);
        painter.setBrush(disc);
        painter.drawEllipse(QRectF(rect()));
        paintGlyph(painter, _pause ? Glyph::Pause : Glyph::Play, QRectF(7, 7, 16, 16), _color);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The click counts on release and only inside the button, so sliding off before letting go
        // cancels it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
            && clicked)
            clicked();
    }

private:
    QColor _color;
    bool _pause = false;
};

}  // namespace

VoiceRow::VoiceRow(const MediaItem &item, const QColor &content, QWidget *parent)
    : QWidget(parent), _item(item), _content(content)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *play = new PlayButton(content, this);
    play->clicked = [this] { toggle(); };
    _play = play;
    _bar = new SeekBar(this);
    _time = new QLabel(this);
    _time->setFont(uiFont(12));
    QColor timeColor = content;
    timeColor.setAlphaF(0.85);
    setLabelColor(_time, timeColor);
    _save = new SaveButton(content, this);
    connect(_save, &SaveButton::clicked, this, &VoiceRow::saveRequested);
    row->addWidget(_play);
    row->addWidget(_bar, 1);
    row->addWidget(_time);
    row->addWidget(_save);
    // The fraction becomes seconds with the length known at that moment: 0.25 of 80 is 20. The bar
    // emits only while refresh has it active, that is for the current track with a known length,
    // so a row cannot seek in another row's track.
    connect(_bar, &SeekBar::seekTo, this, [this](double value) {
        AudioController::instance().seek(value * _total);
    });
    connect(&AudioController::instance(), &AudioController::changed, this, &VoiceRow::refresh);
    // The signal tells only later changes. This call sets the first state, also for a row built
    // while its track is already playing.
    refresh();
    if (_item.duration.value_or(0) <= 0)
        learnLength();
}

// Messages app recordings come without a length in the database; the row exists only while it
// is in view, so only what is seen is probed, once per file for the whole run.
void VoiceRow::learnLength()
{
    if (_item.path.isEmpty())
        return;
    QPointer<VoiceRow> self(this);
    MediaFiles::audioLength(_item.path, _item.ext)
        .then(this, [self](const std::optional<double> &seconds) {
            // Without a length from the file the row goes on showing no time.
            if (!self || !seconds)
                return;
            self->_learned = *seconds;
            self->refresh();
        });
}

QString VoiceRow::timeText() const
{
    return _time->text();
}

void VoiceRow::refresh()
{
    const AudioController &audio = AudioController::instance();
    // A stored length counts only when it is positive; next comes the one learned from the file,
    // then 0 for unknown.
    const double d0 = _item.duration.value_or(0) > 0 ? *_item.duration : _learned.value_or(0);
    const bool current = audio.isCurrent(_item.path);
    const double position = current ? audio.position() : 0;
    // For the current track the controller's own length wins once it has one: with 12 stored and
    // 12.4 reported, the bar and seeking use 12.4.
    _total = current && audio.duration() > 0 ? audio.duration() : d0;
    _pause = current && audio.playing();
    // _play is declared as a plain QWidget because PlayButton is local to this file. The cast
    // holds as long as the constructor puts nothing else there.
    static_cast<PlayButton *>(_play)->setPause(_pause);
    const bool active = current && _total > 0;
    // An unknown length gives 0 instead of a division by zero, and a position past the end stays
    // at 1.
    _bar->setState(_total > 0 ? std::clamp(position / _total, 0.0, 1.0) : 0, active, _content);
    // No length is shown until it is known: "0:00" would read as an empty recording.
    if (current && position > 0)
        _time->setText(mmss(position));
    else
        _time->setText(_total > 0 ? mmss(_total) : QString());
}

void VoiceRow::toggle()
{
    QPointer<VoiceRow> self(this);
    AudioController::instance()
        .toggle(_item.path, _item.ext)
        .then(this, [self](QFuture<void> done) {
            QString error;
            try {
                done.waitForFinished();
                error = AudioController::instance().error().value_or(QString());
            } catch (...) {
                error = failureText(std::current_exception());
            }
            // The row may have gone while the player was starting; the message bar is looked up
            // from the row, so nothing is shown then.
            if (!self || error.isEmpty())
                return;
            if (SnackBarHost *bars = SnackBarHost::of(self))
                bars->show(l10n::tr().reportPlayError(error));
        });
}

}  // namespace lumaret
