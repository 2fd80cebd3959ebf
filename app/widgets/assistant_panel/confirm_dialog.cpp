/*
 * Puts a yes-or-no question in a modal route and runs the caller's action only after a yes. The
 * buttons do nothing but close the enclosing route with a bool; the handler given to the host
 * reads that bool and decides, so the dialog never sees the action it guards.
 */
#include "widgets/assistant_panel/confirm_dialog.h"

#include "l10n/app_localizations.h"
#include "widgets/overlays/dialog_parts.h"
#include "widgets/overlays/modal_host.h"
#include "widgets/ui/ui_controls.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace lumaret {

ConfirmDialog::ConfirmDialog(const QString &title, const QString &text,
                             const QString &confirmLabel, QWidget *parent)
    : ThemedWidget(parent)
{
    setObjectName(QStringLiteral("confirmDialog"));
    setFixedWidth(420);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(0);
    column->addWidget(makeDialogTitle(title));
    column->addSpacing(12);
    _text = makeLabel(QString(), uiFont(14));
    setWrappedText(_text, text, 1.4);
    column->addWidget(_text);
    column->addSpacing(18);
    _cancel = makeButton(l10n::tr().assistantCancel(), ButtonKind::Text);
    _confirm = makeButton(confirmLabel, ButtonKind::Filled);
    column->addWidget(dialogActions(_cancel, _confirm));
    // The init capture copies the answer into each handler, as the structured binding ends with
    // its loop pass.
    for (auto [button, answer] : {std::pair{_cancel, false}, std::pair{_confirm, true}}) {
        connect(button, &QPushButton::clicked, this, [this, answer = answer] {
            if (ModalRoute *route = ModalRoute::of(this))
                route->close(answer);
        });
    }
}

void ConfirmDialog::applyColors(const AppColors &c)
{
    setLabelColor(_text, c.textSecondary);
}

void askConfirmation(QWidget *context, const QString &title, const QString &text,
                     const QString &confirmLabel, std::function<void()> onYes)
{
    ModalHost *host = ModalHost::of(context);
    // With no host the question cannot be asked, which counts as a no: onYes does not run.
    if (!host)
        return;
    host->open(new ConfirmDialog(title, text, confirmLabel), ModalOptions{},
               [onYes = std::move(onYes)](const QVariant &result) {
                   // The type is checked before toBool, since QVariant would also turn other
                   // values, such as a non-empty string, into true. Calling an empty onYes would
                   // throw.
                   if (result.typeId() == QMetaType::Bool && result.toBool() && onYes)
                       onYes();
               });
}

}  // namespace lumaret
