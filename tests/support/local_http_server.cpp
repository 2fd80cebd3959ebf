/*
 * Answers HTTP requests on a loopback port from scripts and keeps a record of what arrived. Each
 * accepted socket fills its own buffer; once that holds a whole request, the request is recorded,
 * a script is picked for its path and a timer sends the reply. All of this happens in event-loop
 * callbacks on one thread, so the shared queues, records and counters need no lock, but nothing is
 * accepted or answered while the loop stands still. A script must be set before its request
 * arrives, because it is picked on arrival and not when the delay ends.
 */
#include "local_http_server.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <nlohmann/json.hpp>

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
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// The request in `buffer` when it is complete (head and Content-Length bytes of body).
std::optional<RecordedRequest> parseRequest(const QByteArray &buffer)
{
    // The caller passes the whole buffer again after each read, so an incomplete head just means
    // waiting for more bytes.
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return std::nullopt;
    // Splitting at the line feed leaves a carriage return on each line, which the trimmed() calls
    // below remove.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    RecordedRequest request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Lines without a colon or without a name before it are skipped. insert() replaces, so a
        // repeated header keeps its last value.
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    // Without a Content-Length the request counts as complete at the end of its head, with an
    // empty body.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // The 4 is the blank line's length: with headEnd 50 and a length of 10, the buffer must hold
    // 64 bytes.
    if (buffer.size() - (headEnd + 4) < length)
        return std::nullopt;
    request.body = buffer.mid(headEnd + 4, length);
    return request;
}

QByteArray withoutQuery(const QByteArray &target)
{
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

LocalHttpServer::Script scriptStep(const QJsonValue &value)
{
    if (!value.isObject())
        throw std::invalid_argument("a script step is an object");
    const QJsonObject step = value.toObject();
    LocalHttpServer::Script script;
    script.status = step.value(QStringLiteral("status")).toInt(200);
    script.delayMs = step.value(QStringLiteral("delayMs")).toInt(0);
    const QJsonValue body = step.value(QStringLiteral("body"));
    // An absent body keeps Script's default. A string goes out unquoted, so a test can send text
    // that is not JSON. A JSON null is not undefined, so it throws like a number does.
    if (body.isString())
        script.body = body.toString().toUtf8();
    else if (body.isObject())
        script.body = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    else if (body.isArray())
        script.body = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    else if (!body.isUndefined())
        throw std::invalid_argument("a script body is a string, an object or a list");
    // A missing reply reads as "answer", which Script already defaults to; the last branch
    // therefore only has to reject unknown words.
    const QString reply = step.value(QStringLiteral("reply")).toString(QStringLiteral("answer"));
    if (reply == u"stall")
        script.reply = LocalHttpServer::Reply::Stall;
    else if (reply == u"close")
        script.reply = LocalHttpServer::Reply::Close;
    else if (reply == u"endless")
        script.reply = LocalHttpServer::Reply::Endless;
    else if (reply != u"answer")
        throw std::invalid_argument("a script reply is answer, stall, close or endless");
    return script;
}

}  // namespace

