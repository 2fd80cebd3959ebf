#pragma once

#include "services/assistant/ai_history.h"
#include "services/assistant/assistant.h"
#include "services/assistant/history_test_support.h"
#include "services/base/preferences.h"
#include "support/local_http_server.h"
#include "widgets/assistant_panel/assistant_dialog.h"
#include "widgets/assistant_panel/assistant_panel.h"
#include "widgets/assistant_panel/history_dialog.h"
#include "widgets/overlays/modal_host.h"
#include "widgets/ui/ui_test_support.h"

#include <QTest>

#include <functional>

#include <gtest/gtest.h>

namespace lumaret::test {

// A conversation with two correspondents and the user. Paul Martin writes only at the end, yet
// is named before; numbers appear in the texts.
inline QList<AiMessage> groupConversation()
{
    return {
        {"2024-03-04 09:00:00", "reçu", "+33612345678", "Jean Dupont",
         "Bonjour, Paul Martin passera demain, son numéro est le +33 7 98 76 54 32"},
        {"2024-03-04 09:12:00", "envoyé", "", "", "Merci Jean, je rappelle Paul au 0798765432"},
        {"2024-03-05 23:30:00", "reçu", "+33612345678", "Jean Dupont", "Le loyer de mars ?"},
        {"2024-03-06 08:00:00", "reçu", "+33798765432", "Paul Martin", "C'est Paul, je suis là"},
    };
}

// The names and numbers of groupConversation() that must never leave the machine.
inline const QStringList kPrivateWords = {"Jean", "Dupont", "Paul", "Martin", "612345678",
                                          "798765432", "98 76 54 32"};

// What the window showed when the first piece of a dialog was painted: `look` answers for each
// painted widget, nothing while it is not part of what is watched.
class FirstPaint final : public QObject {
public:
    using Look = std::function<std::optional<QString>(QWidget *painted)>;

    explicit FirstPaint(Look look) : _look(std::move(look)) { qApp->installEventFilter(this); }
    ~FirstPaint() override { qApp->removeEventFilter(this); }

    const std::optional<QString> &seen() const { return _seen; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!_seen && event->type() == QEvent::Paint && watched->isWidgetType())
            _seen = _look(static_cast<QWidget *>(watched));
        return false;
    }

private:
    Look _look;
    std::optional<QString> _seen;
};

// A window with a modal host and a scripted remote service, the history in a folder of its own.
class AssistantFixture : public ::testing::Test {
protected:
    AssistantFixture()
    {
        installColors(&window, AppColors::light());
        window.resize(1100, 800);
        host = new ModalHost(&window);
        window.show();
    }

    // A client of the local service (or of none), with consent given.
    std::unique_ptr<AssistantService> client(std::optional<QString> address = std::nullopt,
                                             int questionTimeoutMs = 2000)
    {
        AssistantService::Setup setup;
        setup.preferences = std::make_unique<MemoryPreferences>();
        setup.preferences->setValue(AssistantService::kConsentKey, true);
        setup.environment = QProcessEnvironment();
        setup.environment.insert(QStringLiteral("LUMARET_SERVICE_URL"),
                                 address.value_or(server.url().toString()));
        setup.questionTimeoutMs = questionTimeoutMs;
        setup.bodyTimeoutMs = questionTimeoutMs;
        return std::make_unique<AssistantService>(std::move(setup));
    }

    AssistantRequest request(AssistantService *service, QList<AiMessage> messages = groupConversation(),
                             std::optional<QString> autoAsk = std::nullopt)
    {
        AssistantRequest r;
        r.topic = {backupPath, QStringLiteral("sms"), QStringLiteral("+33612345678"),
                   QStringLiteral("Jean Dupont"), QStringLiteral("search “loyer”")};
        r.handle = r.topic.convoKey;
        r.messages = [messages] { return messages; };
        r.autoAsk = std::move(autoAsk);
        r.onShowInThread = [this](const QString &cat, const QString &key,
                                  const std::optional<QDate> &day) { shown.append({cat, key, day}); };
        r.service = service;
        return r;
    }

    // Opens the assistant and waits for its dialog.
    AssistantDialog *open(AssistantRequest r)
    {
        closed = showAssistant(&window, std::move(r));
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, 5000));
        return dialog();
    }

    AssistantDialog *dialog() const
    {
        return host->top() ? dynamic_cast<AssistantDialog *>(host->top()->content()) : nullptr;
    }

    HistoryDialog *historyDialog() const
    {
        return host->top() ? dynamic_cast<HistoryDialog *>(host->top()->content()) : nullptr;
    }

    static bool settled(const AssistantDialog *d)
    {
        return QTest::qWaitFor([&] { return !d->busy(); }, 5000);
    }

    // The stored entries once `count` of them are there.
    QList<AiHistoryEntry> storedEntries(qsizetype count)
    {
        QList<AiHistoryEntry> entries;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            entries = await(AiHistory::load(backupPath));
            return entries.size() >= count;
        }, 5000));
        return entries;
    }

    struct Shown {
        QString cat;
        QString key;
        std::optional<QDate> day;
    };

    const ScopedLanguage english{QStringLiteral("en")};
    ScopedDataHome dataHome;
    const QString backupPath = QStringLiteral("/backups/00008030-001A");
    LocalHttpServer server;
    QWidget window;
    ModalHost *host;
    QFuture<void> closed;
    QList<Shown> shown;
};

}  // namespace lumaret::test
