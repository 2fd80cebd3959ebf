/*
 * Asks the user to agree before conversations are sent, and turns the answer into a future. A call
 * that needs no question gets a finished future; otherwise the dialog is opened on the modal host,
 * its buttons close the route with a bool, and the route's result handler stores a yes in the
 * service and then completes the future. The dialog itself stores nothing.
 */
#include "consent_dialog.h"

#include "l10n/app_localizations.h"
#include "services/assistant/assistant.h"
#include "services/base/preferences.h"
#include "theme.h"
#include "widgets/overlays/dialog_parts.h"
#include "widgets/overlays/modal_host.h"
#include "widgets/ui/ui_controls.h"
#include "widgets/ui/ui_glyphs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace lumaret {

ConsentDialog::ConsentDialog(QWidget *parent)
    : ThemedWidget(parent)
{
    const AppLocalizations &t = l10n::tr();
    setObjectName(QStringLiteral("consentDialog"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(0);
    column->addWidget(makeDialogTitle(t.assistantTitle()));
    column->addSpacing(16);

    auto *content = new QWidget;
    content->setFixedWidth(460);
    auto *body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(8);
    QLabel *intro = makeLabel(QString(), uiFont(14));
    setWrappedText(intro, t.assistantConsentIntro(), 1.4);
    body->addWidget(intro);
    // The layout already puts 8 between its rows, so 4 more brings the gap below the intro to 12.
    body->addSpacing(12 - body->spacing());
    const QList<std::pair<Glyph, QString>> points = {
        {Glyph::VisibilityOff, t.assistantConsentMasked()},
        {Glyph::Delete, t.assistantConsentNoRetention()},
        {Glyph::History, t.assistantConsentHistory()},
        {Glyph::Checklist, t.assistantConsentVerify()},
    };
    for (const auto &[glyph, text] : points) {
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        auto *icon = new GlyphIcon(glyph, 18);
        QLabel *label = makeLabel(QString(), uiFont(13));
        setWrappedText(label, text, 1.35);
        row->addWidget(icon, 0, Qt::AlignTop);
        row->addWidget(label, 1);
        body->addLayout(row);
        _icons.append(icon);
        _points.append(label);
    }
    column->addWidget(content);
    column->addSpacing(12);

    _cancel = makeButton(t.assistantCancel(), ButtonKind::Text);
    _accept = makeButton(t.assistantAccept(), ButtonKind::Filled);
    column->addWidget(dialogActions(_cancel, _accept));
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (ModalRoute *route = ModalRoute::of(this))
            route->close(false);
    });
    connect(_accept, &QPushButton::clicked, this, [this] {
        if (ModalRoute *route = ModalRoute::of(this))
            route->close(true);
    });
}

void ConsentDialog::applyColors(const AppColors &c)
{
    for (GlyphIcon *icon : _icons)
        icon->setColor(c.accent);
    for (QLabel *label : _points)
        setLabelColor(label, c.textSecondary);
}

QFuture<bool> ensureAiConsent(QWidget *context, AssistantService *service)
{
    AssistantService &assistant = service ? *service : AssistantService::instance();
    // Tested before the host is looked up, so a consent already given holds even when the context
    // is null or hidden.
    if (assistant.snapshotMode() || assistant.hasConsent())
        return QtFuture::makeReadyFuture(true);
    ModalHost *host = context && context->isVisible() ? ModalHost::of(context) : nullptr;
    // A question that cannot be shown is answered with no at once, so the caller is not left
    // waiting.
    if (!host)
        return QtFuture::makeReadyFuture(false);

    // QPromise can be moved but not copied, and it must outlive this function, so the result
    // handler shares it. Were that handler dropped without being called, the last reference would
    // destroy the promise, and the future would end cancelled, with no result.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    // The service is held by a QPointer because it may be destroyed while the dialog is still
    // open.
    host->open(new ConsentDialog, ModalOptions{},
               [promise, guard = QPointer<AssistantService>(&assistant)](const QVariant &result) {
                   const bool accepted = result.typeId() == QMetaType::Bool && result.toBool();
                   // If the service has gone, the consent is not stored, but the future still
                   // reports the user's yes.
                   if (accepted && guard) {
                       // A store that cannot save only means the question comes again next time.
                       try {
                           guard->giveConsent();
                       } catch (const PreferencesError &) {
                       }
                   }
                   // The result has to go in before finish(), as a finished promise takes no more.
                   promise->addResult(accepted);
                   promise->finish();
               });
    return promise->future();
}

}  // namespace lumaret
