/*
 * Lays out the confirmation from the facts it is given: the summary and notices once, in the
 * constructor, and the Find My part anew in buildFindMy() whenever its answer changes. "Check
 * again" only emits checkAgainRequested(); the owner brings the new answer through setFindMy(),
 * which stores it and rebuilds that part. buildFindMy() also decides whether the restore may be
 * confirmed, so the constructor calls it last, when the button and the slot exist.
 */
#include "restore_dialog.h"

#include "l10n/app_localizations.h"
#include "services/device/device_backup.h"
#include "theme.h"
#include "widgets/overlays/dialog_parts.h"
#include "widgets/overlays/modal_host.h"
#include "widgets/ui/formatters.h"
#include "widgets/ui/ui_controls.h"
#include "widgets/ui/ui_panels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumaret {

RestoreDialog::RestoreDialog(const RestoreFacts &facts, QWidget *parent)
    : ThemedWidget(parent), _facts(facts)
{
    const AppLocalizations &t = l10n::tr();
    setFixedWidth(480);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(12);
    column->addWidget(dialogHeader(Glyph::Refresh, t.homeRestoreTitle(), &_icon));
    QLabel *summaryLine = makeLabel(QString(), uiFont(13));
    setWrappedText(summaryLine, summary(), 1.4);
    summaryLine->setObjectName(QStringLiteral("restoreSummary"));
    column->addWidget(summaryLine);
    column->addWidget(new Notice(Glyph::Warning, t.homeRestoreEraseWarning(facts.targetName), true));
    if (facts.otherDevice) {
        column->addWidget(new Notice(
            Glyph::Smartphone,
            t.homeRestoreOtherDevice(facts.backup.device_name, facts.targetName), true));
    }
    if (facts.tooOld) {
        column->addWidget(new Notice(
            Glyph::Block, t.homeRestoreTooOld(facts.targetName, facts.targetIos, facts.backup.ios),
            true));
    }
    // A layout of its own keeps the Find My part between the notices and the password field,
    // however often the part is deleted and made again.
    _findMySlot = new QVBoxLayout;
    _findMySlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_findMySlot);
    // For a backup that is not encrypted _password stays null, which the confirm handler and users
    // of passwordField() have to allow for.
    if (facts.backup.encrypted) {
        _password = makePasswordField(t.homeBackupPasswordHint());
        column->addWidget(_password);
    }
    QPushButton *cancel = makeButton(t.commonCancel(), ButtonKind::Outlined);
    _confirm = makeButton(t.homeEraseAndRestore(), ButtonKind::Filled);
    column->addWidget(dialogActions(cancel, _confirm));
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (ModalRoute *route = ModalRoute::of(this))
            route->close();
    });
    connect(_confirm, &QPushButton::clicked, this, [this] {
        // Confirming passes a string with or without a password field, while Cancel passes no
        // result at all.
        if (ModalRoute *route = ModalRoute::of(this))
            route->close(_password ? _password->text() : QStringLiteral(""));
    });
    buildFindMy();
}

void RestoreDialog::applyColors(const AppColors &c)
{
    _icon->setColor(c.danger);
    setDangerLook(_confirm, c.danger);
}

QString RestoreDialog::summary() const
{
    const BackupSummary &b = _facts.backup;
    const QString date = fmtDate(b.date);
    // An unknown system version selects the sentence that does not mention one, so no blank is
    // left in the text.
    if (_facts.targetIos.isEmpty())
        return l10n::tr().homeRestoreSummary(b.device_name, b.ios, date, _facts.targetName);
    return l10n::tr().homeRestoreSummaryWithIos(b.device_name, b.ios, date, _facts.targetName,
                                                _facts.targetIos);
}

void RestoreDialog::setFindMy(std::optional<bool> findMy)
{
    _facts.findMy = findMy;
    buildFindMy();
}

void RestoreDialog::buildFindMy()
{
    // The "Check again" button is a child of this part and goes with it, so both pointers are
    // cleared. On the first call there is nothing to delete.
    delete _findMyPart;
    _findMyPart = nullptr;
    _checkAgain = nullptr;
    const AppLocalizations &t = l10n::tr();
    // Find My on gives a warning with the button, an unknown answer gives a plain reminder without
    // it, and Find My off gives nothing, leaving the slot empty.
    if (_facts.findMy.has_value() && *_facts.findMy) {
        _findMyPart = new QWidget;
        auto *part = new QVBoxLayout(_findMyPart);
        part->setContentsMargins(0, 0, 0, 0);
        part->setSpacing(4);
        part->addWidget(new Notice(Glyph::Place, findMyMessage(t), true));
        _checkAgain = makeButton(t.homeCheckAgain(), ButtonKind::Text);
        _checkAgain->setObjectName(QStringLiteral("checkAgain"));
        part->addWidget(_checkAgain, 0, Qt::AlignRight);
        connect(_checkAgain, &QPushButton::clicked, this, [this] { Q_EMIT checkAgainRequested(); });
    } else if (!_facts.findMy.has_value()) {
        _findMyPart = new Notice(Glyph::Place, t.homeFindMyReminder(), false);
    }
    if (_findMyPart)
        _findMySlot->addWidget(_findMyPart);
    // Only a definite "on" blocks: nullopt differs from optional(true), so an unknown answer
    // leaves the button enabled. With tooOld set it stays disabled whatever the answer is.
    _confirm->setEnabled(!_facts.tooOld && _facts.findMy != std::optional<bool>(true));
}

}  // namespace lumaret
