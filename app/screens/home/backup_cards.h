#pragma once

#include "screens/home/home_state.h"
#include "widgets/ui/ui_base.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;

namespace lumaret {

class ElidedLabel;
class GlyphIcon;
class Meter;
class PhoneGlyph;
class PhoneProgress;
class Switch;

// The backup page's card of the selected phone: its picture or the running job's progress, its
// last backup, and either the job's percentage and status or the buttons to back up and to read.
class HeroCard final : public ThemedWidget {
    Q_OBJECT
public:
    explicit HeroCard(QWidget *parent = nullptr);
    void refresh(const HomeState &state, const JobState &job, const QString &password);

    PhoneProgress *phoneProgress() const { return _progress; }
    PhoneGlyph *phoneGlyph() const { return _phone; }
    QPushButton *startButton() const { return _start; }
    QPushButton *readButton() const { return _read; }
    // Stops the running backup or restore.
    QPushButton *cancelButton() const { return _cancel; }
    QWidget *busyBlock() const { return _busyBlock; }
    QWidget *resultRow() const { return _resultRow; }
    QLabel *percentLabel() const { return _percent; }
    QLabel *statusLabel() const { return _status; }
    QLabel *resultLabel() const { return _result; }
    GlyphIcon *resultGlyph() const { return _resultGlyph; }
    QString lastBackupText() const;
    // What the card says of the selected phone's last backup into the output folder, or that a
    // backup into it runs now (job, or another window's, as the listing found it).
    static QString lastBackupLine(const HomeState &state, const JobState &job);

Q_SIGNALS:
    void startClicked();
    void readClicked();
    void cancelClicked();

protected:
    void applyColors(const AppColors &c) override;

private:
    QWidget *makeBusyBlock();
    QWidget *makeIdleBlock();
    // The result of the last job, shown only when it was a backup of the phone shown into the
    // folder shown; none otherwise.
    void refreshResult(const std::optional<bool> &ok, const QString &status);

    QStackedLayout *_visual;
    PhoneProgress *_progress;
    PhoneGlyph *_phone;
    ElidedLabel *_name;
    QLabel *_lastBackup;
    QWidget *_busyBlock = nullptr;
    QLabel *_percent = nullptr;
    QLabel *_status = nullptr;
    Meter *_meter = nullptr;
    QLabel *_keepPlugged = nullptr;
    QPushButton *_cancel = nullptr;
    QWidget *_idleBlock = nullptr;
    QPushButton *_start = nullptr;
    QPushButton *_read = nullptr;
    QWidget *_resultRow = nullptr;
    GlyphIcon *_resultGlyph = nullptr;
    QLabel *_result = nullptr;
    std::optional<bool> _shownResult;
};

// One option: a tile, a title above a subtitle, and a control at the right end. The subtitle wraps,
// or, when `elide`, stays on one line cut with an ellipsis (a long path).
class OptionRow final : public ThemedWidget {
public:
    OptionRow(QWidget *tile, const QString &title, const QString &subtitle, QWidget *control,
              bool elide = false, QWidget *parent = nullptr);
    void setSubtitle(const QString &subtitle);
    QString subtitle() const;

protected:
    void applyColors(const AppColors &c) override;

private:
    QLabel *_title;
    QLabel *_subtitle;
};

// The backup options: the destination folder, and the phone's encryption (the switch and the
// password of a new encrypted backup, or the way to turn the phone's encryption off).
class OptionsCard final : public ThemedWidget {
    Q_OBJECT
public:
    explicit OptionsCard(QWidget *parent = nullptr);
    void refresh(const HomeState &state, const JobState &job);

    QString password() const;
    QPushButton *changeFolderButton() const { return _changeFolder; }
    QPushButton *encryptionOffButton() const { return _encryptionOff; }
    Switch *encryptSwitch() const { return _switch; }
    QLineEdit *passwordField() const { return _password; }
    QWidget *encryptsRow() const { return _encryptsRow; }
    QWidget *encryptRow() const { return _encryptRow; }
    QWidget *passwordBlock() const { return _passwordBlock; }
    OptionRow *folderRow() const { return _folderRow; }

Q_SIGNALS:
    void changeFolderClicked();
    void encryptionOffClicked();
    void encryptToggled(bool on);
    void passwordEdited();

private:
    QWidget *makePasswordBlock();

    OptionRow *_folderRow;
    QPushButton *_changeFolder;
    QWidget *_encryptsRow;
    QPushButton *_encryptionOff;
    QWidget *_encryptRow;
    Switch *_switch;
    QWidget *_passwordBlock;
    QLineEdit *_password;
};

}  // namespace lumaret
