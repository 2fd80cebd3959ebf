#include "library_page.h"

#include "l10n/app_localizations.h"
#include "screens/home/page_scaffold.h"
#include "widgets/ui/button_glyph.h"
#include "widgets/ui/formatters.h"
#include "widgets/ui/ui_controls.h"
#include "widgets/ui/ui_panels.h"
#include "widgets/ui/ui_phone.h"
#include "widgets/ui/ui_tiles.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumaret {

namespace {

constexpr QRgb kLibraryGreen = 0xFF34C759;

// The parts joined by " · ", each kept whole on its line by no-break spaces; the line may break
// only after a separator.
QString unbreakableParts(const QStringList &parts)
{
    constexpr QChar kNoBreakSpace(0x00A0);
    QStringList glued;
    for (QString part : parts)
        glued << part.replace(u' ', kNoBreakSpace);
    return glued.join(QString(kNoBreakSpace) + QStringLiteral("· "));
}

QString nameOf(const BackupSummary &backup)
{
    return backup.device_name.isEmpty() ? QStringLiteral("iPhone") : backup.device_name;
}

QString jobText(PhoneJobKind kind)
{
    const AppLocalizations &t = l10n::tr();
    switch (kind) {
    case PhoneJobKind::Backup: return t.homeJobBadgeBackup();
    case PhoneJobKind::Restore: return t.homeJobBadgeRestore();
    case PhoneJobKind::Encryption:
    case PhoneJobKind::Removal: break;
    }
    return t.homeJobBadgeOther();
}

// A button that stays shown but does nothing while a job holds the folder's phone.
void holdForJob(QPushButton *button, bool held)
{
    if (!button || !held)
        return;
    button->setEnabled(false);
    button->setToolTip(l10n::tr().homeJobBusyTip());
}

}  // namespace

BackupTile::BackupTile(const BackupSummary &backup, QWidget *parent)
    : ThemedWidget(parent), _backup(backup)
{
    const AppLocalizations &t = l10n::tr();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(QMargins(16, 14, 16, 14) + Panel::kShadowReach);
    row->setSpacing(14);
    row->addWidget(new PhoneGlyph(44, true), 0, Qt::AlignVCenter);
    auto *text = new QVBoxLayout;
    text->setSpacing(4);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    _name = new ElidedLabel(nameOf(backup));
    _name->setFont(uiFont(14.5, 600));
    _name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    nameRow->addWidget(_name, 0);
    if (backup.encrypted)
        nameRow->addWidget(makeBadge(), 0, Qt::AlignVCenter);
    if (backup.job) {
        // A folder being written is unfinished by nature: what runs says more than what is missing.
        _job = makeLabel(jobText(*backup.job), uiFont(11, 600));
        _job->setObjectName(QStringLiteral("jobBadge"));
        _job->setContentsMargins(7, 2, 8, 2);
        _job->setToolTip(t.homeJobBusyTip());
        nameRow->addWidget(_job, 0, Qt::AlignVCenter);
    } else if (!backup.complete()) {
        _incomplete = makeLabel(t.homeIncompleteBadge(), uiFont(11, 600));
        _incomplete->setObjectName(QStringLiteral("incompleteBadge"));
        _incomplete->setContentsMargins(7, 2, 8, 2);
        nameRow->addWidget(_incomplete, 0, Qt::AlignVCenter);
    }
    nameRow->addStretch(1);
    text->addLayout(nameRow);
    // The date and time tell two backups of one phone apart: a narrow tile moves them to a line
    // of their own rather than cut them.
    _detail = makeLabel(unbreakableParts(detailParts()), uiFont(12));
    _detail->setWordWrap(true);
    text->addWidget(_detail);
    if (!backup.unreadable.isEmpty()) {
        // A long path may break after any separator rather than widen the tile.
        const QString folder = QDir::toNativeSeparators(backup.unreadable)
                                   .replace(QDir::separator(), QString(QDir::separator()) + QChar(0x200B));
        _unreadable = makeLabel(t.homeBackupUnreadable(folder), uiFont(12));
        _unreadable->setObjectName(QStringLiteral("unreadableNote"));
        _unreadable->setWordWrap(true);
        text->addWidget(_unreadable);
    }
    row->addLayout(text, 1);
    if (backup.complete() && !backup.job) {
        addButtons(row);
    } else {
        // Three actions, or a job's badge and two actions, beside the text would leave the name no
        // room in a narrow window: they sit on a line of their own under it.
        auto *actions = new QHBoxLayout;
        actions->setSpacing(4);
        addButtons(actions);
        actions->addStretch(1);
        text->addLayout(actions);
    }
}

