#pragma once

#include "services/assistant/assistant_payload.h"
#include "widgets/assistant_panel/assistant_rules.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace lumaret {

class AssistantService;
class ModalRoute;

// What the report hands to the assistant about its open conversation.
struct AssistantRequest {
    AssistantTopic topic;
    // The key of the conversation's correspondent for the masking tables (the report passes the
    // conversation key).
    QString handle;
    // The conversation's messages as the report's filters keep them, oldest first. Runs on a
    // worker, so it must own copies of everything it reads.
    std::function<QList<AiMessage>()> messages;
    std::optional<QString> autoAsk;
    ShowInThread onShowInThread;
    // nullptr: AssistantService::instance(). Outlives the dialog.
    AssistantService *service = nullptr;
};

// Opens the assistant on one conversation over the window that holds `context`: first the
// consent (asked once, never in the screenshot mode), then the masked excerpt made and the
// backup's history read on workers so that the window never waits, then the dialog, which opens
// with its earlier turns in place. Nothing opens when consent is refused or
// `context` is gone or hidden by then. The future finishes when the dialog closes, or at once
// when nothing opened. UI thread only.
QFuture<void> showAssistant(QWidget *context, AssistantRequest request);

// Opens the history of one backup's questions over the window that holds `context` (above any
// dialog already open there); nullptr when the window has no modal host. UI thread only.
ModalRoute *showAiHistory(QWidget *context, const QString &backupPath, ShowInThread onShowInThread);

}  // namespace lumaret
