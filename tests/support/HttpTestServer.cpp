/*
 * Answers HTTP/1.1 requests on the loopback for tests. Each connection's bytes pile up in
 * m_pending until the headers and the announced body have come. They are then parsed into a
 * Request, recorded in m_requests, announced by requestReceived and passed to handle(). handle()
 * forwards proxy requests, serves a matching route after its credential check, or answers with an
 * error page. respond() writes a head with Connection: close and then the body, whole, in timed
 * pieces, or streamed from a repeated piece. Every path ends by disconnecting from the client.
 */
#include "HttpTestServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

// Gives the phrase for both the status line and error pages; any code not listed, such as 418,
// gets the generic "Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// For 404 the body is "<html><body>404 Not Found</body></html>\n"; the content type stays Route's
// default text/plain unless the caller changes it.
HttpTestServer::Route errorPage(int status)
{
    return HttpTestServer::Route::text("<html><body>" + QByteArray::number(status) + " " + reasonPhrase(status)
                                           + "</body></html>\n",
                                       status);
}

} // namespace

HttpTestServer::Route HttpTestServer::Route::text(const QByteArray& body, int status)
{
    Route route;
    route.status = status;
    route.body = body;
    return route;
}

// Only one piece is kept; a length of zero or more makes respond() stream it. For example,
// huge(10000) sends pieces of 4096, 4096 and 1808 bytes.
HttpTestServer::Route HttpTestServer::Route::huge(qint64 length, const QByteArray& piece)
{
    Route route;
    route.body = piece;
    route.length = length;
    route.contentType = "application/octet-stream";
    return route;
}

HttpTestServer::Route HttpTestServer::Route::statusOnly(int status)
{
    Route route = errorPage(status);
    route.contentType = "text/html";
    return route;
}

// Names are matched case-insensitively and the first match wins.
bool HttpTestServer::Request::hasHeader(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// An absent header and a header with an empty value both give an empty array.
QByteArray HttpTestServer::Request::header(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

HttpTestServer::HttpTestServer(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &HttpTestServer::onNewConnection);
}

HttpTestServer::~HttpTestServer()
{
    close();
}

// Port 0 lets the system pick a free port, which port() reports afterwards.
bool HttpTestServer::listen()
{
    return m_server->listen(QHostAddress::LocalHost, 0);
}

// Sockets still in m_pending have not yet sent a full request and are aborted. Sockets already
// being answered stay children of this object. The keys are copied first because an abort can
// trigger handlers that edit m_pending.
void HttpTestServer::close()
{
    m_server->close();
    const auto sockets = m_pending.keys();
    m_pending.clear();
    for (QTcpSocket* socket : sockets)
        socket->abort();
}

quint16 HttpTestServer::port() const
{
    return m_server->serverPort();
}

QString HttpTestServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

// url("a") and url("/a") both give baseUrl() + "/a".
QString HttpTestServer::url(const QString& path) const
{
    return baseUrl() + (path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path);
}

void HttpTestServer::setRoute(const QString& path, const Route& route)
{
    m_routes.insert(path, route);
}

void HttpTestServer::removeRoute(const QString& path)
{
    m_routes.remove(path);
}

void HttpTestServer::setProxyMode(bool on, const QByteArray& user, const QByteArray& password)
{
    m_proxy = on;
    m_proxyUser = user;
    m_proxyPassword = password;
}

QByteArray HttpTestServer::basicCredentials(const QByteArray& user, const QByteArray& password)
{
    return "Basic " + (user + ':' + password).toBase64();
}

void HttpTestServer::onNewConnection()
{
    // One newConnection signal can stand for several connections, so the queue is drained.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        m_pending.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Drops the entry when a socket is deleted, so m_pending never keeps a dangling key.
        connect(socket, &QObject::destroyed, this, [this, socket] { m_pending.remove(socket); });
    }
}

