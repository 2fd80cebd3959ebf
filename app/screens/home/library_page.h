#pragma once

#include "screens/home/home_state.h"
#include "widgets/ui/ui_base.h"

class QBoxLayout;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace lumaret {

class EmptyState;
class GlyphButton;
class PageHeader;
class PageScaffold;

// One backup of the library: its phone, name, encryption, system, size and date, with the buttons
// that restore it to the selected phone and that explore it. A folder whose backup did not finish
// is marked incomplete and offers no restore: it can be shown in the file manager, deleted, and
// explored only to learn what is missing. A folder whose phone a job holds now (a backup writing
// into it, a restore) says so instead, and offers nothing that reads or erases it until the job
// ends.
class BackupTile final : public ThemedWidget {
    Q_OBJECT
public:
    explicit BackupTile(const BackupSummary &backup, QWidget *parent = nullptr);
    void refresh(const HomeState &state, const JobState &job);

    const BackupSummary &backup() const { return _backup; }
    // "iOS 17.4 · 3.4 GB · Mar 5, 2024 at 14:07", without the parts it does not know.
    QString detailText() const;
    // The label of that line: it wraps between the parts, never inside one.
    QLabel *detailLabel() const { return _detail; }
    // The line naming the folder inside the backup that cannot be read; null when there is none.
    QLabel *unreadableLabel() const { return _unreadable; }
    bool showsEncryptedBadge() const { return _badge != nullptr; }
    bool showsIncompleteBadge() const { return _incomplete != nullptr; }
    // The text of the running-job badge; empty when no job holds the folder's phone.
    QString jobBadgeText() const;
    // Null on an incomplete backup.
    QPushButton *restoreButton() const { return _restore; }
    QPushButton *exploreButton() const { return _explore; }
    // Null on a complete backup.
    QPushButton *revealButton() const { return _reveal; }
    QPushButton *deleteButton() const { return _delete; }

Q_SIGNALS:
    void restoreClicked(const BackupSummary &backup);
    void exploreClicked(const BackupSummary &backup);
    void revealClicked(const BackupSummary &backup);
    void deleteClicked(const BackupSummary &backup);

protected:
    void applyColors(const AppColors &c) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *makeBadge();
    void addButtons(QBoxLayout *row);
    QStringList detailParts() const;

    BackupSummary _backup;
    QLabel *_name;
    QWidget *_badge = nullptr;
    QLabel *_badgeText = nullptr;
    QLabel *_incomplete = nullptr;
    QLabel *_job = nullptr;
    QLabel *_detail;
    QLabel *_unreadable = nullptr;
    QPushButton *_restore = nullptr;
    QPushButton *_explore = nullptr;
    QPushButton *_reveal = nullptr;
    QPushButton *_delete = nullptr;
};

// The library page: the backups of the output folder, newest first, or the empty library.
class LibraryPage final : public QWidget {
    Q_OBJECT
public:
    explicit LibraryPage(QWidget *parent = nullptr);
    void refresh(const HomeState &state, const JobState &job);

    QList<BackupTile *> tiles() const { return _tiles; }
    GlyphButton *refreshButton() const { return _refresh; }
    EmptyState *emptyState() const { return _empty; }
    QPushButton *backUpButton() const { return _backUp; }
    QString subtitle() const;

Q_SIGNALS:
    void refreshClicked();
    void backUpClicked();
    void restoreClicked(const BackupSummary &backup);
    void exploreClicked(const BackupSummary &backup);
    void revealClicked(const BackupSummary &backup);
    void deleteClicked(const BackupSummary &backup);

private:
    void rebuildTiles(const QList<BackupSummary> &backups);

    PageScaffold *_scaffold;
    PageHeader *_header;
    GlyphButton *_refresh;
    QWidget *_list;
    QVBoxLayout *_listLayout;
    QList<BackupTile *> _tiles;
    QWidget *_emptyBlock;
    EmptyState *_empty;
    QPushButton *_backUp;
};

}  // namespace lumaret
