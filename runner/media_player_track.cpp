#include "media_player_track.h"

#include <QThreadPool>
#include <QUrl>

#include <cmath>
#include <mutex>

namespace lumaret {

MediaPlayerTrack::MediaPlayerTrack(QObject *parent) : AudioTrack(parent)
{
    _player.setAudioOutput(&_output);
    connect(&_player, &QMediaPlayer::mediaStatusChanged, this, &MediaPlayerTrack::onStatusChanged);
    connect(&_player, &QMediaPlayer::errorOccurred, this, &MediaPlayerTrack::onError);
}

void MediaPlayerTrack::load(const QString &path)
{
    _loadAnswered = false;
    _player.setSource(QUrl::fromLocalFile(path));
}

bool MediaPlayerTrack::play()
{
    // A file without a sound stream (a picture, a silent video) loads but cannot be heard.
    if (!_player.hasAudio())
        return false;
    _player.play();
    return _player.playbackState() == QMediaPlayer::PlayingState;
}

bool MediaPlayerTrack::isPlaying() const
{
    return _player.playbackState() == QMediaPlayer::PlayingState
        && _player.mediaStatus() != QMediaPlayer::EndOfMedia;
}

void MediaPlayerTrack::setPosition(double seconds)
{
    _player.setPosition(static_cast<qint64>(std::llround(seconds * 1000.0)));
}

void MediaPlayerTrack::onStatusChanged(QMediaPlayer::MediaStatus status)
{
    switch (status) {
    case QMediaPlayer::LoadedMedia:
        if (!_loadAnswered) {
            _loadAnswered = true;
            Q_EMIT loaded();
        }
        break;
    case QMediaPlayer::InvalidMedia:
        // errorOccurred carries the text; this covers a backend that reports only the status.
        onError(QMediaPlayer::FormatError, _player.errorString());
        break;
    case QMediaPlayer::EndOfMedia:
        Q_EMIT finished();
        break;
    default:
        break;
    }
}

void loadMediaBackendInBackground()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QThreadPool::globalInstance()->start([] {
            QAudioOutput output;
            QMediaPlayer player;
            player.setAudioOutput(&output);
        });
    });
}

void MediaPlayerTrack::onError(QMediaPlayer::Error error, const QString &text)
{
    Q_UNUSED(error);
    // The backend often reports one failure several times; the first text is the telling one.
    if (_loadAnswered)
        return;
    _loadAnswered = true;
    Q_EMIT failed(text);
}

}  // namespace lumaret