void BackupTile::addButtons(QBoxLayout *row)
{
    const AppLocalizations &t = l10n::tr();
    auto add = [this, row](QPushButton *button, void (BackupTile::*signal)(const BackupSummary &)) {
        row->addWidget(button, 0, Qt::AlignVCenter);
        connect(button, &QPushButton::clicked, this, [this, signal] { Q_EMIT(this->*signal)(_backup); });
        return button;
    };
    if (_backup.complete()) {
        _restore = add(makeButton(t.homeRestoreButton(), ButtonKind::Text), &BackupTile::restoreClicked);
    } else {
        _reveal = add(makeButton(t.homeRevealBackup(), ButtonKind::Text), &BackupTile::revealClicked);
        _delete = add(makeButton(t.homeDeleteBackup(), ButtonKind::Text), &BackupTile::deleteClicked);
    }
    // Explore stays on an incomplete backup: it tells what is missing.
    _explore = add(makeButton(t.homeExplore(), _backup.complete() ? ButtonKind::Filled : ButtonKind::Text),
                   &BackupTile::exploreClicked);
    ButtonGlyph::install(_explore, _backup.encrypted ? Glyph::LockOpen : Glyph::ChatBubble);
}

QWidget *BackupTile::makeBadge()
{
    _badge = new QWidget;
    _badge->setObjectName(QStringLiteral("encryptedBadge"));
    auto *row = new QHBoxLayout(_badge);
    row->setContentsMargins(7, 2, 8, 2);
    row->setSpacing(4);
    row->addWidget(new GlyphIcon(Glyph::Lock, 11));
    _badgeText = makeLabel(l10n::tr().homeEncryptedBadge(), uiFont(11, 600));
    row->addWidget(_badgeText);
    return _badge;
}

QStringList BackupTile::detailParts() const
{
    // An Info.plist that could not be read leaves the version or the date empty: no dangling word.
    QStringList parts;
    if (!_backup.ios.isEmpty())
        parts << QStringLiteral("iOS ") + _backup.ios;
    // A size that leaves out what could not be read, or where the walk stopped, is a lower bound.
    const bool partial = _backup.sizeCut || !_backup.unreadable.isEmpty();
    parts << (partial ? l10n::tr().homeSizeAtLeast(fmtGb(_backup.size)) : fmtGb(_backup.size));
    // A folder whose run did not finish is dated by our record of that run, as the Back up page
    // dates it: its Info.plist still holds the last backup that did finish. Without a record, no
    // date is known.
    const QString date = _backup.complete() ? _backup.date : _backup.runStarted;
    if (!date.isEmpty())
        parts << fmtDate(date);
    return parts;
}

QString BackupTile::detailText() const
{
    return detailParts().join(QStringLiteral(" · "));
}

void BackupTile::refresh(const HomeState &state, const JobState &job)
{
    if (_restore) {
        const bool enabled = canRestore(state, job);
        _restore->setEnabled(enabled);
        _restore->setToolTip(enabled ? QString() : l10n::tr().homeRestoreNeedsDevice());
    }
    // A running backup may be writing into this very folder.
    if (_delete) {
        _delete->setEnabled(!job.busy);
        _delete->setToolTip(QString());
    }
    if (_explore) {
        _explore->setEnabled(true);
        _explore->setToolTip(QString());
    }
    const bool held = _backup.job.has_value();
    holdForJob(_restore, held);
    holdForJob(_delete, held);
    holdForJob(_explore, held);
}

QString BackupTile::jobBadgeText() const
{
    return _job ? _job->text() : QString();
}

