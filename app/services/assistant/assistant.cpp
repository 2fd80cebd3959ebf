#include "assistant.h"

#include "l10n/app_localizations.h"
#include "services/base/preferences.h"
#include "services/base/snapshot_settings.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace lumaret {

namespace {

// One reply's life: three limits in turn (connecting, then sending and the reply's head, then
// its body) and the body gathered up to its bound. The reply owns it.
class ReplyWatch final : public QObject {
public:
    ReplyWatch(QNetworkReply *reply, int connectMs, int headMs, int bodyMs, qint64 maxBytes)
        : QObject(reply),
          _reply(reply),
          _bodyMs(bodyMs),
          _maxBytes(maxBytes)
    {
        _connect.setSingleShot(true);
        _head.setSingleShot(true);
        _body.setSingleShot(true);
        for (QTimer *limit : {&_connect, &_head, &_body})
            connect(limit, &QTimer::timeout, this, [this] { fail(); });
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
            if (sent > 0)
                _connect.stop();
        });
        connect(reply, &QNetworkReply::requestSent, this, [this] { _connect.stop(); });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] { headArrived(); });
        connect(reply, &QNetworkReply::readyRead, this, [this] { gather(); });
        _connect.start(connectMs);
        _head.start(headMs);
    }

    // The whole exchange, or nullopt when it failed. Call once the reply has finished.
    std::optional<ServiceReply> result()
    {
        gather();
        const QVariant status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError error = _reply->error();
        // HTTP error statuses come as content, protocol or server errors (201 and up); lower
        // codes mean the connection itself failed.
        const bool exchanged = error == QNetworkReply::NoError || int(error) > 200;
        // A body beyond the bound did come: its status says who answered, and the answer is
        // unreadable rather than lost on the way.
        if (_oversized && status.isValid())
            return ServiceReply{status.toInt(), {}, true};
        if (_failed || !status.isValid() || !exchanged)
            return std::nullopt;
        return ServiceReply{status.toInt(), _bytes};
    }

private:
    void headArrived()
    {
        if (_bodyStarted)
            return;
        _bodyStarted = true;
        _connect.stop();
        _head.stop();
        _body.start(_bodyMs);
        // The body is gathered in one buffer grown once, not piece by piece.
        const qint64 announced =
            _reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > 0)
            _bytes.reserve(qsizetype(std::min(announced, _maxBytes + 1)));
    }

    void gather()
    {
        if (_failed || !_reply->isOpen())
            return;
        // Only what has come: a read of the whole bound would make room for all of it each time.
        const qint64 wanted = std::min(_reply->bytesAvailable(), _maxBytes + 1 - _bytes.size());
        if (wanted > 0)
            _bytes += _reply->read(wanted);
        if (_bytes.size() > _maxBytes) {
            _oversized = true;
            fail();
        }
    }

    void fail()
    {
        if (_failed)
            return;
        _failed = true;
        _bytes.clear();
        _reply->abort();
    }

    QNetworkReply *_reply;
    QTimer _connect;
    QTimer _head;
    QTimer _body;
    int _bodyMs;
    qint64 _maxBytes;
    QByteArray _bytes;
    bool _bodyStarted = false;
    bool _failed = false;
    bool _oversized = false;
};

}  // namespace

AssistantService::AssistantService(Setup setup, QObject *parent)
    : QObject(parent),
      _preferences(setup.preferences ? std::move(setup.preferences)
                                     : std::make_unique<SettingsPreferences>()),
      _address(*_preferences, std::move(setup.environment)),
      _snapshotMode(setup.snapshotMode),
      _connectTimeoutMs(setup.connectTimeoutMs),
      _questionTimeoutMs(setup.questionTimeoutMs),
      _evidenceTimeoutMs(setup.evidenceTimeoutMs),
      _bodyTimeoutMs(setup.bodyTimeoutMs),
      _maxReplyBytes(setup.maxReplyBytes)
{
}

AssistantService::~AssistantService() = default;

AssistantService &AssistantService::instance()
{
    static QPointer<AssistantService> service;
    if (!service) {
        Setup setup;
        setup.snapshotMode = SnapshotSettings::current().modeOn();
        service = new AssistantService(std::move(setup), QCoreApplication::instance());
    }
    return *service;
}

