/*
 * Draws the cards that show one phone's backup state and options, and reports what the user clicks
 * or types through signals. Neither card keeps the job or home state: the owner calls refresh with
 * a HomeState and a JobState, and texts, visibility and enabled states are derived again from
 * those. HeroCard switches between a busy and an idle block built once in its constructor, and
 * remembers only the last outcome it coloured. OptionsCard stacks OptionRow lines and owns the
 * password field, whose text the owner reads with password() and hands to HeroCard::refresh to
 * decide whether a backup may start.
 */
#include "backup_cards.h"

#include "l10n/app_localizations.h"
#include "widgets/ui/button_glyph.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/formatters.h"
#include "widgets/ui/ui_controls.h"
#include "widgets/ui/ui_panels.h"
#include "widgets/ui/ui_phone.h"
#include "widgets/ui/ui_tiles.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace lumaret {

namespace {

// Opaque 0xAARRGGBB values that tell the two lock rows of OptionsCard apart, since both use the
// same glyph.
constexpr QRgb kEncryptsOrange = 0xFFFF9F0A;
constexpr QRgb kLockGrey = 0xFF8E8E93;

// Draws the key on a 32 by 32 pixel pixmap whose device pixel ratio is 2, so the painter works in
// 16 by 16 logical units and the icon stays sharp on a dense screen.
QIcon keyIcon(const QColor &color)
{
    QPixmap pixmap(QSize(16, 16) * 2);
    pixmap.setDevicePixelRatio(2);
    // A new QPixmap holds undefined pixels, so it has to be cleared before the glyph is painted
    // over it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintGlyph(painter, Glyph::Key, QRectF(0, 0, 16, 16), color);
    return QIcon(pixmap);
}

}  // namespace

// Builds both states of the card at once; refresh later only shows and hides them. The two make
// functions fill in the labels and buttons that refresh and applyColors use without null checks,
// so both have to run here.
HeroCard::HeroCard(QWidget *parent) : ThemedWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(22);
    auto *box = new QWidget;
    box->setFixedSize(96, 110);
    _visual = new QStackedLayout(box);
    _progress = new PhoneProgress(std::nullopt, 100);
    _phone = new PhoneGlyph(100, true);
    // The stacked layout stretches its current page over the whole 96 by 110 box, so the phone
    // sits in a wrapper that centres it at its own size.
    auto *phoneBox = new QWidget;
    auto *phoneLayout = new QHBoxLayout(phoneBox);
    phoneLayout->setContentsMargins(0, 0, 0, 0);
    phoneLayout->addWidget(_phone, 0, Qt::AlignCenter);
    // The order of these two calls fixes the page numbers refresh relies on: 0 is the progress, 1
    // the still phone.
    _visual->addWidget(_progress);
    _visual->addWidget(phoneBox);
    row->addWidget(box, 0, Qt::AlignVCenter);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    _name = new ElidedLabel(QString());
    _name->setFont(uiFont(20, 700, -0.3));
    _lastBackup = makeLabel(QString(), uiFont(13));
    _lastBackup->setWordWrap(true);
    column->addWidget(_name);
    column->addWidget(_lastBackup);
    column->addSpacing(14);
    column->addWidget(makeBusyBlock());
    column->addWidget(makeIdleBlock());
    row->addLayout(column, 1);
}

// Builds what shows while a job runs and stores it in _busyBlock. The percentage, status and meter
// start empty and get their values in refresh.
QWidget *HeroCard::makeBusyBlock()
{
    _busyBlock = new QWidget;
    auto *column = makeColumn(_busyBlock, 8);
    auto *line = new QHBoxLayout;
    line->setSpacing(12);
    // The interface font's digits are all of one width, so the number does not jump.
    _percent = makeLabel(QString(), uiFont(30, 700, -0.5));
    _status = makeLabel(QString(), uiFont(13));
    _status->setWordWrap(true);
    // Aligned on the baseline, the 30 point number and the 13 point status read as one line of
    // text in spite of their sizes.
    line->addWidget(_percent, 0, Qt::AlignBaseline);
    line->addWidget(_status, 1, Qt::AlignBaseline);
    column->addLayout(line);
    _meter = new Meter(0, std::nullopt, 5);
    column->addWidget(_meter);
    _keepPlugged = makeLabel(l10n::tr().homeKeepPlugged(), uiFont(12));
    _keepPlugged->setWordWrap(true);
    // A tool that stops talking would otherwise hold the window until it is quit.
    _cancel = makeButton(l10n::tr().commonCancel(), ButtonKind::Outlined);
    connect(_cancel, &QPushButton::clicked, this, &HeroCard::cancelClicked);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(_keepPlugged, 1);
    bottom->addWidget(_cancel, 0, Qt::AlignVCenter);
    column->addLayout(bottom);
    return _busyBlock;
}

