#pragma once

#include "audio_track.h"

#include <QAudioOutput>
#include <QMediaPlayer>

namespace lumaret {

// An AudioTrack on QtMultimedia. Without a sound device the backend plays into a silent sink at
// normal speed, so positions and the end of the track behave as with sound.
class MediaPlayerTrack final : public AudioTrack {
    Q_OBJECT
public:
    explicit MediaPlayerTrack(QObject *parent = nullptr);

    void load(const QString &path) override;
    bool play() override;
    void pause() override { _player.pause(); }
    void stop() override { _player.stop(); }
    bool isPlaying() const override;
    double position() const override { return _player.position() / 1000.0; }
    double duration() const override { return _player.duration() / 1000.0; }
    void setPosition(double seconds) override;

private:
    void onStatusChanged(QMediaPlayer::MediaStatus status);
    void onError(QMediaPlayer::Error error, const QString &text);

    QAudioOutput _output;
    QMediaPlayer _player;
    bool _loadAnswered = false;
};

// Loads the media backend on a worker, once per process: its plug-ins, the sound system's outputs
// and an audio sink, with a player made and dropped there. The first track made on the UI thread
// then costs a few milliseconds instead of the whole load.
void loadMediaBackendInBackground();

}  // namespace lumaret
