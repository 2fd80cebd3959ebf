#include "main_window.h"

#include "app_delegate.h"
#include "audio_channel.h"
#include "locale_controller.h"
#include "main.h"
#include "main_menu.h"
#include "media_player_track.h"
#include "menu_dump.h"
#include "plugin_registrant.h"
#include "quit_guard.h"
#include "services/device/running_device_work.h"
#include "theme.h"
#include "services/base/method_channel.h"
#include "widgets/overlays/snack_bar_host.h"
#include "widgets/ui/desktop_services.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QTimer>

namespace lumaret {

namespace {

std::unique_ptr<AudioTrack> createMediaPlayerTrack()
{
    return std::make_unique<MediaPlayerTrack>();
}

constexpr std::chrono::milliseconds kMediaBackendDelay{2000};
// The content area's size at start; the menu bar adds its height above it.
constexpr QSize kContentSize(1100, 720);

// Runs fn in the event loop's second turn at the earliest. A call posted now is delivered in the
// loop's first turn, with the window's first layout; one posted from there waits for the next
// turn, and the window answers in between.
void afterFirstTurn(QObject *context, std::function<void()> fn)
{
    QTimer::singleShot(0, context, [context, fn = std::move(fn)]() mutable {
        QTimer::singleShot(0, context, std::move(fn));
    });
}

Updater *applicationUpdater()
{
    AppDelegate *delegate = AppDelegate::find();
    return delegate ? delegate->updater() : nullptr;
}

}  // namespace

MainWindow::MainWindow(AudioTrackFactory createTrack, UpdaterChannel::UpdaterLookup findUpdater,
                       QWidget *parent)
    : QMainWindow(parent)
{
    loadFontsInBackground();
    connectSessionBusInBackground();
    setWindowTitle(QStringLiteral("Lumaret"));

    _channels = new ChannelRegistry(this);
    setCentralWidget(appMain(this, _channels));
    setMinimumSize(900, 600);
    resize(kContentSize);
    // The menu bar is made once the window has answered: making the first one costs the UI
    // thread more than any other part of the window, and the content is what the user waits for.
    afterFirstTurn(this, [this] { buildMenus(); });
    registerPlugins(*_channels);
    if (!createTrack) {
        createTrack = createMediaPlayerTrack;
        // Once the window has come up: the backend's load (its plug-in scan runs as a process of
        // its own) takes the processor from the window's first build and paint.
        QTimer::singleShot(kMediaBackendDelay, this, [] { loadMediaBackendInBackground(); });
    }
    _audio = std::make_unique<AudioChannel>(*_channels, std::move(createTrack));
    _updaterChannel = std::make_unique<UpdaterChannel>(
        *_channels, findUpdater ? std::move(findUpdater) : applicationUpdater);
    _quitGuard = new QuitGuard(this, RunningDeviceWork::instance());
    scheduleMenuDump(this);
}

// The channels go before the registry that they are attached to.
MainWindow::~MainWindow()
{
    _updaterChannel.reset();
    _audio.reset();
}

void MainWindow::buildMenus()
{
    // A window the user (or the desktop) has not resized yet keeps its content area's size.
    const bool sizeAsMade = size() == kContentSize;
    // Made once App has installed the theme, which would otherwise restyle it, and has taken the
    // saved language. The menus follow every later choice, after the root (connected first) has
    // made the new catalogue current.
    buildMainMenu(this);
    retranslateMainMenu(this);
    connect(&LocaleController::instance(), &LocaleController::valueChanged, this,
            [this] { retranslateMainMenu(this); });
    if (sizeAsMade)
        resize(kContentSize.width(), kContentSize.height() + menuBar()->sizeHint().height());
    Q_EMIT menusBuilt();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (_quitGuard->allowClose())
        QMainWindow::closeEvent(event);
    else
        event->ignore();
}

void MainWindow::showNotice(const QString &text)
{
    // The window's snack bar, like every other notice of the application.
    if (SnackBarHost *bars = centralWidget() ? centralWidget()->findChild<SnackBarHost *>() : nullptr)
        bars->show(text);
}

}  // namespace lumaret
