/*
 * Builds the dialog's column once, in the constructor, and afterwards sets what is enabled or
 * shown through refresh(), which works from the working flag, the error and the field's text.
 * Enter and the action button go through submit() and leave as the submitted() signal. The owner
 * answers with setWorking() and setError(), which store their value and call refresh(). The two
 * static functions at the top only fill in texts, so both dialogs behave alike. Cancel and Escape
 * close the ModalRoute found from the widget, if there is one.
 */
#include "password_dialog.h"

#include "l10n/app_localizations.h"
#include "theme.h"
#include "widgets/overlays/dialog_parts.h"
#include "widgets/overlays/modal_host.h"
#include "widgets/ui/ui_controls.h"
#include "widgets/ui/ui_panels.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumaret {

namespace {

QLabel *wrappedLine(const QString &text, qreal size)
{
    QLabel *label = makeLabel(QString(), uiFont(size));
    setWrappedText(label, text, 1.4);
    return label;
}

}  // namespace

PasswordDialogTexts PasswordDialogTexts::unlock()
{
    const AppLocalizations &t = l10n::tr();
    PasswordDialogTexts texts;
    texts.title = t.homeUnlockTitle();
    texts.intro = {{t.homeUnlockBody(), Tone::Primary}};
    texts.workingGlyph = Glyph::Info;
    texts.working = t.homeUnlockWorking();
    texts.idleHint = t.homeUnlockPrivacy();
    texts.action = t.homeUnlockAction();
    return texts;
}

PasswordDialogTexts PasswordDialogTexts::encryptionOff()
{
    const AppLocalizations &t = l10n::tr();
    PasswordDialogTexts texts;
    texts.title = t.homeDisableEncryptionTitle();
    texts.intro = {{t.homeDeviceEncryptsBody(), Tone::Secondary},
                   {t.homeDisableEncryptionBody(), Tone::Primary}};
    texts.workingGlyph = Glyph::Smartphone;
    texts.working = t.homeDisableEncryptionWorking();
    texts.idleHint = t.homeDisableEncryptionPasscodeHint();
    // unlock() leaves the footer unset, and the constructor then adds no label for it.
    texts.footer = t.homeDeviceEncryptsForgot();
    texts.action = t.homeDisableEncryptionAction();
    texts.width = 460;
    return texts;
}

PasswordDialog::PasswordDialog(const PasswordDialogTexts &texts, const QString &initial,
                               QWidget *parent)
    : ThemedWidget(parent), _texts(texts)
{
    setFixedWidth(texts.width);
    // A click on a blank part of the dialog gives it the keyboard focus, so keyPressEvent() still
    // sees Escape, while Tab does not stop at the dialog itself.
    setFocusPolicy(Qt::ClickFocus);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(12);
    column->addWidget(dialogHeader(Glyph::Lock, texts.title, &_icon));
    for (const auto &[text, tone] : texts.intro) {
        QLabel *line = wrappedLine(text, 13);
        // The label is kept with its tone because its colour is set later, in applyColors(), which
        // walks this list.
        _lines.append({line, tone});
        column->addWidget(line);
    }
    _field = makePasswordField(l10n::tr().homeBackupPasswordHint());
    // Set before textChanged is connected, so this makes no call of refresh(); the one that ends
    // the constructor takes the initial text into account.
    _field->setText(initial);
    column->addWidget(_field);
    _workingNotice = new Notice(texts.workingGlyph, texts.working, false);
    column->addWidget(_workingNotice);
    _idleHint = wrappedLine(texts.idleHint, 12);
    _lines.append({_idleHint, PasswordDialogTexts::Tone::Tertiary});
    column->addWidget(_idleHint);
    // An empty layout that keeps the error's place between the idle hint and the footer;
    // setError() fills and empties it.
    _errorSlot = new QVBoxLayout;
    _errorSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_errorSlot);
    if (texts.footer) {
        QLabel *footer = wrappedLine(*texts.footer, 12);
        _lines.append({footer, PasswordDialogTexts::Tone::Tertiary});
        column->addWidget(footer);
    }
    _cancel = makeButton(l10n::tr().commonCancel(), ButtonKind::Text);
    _action = makeButton(texts.action, ButtonKind::Filled);
    column->addWidget(dialogActions(_cancel, _action));

    connect(_field, &QLineEdit::textChanged, this, [this] { refresh(); });
    // submit() does not test for an empty field, so Enter has to do it here. The action button
    // needs no such test, as refresh() disables it while the field is empty.
    connect(_field, &QLineEdit::returnPressed, this, [this] {
        if (!_field->text().isEmpty())
            submit();
    });
    connect(_action, &QPushButton::clicked, this, [this] { submit(); });
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (ModalRoute *route = ModalRoute::of(this))
            route->close(false);
    });
    refresh();
}

QString PasswordDialog::password() const { return _field->text(); }

void PasswordDialog::setWorking(bool working)
{
    _working = working;
    refresh();
}

void PasswordDialog::setError(const std::optional<QString> &error)
{
    _error = error;
    // Deleting the notice also takes it out of _errorSlot. The pointer must be null again before
    // refresh() reads it, as there may be no new error to replace it.
    if (_errorNotice) {
        delete _errorNotice;
        _errorNotice = nullptr;
    }
    if (error) {
        _errorNotice = new Notice(Glyph::Error, *error, true);
        _errorSlot->addWidget(_errorNotice);
    }
    refresh();
}

void PasswordDialog::submit()
{
    // Stops a second submission while the first still runs, also for callers that use submit()
    // directly.
    if (_working)
        return;
    Q_EMIT submitted(_field->text());
}

void PasswordDialog::refresh()
{
    _field->setEnabled(!_working);
    _workingNotice->setVisible(_working);
    // One of three things shows below the field: the working notice, the error or this hint. An
    // error is only hidden while working: after setWorking(true) and setWorking(false) without a
    // setError() between them, it is back.
    _idleHint->setVisible(!_working && !_error);
    if (_errorNotice)
        _errorNotice->setVisible(!_working);
    _cancel->setEnabled(!_working);
    _action->setEnabled(!_working && !_field->text().isEmpty());
    // A disabled field cannot keep the keyboard focus, so the dialog takes it while working and
    // gives it back afterwards. Before the dialog is shown this is skipped, and showEvent() sets
    // the first focus.
    if (isVisible()) {
        if (_working)
            setFocus();
        else
            _field->setFocus();
    }
}

void PasswordDialog::applyColors(const AppColors &c)
{
    _icon->setColor(c.textSecondary);
    for (const auto &[label, tone] : _lines) {
        switch (tone) {
        case PasswordDialogTexts::Tone::Primary: setLabelColor(label, c.text); break;
        case PasswordDialogTexts::Tone::Secondary: setLabelColor(label, c.textSecondary); break;
        case PasswordDialogTexts::Tone::Tertiary: setLabelColor(label, c.textTertiary); break;
        }
    }
}

void PasswordDialog::keyPressEvent(QKeyEvent *event)
{
    // Opened with the host's own Escape off: the work cannot be abandoned half-way, so Escape
    // closes only an idle dialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Accepted while working too, so that Escape does not travel on to a parent widget.
        event->accept();
        if (ModalRoute *route = ModalRoute::of(this); route && !_working)
            route->close(false);
        return;
    }
    ThemedWidget::keyPressEvent(event);
}

void PasswordDialog::showEvent(QShowEvent *event)
{
    ThemedWidget::showEvent(event);
    _field->setFocus();
}

}  // namespace lumaret
