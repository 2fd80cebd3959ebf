#include "local_http_server.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <optional>
#include <stdexcept>

namespace lumaret::test {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// The request in `buffer` when it is complete (head and Content-Length bytes of body).
std::optional<RecordedRequest> parseRequest(const QByteArray &buffer)
{
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return std::nullopt;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    RecordedRequest request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() - (headEnd + 4) < length)
        return std::nullopt;
    request.body = buffer.mid(headEnd + 4, length);
    return request;
}

}  // namespace

LocalHttpServer::LocalHttpServer(QObject *parent) : QObject(parent), _server(new QTcpServer(this))
{
    if (!_server->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("the local test server could not listen");
    connect(_server, &QTcpServer::newConnection, this, &LocalHttpServer::accept);
}

LocalHttpServer::~LocalHttpServer() = default;

QUrl LocalHttpServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

QUrl LocalHttpServer::deadUrl()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("no free local port");
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

quint16 LocalHttpServer::port() const
{
    return _server->serverPort();
}

bool LocalHttpServer::waitForRequests(int count, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (_requests.size() < count && clock.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return _requests.size() >= count;
}

void LocalHttpServer::accept()
{
    while (QTcpSocket *socket = _server->nextPendingConnection()) {
        ++_connections;
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            _buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void LocalHttpServer::readFrom(QTcpSocket *socket)
{
    QByteArray &buffer = _buffers[socket];
    buffer += socket->readAll();
    const std::optional<RecordedRequest> request = parseRequest(buffer);
    if (!request)
        return;
    buffer.clear();
    _requests.append(*request);
    Script script = _defaultScript;
    if (!_queued.empty()) {
        script = _queued.front();
        _queued.pop_front();
    }
    Q_EMIT requestReceived();
    if (script.reply == Reply::Stall)
        return;
    QPointer<QTcpSocket> guarded(socket);
    QTimer::singleShot(script.delayMs, this, [this, guarded, script] {
        if (guarded)
            answer(guarded, script);
    });
}

void LocalHttpServer::answer(QTcpSocket *socket, const Script &script)
{
    if (script.reply == Reply::Close) {
        socket->abort();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(script.status) + ' '
                      + reasonPhrase(script.status) + "\r\n";
    head += "Content-Type: " + script.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(script.body.size()) + "\r\n";
    for (const auto &[name, value] : script.headers)
        head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head + script.body);
    socket->disconnectFromHost();
}

}  // namespace lumaret::test