// Builds what shows between jobs: the two buttons, then the row with the last result. The start
// button has no label yet, because refresh picks it according to whether a backup exists.
QWidget *HeroCard::makeIdleBlock()
{
    _idleBlock = new QWidget;
    auto *column = makeColumn(_idleBlock, 12);
    // The buttons go on a second line rather than cut their labels in a long language.
    auto *buttonRow = new QWidget;
    // The row's height depends on its width: when the buttons wrap, the column has to give it a
    // second line instead of letting it overlap the result below.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    buttonRow->setSizePolicy(policy);
    auto *buttons = new FlowLayout(buttonRow, 10);
    _start = makeButton(QString(), ButtonKind::Filled);
    ButtonGlyph::install(_start, Glyph::Download);
    _read = makeButton(l10n::tr().homeReadMessages(), ButtonKind::Outlined);
    ButtonGlyph::install(_read, Glyph::ChatBubble);
    buttons->addWidget(_start);
    buttons->addWidget(_read);
    column->addWidget(buttonRow);
    _resultRow = new QWidget;
    auto *result = new QHBoxLayout(_resultRow);
    result->setContentsMargins(0, 0, 0, 0);
    result->setSpacing(8);
    _resultGlyph = new GlyphIcon(Glyph::CheckCircle, 18);
    _result = makeLabel(QString(), uiFont(13));
    _result->setWordWrap(true);
    result->addWidget(_resultGlyph, 0, Qt::AlignTop);
    result->addWidget(_result, 1);
    column->addWidget(_resultRow);
    connect(_start, &QPushButton::clicked, this, &HeroCard::startClicked);
    connect(_read, &QPushButton::clicked, this, &HeroCard::readClicked);
    return _idleBlock;
}

namespace {

// Whether the folder's unfinished backup is being written now. This window's own run knows its
// folder; another window's is known by the phone's lock, which the listing read.
bool backupRunsInto(const BackupSummary &unfinished, const HomeState &state, const JobState &job)
{
    // For this window's own backup of the phone the folder comparison is final, even when the
    // listing saw a lock: a run writing to another folder would otherwise be reported as running
    // into this one. A restore, or a job for another phone, says nothing here and falls through to
    // the listing.
    if (job.busy && !job.restoring && job.udid == unfinished.udid)
        return job.folder == state.outputDir;
    return unfinished.job == PhoneJobKind::Backup;
}

}  // namespace

// Tries the cases in order of weight: a finished backup wins, even while a newer run is going;
// then an unfinished one, told apart as running or cut short; and last, never backed up.
QString HeroCard::lastBackupLine(const HomeState &state, const JobState &job)
{
    const AppLocalizations &t = l10n::tr();
    if (const BackupSummary *backup = state.currentBackup())
        return t.homeLastBackup(fmtAgo(backup->date), fmtGb(backup->size));
    // A run cut short (an update cancelled, say) leaves a folder that My backups lists: the phone
    // was backed up here, and the next run starts over. It is dated by our record of that run:
    // the folder's own dates are those of the last backup that did finish. A run still going
    // leaves the same record, and is no failure.
    if (const BackupSummary *unfinished = state.unfinishedBackup()) {
        // Asked before the date is looked at, since a running backup would otherwise be announced
        // as one that was interrupted.
        if (backupRunsInto(*unfinished, state, job))
            return t.homeLastBackupRunning();
        return unfinished->runStarted.isEmpty()
                   ? t.homeLastBackupUnfinishedUndated()
                   : t.homeLastBackupUnfinished(fmtDate(unfinished->runStarted, true));
    }
    return t.homeNeverBackedUp();
}

QString HeroCard::lastBackupText() const
{
    return _lastBackup->text();
}

