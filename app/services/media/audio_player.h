#pragma once

#include "services/base/method_channel.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QTimer;

namespace lumaret {

// The one audio track of the application, played by the runner's native player over the
// "quorvin/audio" channel: voice messages in the conversation thread. While a track plays, the
// player's state is asked for every 200 ms; every answer notifies the listeners (changed()).
// When a track ends the player rewinds it and stops; it stays current, so toggling it again
// plays it from the start. UI thread only.
class AudioController final : public QObject {
    Q_OBJECT
public:
    static constexpr char kChannel[] = "quorvin/audio";
    static constexpr int kPollMs = 200;
    // Gives a file the player can open for a track; MediaFiles::playable in the program.
    using Playable = std::function<QFuture<QString>(const QString &path, const QString &ext)>;

    // The process's controller, made at the first call; it talks to the registry given to
    // setChannels (none yet: every call fails as a playback error).
    static AudioController &instance();

    explicit AudioController(ChannelRegistry *channels, Playable playable = {},
                             QObject *parent = nullptr);
    ~AudioController() override;

    void setChannels(ChannelRegistry *channels) { _channels = channels; }

    std::optional<QString> current() const { return _current; }
    bool playing() const { return _playing; }
    double position() const { return _position; }
    double duration() const { return _duration; }
    // The text of the last failure of toggle, until the next toggle.
    std::optional<QString> error() const { return _error; }
    bool isCurrent(const QString &path) const { return _current == path; }
    bool polling() const;

    // Plays, pauses or resumes the track. The future finishes once the player has answered (then
    // error() tells a playback failure, which also stopped the controller); a recording that
    // cannot be made playable (UnplayableAudio) is such a failure too. It fails only when no
    // copy of the track could be made.
    QFuture<void> toggle(const QString &path, const QString &ext);
    // Moves the current track; nothing without one.
    void seek(double seconds);
    // Stops and forgets the current track.
    void stop();

Q_SIGNALS:
    void changed();

private:
    using Reply = std::function<void(bool ok, const QVariant &value, const QString &message)>;
    void send(const QString &method, const QVariant &arguments, Reply reply);
    void play(const QString &path, const QString &file, const std::function<void()> &done);
    void answered(bool ok, const QString &message, const std::function<void()> &done);
    void poll();
    void fail(const QString &message);

    QPointer<ChannelRegistry> _channels;
    Playable _playable;
    std::optional<QString> _current;
    bool _playing = false;
    double _position = 0;
    double _duration = 0;
    std::optional<QString> _error;
    QTimer *_timer = nullptr;
};

}  // namespace lumaret