void HttpTestServer::onReadyRead(QTcpSocket* socket)
{
    // A socket leaves m_pending once its request is parsed, so later bytes on it are read and
    // thrown away.
    if (!m_pending.contains(socket)) {
        socket->readAll();   // one request per connection
        return;
    }
    QByteArray& buffer = m_pending[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    Request request;
    // Lines are split on '\n' alone; trimmed() removes the '\r'. Lines without a colon, or
    // starting with one, are skipped. If Content-Length appears twice, the last one wins, and a
    // value that is not a number counts as 0.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    request.version = first.value(2);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    // For example, with headerEnd 50 the body starts at 54, and a Content-Length of 10 needs at
    // least 64 buffered bytes.
    const qsizetype bodyStart = headerEnd + 4;
    if (buffer.size() - bodyStart < contentLength)
        return;   // wait for the rest of the body
    request.body = buffer.mid(bodyStart, contentLength);
    m_pending.remove(socket);

    const QUrl url = QUrl::fromEncoded(request.target);
    // A relative target keeps its text before '?' as is, without percent-decoding. An absolute
    // target uses QUrl's path.
    request.path = url.isRelative() ? QString::fromUtf8(request.target).section(QLatin1Char('?'), 0, 0) : url.path();
    m_requests.append(request);
    // The signal fires before any answer is written.
    emit requestReceived(request);
    handle(socket, request);
}

void HttpTestServer::handle(QTcpSocket* socket, const Request& request)
{
    // Only absolute-form targets and CONNECT count as proxy requests. Origin-form requests go to
    // the routes even in proxy mode.
    const bool absolute = request.target.startsWith("http://") || request.target.startsWith("https://");
    if (m_proxy && (absolute || request.method == "CONNECT")) {
        if (!m_proxyUser.isEmpty()
            && request.header("Proxy-Authorization") != basicCredentials(m_proxyUser, m_proxyPassword)) {
            Route denied = errorPage(407);
            denied.headers.append(qMakePair(QByteArray("Proxy-Authenticate"), QByteArray("Basic realm=\"test proxy\"")));
            respond(socket, denied);
            return;
        }
        // Tunnels are not supported; CONNECT gets 501, but only after the credential check.
        if (request.method == "CONNECT") {
            respond(socket, errorPage(501));
            return;
        }
        forward(socket, request);
        return;
    }

    // Routes match the exact path, without its query.
    const auto it = m_routes.constFind(request.path);
    if (it == m_routes.constEnd()) {
        respond(socket, errorPage(404));
        return;
    }
    const Route& route = *it;
    if (!route.user.isEmpty() && request.header("Authorization") != basicCredentials(route.user, route.password)) {
        Route denied = errorPage(401);
        denied.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"test server\"")));
        respond(socket, denied);
        return;
    }
    Route answer = route;
    // HEAD keeps the full announced Content-Length but sends no body bytes. For streamed routes
    // the total becomes min(0, length), which is 0.
    if (request.method == "HEAD")
        answer.cutAfter = 0;
    respond(socket, answer);
}

void HttpTestServer::respond(QTcpSocket* socket, const Route& route)
{
    // The socket can be deleted during a delay, so the guard is checked before writing.
    QPointer<QTcpSocket> guard(socket);
    auto start = [this, guard, route] {
        if (!guard)
            return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + ' ' + reasonPhrase(route.status) + "\r\n";
        head += "Content-Type: " + route.contentType + "\r\n";
        // A set length is announced even when cutAfter is smaller. Otherwise the uncut body size
        // is announced, so cutAfter sends fewer bytes than promised.
        head += "Content-Length: " + QByteArray::number(route.length >= 0 ? route.length : route.body.size()) + "\r\n";
        head += "Connection: close\r\n";
        for (const auto& h : route.headers)
            head += h.first + ": " + h.second + "\r\n";
        head += "\r\n";
        guard->write(head);
        if (route.length >= 0) {
            streamBody(guard, route);
            return;
        }
        QByteArray body = route.body;
        if (route.cutAfter >= 0)
            body = body.left(route.cutAfter);
        sendBody(guard, body, route);
    };
    // The timer belongs to the socket, so it is dropped if the socket goes first.
    if (route.delayMs > 0)
        QTimer::singleShot(route.delayMs, Qt::PreciseTimer, socket, start);   // never early
    else
        start();
}

