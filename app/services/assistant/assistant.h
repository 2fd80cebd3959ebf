#pragma once

#include "services/assistant/assistant_exchange.h"
#include "services/assistant/assistant_payload.h"
#include "services/base/service_address.h"

#include <QFuture>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace lumaret {

class PreferencesStore;

// The one way to the remote text-analysis service: the assistant's question and the evidence
// request, each built from an AiPayload, and the user's one-time consent to sending
// conversations. UI thread only. Calls never throw: every failure comes back as an error code in
// the result. Each request has its own network client and runs on the UI thread's event loop; its
// reply is read on a worker, which fulfils the future. A request is never cancelled, its caller
// drops a result it no longer wants. Nothing here logs a payload, a question or an answer.
class AssistantService final : public QObject {
    Q_OBJECT
public:
    static constexpr char kConsentKey[] = "ai.consent";
    static constexpr char kQuestionPath[] = "/api/ai";
    static constexpr char kEvidencePath[] = "/api/ai/evidence";
    static constexpr int kConnectTimeoutMs = 10'000;
    static constexpr int kQuestionTimeoutMs = 120'000;
    static constexpr int kEvidenceTimeoutMs = 900'000;
    // Once the reply's head has come, its body must come whole within this time and size.
    static constexpr int kBodyTimeoutMs = 60'000;
    static constexpr qint64 kMaxReplyBytes = 16 * 1024 * 1024;

    struct Setup {
        std::unique_ptr<PreferencesStore> preferences;
        // Where LUMARET_SERVICE_URL is read (see ServiceAddress).
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        bool snapshotMode = false;
        // Tests shorten the limits.
        int connectTimeoutMs = kConnectTimeoutMs;
        int questionTimeoutMs = kQuestionTimeoutMs;
        int evidenceTimeoutMs = kEvidenceTimeoutMs;
        int bodyTimeoutMs = kBodyTimeoutMs;
        qint64 maxReplyBytes = kMaxReplyBytes;
    };

    explicit AssistantService(Setup setup, QObject *parent = nullptr);
    ~AssistantService() override;

    // The process's instance, made at the first call from the user's preferences, the process
    // environment and the screenshot settings; it lives as long as the application.
    static AssistantService &instance();

    // See AiPayload::prepare and unmaskText.
    static AiPayload prepare(const QList<AiMessage> &messages, const QString &handle,
                             const QString &title)
    {
        return AiPayload::prepare(messages, handle, title);
    }
    static QString unmask(const QString &text, const AliasList &aliases)
    {
        return unmaskText(text, aliases);
    }

    // Whether a usable service address is set (read at each call); without one every request
    // fails at once and nothing connects.
    bool hasServiceAddress() const { return _address.base().has_value(); }

    // In the screenshot-automation mode consent is never asked nor stored.
    bool snapshotMode() const { return _snapshotMode; }
    // The stored "ai.consent"; false when absent.
    bool hasConsent() const;
    // Stores "ai.consent" = true; throws PreferencesError when it cannot be saved.
    void giveConsent();

    // POSTs the masked question with the excerpt to "/api/ai" (120 s). The answer comes back with
    // the participants' names put back; failures as "too_long", "unavailable", "network" (no
    // reply came), the codes of a reply that came but cannot be taken (see readQuestionReply) or
    // the service's own code. Without a usable service address: "no_service", nothing connects.
    QFuture<AiAnswer> ask(const QString &question, const AiPayload &payload, bool whatsapp);
    // POSTs the masked goal, the theme labels and the excerpt to "/api/ai/evidence" (900 s).
    QFuture<EvidenceAnswer> evidence(const QString &goal, const QStringList &themes,
                                     const AiPayload &payload, bool whatsapp);

    // Requests posted and not yet settled (their reply not yet read).
    int inFlight() const { return _inFlight; }

Q_SIGNALS:
    // One request has come to its end (answered, failed or timed out).
    void requestSettled();

private:
    // What a finished exchange means; called on a worker. nullopt: no usable exchange (no
    // connection, time-out, reply cut off).
    template <typename Answer>
    using Reader = std::function<Answer(const std::optional<ServiceReply> &reply)>;
    // Posts the body and gives the answer `read` makes of the exchange, or `noService` at once
    // when no usable address is set.
    template <typename Answer>
    QFuture<Answer> _request(const QString &path, const QByteArray &body, int timeoutMs,
                             Reader<Answer> read, const Answer &noService);
    // Called on the UI thread once the exchange has finished.
    using Done = std::function<void(std::optional<ServiceReply> reply)>;
    enum class Posted { Sent, NoService };
    Posted _post(const QString &path, const QByteArray &body, int timeoutMs, Done done);

    std::unique_ptr<PreferencesStore> _preferences;
    ServiceAddress _address;
    bool _snapshotMode;
    int _connectTimeoutMs;
    int _questionTimeoutMs;
    int _evidenceTimeoutMs;
    int _bodyTimeoutMs;
    qint64 _maxReplyBytes;
    int _inFlight = 0;
};

// The message shown for a failed answer's error code: `tooLong` (when given) or the assistant's
// own text for "too_long", the network text for "network", the text that says where to set the
// service address for "no_service", texts of their own for "unreadable_reply", "foreign_reply",
// "blank_answer" and "answer_too_long", the unavailable text for any other.
// Reads l10n::tr().
QString aiErrorText(const AiAnswer &answer, const std::optional<QString> &tooLong = std::nullopt);

}  // namespace lumaret
