#pragma once

#include "widgets/ui/ui_base.h"

#include <QFuture>
#include <QList>

class QLabel;
class QPushButton;

namespace lumaret {

class AssistantService;
class GlyphIcon;

// The alert that asks once for the user's consent to sending conversations to the remote
// service: what is sent, then four promises (masking, no retention, local history, check the
// quotes). Cancel closes its route with false, Accept with true.
class ConsentDialog final : public ThemedWidget {
public:
    explicit ConsentDialog(QWidget *parent = nullptr);

    QPushButton *cancelButton() const { return _cancel; }
    QPushButton *acceptButton() const { return _accept; }

protected:
    void applyColors(const AppColors &c) override;

private:
    QList<GlyphIcon *> _icons;
    QList<QLabel *> _points;
    QPushButton *_cancel;
    QPushButton *_accept;
};

// Whether conversations may be sent: true at once in the screenshot-automation mode (nothing is
// asked or stored) or when consent was given before; false when `context` is gone or hidden, or
// has no modal host; otherwise the consent dialog decides, and Accept stores the consent. Cancel
// or a dismissal gives false and stores nothing, so the next call asks again. UI thread; the
// future finishes on it.
// `service` defaults to AssistantService::instance().
QFuture<bool> ensureAiConsent(QWidget *context, AssistantService *service = nullptr);

}  // namespace lumaret