bool AssistantService::hasConsent() const
{
    return _preferences->value(QString::fromLatin1(kConsentKey)).toBool();
}

void AssistantService::giveConsent()
{
    commitValue(*_preferences, QString::fromLatin1(kConsentKey), true);
}

template <typename Answer>
QFuture<Answer> AssistantService::_request(const QString &path, const QByteArray &body,
                                           int timeoutMs, Reader<Answer> read,
                                           const Answer &noService)
{
    auto promise = std::make_shared<QPromise<Answer>>();
    promise->start();
    const Posted posted = _post(path, body, timeoutMs, [this, promise, read](auto reply) {
        // A reply of up to the size bound is read on a worker: parsing it may take longer than
        // the window may wait. The request settles once its answer is known.
        QtConcurrent::run([read, reply = std::move(reply)] { return read(reply); })
            .then(this, [this, promise](const Answer &answer) {
                --_inFlight;
                promise->addResult(answer);
                promise->finish();
                Q_EMIT requestSettled();
            });
    });
    if (posted == Posted::NoService)
        return QtFuture::makeReadyFuture(noService);
    return promise->future();
}

QFuture<AiAnswer> AssistantService::ask(const QString &question, const AiPayload &payload,
                                        bool whatsapp)
{
    return _request<AiAnswer>(
        QString::fromLatin1(kQuestionPath), questionBody(question, payload, whatsapp),
        _questionTimeoutMs, [aliases = payload.aliases()](const std::optional<ServiceReply> &reply) {
            return reply ? readQuestionReply(*reply, aliases) : AiAnswer::failed(aierror::network);
        },
        AiAnswer::failed(aierror::noService));
}

QFuture<EvidenceAnswer> AssistantService::evidence(const QString &goal, const QStringList &themes,
                                                   const AiPayload &payload, bool whatsapp)
{
    return _request<EvidenceAnswer>(
        QString::fromLatin1(kEvidencePath), evidenceBody(goal, themes, payload, whatsapp),
        _evidenceTimeoutMs, [aliases = payload.aliases()](const std::optional<ServiceReply> &reply) {
            return reply ? readEvidenceReply(*reply, aliases)
                         : EvidenceAnswer{std::nullopt, AiAnswer::failed(aierror::network)};
        },
        EvidenceAnswer{std::nullopt, AiAnswer::failed(aierror::noService)});
}

AssistantService::Posted AssistantService::_post(const QString &path, const QByteArray &body,
                                                 int timeoutMs, Done done)
{
    const std::optional<QUrl> url = _address.endpoint(path);
    if (!url)
        return Posted::NoService;
    // A client of its own per request: requests never share a connection.
    auto *client = new QNetworkAccessManager(this);
    client->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest request(*url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/json; charset=utf-8"));
    QNetworkReply *reply = client->post(request, body);
    auto *watch =
        new ReplyWatch(reply, _connectTimeoutMs, timeoutMs, _bodyTimeoutMs, _maxReplyBytes);
    ++_inFlight;
    connect(reply, &QNetworkReply::finished, this, [client, reply, watch, done] {
        std::optional<ServiceReply> result = watch->result();
        reply->deleteLater();
        client->deleteLater();
        done(std::move(result));
    });
    return Posted::Sent;
}

QString aiErrorText(const AiAnswer &answer, const std::optional<QString> &tooLong)
{
    const AppLocalizations &t = l10n::tr();
    const QString code = answer.error.value_or(QString());
    if (code == aierror::tooLong)
        return tooLong.value_or(t.assistantErrorTooLong());
    if (code == aierror::network)
        return t.assistantErrorNetwork();
    if (code == aierror::noService)
        return t.assistantErrorNoService();
    if (code == aierror::unreadable)
        return t.assistantErrorUnreadable();
    if (code == aierror::foreignReply)
        return t.assistantErrorForeignReply();
    if (code == aierror::blankAnswer)
        return t.assistantErrorBlankAnswer();
    if (code == aierror::answerTooLong)
        return t.assistantErrorAnswerTooLong();
    return t.assistantErrorUnavailable();
}

}  // namespace lumaret