void BackupTile::applyColors(const AppColors &c)
{
    setLabelColor(_name, c.text);
    setLabelColor(_detail, c.textSecondary);
    if (_unreadable)
        setLabelColor(_unreadable, c.warningText);
    if (_incomplete) {
        setLabelColor(_incomplete, c.warningText);
        _incomplete->setStyleSheet(QStringLiteral("#incompleteBadge { background: %1; border-radius: 6px; }")
                                       .arg(c.warningBackground.name(QColor::HexArgb)));
    }
    if (_job) {
        setLabelColor(_job, c.accent);
        _job->setStyleSheet(QStringLiteral("#jobBadge { background: %1; border-radius: 6px; }")
                                .arg(c.accentSoft.name(QColor::HexArgb)));
    }
    if (_badge) {
        setLabelColor(_badgeText, c.textSecondary);
        _badge->setStyleSheet(QStringLiteral("#encryptedBadge { background: %1; border-radius: 6px; }")
                                  .arg(c.fill.name(QColor::HexArgb)));
    }
}

void BackupTile::paintEvent(QPaintEvent *)
{
    const AppColors &c = colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()) - QMarginsF(Panel::kShadowReach);
    paintSoftShadow(painter, card, 12, 0.03, 2, 6);
    painter.setPen(QPen(c.border, 0.8));
    painter.setBrush(c.card);
    painter.drawRoundedRect(card.adjusted(0.4, 0.4, -0.4, -0.4), 11.6, 11.6);
}

LibraryPage::LibraryPage(QWidget *parent) : QWidget(parent)
{
    const AppLocalizations &t = l10n::tr();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _refresh = new GlyphButton(Glyph::Refresh, 20);
    _refresh->setToolTip(t.homeRefresh());
    _refresh->setAccessibleName(t.homeRefresh());
    _header = new PageHeader(t.homeLibraryTitle(), QString(), {_refresh}, nullptr,
                             PageHeader::SubtitleFit::Elide);
    _scaffold = new PageScaffold(_header);
    layout->addWidget(_scaffold);
    _list = new QWidget;
    _listLayout = makeColumn(_list, 10 - Panel::kShadowReach.top() - Panel::kShadowReach.bottom());
    _scaffold->addChild(_list);
    _emptyBlock = new QWidget;
    auto *column = new QVBoxLayout(_emptyBlock);
    column->setContentsMargins(0, 70, 0, 0);
    _backUp = makeButton(t.homeBackupAnIphone(), ButtonKind::Filled);
    _empty = new EmptyState(new IconTile(Glyph::Forum, QColor::fromRgba(kLibraryGreen), 64),
                            t.homeNoBackupsTitle(), t.homeNoBackupsText(), _backUp);
    column->addWidget(_empty);
    _scaffold->addChild(_emptyBlock);
    connect(_refresh, &GlyphButton::clicked, this, &LibraryPage::refreshClicked);
    connect(_backUp, &QPushButton::clicked, this, &LibraryPage::backUpClicked);
}

QString LibraryPage::subtitle() const
{
    return _header->subtitle();
}

void LibraryPage::refresh(const HomeState &state, const JobState &job)
{
    _header->setSubtitle(state.outputDir);
    rebuildTiles(state.backups);
    _list->setVisible(!state.backups.isEmpty());
    _emptyBlock->setVisible(state.backups.isEmpty());
    for (BackupTile *tile : std::as_const(_tiles))
        tile->refresh(state, job);
}

void LibraryPage::rebuildTiles(const QList<BackupSummary> &backups)
{
    bool same = backups.size() == _tiles.size();
    for (int i = 0; same && i < backups.size(); ++i)
        same = backups[i] == _tiles[i]->backup();
    if (same)
        return;
    qDeleteAll(_tiles);
    _tiles.clear();
    for (const BackupSummary &backup : backups) {
        auto *tile = new BackupTile(backup);
        connect(tile, &BackupTile::restoreClicked, this, &LibraryPage::restoreClicked);
        connect(tile, &BackupTile::exploreClicked, this, &LibraryPage::exploreClicked);
        connect(tile, &BackupTile::revealClicked, this, &LibraryPage::revealClicked);
        connect(tile, &BackupTile::deleteClicked, this, &LibraryPage::deleteClicked);
        _listLayout->addWidget(tile);
        _tiles << tile;
    }
}

}  // namespace lumaret
