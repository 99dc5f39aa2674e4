#include "core/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int MaxRequestLength = 64;

bool samePeerUser(QLocalSocket* socket)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == getuid();
}

} // namespace

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent)
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

QString SingleInstance::serverName()
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/tolvane-") + QString::number(getuid());
}

bool SingleInstance::isRequest(const QString& text)
{
    static const QStringList requests{QStringLiteral("Serv"), QStringLiteral("Wind"), QStringLiteral("Log"),
                                      QStringLiteral("Plug"), QStringLiteral("raise")};
    return requests.contains(text);
}

bool SingleInstance::send(const QString& request, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(request.toLatin1() + '\n');
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The request is in the program's socket; its answer only tells it was read,
    // and a program busy with a long command answers late.
    socket.waitForReadyRead(timeoutMs);
    socket.disconnectFromServer();
    return true;
}

SingleInstance::Outcome SingleInstance::Claim(const QString& request, int timeoutMs)
{
    const QString name = serverName();
    m_lock = std::make_unique<QLockFile>(name + QStringLiteral(".lock"));
    // Between a first program taking the lock and its listening, a second one waits.
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (send(request, 1000))
            return Forwarded;
        if (m_lock->tryLock(0))
            break;
        if (m_lock->error() != QLockFile::LockFailedError)
            break;   // no lock can be made here: listen without one
        if (deadline.hasExpired())
            return NoAnswer;
        QThread::msleep(100);
    }

    // What is left of a program that ended without closing its socket.
    QLocalServer::removeServer(name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name)) {
        delete m_server;
        m_server = nullptr;
        return Unavailable;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return Listening;
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!samePeerUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        if (socket->canReadLine())
            read(socket);
    }
}

void SingleInstance::read(QLocalSocket* socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > MaxRequestLength)
            socket->abort();
        return;
    }
    const QString request = QString::fromLatin1(socket->readLine(MaxRequestLength + 1)).trimmed();
    const bool known = isRequest(request);
    socket->write(known ? "ok\n" : "unknown\n");
    socket->flush();
    socket->disconnectFromServer();
    if (!known)
        return;
    m_pending << request;
    // Carried out from the event loop, after the answer has gone.
    QTimer::singleShot(0, this, &SingleInstance::deliver);
}

void SingleInstance::setHandler(std::function<bool(const QString&)> handler)
{
    m_handler = std::move(handler);
    QTimer::singleShot(0, this, &SingleInstance::deliver);
}

void SingleInstance::deliver()
{
    // A request may open a modal window, whose loop brings the next ones here.
    if (m_delivering || !m_handler)
        return;
    m_delivering = true;
    while (!m_pending.isEmpty()) {
        if (!m_handler(m_pending.first())) {
            QTimer::singleShot(200, this, &SingleInstance::deliver);
            break;
        }
        m_pending.removeFirst();
    }
    m_delivering = false;
}
