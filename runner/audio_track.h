#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace lumaret {

// One audio file in a player. `load` answers once, later, with `loaded` or `failed`; `finished`
// follows each time playback reaches the end. Times are in seconds. UI thread only.
class AudioTrack : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void load(const QString &path) = 0;
    // Starts or resumes playback; false when the player refuses to play the file.
    virtual bool play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    virtual double position() const = 0;
    virtual double duration() const = 0;
    virtual void setPosition(double seconds) = 0;

Q_SIGNALS:
    void loaded();
    // `description` is the player's own text for the failure.
    void failed(const QString &description);
    void finished();
};

using AudioTrackFactory = std::function<std::unique_ptr<AudioTrack>()>;

}  // namespace lumaret