// The rest is passed by value to each later call. For example, a 10-byte body with chunkSize 4
// goes out as 4, pause, 4, pause, 2, and then the socket disconnects.
void HttpTestServer::sendBody(QTcpSocket* socket, QByteArray rest, const Route& route)
{
    if (route.chunkSize <= 0 || rest.size() <= route.chunkSize) {
        socket->write(rest);
        socket->disconnectFromHost();
        return;
    }
    socket->write(rest.left(route.chunkSize));
    socket->flush();
    rest.remove(0, route.chunkSize);
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(route.chunkDelayMs, Qt::PreciseTimer, socket, [this, guard, rest, route] {
        if (guard)
            sendBody(guard, rest, route);
    });
}

void HttpTestServer::streamBody(QTcpSocket* socket, const Route& route)
{
    // With cutAfter 100 and length 5000, only 100 bytes are sent.
    const qint64 total = route.cutAfter >= 0 ? qMin<qint64>(route.cutAfter, route.length) : route.length;
    auto sent = std::make_shared<qint64>(0);
    QPointer<QTcpSocket> guard(socket);
    // A few pieces ahead of the reader, no more: refilled as they go out.
    auto fill = [this, guard, sent, total, piece = route.body] {
        if (!guard)
            return;
        // Keeps less than 1 MiB queued; each bytesWritten reruns this to top it up, so memory
        // stays bounded whatever the length.
        while (*sent < total && guard->bytesToWrite() < 1024 * 1024 && !piece.isEmpty()) {
            // The last write is trimmed to what is left, for example 1808 of a 4096-byte piece
            // when the total is 10000.
            const qint64 n = qMin<qint64>(piece.size(), total - *sent);
            guard->write(piece.constData(), n);
            *sent += n;
            m_streamed += n;
        }
        // Disconnects only once everything is written and the queue is empty, so no queued byte is
        // lost.
        if (*sent >= total && guard->bytesToWrite() == 0)
            guard->disconnectFromHost();
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, fill);
    fill();
}

// Rewrites an absolute-form request into origin form, drops the proxy and Connection headers, adds
// Connection: close, and sends it to the origin. Everything that comes back is relayed to the
// client as is.
void HttpTestServer::forward(QTcpSocket* socket, const Request& request)
{
    const QUrl url = QUrl::fromEncoded(request.target);
    const QString host = url.host();
    // Only servers of this machine's loopback are ever reached.
    if (url.scheme() != QLatin1String("http")
        || (host != QLatin1String("127.0.0.1") && host != QLatin1String("localhost"))) {
        respond(socket, errorPage(502));
        return;
    }
    QByteArray head = request.method + ' ' + url.path(QUrl::FullyEncoded).toUtf8();
    if (url.hasQuery())
        head += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    head += " HTTP/1.1\r\n";
    for (const auto& h : request.headers) {
        if (h.first.compare("Proxy-Authorization", Qt::CaseInsensitive) == 0
            || h.first.compare("Proxy-Connection", Qt::CaseInsensitive) == 0
            || h.first.compare("Connection", Qt::CaseInsensitive) == 0)
            continue;
        head += h.first + ": " + h.second + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    head += request.body;

    // The upstream socket is a child of the client socket, so it is deleted along with it.
    auto* upstream = new QTcpSocket(socket);
    QPointer<QTcpSocket> client(socket);
    // Once any byte has been relayed, a later error no longer sends a 502 into the middle of a
    // partial answer.
    auto answered = std::make_shared<bool>(false);
    connect(upstream, &QTcpSocket::connected, upstream, [upstream, head] { upstream->write(head); });
    connect(upstream, &QTcpSocket::readyRead, upstream, [upstream, client, answered] {
        *answered = true;
        if (client)
            client->write(upstream->readAll());
    });
    connect(upstream, &QTcpSocket::disconnected, upstream, [upstream, client] {
        if (client) {
            client->write(upstream->readAll());
            client->disconnectFromHost();
        }
        upstream->deleteLater();
    });
    connect(upstream, &QTcpSocket::errorOccurred, upstream, [this, upstream, client, answered](QAbstractSocket::SocketError error) {
        // A remote close also emits disconnected, which relays the rest and closes the client.
        if (error == QAbstractSocket::RemoteHostClosedError)
            return;   // the disconnected handler finishes the answer
        if (client && !*answered)
            respond(client, errorPage(502));
        upstream->deleteLater();
    });
    // Without a port in the target, port 80 is used.
    upstream->connectToHost(QHostAddress::LocalHost, quint16(url.port(80)));
}
