#pragma once

#include "widgets/ui/ui_base.h"

#include <functional>

class QPushButton;

namespace lumaret {

// A plain alert with a title, a text and two actions: Cancel (a text button, answers no) and the
// confirming one (a filled button, answers yes). Closed by a click outside, it answers no.
class ConfirmDialog final : public ThemedWidget {
public:
    ConfirmDialog(const QString &title, const QString &text, const QString &confirmLabel,
                  QWidget *parent = nullptr);
    QPushButton *cancelButton() const { return _cancel; }
    QPushButton *confirmButton() const { return _confirm; }

protected:
    void applyColors(const AppColors &c) override;

private:
    QLabel *_text;
    QPushButton *_cancel;
    QPushButton *_confirm;
};

// Asks over the window that holds `context`; onYes runs only when the user confirms.
void askConfirmation(QWidget *context, const QString &title, const QString &text,
                     const QString &confirmLabel, std::function<void()> onYes);

}  // namespace lumaret
