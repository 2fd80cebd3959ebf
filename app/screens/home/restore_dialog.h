#pragma once

#include "services/backup/backup_types.h"
#include "widgets/ui/ui_base.h"

#include <QString>

#include <optional>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace lumaret {

class GlyphIcon;

// What the restore dialog shows about one backup and its target phone.
struct RestoreFacts {
    BackupSummary backup;
    QString targetName;  // "iPhone" when the phone gives none
    QString targetIos;   // "" when unknown
    bool otherDevice = false;
    bool tooOld = false;
    std::optional<bool> findMy;  // nullopt: the phone does not tell
};

// The confirmation before a restore: the summary, the erase warning, the notices of another
// device, a system too old and Find My, and the password field of an encrypted backup. Confirming
// closes its ModalRoute with the password text (empty for a plain backup); Cancel closes it with
// nothing. Erase and restore stays disabled while the system is too old or Find My is on.
class RestoreDialog final : public ThemedWidget {
    Q_OBJECT
public:
    explicit RestoreDialog(const RestoreFacts &facts, QWidget *parent = nullptr);

    // A new answer of the Find My query (after "Check again").
    void setFindMy(std::optional<bool> findMy);
    const RestoreFacts &facts() const { return _facts; }

    QPushButton *confirmButton() const { return _confirm; }
    QPushButton *checkAgainButton() const { return _checkAgain; }
    QLineEdit *passwordField() const { return _password; }

Q_SIGNALS:
    void checkAgainRequested();

protected:
    void applyColors(const AppColors &c) override;

private:
    void buildFindMy();
    QString summary() const;

    RestoreFacts _facts;
    GlyphIcon *_icon = nullptr;
    QVBoxLayout *_findMySlot;
    QWidget *_findMyPart = nullptr;
    QPushButton *_checkAgain = nullptr;
    QLineEdit *_password = nullptr;
    QPushButton *_confirm;
};

}  // namespace lumaret
