#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

class QTcpServer;
class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 (an ephemeral port) for tests: it
// serves routes with any status, body, delay, slow or cut-off body, can ask
// for credentials (401), and can act as an HTTP proxy that demands its own
// credentials (407) and forwards to servers on the loopback only. It records
// every request with its headers. It runs on the test's event loop, so a test
// must let the loop turn (QTRY_*, QSignalSpy::wait) while a client talks to it.
// Every response closes its connection.
class HttpTestServer : public QObject
{
    Q_OBJECT
public:
    struct Route
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "text/plain";
        QList<QPair<QByteArray, QByteArray>> headers;   // extra response headers
        int delayMs = 0;          // wait before the response starts
        int chunkSize = 0;        // > 0: send the body in pieces of this size...
        int chunkDelayMs = 0;     // ...with this pause between them
        int cutAfter = -1;        // >= 0: announce the whole length, send this many body bytes, close
        qint64 length = -1;       // >= 0: announce this length and send body repeated to it (or to
                                  // cutAfter), made while it goes out, so a huge answer costs no memory
        QByteArray user;          // non-empty: Basic credentials required (401 otherwise)
        QByteArray password;

        static Route text(const QByteArray& body, int status = 200);
        // An answer of `length` bytes of `piece` over and over.
        static Route huge(qint64 length, const QByteArray& piece = QByteArray(4096, 'x'));
        static Route statusOnly(int status);
    };

    struct Request
    {
        QByteArray method;
        QByteArray target;        // as sent: "/path" or, to a proxy, "http://host:port/path"
        QByteArray version;
        QString path;             // the path of the target, without query
        QList<QPair<QByteArray, QByteArray>> headers;   // as received, in order
        QByteArray body;

        bool hasHeader(const QByteArray& name) const;   // case-insensitive
        QByteArray header(const QByteArray& name) const;
    };

    explicit HttpTestServer(QObject* parent = nullptr);
    ~HttpTestServer() override;

    bool listen();                         // 127.0.0.1, port chosen by the system
    void close();
    quint16 port() const;
    QString baseUrl() const;               // "http://127.0.0.1:PORT"
    QString url(const QString& path) const;

    void setRoute(const QString& path, const Route& route);
    void setText(const QString& path, const QByteArray& body) { setRoute(path, Route::text(body)); }
    void removeRoute(const QString& path);

    // Proxy mode: requests in absolute form are forwarded to their origin on
    // 127.0.0.1 / localhost; with a user set, Proxy-Authorization must carry
    // those Basic credentials (407 otherwise).
    void setProxyMode(bool on, const QByteArray& user = QByteArray(), const QByteArray& password = QByteArray());

    QList<Request> requests() const { return m_requests; }
    int requestCount() const { return int(m_requests.size()); }
    Request lastRequest() const { return m_requests.isEmpty() ? Request() : m_requests.last(); }
    void clearRequests() { m_requests.clear(); }
    // Body bytes that answers of a set length (Route::length) have put out so far.
    qint64 streamedBytes() const { return m_streamed; }

    static QByteArray basicCredentials(const QByteArray& user, const QByteArray& password);

signals:
    void requestReceived(const HttpTestServer::Request& request);

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void handle(QTcpSocket* socket, const Request& request);
    void respond(QTcpSocket* socket, const Route& route);
    void sendBody(QTcpSocket* socket, QByteArray rest, const Route& route);
    void streamBody(QTcpSocket* socket, const Route& route);
    void forward(QTcpSocket* socket, const Request& request);

    QTcpServer* m_server = nullptr;
    QHash<QString, Route> m_routes;
    QHash<QTcpSocket*, QByteArray> m_pending;
    QList<Request> m_requests;
    bool m_proxy = false;
    qint64 m_streamed = 0;
    QByteArray m_proxyUser;
    QByteArray m_proxyPassword;
};