LocalHttpServer::LocalHttpServer(QObject *parent) : QObject(parent), _server(new QTcpServer(this))
{
    // Port 0 lets the system choose a free port, which port() and url() then report.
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

void LocalHttpServer::loadScript(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        throw std::invalid_argument("a script is a JSON object of paths");
    const QJsonObject paths = document.object();
    // Paths take effect as they are read, so a throw at a bad step leaves the earlier ones in
    // place. Queued steps are added behind those already waiting for the path.
    for (auto it = paths.begin(); it != paths.end(); ++it) {
        const QByteArray path = it.key().toUtf8();
        if (!it.value().isArray()) {
            route(path, scriptStep(it.value()));
            continue;
        }
        const QJsonArray steps = it.value().toArray();
        if (steps.isEmpty())
            throw std::invalid_argument("a path's list of steps is not empty");
        // With steps A, B and C, A and B are queued and C becomes the route: the third request and
        // all later ones get C.
        for (qsizetype i = 0; i + 1 < steps.size(); ++i)
            enqueueFor(path, scriptStep(steps[i]));
        route(path, scriptStep(steps.last()));
    }
}

LocalHttpServer::Script LocalHttpServer::json(int status, const QJsonObject &body)
{
    Script script;
    script.status = status;
    script.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return script;
}

LocalHttpServer::Script LocalHttpServer::answer(const QString &text)
{
    return json(200, QJsonObject{{QStringLiteral("answer"), text}});
}

QList<RecordedRequest> LocalHttpServer::requestsTo(const QByteArray &path) const
{
    QList<RecordedRequest> out;
    for (const RecordedRequest &request : _requests) {
        if (withoutQuery(request.path) == path)
            out.append(request);
    }
    return out;
}

// Picks the most specific script: the path's queue, the path's route, the general queue, then the
// default. A path with a route therefore never uses up an enqueue() script.
LocalHttpServer::Script LocalHttpServer::nextScript(const QByteArray &path)
{
    const auto takeFront = [](std::deque<Script> &queue) {
        Script script = queue.front();
        queue.pop_front();
        return script;
    };
    // A drained queue stays in the map, so finding the path is not enough and emptiness is checked
    // too.
    if (auto queue = _routeQueues.find(path); queue != _routeQueues.end() && !queue->empty())
        return takeFront(*queue);
    if (auto script = _routes.constFind(path); script != _routes.constEnd())
        return *script;
    if (!_queued.empty())
        return takeFront(_queued);
    return _defaultScript;
}

// Counts all requests since the server was made, not since this call. The loop runs in slices of
// 20 ms, so the wait may end slightly after the timeout.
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
    // One signal may stand for several waiting connections, so the loop takes them until none is
    // left.
    while (QTcpSocket *socket = _server->nextPendingConnection()) {
        ++_connections;
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // The buffer goes with the socket, so that no entry stays under a dead pointer. Deletion
        // is deferred because the socket is still emitting this signal.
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
    // The parsed request holds its own copies. Clearing lets a further request on this connection
    // start from an empty buffer.
    buffer.clear();
    _requests.append(*request);
    const Script script = nextScript(withoutQuery(request->path));
    // The script is already picked here, so a slot that changes scripts affects only later
    // requests.
    Q_EMIT requestReceived();
    // The request stays recorded and the socket open, so the client waits until it gives up.
    if (script.reply == Reply::Stall)
        return;
    // The client may leave during the delay and its socket be deleted; the guard is then null and
    // no reply is tried.
    QPointer<QTcpSocket> guarded(socket);
    QTimer::singleShot(script.delayMs, this, [this, guarded, script] {
        if (guarded)
            reply(guarded, script);
    });
}

void LocalHttpServer::reply(QTcpSocket *socket, const Script &script)
{
    if (script.reply == Reply::Close) {
        // Drops the connection at once, without sending a byte.
        socket->abort();
        return;
    }
    if (script.reply == Reply::Endless) {
        replyWithoutEnd(socket, script);
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(script.status) + ' '
                      + reasonPhrase(script.status) + "\r\n";
    head += "Content-Type: " + script.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(script.body.size()) + "\r\n";
    for (const auto &[name, value] : script.headers)
        head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";
    _bytesSent += head.size() + script.body.size();
    socket->write(head + script.body);
    // Closes only after the pending bytes are written, so a large body is not cut short.
    socket->disconnectFromHost();
}

void LocalHttpServer::replyWithoutEnd(QTcpSocket *socket, const Script &script)
{
    // Without a length the body ends only when the connection does; a new piece is written each
    // time the last has mostly left, so the server itself holds little however long it runs.
    constexpr qint64 kPiece = 256 * 1024;
    // A body ending in x goes on as x without end, so an unfinished JSON string just keeps
    // growing; an empty body goes on as spaces.
    const QByteArray piece(kPiece, script.body.isEmpty() ? ' ' : script.body.back());
    QByteArray head = "HTTP/1.1 " + QByteArray::number(script.status) + ' '
                      + reasonPhrase(script.status) + "\r\n";
    head += "Content-Type: " + script.contentType + "\r\nConnection: close\r\n\r\n";
    _bytesSent += head.size() + script.body.size();
    socket->write(head + script.body);
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket, piece] {
        // Writing only below one piece keeps what this handler queues under two pieces, 512 KiB.
        // The state check stops it once the connection is closing.
        if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < kPiece) {
            _bytesSent += piece.size();
            socket->write(piece);
        }
    });
}

QStringList jsonKeysInOrder(const QByteArray &json)
{
    // The final false turns off exceptions: malformed text gives a discarded value, which is no
    // object, and so an empty list.
    const nlohmann::ordered_json value =
        nlohmann::ordered_json::parse(json.constData(), json.constData() + json.size(), nullptr,
                                      false);
    QStringList keys;
    if (value.is_object()) {
        for (const auto &item : value.items())
            keys.append(QString::fromStdString(item.key()));
    }
    return keys;
}

}  // namespace lumaret::test
