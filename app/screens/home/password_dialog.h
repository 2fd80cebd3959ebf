#pragma once

#include "widgets/ui/ui_base.h"
#include "widgets/ui/ui_glyphs.h"

#include <QList>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace lumaret {

class Notice;

// What one password dialog says.
struct PasswordDialogTexts {
    enum class Tone { Primary, Secondary, Tertiary };
    QString title;
    QList<std::pair<QString, Tone>> intro;  // lines above the field
    Glyph workingGlyph = Glyph::Info;
    QString working;   // the notice while the work runs
    QString idleHint;  // the tertiary line when idle without an error
    std::optional<QString> footer;  // a tertiary last line
    QString action;
    int width = 420;

    // The unlock dialog of an encrypted backup and the dialog that turns the phone's backup
    // encryption off, in the language shown.
    static PasswordDialogTexts unlock();
    static PasswordDialogTexts encryptionOff();
};

// A modal dialog that asks for a password and runs one piece of work with it: a lock glyph, the
// texts, the field, then the working notice, the idle hint or the error. It does no work itself:
// submitted() hands the password to its owner, which answers with setWorking and setError, and
// closes the dialog through its ModalRoute. Cancel closes it with false, and so does Escape
// unless working (open it with ModalOptions::escapeCloses false).
class PasswordDialog final : public ThemedWidget {
    Q_OBJECT
public:
    explicit PasswordDialog(const PasswordDialogTexts &texts, const QString &initial = {},
                            QWidget *parent = nullptr);

    QString password() const;
    bool working() const { return _working; }
    std::optional<QString> error() const { return _error; }
    void setWorking(bool working);
    void setError(const std::optional<QString> &error);
    // Hands the password on unless working; Enter and the action button call it too, when the
    // field is not empty.
    void submit();

    QLineEdit *field() const { return _field; }
    QPushButton *actionButton() const { return _action; }
    QPushButton *cancelButton() const { return _cancel; }

Q_SIGNALS:
    void submitted(const QString &password);

protected:
    void applyColors(const AppColors &c) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    PasswordDialogTexts _texts;
    GlyphIcon *_icon = nullptr;
    QList<std::pair<QLabel *, PasswordDialogTexts::Tone>> _lines;
    QLineEdit *_field;
    Notice *_workingNotice;
    QLabel *_idleHint;
    QVBoxLayout *_errorSlot;
    Notice *_errorNotice = nullptr;
    QPushButton *_cancel;
    QPushButton *_action;
    bool _working = false;
    std::optional<QString> _error;
};

}  // namespace lumaret
