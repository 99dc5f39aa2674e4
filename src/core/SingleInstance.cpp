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

constexpr int MaxRequestLength = 16 + SingleInstance::MaxTokenLength;

qint64 peerCredentialsUser(qintptr descriptor)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return -1;
    return qint64(credentials.uid);
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Tells who holds the lock, as Qt's lock files do (process id, program,
// host). Nothing is synced to disk: a lock need not outlive the machine's
// start.
void writeHolder(int fd)
{
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const QByteArray holder = QByteArray::number(qint64(::getpid())) + "\ntolvane\n" + QByteArray(host) + '\n';
    if (::ftruncate(fd, 0) == 0)
        (void)!::write(fd, holder.constData(), size_t(holder.size()));
}

// The runtime folder the session gave us, when nobody else may put anything
// in it (a `su` keeps the first user's).
bool isOwnRuntimeFolder(const QString& folder)
{
    struct stat info{};
    if (folder.isEmpty() || ::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// "tolvane-UID" in the temporary folder, a folder of ours with mode 0700.
// What stands there in its place is made again when it is ours: a link or
// a file is removed, a folder that others could write in is emptied away
// (nothing in it can be trusted), one that only we could write in is
// closed to others. A name held by another user is refused.
QString privateFolder(QString* why)
{
    const QString path = QDir::tempPath() + QStringLiteral("/tolvane-") + QString::number(::getuid());
    const QByteArray native = QFile::encodeName(path);
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            break;
        struct stat info{};
        if (::lstat(native.constData(), &info) != 0)
            break;
        if (info.st_uid != ::getuid()) {
            if (why)
                *why = QStringLiteral("%1 belongs to another user").arg(path);
            return {};
        }
        if (S_ISDIR(info.st_mode)) {
            const mode_t mode = info.st_mode & 07777;
            if (mode == 0700)
                return path;
            if ((mode & (S_IWGRP | S_IWOTH)) == 0) {
                if (::chmod(native.constData(), 0700) == 0)
                    continue;   // checked again
                break;
            }
            if (!QDir(path).removeRecursively())
                break;
        } else if (::unlink(native.constData()) != 0) {
            break;
        }
    }
    if (why)
        *why = QStringLiteral("%1 cannot be made a private folder: %2").arg(path, systemError());
    return {};
}

// A request handed to a running program, waiting for its answer.
class Handover
{
public:
    // Connects and sends; false when nothing listens on the socket, or when
    // what listens there runs as someone else (it is told nothing).
    bool send(const QString& name, const QString& request, int timeoutMs,
              const std::function<bool(qintptr)>& trusted)
    {
        m_socket = std::make_unique<QLocalSocket>();
        m_answer.clear();
        m_socket->connectToServer(name);
        if (!m_socket->waitForConnected(timeoutMs) || !trusted(m_socket->socketDescriptor())) {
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

QString SingleInstance::lockPath() const
{
    return m_lock ? m_lock->path() : QString();
}

SingleInstance::~SingleInstance()
{
    if (m_listener >= 0) {
        delete m_notifier;
        ::close(m_listener);
        QFile::remove(m_name);
    }
    // The lock file stays (LockFile): removing it while a second program
    // waits on it would let a third take another file's lock.
}

QString SingleInstance::runtimeFolder(QString* why)
{
    const QString session = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isOwnRuntimeFolder(session))
        return session;
    return privateFolder(why);
}

QString SingleInstance::serverName()
{
    const QString folder = runtimeFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/tolvane-") + QString::number(getuid());
}

void SingleInstance::setPeerUser(PeerUser reader)
{
    m_peerUser = std::move(reader);
}

bool SingleInstance::isOurs(qintptr descriptor) const
{
    const qint64 user = m_peerUser ? m_peerUser(descriptor) : peerCredentialsUser(descriptor);
    return user >= 0 && user == qint64(::getuid());
}

namespace {
bool fitToken(const QString& token)
{
    if (token.isEmpty() || token.size() > SingleInstance::MaxTokenLength)
        return false;
    for (const QChar c : token)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return false;
    return true;
}
} // namespace

void SingleInstance::setActivationToken(const QString& token)
{
    m_token = token;
}

QByteArray SingleInstance::requestLine(const QString& request, const QString& token)
{
    QByteArray line = request.toLatin1();
    if (fitToken(token))
        line += ' ' + token.toLatin1();
    return line;
}

bool SingleInstance::parseRequestLine(const QByteArray& line, QString* request, QString* token)
{
    const QString text = QString::fromLatin1(line).trimmed();
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    const QString command = blank < 0 ? text : text.left(blank);
    const QString given = blank < 0 ? QString() : text.mid(blank + 1);
    if (!isRequest(command) || (blank >= 0 && !fitToken(given)))
        return false;
    if (request)
        *request = command;
    if (token)
        *token = given;
    return true;
}

bool SingleInstance::isRequest(const QString& text)
{
    static const QStringList requests{QStringLiteral("Serv"), QStringLiteral("Wind"), QStringLiteral("Log"),
                                      QStringLiteral("Plug"), QStringLiteral("raise")};
    return requests.contains(text);
}

SingleInstance::Outcome SingleInstance::Claim(const QString& request, int timeoutMs)
{
    QString why;
    const QString folder = runtimeFolder(&why);
    if (folder.isEmpty()) {
        m_problem = why;
        return Unavailable;
    }
    const QString name = folder + QStringLiteral("/tolvane-") + QString::number(getuid());
    m_name = name;
    const auto trusted = [this](qintptr descriptor) { return isOurs(descriptor); };
    // A launch counts as handed over only once the running program has
    // answered. Between a first program taking the lock and its listening, a
    // second one waits; a request still unanswered is not sent twice.
    QDeadlineTimer deadline(timeoutMs);
    Handover handover;
    if (!m_lock || m_lock->path() != name + QStringLiteral(".lock"))
        m_lock = std::make_unique<platform::LockFile>(name + QStringLiteral(".lock"));
    for (;;) {
        const int slice = int(qBound(qint64(0), deadline.remainingTime(), qint64(1000)));
        if (!handover.isOpen())
            handover.send(name, QString::fromLatin1(requestLine(request, m_token)), slice, trusted);
        if (handover.answered(qMin(slice, 100)))
            return Forwarded;
        // The lock taken: whatever took the connection is no running program
        // of ours, and this launch becomes the first.
        m_lockOutcome = m_lock->tryLock();
        using Status = platform::LockFile::Status;
        if (m_lockOutcome.status == Status::Held) {
            writeHolder(m_lock->descriptor());
            break;
        }
        // No lock file can be made here at all: listen without one (told).
        if (m_lockOutcome.status == Status::CannotExist || m_lockOutcome.status == Status::NoFolder)
            break;
        // A lock file that cannot be trusted is held by another program:
        // nobody can take it now, so only one that took it before may still
        // answer, and that one listens already.
        if (m_lockOutcome.status == Status::Refused && deadline.remainingTime() > RefusedWait)
            deadline.setRemainingTime(RefusedWait);
        if (deadline.hasExpired())
            return m_lockOutcome.status == Status::Refused ? LockRefused : NoAnswer;
        if (!handover.isOpen())
            QThread::msleep(100);
    }

    if (listen(name))
        return Listening;
    m_problem = QStringLiteral("cannot listen on %1").arg(name);
    return Unavailable;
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
        if (!isOurs(socket->socketDescriptor())) {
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
    QString request;
    QString token;
    const bool known = parseRequestLine(socket->readLine(MaxRequestLength + 1), &request, &token);
    socket->write(known ? "ok\n" : "unknown\n");
    socket->flush();
    socket->disconnectFromServer();
    if (!known)
        return;
    // Carried out from the event loop, after the answer has gone.
    queue(request, token);
}

void SingleInstance::queue(const QString& request, const QString& token)
{
    // While the program cannot take requests (a box waits for the user), the
    // same one asked again is carried out once, when it can: the actions
    // toggle, and a second Wind would hide the window the first one shows.
    // The newest token goes with it.
    if (m_refused) {
        const qsizetype from = m_delivering ? 1 : 0;
        for (qsizetype i = from; i < m_pending.size(); ++i) {
            if (m_pending.at(i).request == request) {
                if (!token.isEmpty())
                    m_pending[i].token = token;
                return;
            }
        }
    }
    m_pending.append({request, token});
    QTimer::singleShot(0, this, &SingleInstance::deliver);
}

void SingleInstance::setHandler(std::function<bool(const QString&)> handler)
{
    m_handler = std::move(handler);
    QTimer::singleShot(0, this, &SingleInstance::deliver);
}

void SingleInstance::post(const QString& request)
{
    queue(request, QString());
}

void SingleInstance::deliver()
{
    // A request may open a modal window, whose loop brings the next ones here.
    if (m_delivering || !m_handler)
        return;
    m_delivering = true;
    while (!m_pending.isEmpty()) {
        m_deliveringToken = m_pending.first().token;
        const bool taken = m_handler(m_pending.first().request);
        m_deliveringToken.clear();
        m_refused = !taken;
        if (!taken) {
            QTimer::singleShot(200, this, &SingleInstance::deliver);
            break;
        }
        m_pending.removeFirst();
    }
    m_delivering = false;
}
