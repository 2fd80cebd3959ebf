// Renders the home screen's dialogs and the settings page to PNG files, light and dark, for a
// look without a screen: workflow_gallery OUTPUT_FOLDER [LANGUAGE]
#include "l10n/app_localizations.h"
#include "locale_controller.h"
#include "screens/home/details.h"
#include "screens/home/password_dialog.h"
#include "screens/home/quit_question.h"
#include "screens/home/restore_dialog.h"
#include "screens/home/settings.h"
#include "services/base/preferences.h"
#include "services/base/snapshot_settings.h"
#include "services/base/telemetry.h"
#include "theme.h"
#include "widgets/overlays/modal_host.h"

#include <QApplication>
#include <QDir>
#include <QFuture>
#include <QImage>
#include <QLineEdit>
#include <QPromise>

#include <cstdio>
#include <functional>

using namespace lumaret;

namespace {

bool save(QWidget *w, const QString &path)
{
    // One pass may post further events, such as layout requests after a show, so several passes
    // let the window settle before it is drawn.
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
    QImage image(w->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    // Starts from the theme's background, so pixels that w leaves unpainted are not uninitialised
    // memory.
    image.fill(AppColorsX::c(w).background);
    w->render(&image);
    return image.save(path);
}

// Opens `content` over a fresh window and saves the window.
bool shoot(const QString &path, const std::function<QWidget *()> &content, QSize size = {760, 720})
{
    // The window is local, so the picture must be taken before returning. content is a function so
    // that the dialog is built once the window is up, and not at all when an earlier failure skips
    // this call.
    QWidget root;
    root.resize(size);
    auto *host = new ModalHost(&root);
    root.show();
    host->open(content(), ModalOptions{}, {});
    return save(&root, path);
}

// Hands over a future that is already finished, so no thread is needed. The result stays in the
// state shared with the future after the promise is gone; finish() must come first, since
// destroying an unfinished promise cancels its future.
QFuture<DeviceDetailSections> ready(const DeviceDetailSections &details)
{
    QPromise<DeviceDetailSections> promise;
    promise.start();
    promise.addResult(details);
    promise.finish();
    return promise.future();
}

// Saves up to ten pictures for one theme, their names starting with prefix. Through "ok &&" the
// first failure skips the later shots and makes the result false.
bool shootAll(const QDir &out, const QString &prefix)
{
    const AppLocalizations &t = l10n::tr();
    RestoreFacts facts;
    // Filled by position, so a field added to or moved within the backup's type would shift these
    // values.
    facts.backup = {QStringLiteral("OLD"), QStringLiteral("/b"), QStringLiteral("Old iPhone"),
                    QStringLiteral("17.5.1"), QStringLiteral("2026-02-01T09:00:00Z"), 0, true,
                    BackupGap::None, QString(), std::nullopt, QString(), false};
    facts.targetName = QStringLiteral("New iPhone");
    facts.targetIos = QStringLiteral("17.5");
    // Set by hand, not worked out from 17.5.1 and 17.5 above, so the dialog gets the three
    // conditions at once.
    facts.otherDevice = true;
    facts.tooOld = true;
    facts.findMy = true;
    bool ok = shoot(out.filePath(prefix + QStringLiteral("restore.png")),
                    [&] { return new RestoreDialog(facts); }, {760, 860});
    ok = ok && shoot(out.filePath(prefix + QStringLiteral("unlock_error.png")), [&] {
        auto *d = new PasswordDialog(PasswordDialogTexts::unlock(), QStringLiteral("secret"));
        d->setError(t.homeUnlockWrongPassword());
        return d;
    });
    ok = ok && shoot(out.filePath(prefix + QStringLiteral("unlock_working.png")), [&] {
        auto *d = new PasswordDialog(PasswordDialogTexts::unlock(), QStringLiteral("secret"));
        d->setWorking(true);
        return d;
    });
    ok = ok && shoot(out.filePath(prefix + QStringLiteral("encryption_off.png")), [&] {
        return new PasswordDialog(PasswordDialogTexts::encryptionOff());
    });
    // Fixed sample text: it stays the same whatever LANGUAGE is.
    DeviceDetailSections details;
    details.battery = {{QStringLiteral("Niveau"), QStringLiteral("20 %")},
                       {QStringLiteral("État"), QStringLiteral("Charging")}};
    details.storage = {{QStringLiteral("Capacité"), QStringLiteral("128 GB")}};
    details.system = {{QStringLiteral("Version"), QStringLiteral("17.4")},
                      {QStringLiteral("Build"), QStringLiteral("21E219")}};
    ok = ok && shoot(out.filePath(prefix + QStringLiteral("details.png")), [&] {
        // The loader refers to details and does not copy it, so details has to stay in scope for
        // as long as the dialog may call the loader.
        return new DeviceDetailsDialog(QStringLiteral("U"), QStringLiteral("Test iPhone"),
                                       [&](const QString &) { return ready(details); });
    }, {760, 760});
    ok = ok && shoot(out.filePath(prefix + QStringLiteral("details_empty.png")), [&] {
        return new DeviceDetailsDialog(QStringLiteral("U"), QStringLiteral("Test iPhone"),
                                       [&](const QString &) { return ready({}); });
    });
    // The quit questions in the smallest window (900 x 600 less the menu bar).
    const std::pair<DeviceWorkKind, QString> quits[] = {
        {DeviceWorkKind::Backup, QStringLiteral("quit_backup.png")},
        {DeviceWorkKind::Restore, QStringLiteral("quit_restore.png")},
        {DeviceWorkKind::Encryption, QStringLiteral("quit_encryption.png")}};
    for (const auto &[kind, name] : quits) {
        // The copy "kind = kind" gives the lambda a plain variable, as C++17 does not allow
        // capturing a structured binding.
        const auto question = [kind = kind]() -> QWidget * { return makeQuitQuestion(kind); };
        ok = ok && shoot(out.filePath(prefix + name), question, {900, 570});
    }
    Telemetry::Setup setup;
    setup.preferences = std::make_unique<MemoryPreferences>();
    Telemetry telemetry(std::move(setup));
    LocaleController locale(std::make_unique<MemoryPreferences>(), SnapshotSettings{});
    // Declared last because it is given pointers to locale and telemetry: locals are destroyed in
    // reverse order, so the page goes first.
    SettingsPage page({&locale, &telemetry, nullptr, nullptr});
    page.resize(900, 1180);
    page.show();
    return ok && save(&page, out.filePath(prefix + QStringLiteral("settings.png")));
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: workflow_gallery OUTPUT_FOLDER [LANGUAGE]\n");
        return 2;
    }
    const auto texts = lookupAppLocalizations(argc > 2 ? QString::fromLocal8Bit(argv[2])
                                                       : QStringLiteral("en"));
    // Must come before shootAll, which takes its texts from l10n::tr(). texts stays in scope until
    // main ends, past the last use.
    l10n::setTr(*texts);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    for (const Brightness b : {Brightness::Light, Brightness::Dark}) {
        installTheme(app, buildTheme(b));
        // A failure in the light theme ends the run before the dark one starts.
        if (!shootAll(out, b == Brightness::Dark ? QStringLiteral("dark_") : QStringLiteral("light_")))
            return 1;
    }
    return 0;
}
