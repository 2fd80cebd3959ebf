/*
 * Turns method calls into operations on a current track, _player, and at most one loading track,
 * _pending, whose reply is held back. A "play" stops the current track, stores the new one as
 * pending and starts its load. The track's signals then either promote it to _player and answer
 * with its duration, or discard it and answer with an error. Tracks are let go through
 * deleteLater, because the code running may have been called from one of their signals.
 */
#include "audio_channel.h"

#include <QPointer>

#include <cmath>

namespace lumaret {

namespace {

bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

}  // namespace

double clampedPosition(double position, double duration)
{
    // NaN needs its own test: it compares false with everything, so it would pass the check for
    // negatives.
    if (std::isnan(position) || position < 0)
        return 0;
    // In a 180 s track, 250 gives 180; a negative duration counts as 0, so the result is 0.
    return std::min(position, std::max(duration, 0.0));
}

AudioChannel::AudioChannel(ChannelRegistry &registry, AudioTrackFactory createTrack,
                           QObject *parent)
    : QObject(parent), _channel(registry, QStringLiteral("quorvin/audio")),
      _createTrack(std::move(createTrack))
{
    // Weak: a call that arrives after the channel object is gone is dropped unanswered.
    _channel.setMethodCallHandler(
        [self = QPointer<AudioChannel>(this)](const MethodCall &call, const MethodResult &result) {
            if (self)
                self->handleAudioCall(call, result);
        });
}

AudioChannel::~AudioChannel() = default;

void AudioChannel::handleAudioCall(const MethodCall &call, const MethodResult &result)
{
    const QString &m = call.method;
    if (m == QLatin1String("play")) {
        play(call.arguments, result);
        return;
    }
    if (m == QLatin1String("pause")) {
        if (_player)
            _player->pause();
    } else if (m == QLatin1String("resume")) {
        if (_player)
            _player->play();
    } else if (m == QLatin1String("seek")) {
        seek(call.arguments);
    } else if (m == QLatin1String("stop")) {
        stop();
    } else if (m == QLatin1String("state")) {
        result.success(state());
        return;
    } else {
        result.notImplemented();
        return;
    }
    result.success();
}

void AudioChannel::play(const QVariant &arguments, const MethodResult &result)
{
    const QVariant path = arguments.typeId() == QMetaType::QVariantMap
        ? arguments.toMap().value(QStringLiteral("path"))
        : QVariant();
    // Checked before anything is stopped, so a bad call leaves the current track and a pending
    // load alone.
    if (path.typeId() != QMetaType::QString) {
        result.error(QStringLiteral("args"), QStringLiteral("path manquant"));
        return;
    }
    // Silenced now but kept in _player until the new track has started or failed.
    if (_player)
        _player->stop();
    supersedePending();
    std::unique_ptr<AudioTrack> track = _createTrack();
    AudioTrack *raw = track.get();
    connect(raw, &AudioTrack::loaded, this, [this, raw] { onLoaded(raw); });
    connect(raw, &AudioTrack::failed, this,
            [this, raw](const QString &description) { onFailed(raw, description); });
    connect(raw, &AudioTrack::finished, this, [this, raw] { onFinished(raw); });
    // Stored before load, because onLoaded and onFailed ignore a track that is not the pending
    // one.
    _pending = PendingPlay{std::move(track), result};
    raw->load(path.toString());
}

void AudioChannel::supersedePending()
{
    if (!_pending)
        return;
    // Null, not an error: an error would make the caller stop playback, newer track included.
    _pending->result.success();
    // The track may be inside one of its own signals: delete it from the event loop.
    _pending->track.release()->deleteLater();
    _pending.reset();
}

void AudioChannel::onLoaded(AudioTrack *track)
{
    if (!_pending || _pending->track.get() != track)
        return;
    // Taken out of _pending first: otherwise stop() below would answer this call with null, and
    // the error would then be a second answer.
    PendingPlay pending = std::move(*_pending);
    _pending.reset();
    if (!track->play()) {
        stop();
        pending.track.release()->deleteLater();
        pending.result.error(QStringLiteral("play"), QStringLiteral("format non pris en charge"));
        return;
    }
    // The old track is replaced only once the new one is playing.
    if (_player)
        _player.release()->deleteLater();
    _player = std::move(pending.track);
    pending.result.success(_player->duration());
}

void AudioChannel::onFailed(AudioTrack *track, const QString &description)
{
    if (!_pending || _pending->track.get() != track)
        return;
    PendingPlay pending = std::move(*_pending);
    _pending.reset();
    stop();
    pending.track.release()->deleteLater();
    pending.result.error(QStringLiteral("play"), description);
}

void AudioChannel::onFinished(AudioTrack *track)
{
    // The track stays current, rewound, so that "resume" plays it again from the start.
    if (_player.get() == track)
        track->setPosition(0);
}

void AudioChannel::seek(const QVariant &arguments)
{
    if (!_player || arguments.typeId() != QMetaType::QVariantMap)
        return;
    const QVariant position = arguments.toMap().value(QStringLiteral("position"));
    if (!isNumber(position))
        return;
    _player->setPosition(clampedPosition(position.toDouble(), _player->duration()));
}

void AudioChannel::stop()
{
    supersedePending();
    if (!_player)
        return;
    _player->stop();
    _player.release()->deleteLater();
}

QVariantMap AudioChannel::state() const
{
    // Without a track, the answer is false, 0 and 0 rather than an error.
    const bool has = static_cast<bool>(_player);
    return {{QStringLiteral("playing"), has && _player->isPlaying()},
            {QStringLiteral("position"), has ? _player->position() : 0.0},
            {QStringLiteral("duration"), has ? _player->duration() : 0.0}};
}

}  // namespace lumaret
