#pragma once

#include "audio_track.h"
#include "services/base/method_channel.h"

#include <QObject>

#include <memory>
#include <optional>

namespace lumaret {

// Answers "quorvin/audio": one track at a time, driven by "play", "pause", "resume", "seek",
// "stop" and "state". Loading a file takes a moment, so "play" answers once the file has loaded or
// failed; a "play" (or "stop") that arrives meanwhile supersedes the pending one, which then
// answers null so that its caller does not stop the newer track. UI thread only.
class AudioChannel final : public QObject {
    Q_OBJECT
public:
    AudioChannel(ChannelRegistry &registry, AudioTrackFactory createTrack,
                 QObject *parent = nullptr);
    ~AudioChannel() override;

    AudioTrack *player() const { return _player.get(); }

private:
    struct PendingPlay {
        std::unique_ptr<AudioTrack> track;
        MethodResult result;
    };

    void handleAudioCall(const MethodCall &call, const MethodResult &result);
    void play(const QVariant &arguments, const MethodResult &result);
    void seek(const QVariant &arguments);
    void stop();
    QVariantMap state() const;
    void supersedePending();
    void onLoaded(AudioTrack *track);
    void onFailed(AudioTrack *track, const QString &description);
    void onFinished(AudioTrack *track);

    MethodChannel _channel;
    AudioTrackFactory _createTrack;
    std::unique_ptr<AudioTrack> _player;
    std::optional<PendingPlay> _pending;
};

// `position` limited to [0, duration]; NaN and negative values give 0.
double clampedPosition(double position, double duration);

}  // namespace lumaret
