/*
 * Opens the assistant dialog and the history dialog in the window's modal host. For the assistant,
 * consent comes first, then the excerpt is prepared in a worker while the history is read, and
 * openDialog() runs once both are there. One shared promise passes through these steps and
 * finishes when the dialog closes, or earlier when consent is refused, the context is gone or
 * hidden, or the excerpt fails.
 */
#include "widgets/assistant_panel/assistant_panel.h"

#include "services/assistant/ai_history.h"
#include "services/assistant/assistant.h"
#include "services/base/worker.h"
#include "widgets/assistant_panel/assistant_dialog.h"
#include "widgets/assistant_panel/consent_dialog.h"
#include "widgets/assistant_panel/history_dialog.h"
#include "widgets/overlays/modal_host.h"

#include <QPointer>
#include <QPromise>

#include <memory>

namespace lumaret {

namespace {

struct PreparedExcerpt {
    std::shared_ptr<const AiPayload> payload;
    // Counted before the payload is prepared, so the dialog can tell how many messages came in
    // even if fewer were kept.
    qsizetype handedIn = 0;
};

using Done = std::shared_ptr<QPromise<void>>;

void finish(const Done &done)
{
    done->finish();
}

void openDialog(QWidget *context, const AssistantRequest &request, const PreparedExcerpt &excerpt,
                const AiHistory::Read &history, const Done &done)
{
    // Checked again because the context may have been hidden while the excerpt and the history
    // were on their way.
    ModalHost *host = context->isVisible() ? ModalHost::of(context) : nullptr;
    if (!host) {
        finish(done);
        return;
    }
    AssistantSession session{request.topic,          excerpt.payload,  excerpt.handedIn, history,
                             request.autoAsk,        request.onShowInThread, request.service};
    auto *dialog = new AssistantDialog(std::move(session), host);
    QPointer<AssistantDialog> guard(dialog);
    host->open(dialog, ModalOptions{}, [guard, done](const QVariant &) {
        // The dialog is marked closed before the promise finishes, so a late reply is already
        // barred when the waiting caller goes on. The guard covers a dialog destroyed before this
        // callback.
        if (guard)
            guard->markClosed();
        finish(done);
    });
}

}  // namespace

QFuture<void> showAssistant(QWidget *context, AssistantRequest request)
{
    // Shared because several continuations hold the promise and a QPromise cannot be copied.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> closed = done->future();
    if (!context) {
        finish(done);
        return closed;
    }
    QPointer<QWidget> alive(context);
    ensureAiConsent(context, request.service)
        .then(context, [alive, request = std::move(request), done](bool consent) mutable {
            if (!consent || !alive || !alive->isVisible()) {
                finish(done);
                return;
            }
            // Runs off the UI thread, so it captures copies of the request's fields and no widget.
            // Without a message source the list is empty.
            auto build = [messages = request.messages, handle = request.handle,
                          title = request.topic.title] {
                const QList<AiMessage> list = messages ? messages() : QList<AiMessage>();
                return PreparedExcerpt{
                    std::make_shared<const AiPayload>(AiPayload::prepare(list, handle, title)),
                    list.size()};
            };
            // Both at once: the dialog waits for the longer of the two.
            const QFuture<AiHistory::Read> history = AiHistory::read(request.topic.backupPath);
            // An exception in the worker skips the continuation and lands in onFailed, which
            // finishes the promise without a dialog.
            runInWorker(std::move(build))
                .then(alive.data(),
                      [alive, request, history, done](const PreparedExcerpt &excerpt) {
                          // then() needs a non-const future and the captured one is const; the
                          // copy shares the same result.
                          QFuture<AiHistory::Read>(history).then(
                              alive.data(), [alive, request, excerpt, done](const AiHistory::Read &read) {
                                  if (alive)
                                      openDialog(alive, request, excerpt, read, done);
                                  else
                                      finish(done);
                              });
                      })
                .onFailed(alive.data(), [done] { finish(done); });
        });
    // Returned at once, usually before the user has answered the consent question.
    return closed;
}

ModalRoute *showAiHistory(QWidget *context, const QString &backupPath, ShowInThread onShowInThread)
{
    ModalHost *host = context ? ModalHost::of(context) : nullptr;
    if (!host)
        return nullptr;
    // Null tells the caller that no host was found; otherwise the route stands for the open
    // dialog.
    return host->open(new HistoryDialog(backupPath, std::move(onShowInThread), host), ModalOptions{}, {});
}

}  // namespace lumaret
