#include "core/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

// A request handed to a running program, waiting for its answer.
class Handover
{
public:
    // Connects and sends; false when nothing listens on the socket.
    bool send(const QString& name, const QString& request, int timeoutMs)
    {
        m_socket = std::make_unique<QLocalSocket>();
        m_answer.clear();
        m_socket->connectToServer(name);
        if (!m_socket->waitForConnected(timeoutMs)) {
            m_socket.reset();
            return false;
        }
        m_socket->write(request.toLatin1() + '\n');
        m_socket->waitForBytesWritten(timeoutMs);
        return true;
    }

    bool isOpen() const { return m_socket != nullptr; }

    // Waits up to the time given for the program's answer line. A connection
    // that ends without one was taken by no running program (what is left of
    // one just killed): the request may then be sent again.
    bool answered(int timeoutMs)
    {
        if (!m_socket)
            return false;
        if (m_socket->state() == QLocalSocket::ConnectedState && !m_socket->canReadLine())
            m_socket->waitForReadyRead(timeoutMs);
        m_answer += m_socket->readAll();
        if (m_answer.contains('\n'))
            return true;
        if (m_socket->state() != QLocalSocket::ConnectedState)
            m_socket.reset();
        return false;
    }

private:
    std::unique_ptr<QLocalSocket> m_socket;
    QByteArray m_answer;
};

} // namespace

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent)
{
}

SingleInstance::~SingleInstance()
{
    if (m_listener >= 0) {
        delete m_notifier;
        ::close(m_listener);
        QFile::remove(serverName());
    }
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

SingleInstance::Outcome SingleInstance::Claim(const QString& request, int timeoutMs)
{
    const QString name = serverName();
    m_lock = std::make_unique<QLockFile>(name + QStringLiteral(".lock"));
    // A launch counts as handed over only once the running program has
    // answered. Between a first program taking the lock and its listening, a
    // second one waits; a request still unanswered is not sent twice.
    QDeadlineTimer deadline(timeoutMs);
    Handover handover;
    for (;;) {
        const int slice = int(qBound(qint64(0), deadline.remainingTime(), qint64(1000)));
        if (!handover.isOpen())
            handover.send(name, request, slice);
        if (handover.answered(qMin(slice, 100)))
            return Forwarded;
        // Nobody holds the lock: whatever took the connection is no running
        // program of ours, and this launch becomes the first.
        if (m_lock->tryLock(0))
            break;
        if (m_lock->error() != QLockFile::LockFailedError)
            break;   // no lock can be made here: listen without one
        if (deadline.hasExpired())
            return NoAnswer;
        if (!handover.isOpen())
            QThread::msleep(100);
    }

    return listen(name) ? Listening : Unavailable;
}

bool SingleInstance::listen(const QString& name)
{
    // What is left of a program that ended without closing its socket.
    const QByteArray path = QFile::encodeName(name);
    ::unlink(path.constData());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Readable and writable by the user alone from the start.
    const mode_t previous = ::umask(0077);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::umask(previous);
    if (!bound || ::listen(fd, MaxConnections) != 0) {
        ::close(fd);
        return false;
    }
    m_listener = fd;
    m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SingleInstance::accept);
    m_retry = new QTimer(this);
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept()
{
    // Never more than MaxConnections at once: the rest wait in the queue
    // until one ends. A failed accept leaves the listener as it is.
    while (m_open < MaxConnections) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // Out of descriptors or memory: try again in a moment.
                m_notifier->setEnabled(false);
                m_retry->start(200);
                return;
            }
            break;
        }
        auto* socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
            ::close(fd);
            delete socket;
            continue;
        }
        ++m_open;
        connect(socket, &QObject::destroyed, this, &SingleInstance::closed);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!samePeerUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A peer that sends no whole request in time is let go.
        QTimer::singleShot(IdleTimeOut, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        if (socket->canReadLine())
            read(socket);
    }
    m_notifier->setEnabled(m_open < MaxConnections);
}

void SingleInstance::closed()
{
    --m_open;
    if (m_listener >= 0 && !m_retry->isActive())
        QTimer::singleShot(0, this, &SingleInstance::accept);
}

void SingleInstance::read(QLocalSocket* socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > MaxRequestLength) {
            socket->abort();
            socket->deleteLater();
        }
        return;
    }
    const QString request = QString::fromLatin1(socket->readLine(MaxRequestLength + 1)).trimmed();
    const bool known = isRequest(request);
    socket->write(known ? "ok\n" : "unknown\n");
    socket->flush();
    socket->disconnectFromServer();
    if (!known)
        return;
    // Carried out from the event loop, after the answer has gone.
    post(request);
}

void SingleInstance::setHandler(std::function<bool(const QString&)> handler)
{
    m_handler = std::move(handler);
    QTimer::singleShot(0, this, &SingleInstance::deliver);
}

void SingleInstance::post(const QString& request)
{
    m_pending << request;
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
