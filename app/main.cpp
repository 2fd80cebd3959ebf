#include "main.h"

#include "app_home.h"
#include "l10n/app_localizations.h"
#include "locale_controller.h"
#include "services/backup/decrypted_cache.h"
#include "services/base/snapshot_settings.h"
#include "services/base/preferences.h"
#include "services/base/private_spool.h"
#include "services/base/telemetry.h"
#include "services/base/worker.h"
#include "services/media/audio_player.h"
#include "services/media/media_files.h"
#include "snapshot.h"
#include "tarnwick_app.h"
#include "widgets/evidence_panel/evidence_dialog.h"
#include "widgets/overlays/snack_bar_host.h"
#include "widgets/ui/desktop_services.h"
#include "widgets/ui/failure_text.h"

#include <QDir>
#include <QTimer>

#include <optional>

namespace lumaret {

std::optional<PreferencesError> recordLaunch(Telemetry &telemetry, const PreferencesStore &preferences)
{
    // A folder that cannot be written is found at every start, not only when the first launch
    // has something to write.
    std::optional<PreferencesError> unsaved = preferences.saveProblem();
    try {
        telemetry.launch();
    } catch (const PreferencesError &e) {
        // A full disk or a read-only home still lets the user read their backups.
        unsaved = e;
    }
    return unsaved;
}

QStringList preferenceNotices(const QString &keptAside, const std::optional<PreferencesError> &unsaved)
{
    QStringList notices;
    if (!keptAside.isEmpty())
        notices << l10n::tr().settingsKeptAside(QDir::toNativeSeparators(keptAside));
    if (unsaved)
        notices << preferencesNotSavedText(*unsaved);
    return notices;
}

QWidget *appMain(QWidget *parent, ChannelRegistry *channels)
{
    // Whoever opens the preferences file first keeps an unreadable one aside; opening it here
    // makes sure that has happened.
    const SettingsPreferences opened;
    const QString keptAside = SettingsPreferences::keptAsideThisRun();
    // The texts of the language shown are read while the rest of the start runs.
    LocaleController &locale = LocaleController::instance();
    locale.preload();
    Telemetry &telemetry = Telemetry::instance();
    telemetry.load();
    // Decrypted copies and dossier screenshots of processes that were killed or crashed; those of
    // other windows still running are locked and stay.
    (void)runInBackground([] {
        DecryptedCache::removeAbandoned();
        removeAbandonedSpools(EvidenceDialog::kSpoolPrefix.toString());
    });
    const std::optional<PreferencesError> unsaved = recordLaunch(telemetry, opened);
    // Media open with the desktop's applications; voice messages play through the runner.
    MediaSetup media;
    media.openUrl = [urls = DesktopServices::real().urls](const QUrl &url) { return urls->open(url); };
    MediaFiles::configure(std::move(media));
    AudioController::instance().setChannels(channels);
    locale.load();
    // The home outlives every home screen: it becomes the root's child after the screens' parent.
    AppHomeServices services;
    services.home = HomeDependencies::real();
    auto *home = new AppHome(std::move(services), locale, channels);
    auto *root = new TarnwickApp(
        locale, SnapshotSettings::current(),
        [home](QWidget *boundary) { return home->makeHome(boundary); }, parent);
    home->setParent(root);
    const QStringList notices = preferenceNotices(keptAside, unsaved);
    if (!notices.isEmpty()) {
        // Once the window shows; the language is the one chosen by then.
        QTimer::singleShot(0, root, [root, notices] { root->snackBars()->show(notices.join(u' ')); });
    }
    takeSnapshot(root);
    return root;
}

}  // namespace lumaret