// Brings the whole card in line with the given state. It can be called at any time and as often as
// needed; the hidden block is updated too, so it is right when it comes into view.
void HeroCard::refresh(const HomeState &state, const JobState &job, const QString &password)
{
    const AppLocalizations &t = l10n::tr();
    const DeviceSummary *device = state.currentDevice();
    const BackupSummary *backup = state.currentBackup();
    _visual->setCurrentIndex(job.busy ? 0 : 1);
    // A percentage of 0 is passed on as no value rather than as 0.0, so a job that has not
    // reported progress is kept apart from one that has; 45 becomes 0.45.
    if (job.busy)
        _progress->setProgress(job.pct == 0 ? std::nullopt : std::optional(job.pct / 100.0));
    // The device can be null here: BackupPage keeps this card in view during a job even when no
    // phone is selected.
    _name->setText(device ? device->name : QStringLiteral("iPhone"));
    _lastBackup->setText(lastBackupLine(state, job));
    _busyBlock->setVisible(job.busy);
    _idleBlock->setVisible(!job.busy);
    _percent->setText(t.homePercent(job.pct));
    _status->setText(job.status);
    _meter->setValue(job.pct / 100.0);
    _start->setText(backup ? t.homeUpdateBackup() : t.homeStartBackup());
    _start->setEnabled(canStartBackup(state, job, password));
    // Reading needs a finished backup; an unfinished one leaves the button hidden.
    _read->setVisible(backup != nullptr);
    // Under the button that starts a backup, only what became of a backup of this phone into
    // this folder: a restore tells its own result in a snack bar, and another phone's or folder's
    // backup says nothing of this one.
    const bool ours = !job.restoring && state.selectedUdid == job.udid &&
                      job.folder == state.outputDir;
    refreshResult(ours ? job.lastOk : std::nullopt, job.status);
}

void HeroCard::refreshResult(const std::optional<bool> &ok, const QString &status)
{
    _resultRow->setVisible(ok.has_value());
    // This tests whether there is an outcome, not whether it was good: a failed job holds false
    // and still shows its status.
    _result->setText(ok ? status : QString());
    // The result's glyph and colours are chosen in applyColors, so a changed outcome has to run it
    // again. Going from no result to success counts as a change too, while repeated refreshes with
    // the same outcome skip the recolouring.
    if (_shownResult != ok) {
        _shownResult = ok;
        applyColors(colors());
    }
}

void HeroCard::applyColors(const AppColors &c)
{
    setLabelColor(_name, c.text);
    setLabelColor(_lastBackup, c.textSecondary);
    setLabelColor(_percent, c.text);
    setLabelColor(_status, c.textSecondary);
    setLabelColor(_keepPlugged, c.textTertiary);
    // An empty optional compares unequal to false, so only a job that really failed turns red;
    // with no result the row takes the success look, unseen because it is hidden.
    const bool failed = _shownResult == false;
    _resultGlyph->setGlyph(failed ? Glyph::Error : Glyph::CheckCircle);
    _resultGlyph->setColor(failed ? c.danger : c.success);
    setLabelColor(_result, failed ? c.danger : c.textSecondary);
}

// Lays out the tile and the control at their own widths and gives the stretch to the text between
// them, so a long title wraps rather than pushing the control out.
OptionRow::OptionRow(QWidget *tile, const QString &title, const QString &subtitle,
                     QWidget *control, bool elide, QWidget *parent)
    : ThemedWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 12, 0, 12);
    row->setSpacing(14);
    row->addWidget(tile, 0, Qt::AlignVCenter);
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    _title = makeLabel(title, uiFont(13.5, 600));
    _title->setWordWrap(true);
    if (elide) {
        _subtitle = new ElidedLabel(subtitle);
    } else {
        _subtitle = makeLabel(subtitle, QFont());
        _subtitle->setWordWrap(true);
    }
    // Set after the branch so that both kinds of subtitle get the same font, replacing the default
    // one passed to makeLabel.
    _subtitle->setFont(uiFont(12));
    text->addWidget(_title);
    text->addWidget(_subtitle);
    row->addLayout(text, 1);
    row->addWidget(control, 0, Qt::AlignVCenter);
}

// The tooltip carries the full text, which is the way to read a path that the label has cut short.
void OptionRow::setSubtitle(const QString &subtitle)
{
    _subtitle->setText(subtitle);
    _subtitle->setToolTip(subtitle);
}

QString OptionRow::subtitle() const
{
    return _subtitle->text();
}

