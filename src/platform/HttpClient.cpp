#include "platform/HttpClient.h"

#include "platform/SafeFile.h"

#include <QAuthenticator>
#include <QDateTime>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {
// Progress reports are spaced out: the window redraws its label for each.
constexpr qint64 ProgressInterval = 40;
} // namespace

// Writes the body's pieces to the target file on a thread of its own.
// `notify` runs on the client's thread when a backlog has been worked off
// and when everything is written after close().
class FileSink
{
public:
    FileSink(QObject* client, std::function<void()> notify)
        : m_client(client)
        , m_notify(std::move(notify))
    {
    }

    ~FileSink()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool open(const QString& path)
    {
        // Never through a link at the target's name, never waiting on a pipe
        // or device there: only a regular file (or none) is written.
        m_fd = SafeFile::openForWriting(path, SafeFile::Truncate, 0600);
        if (m_fd < 0)
            return false;
        m_thread = std::thread([this] { run(); });
        return true;
    }

    void push(QByteArray chunk)
    {
        if (chunk.isEmpty())
            return;
        m_unwritten += chunk.size();
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(chunk));
        }
        m_wake.notify_one();
    }

    // No more pieces: the file is closed once they are written.
    void close()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_wake.notify_one();
    }

    qint64 unwritten() const { return m_unwritten; }
    bool failed() const { return m_failed; }
    bool done() const { return m_done; }
    // The client waits for the backlog to go down.
    void wantResume() { m_resumeWanted = true; }

private:
    void run()
    {
        for (;;) {
            QByteArray chunk;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || m_closing || !m_queue.empty(); });
                if (m_stop)
                    return;
                if (m_queue.empty()) {   // closing, all written
                    const bool closed = ::close(m_fd) == 0;
                    m_fd = -1;
                    if (!closed)
                        m_failed = true;
                    m_done = true;
                    lock.unlock();
                    post();
                    return;
                }
                chunk = std::move(m_queue.front());
                m_queue.pop_front();
            }
            if (!m_failed && !writeAll(chunk))
                m_failed = true;
            m_unwritten -= chunk.size();
            if (m_resumeWanted && (m_failed || m_unwritten < HttpClient::MaxUnwritten / 2)) {
                m_resumeWanted = false;
                post();
            }
        }
    }

    bool writeAll(const QByteArray& chunk)
    {
        const char* data = chunk.constData();
        qint64 left = chunk.size();
        while (left > 0) {
            const ssize_t n = ::write(m_fd, data, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            left -= n;
        }
        return true;
    }

    void post() { QMetaObject::invokeMethod(m_client, m_notify, Qt::QueuedConnection); }

    QObject* m_client;
    std::function<void()> m_notify;
    int m_fd = -1;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<QByteArray> m_queue;
    bool m_closing = false;
    bool m_stop = false;
    std::atomic<qint64> m_unwritten{0};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_resumeWanted{false};
};

HttpClient::HttpClient(QObject* parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
    , m_idle(new QTimer(this))
{
    m_idle->setSingleShot(true);
    connect(m_idle, &QTimer::timeout, this, [this] {
        if (IsRunning())
            fail(IdleTimeoutError);
    });
    // An origin server asking for credentials gets none: the answer then
    // ends with its 401 and is reported as such.
    connect(m_manager, &QNetworkAccessManager::proxyAuthenticationRequired, this,
            [this](const QNetworkProxy&, QAuthenticator* auth) {
                // Every request of the download is answered once; a second
                // ask for the same one means the credentials were refused.
                // However many redirects there are, the asks end.
                if (m_proxyAsks++ > 0 || m_requests > 64 || m_proxy.user().isEmpty())
                    return;
                emit AuthenticationRequired(auth->realm());
                auth->setUser(m_proxy.user());
                auth->setPassword(m_proxy.password());
            });
}

HttpClient::~HttpClient()
{
    Abort();
}

void HttpClient::SetProxy(const QString& host, quint16 port, const QString& user, const QString& password)
{
    m_proxy = QNetworkProxy(QNetworkProxy::HttpProxy, host, port);
    // Kept aside from the proxy object so Qt never volunteers them unasked.
    m_proxy.setUser(user);
    m_proxy.setPassword(password);
}

void HttpClient::ClearProxy()
{
    m_proxy = QNetworkProxy(QNetworkProxy::NoProxy);
}

void HttpClient::Get(const QString& url, const QString& filePath)
{
    Abort();
    m_path = filePath;
    m_received = 0;
    m_lastProgress = 0;
    m_connected = false;
    m_bodyEnded = false;
    m_status = 0;
    m_proxyAsks = 0;
    m_requests = 1;
    m_sink = std::make_unique<FileSink>(this, [this] { onWritten(); });
    if (!m_sink->open(filePath)) {
        m_sink.reset();
        emit Error(FileError);
        return;
    }
    QNetworkProxy noCredentials = m_proxy;
    noCredentials.setUser(QString());
    noCredentials.setPassword(QString());
    m_manager->setProxy(noCredentials);

    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    m_reply = m_manager->get(request);
    m_reply->setReadBufferSize(ReadBufferSize);
    stillAlive();
    connect(m_reply, &QNetworkReply::redirected, this, [this] {
        // A new request, which the proxy may ask credentials for again.
        ++m_requests;
        m_proxyAsks = 0;
        stillAlive();
    });
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        stillAlive();
        if (!m_connected) {
            m_connected = true;
            emit Connected();
        }
    });
    connect(m_reply, &QIODevice::readyRead, this, &HttpClient::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &HttpClient::onFinished);
}

