/*
 * Picks the title, the text and the keep-running answer by the kind of work and puts them into a
 * new ConfirmDialog, whose confirming button reads the same for each kind. No parent is given
 * here, so the caller has to take the dialog over.
 */
#include "quit_question.h"

#include "l10n/app_localizations.h"

#include <QPushButton>

namespace lumaret {

namespace {

struct QuitTexts {
    QString title;
    QString text;
    QString keep;
};

QuitTexts quitTexts(DeviceWorkKind kind)
{
    const AppLocalizations &t = l10n::tr();
    switch (kind) {
    case DeviceWorkKind::Restore:
        return {t.menuQuitRestoreTitle(), t.menuQuitRestoreText(), t.menuQuitKeepRestore()};
    case DeviceWorkKind::Encryption:
        return {t.menuQuitEncryptionTitle(), t.menuQuitEncryptionText(),
                t.menuQuitKeepEncryption()};
    // Leaves the switch for the return below, which also serves a value outside the enumerators,
    // so each path returns texts.
    case DeviceWorkKind::Backup:
        break;
    }
    return {t.menuQuitBackupTitle(), t.menuQuitBackupText(), t.menuQuitKeepBackup()};
}

}  // namespace

ConfirmDialog *makeQuitQuestion(DeviceWorkKind kind)
{
    const QuitTexts texts = quitTexts(kind);
    auto *dialog = new ConfirmDialog(texts.title, texts.text, l10n::tr().menuQuitStop());
    dialog->setObjectName(QStringLiteral("quitDialog"));
    // A bare "Continue" beside "Stop and quit" reads, in some languages, as going on with the quit.
    dialog->cancelButton()->setText(texts.keep);
    return dialog;
}

}  // namespace lumaret
