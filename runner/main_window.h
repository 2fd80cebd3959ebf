#pragma once

#include "audio_track.h"
#include "updater_channel.h"

#include <QMainWindow>

#include <functional>
#include <memory>

namespace lumaret {

class AudioChannel;
class ChannelRegistry;
class QuitGuard;

// The runner's one window: it hosts App's root widget and answers App's two channels.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    // The defaults are the real ones: tracks on QtMultimedia, the updater of the application's
    // AppDelegate.
    explicit MainWindow(AudioTrackFactory createTrack = {},
                        UpdaterChannel::UpdaterLookup findUpdater = {},
                        QWidget *parent = nullptr);
    ~MainWindow() override;

    ChannelRegistry *channels() const { return _channels; }
    QuitGuard *quitGuard() const { return _quitGuard; }
    AudioChannel *audio() const { return _audio.get(); }

Q_SIGNALS:
    // The menu bar has been made, once the window's first turn of the event loop is over.
    void menusBuilt();

public Q_SLOTS:
    // Shows a short text in the window's snack bar without interrupting the user.
    void showNotice(const QString &text);

protected:
    // Asks first while device work runs (see QuitGuard).
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();

    ChannelRegistry *_channels = nullptr;
    QuitGuard *_quitGuard = nullptr;
    std::unique_ptr<AudioChannel> _audio;
    std::unique_ptr<UpdaterChannel> _updaterChannel;
};

}  // namespace lumaret