void HttpClient::stillAlive()
{
    if (IdleTimeOut > 0)
        m_idle->start(IdleTimeOut);
}

qint64 HttpClient::announcedLength() const
{
    if (!m_reply)
        return 0;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() ? length.toLongLong() : 0;
}

void HttpClient::progress(bool force)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!force && now - m_lastProgress < ProgressInterval)
        return;
    m_lastProgress = now;
    emit ReceiveProgress(m_received, announcedLength());
}

void HttpClient::onReadyRead()
{
    if (!m_reply || !m_sink)
        return;
    if (m_sink->failed()) {
        fail(FileError);
        return;
    }
    bool read = false;
    // A bounded piece at a time; past the backlog limit the reply waits (and
    // with it the connection) until the writer has caught up.
    while (m_reply->bytesAvailable() > 0) {
        if (m_sink->unwritten() >= MaxUnwritten) {
            m_sink->wantResume();
            break;
        }
        const QByteArray chunk = m_reply->read(ReadBufferSize);
        if (chunk.isEmpty())
            break;
        m_received += chunk.size();
        m_sink->push(chunk);
        read = true;
    }
    if (read)
        stillAlive();
    if (!m_connected) {
        m_connected = true;
        emit Connected();
    }
    if (read && m_reply)
        progress(false);
}

void HttpClient::onWritten()
{
    if (!m_sink)
        return;
    if (m_sink->failed()) {
        fail(FileError);
        return;
    }
    if (m_sink->done()) {
        finishWriting();
        return;
    }
    // The disk caught up: the wait was ours, not the server's.
    stillAlive();
    onReadyRead();
}

void HttpClient::onFinished()
{
    if (!m_reply || !m_sink)
        return;
    QNetworkReply* reply = m_reply;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const auto error = reply->error();
    if (!status.isValid()) {
        fail(error == QNetworkReply::NoError ? QNetworkReply::UnknownNetworkError : int(error));
        return;
    }
    m_status = status.toInt();
    if (m_status != 200) {
        // Any other answer: its body is no package.
        const QString path = m_path;
        const int code = m_status;
        release();
        QFile::remove(path);
        emit DownloadComplete(code, path);
        return;
    }
    if (error != QNetworkReply::NoError) {
        fail(int(error));
        return;
    }
    // The rest of the body, whatever the backlog: the answer has ended.
    while (reply->bytesAvailable() > 0) {
        const QByteArray chunk = reply->read(ReadBufferSize);
        if (chunk.isEmpty())
            break;
        m_received += chunk.size();
        m_sink->push(chunk);
    }
    const qint64 length = announcedLength();
    if (length > 0 && m_received != length) {
        fail(IncompleteError);
        return;
    }
    progress(true);
    if (!m_sink)
        return;
    m_bodyEnded = true;
    m_idle->stop();   // the rest is the disk's
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    m_sink->close();
}

void HttpClient::finishWriting()
{
    if (!m_bodyEnded || !m_sink)
        return;
    if (m_sink->failed()) {
        fail(FileError);
        return;
    }
    const QString path = m_path;
    const int code = m_status;
    m_sink.reset();
    emit DownloadComplete(code, path);
}

void HttpClient::fail(int code)
{
    const bool hadFile = m_sink != nullptr;
    release();
    if (hadFile)
        QFile::remove(m_path);
    emit Error(code);
}

void HttpClient::release()
{
    m_idle->stop();
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    m_sink.reset();
    m_bodyEnded = false;
}

void HttpClient::Abort()
{
    const bool running = IsRunning();
    release();
    if (running && !m_path.isEmpty())
        QFile::remove(m_path);
}

} // namespace platform
