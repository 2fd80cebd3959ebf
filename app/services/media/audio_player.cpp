/*
 * Drives the native player through asynchronous channel calls and mirrors its state for listeners.
 * A new track is first made playable, then started; pausing and resuming skip that step.
 * Successful answers lead to a poll and a running timer, and the polled state, not the command
 * sent, decides whether the track counts as playing. Failures of the player end in a stop that
 * clears the track.
 */
#include "audio_player.h"

#include "l10n/app_localizations.h"
#include "services/base/method_channel.h"
#include "services/media/media_files.h"

#include <QPromise>
#include <QTimer>
#include <QVariantMap>

#include <memory>

namespace lumaret {

AudioController &AudioController::instance()
{
    static AudioController *controller = new AudioController(nullptr);
    return *controller;
}

AudioController::AudioController(ChannelRegistry *channels, Playable playable, QObject *parent)
    : QObject(parent),
      _channels(channels),
      _playable(playable ? std::move(playable) : Playable(&MediaFiles::playable))
{
}

AudioController::~AudioController() = default;

bool AudioController::polling() const { return _timer != nullptr; }

void AudioController::send(const QString &method, const QVariant &arguments, Reply reply)
{
    // Without a registry the reply runs before send returns, with an empty message that fail()
    // replaces by a general text.
    if (!_channels) {
        if (reply)
            reply(false, {}, QString());
        return;
    }
    _channels->invokeMethod(QString::fromLatin1(kChannel), {method, arguments}, this,
                            [reply](const MethodReply &answer) {
                                if (reply)
                                    reply(answer.isSuccess(), answer.value, answer.errorMessage);
                            });
}

QFuture<void> AudioController::toggle(const QString &path, const QString &ext)
{
    _error.reset();
    // Shared because QPromise cannot be copied, while several callbacks need it. Each path must
    // finish it, or the caller's future stays pending.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const auto done = [promise] { promise->finish(); };
    if (_current == path) {
        send(_playing ? QStringLiteral("pause") : QStringLiteral("resume"), {},
             [this, done](bool ok, const QVariant &, const QString &message) {
                 answered(ok, message, done);
             });
        return promise->future();
    }
    // The first handler takes UnplayableAudio alone and reports it through error(); other
    // exceptions pass on to the second, which hands them to the caller through the future.
    _playable(path, ext).then(this, [this, path, done](const QString &file) {
        play(path, file, done);
    }).onFailed(this, [this, promise](const UnplayableAudio &) {
        // A recording that cannot be made playable is a playback failure like the player's own.
        fail(l10n::tr().mediaAudioUnconvertible());
        promise->finish();
    }).onFailed(this, [promise] {
        promise->setException(std::current_exception());
        promise->finish();
    });
    return promise->future();
}

void AudioController::play(const QString &path, const QString &file,
                           const std::function<void()> &done)
{
    send(QStringLiteral("play"), QVariantMap{{QStringLiteral("path"), file}},
         [this, path, done](bool ok, const QVariant &value, const QString &message) {
             if (ok) {
                 // The native side stops any previous track itself.
                 _duration = value.canConvert<double>() && value.isValid() ? value.toDouble() : 0;
                 // Set only once the player has accepted the track, so until then a toggle of the
                 // same path starts it anew rather than pausing it.
                 _current = path;
                 _position = 0;
             }
             answered(ok, message, done);
         });
}

void AudioController::answered(bool ok, const QString &message, const std::function<void()> &done)
{
    if (!ok) {
        fail(message);
        done();
        return;
    }
    // Asks at once instead of waiting for the first tick. The caller's future does not wait for
    // this answer, so playing() may still be the old value when it finishes.
    poll();
    // A pause or the track's end removes the timer, so resuming makes a new one; while one runs it
    // is kept.
    if (!_timer) {
        _timer = new QTimer(this);
        _timer->setInterval(kPollMs);
        connect(_timer, &QTimer::timeout, this, &AudioController::poll);
        _timer->start();
    }
    done();
}

void AudioController::fail(const QString &message)
{
    // Set before stop(), whose changed() signal lets listeners read the error.
    _error = message.isEmpty() ? l10n::tr().mediaPlaybackFailed() : message;
    stop();
}

void AudioController::poll()
{
    send(QStringLiteral("state"), {}, [this](bool ok, const QVariant &value, const QString &) {
        // A failed or malformed answer leaves the state and the timer alone, so the next tick
        // tries again.
        if (!ok || value.typeId() != QMetaType::QVariantMap)
            return;
        const QVariantMap state = value.toMap();
        _playing = state.value(QStringLiteral("playing")).toBool();
        _position = state.value(QStringLiteral("position")).toDouble();
        const QVariant duration = state.value(QStringLiteral("duration"));
        // A zero or missing duration does not overwrite the one known from play.
        if (duration.isValid() && duration.toDouble() > 0)
            _duration = duration.toDouble();
        if (!_playing && _timer) {
            delete _timer;
            _timer = nullptr;
        }
        Q_EMIT changed();
    });
}

void AudioController::seek(double seconds)
{
    if (!_current)
        return;
    // The answer is ignored and the real position polled, which also updates listeners while
    // paused, when no timer runs.
    send(QStringLiteral("seek"), QVariantMap{{QStringLiteral("position"), seconds}},
         [this](bool, const QVariant &, const QString &) { poll(); });
}

void AudioController::stop()
{
    delete _timer;
    _timer = nullptr;
    // No reply is awaited: the track is forgotten even if the player reports a failure.
    send(QStringLiteral("stop"), {}, {});
    _current.reset();
    _playing = false;
    _position = 0;
    Q_EMIT changed();
}

}  // namespace lumaret
