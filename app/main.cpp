#include "main.h"

#include "app_home.h"
#include "locale_controller.h"
#include "services/backup/backup_crypto.h"
#include "services/base/snapshot_settings.h"
#include "services/base/telemetry.h"
#include "services/media/audio_player.h"
#include "services/media/media_files.h"
#include "snapshot.h"
#include "tarnwick_app.h"
#include "widgets/ui/desktop_services.h"

namespace lumaret {

QWidget *appMain(QWidget *parent, ChannelRegistry *channels)
{
    Telemetry &telemetry = Telemetry::instance();
    telemetry.load();
    BackupCrypto::purge();
    telemetry.launch();
    // Media open with the desktop's applications; voice messages play through the runner.
    MediaSetup media;
    media.openUrl = [urls = DesktopServices::real().urls](const QUrl &url) { return urls->open(url); };
    MediaFiles::configure(std::move(media));
    AudioController::instance().setChannels(channels);
    LocaleController &locale = LocaleController::instance();
    locale.load();
    // The home outlives every home screen: it becomes the root's child after the screens' parent.
    AppHomeServices services;
    services.home = HomeDependencies::real();
    auto *home = new AppHome(std::move(services), locale, channels);
    auto *root = new TarnwickApp(
        locale, SnapshotSettings::current(),
        [home](QWidget *boundary) { return home->makeHome(boundary); }, parent);
    home->setParent(root);
    takeSnapshot(root);
    return root;
}

}  // namespace lumaret
