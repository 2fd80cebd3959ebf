#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <deque>

class QTcpServer;
class QTcpSocket;

namespace lumaret::test {

// One HTTP request as the server received it. Header names are lower case.
struct RecordedRequest {
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;
};

// A small HTTP/1.1 server on 127.0.0.1 (a free port) for tests of the service clients. It records
// every request and answers each as scripted: a status and body, after a delay, or never
// (stall), or by closing the connection without an answer, or with a body without end (endless:
// the script's body, then its last byte over and over for as long as the client reads). Scripts
// may be given per path (the assistant's "/api/ai" and "/api/ai/evidence", say), so that one
// server stands in for the whole remote service. Runs on the thread that made it; the test lets
// its event loop run (waitForRequests, QTRY_*).
class LocalHttpServer final : public QObject {
    Q_OBJECT
public:
    enum class Reply { Answer, Stall, Close, Endless };

    struct Script {
        Reply reply = Reply::Answer;
        int status = 200;
        QByteArray body = "{}";
        QByteArray contentType = "application/json";
        QList<std::pair<QByteArray, QByteArray>> headers;  // extra reply headers
        int delayMs = 0;
    };

    explicit LocalHttpServer(QObject *parent = nullptr);
    ~LocalHttpServer() override;

    // "http://127.0.0.1:<port>".
    QUrl url() const;
    // An address on 127.0.0.1 where nothing listens (a port just given back), for clients that
    // must fail to connect.
    static QUrl deadUrl();
    quint16 port() const;

    // The script for every request that has no queued script of its own.
    void setScript(const Script &script) { _defaultScript = script; }
    // Scripts used once each, in order, before the default one.
    void enqueue(const Script &script) { _queued.push_back(script); }

    // A request to `path` (without its query) takes the path's next queued script, else the
    // path's own script; requests to other paths fall back on enqueue() and setScript().
    void route(const QByteArray &path, const Script &script) { _routes[path] = script; }
    void enqueueFor(const QByteArray &path, const Script &script) { _routeQueues[path].push_back(script); }

    // Routes and queues from a JSON script, the form a test or a person at the keyboard writes:
    //   {"/api/ai": [{"status": 200, "body": {"answer": "..."}}, ...], "/api/ai/evidence": {...}}
    // A path's object is its script; a list queues every element but the last, which then stays
    // as the path's script. Members of one step: "status" (200), "body" (a JSON value sent as its
    // text, or a string sent as it is; {} when absent), "delayMs" (0), "reply" ("answer",
    // "stall", "close" or "endless"). Throws std::invalid_argument for anything else.
    void loadScript(const QByteArray &json);

    // A JSON reply: status and the object's compact text.
    static Script json(int status, const QJsonObject &body);
    // The question path's success: 200 with {"answer": text}.
    static Script answer(const QString &text);

    const QList<RecordedRequest> &requests() const { return _requests; }
    // The requests to `path`, in arrival order.
    QList<RecordedRequest> requestsTo(const QByteArray &path) const;
    // Runs the event loop until `count` requests have arrived or the time is up.
    bool waitForRequests(int count, int timeoutMs = 5000);
    // Connections accepted so far, whether or not a whole request came.
    int connections() const { return _connections; }
    // Bytes of replies handed to the sockets so far, heads included.
    qint64 bytesSent() const { return _bytesSent; }

Q_SIGNALS:
    void requestReceived();

private:
    void accept();
    void readFrom(QTcpSocket *socket);
    Script nextScript(const QByteArray &path);
    void reply(QTcpSocket *socket, const Script &script);
    void replyWithoutEnd(QTcpSocket *socket, const Script &script);

    QTcpServer *_server;
    Script _defaultScript;
    std::deque<Script> _queued;
    QMap<QByteArray, Script> _routes;
    QMap<QByteArray, std::deque<Script>> _routeQueues;
    QList<RecordedRequest> _requests;
    QMap<QTcpSocket *, QByteArray> _buffers;
    int _connections = 0;
    qint64 _bytesSent = 0;
};

// The names of a JSON object's members in the order the text gives them (QJsonObject sorts
// them); empty when `json` is no object.
QStringList jsonKeysInOrder(const QByteArray &json);

}  // namespace lumaret::test
