#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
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
// (stall), or by closing the connection without an answer. Runs on the thread that made it; the
// test lets its event loop run (waitForRequests, QTRY_*).
class LocalHttpServer final : public QObject {
    Q_OBJECT
public:
    enum class Reply { Answer, Stall, Close };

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

    const QList<RecordedRequest> &requests() const { return _requests; }
    // Runs the event loop until `count` requests have arrived or the time is up.
    bool waitForRequests(int count, int timeoutMs = 5000);
    // Connections accepted so far, whether or not a whole request came.
    int connections() const { return _connections; }

Q_SIGNALS:
    void requestReceived();

private:
    void accept();
    void readFrom(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Script &script);

    QTcpServer *_server;
    Script _defaultScript;
    std::deque<Script> _queued;
    QList<RecordedRequest> _requests;
    QMap<QTcpSocket *, QByteArray> _buffers;
    int _connections = 0;
};

}  // namespace lumaret::test