void OptionRow::applyColors(const AppColors &c)
{
    setLabelColor(_title, c.text);
    setLabelColor(_subtitle, c.textSecondary);
}

// Creates each control before the row that takes it, and the password block before the
// connections, since the last of these needs _password to exist.
OptionsCard::OptionsCard(QWidget *parent) : ThemedWidget(parent)
{
    const AppLocalizations &t = l10n::tr();
    auto *column = makeColumn(this);
    _changeFolder = makeButton(t.homeChangeFolder(), ButtonKind::Outlined);
    _folderRow = new OptionRow(new IconTile(Glyph::Folder, QColor::fromRgba(fixed_colors::kPrimary), 32),
                               t.homeDestinationFolder(), QString(), _changeFolder, true);
    column->addWidget(_folderRow);
    column->addWidget(new Divider);
    _encryptionOff = makeButton(t.homeEncryptDisableButton(), ButtonKind::Outlined);
    _encryptsRow = new OptionRow(new IconTile(Glyph::Lock, QColor::fromRgba(kEncryptsOrange), 32),
                                 t.homeEncryptOnDeviceTitle(), t.homeEncryptOnDeviceSubtitle(),
                                 _encryptionOff);
    column->addWidget(_encryptsRow);
    _switch = new Switch;
    _encryptRow = new OptionRow(new IconTile(Glyph::Lock, QColor::fromRgba(kLockGrey), 32),
                                t.homeEncryptTitle(), t.homeEncryptSubtitle(), _switch);
    column->addWidget(_encryptRow);
    column->addWidget(makePasswordBlock());
    connect(_changeFolder, &QPushButton::clicked, this, &OptionsCard::changeFolderClicked);
    connect(_encryptionOff, &QPushButton::clicked, this, &OptionsCard::encryptionOffClicked);
    connect(_switch, &Switch::toggled, this, &OptionsCard::encryptToggled);
    connect(_password, &QLineEdit::textChanged, this, &OptionsCard::passwordEdited);
}

// The left margin of 46 is the row's 32 for the tile plus its 14 of spacing, so a change to either
// in OptionRow or its tiles has to be followed here.
QWidget *OptionsCard::makePasswordBlock()
{
    const AppLocalizations &t = l10n::tr();
    _passwordBlock = new QWidget;
    auto *column = new QVBoxLayout(_passwordBlock);
    // Indented under the row's text, past its tile.
    column->setContentsMargins(46, 0, 0, 14);
    column->setSpacing(10);
    _password = new QLineEdit;
    _password->setPlaceholderText(t.homeEncryptPasswordHint());
    _password->setEchoMode(QLineEdit::Password);
    // Qt takes the mask character as a decimal Unicode code point; 8226 is the round bullet.
    _password->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    _password->addAction(keyIcon(AppColorsX::c(this).textSecondary), QLineEdit::LeadingPosition);
    column->addWidget(_password);
    column->addWidget(new Notice(Glyph::Warning, t.homeEncryptWarning(), true));
    return _passwordBlock;
}

QString OptionsCard::password() const
{
    return _password->text();
}

// Shows one of the two encryption rows, never both, and locks the controls while a job runs so
// that its folder and encryption cannot be changed under it. The password text is left alone, so
// it survives a refresh and the hiding of its block.
void OptionsCard::refresh(const HomeState &state, const JobState &job)
{
    const DeviceSummary *device = state.currentDevice();
    // No phone, or a phone whose encryption is not known, counts as not encrypting, which offers
    // the switch.
    const bool encrypts = device && device->encrypts.value_or(false);
    _folderRow->setSubtitle(state.outputDir);
    _changeFolder->setEnabled(!job.busy);
    _encryptsRow->setVisible(encrypts);
    _encryptionOff->setEnabled(!job.busy);
    _encryptRow->setVisible(!encrypts);
    {
        // Setting the switch from the state would emit toggled, which is relayed as encryptToggled
        // as if the user had clicked; the blocker limits that signal to real clicks.
        const QSignalBlocker quiet(_switch);
        _switch->setChecked(state.encryptRequested);
    }
    _switch->setEnabled(!job.busy);
    // A phone that already encrypts needs no new password here, even if encryption was requested
    // earlier and the flag is still set.
    _passwordBlock->setVisible(state.encryptRequested && !encrypts);
    _password->setEnabled(!job.busy);
}

}  // namespace lumaret
