#include "main.h"

#include "locale_controller.h"
#include "screens/home_screen.h"
#include "services/backup_crypto.h"
#include "services/snapshot_settings.h"
#include "services/telemetry.h"
#include "snapshot.h"
#include "tarnwick_app.h"

namespace lumaret {

QWidget *appMain(QWidget *parent, ChannelRegistry *channels)
{
    Q_UNUSED(channels);
    Telemetry &telemetry = Telemetry::instance();
    telemetry.load();
    BackupCrypto::purge();
    telemetry.launch();
    LocaleController &locale = LocaleController::instance();
    locale.load();
    auto *root = new TarnwickApp(
        locale, SnapshotSettings::current(),
        [](QWidget *home) { return new HomeScreen(HomeDependencies::real(), home); }, parent);
    takeSnapshot(root);
    return root;
}

}  // namespace lumaret
