#include "platform/HttpClient.h"

#include "platform/SafeFile.h"
#include "platform/Workers.h"

#include <QAuthenticator>
#include <QElapsedTimer>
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

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {
// Progress reports are spaced out: the window redraws its label for each.
constexpr qint64 ProgressInterval = 40;
} // namespace

// Writes the body's pieces to the target file on one of the program's
// workers. `notify` runs on the client's thread when a backlog has been
// worked off and when everything is written after close(). The writer is
// never waited for here: a sink that goes tells it to stop and leaves it to
// end alone (a disk that hangs holds only that worker), and it then tells
// nobody.
class FileSink
{
public:
    FileSink(QObject* client, std::function<void()> notify)
        : m_core(std::make_shared<Core>())
    {
        m_core->client = client;
        m_core->notify = std::move(notify);
    }

    ~FileSink()
    {
        {
            std::lock_guard lock(m_core->mutex);
            m_core->stop = true;
            m_core->client = nullptr;
        }
        m_core->wake.notify_all();
        if (!m_started && m_core->fd >= 0)
            ::close(m_core->fd);
    }

    bool open(const QString& path)
    {
        // Never through a link at the target's name, never waiting on a pipe
        // or device there: only a regular file (or none) is written.
        m_core->fd = SafeFile::openForWriting(path, SafeFile::Truncate, 0600);
        if (m_core->fd < 0)
            return false;
        m_started = true;
        Workers::start([core = m_core] { run(*core); });
        return true;
    }

    void push(QByteArray chunk)
    {
        if (chunk.isEmpty())
            return;
        m_core->unwritten += chunk.size();
        {
            std::lock_guard lock(m_core->mutex);
            m_core->queue.push_back(std::move(chunk));
        }
        m_core->wake.notify_one();
    }

    // No more pieces: the file is closed once they are written.
    void close()
    {
        {
            std::lock_guard lock(m_core->mutex);
            m_core->closing = true;
        }
        m_core->wake.notify_one();
    }

    qint64 unwritten() const { return m_core->unwritten; }
    bool failed() const { return m_core->failed; }
    bool done() const { return m_core->done; }
    // The client waits for the backlog to go down.
    void wantResume() { m_core->resumeWanted = true; }

private:
    struct Core {
        QObject* client = nullptr;   // guarded by mutex; cleared when the sink goes
        std::function<void()> notify;
        int fd = -1;
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<QByteArray> queue;
        bool closing = false;
        bool stop = false;
        std::atomic<qint64> unwritten{0};
        std::atomic<bool> failed{false};
        std::atomic<bool> done{false};
        std::atomic<bool> resumeWanted{false};
    };

    static void run(Core& core)
    {
        for (;;) {
            QByteArray chunk;
            {
                std::unique_lock lock(core.mutex);
                core.wake.wait(lock, [&core] { return core.stop || core.closing || !core.queue.empty(); });
                if (core.stop) {
                    lock.unlock();
                    ::close(core.fd);
                    return;
                }
                if (core.queue.empty()) {   // closing, all written
                    const bool closed = ::close(core.fd) == 0;
                    core.fd = -1;
                    if (!closed)
                        core.failed = true;
                    core.done = true;
                    post(core);
                    return;
                }
                chunk = std::move(core.queue.front());
                core.queue.pop_front();
            }
            if (!core.failed && !SafeFile::writeAll(core.fd, chunk).ok())
                core.failed = true;
            core.unwritten -= chunk.size();
            if (core.resumeWanted && (core.failed || core.unwritten < HttpClient::MaxUnwritten / 2)) {
                core.resumeWanted = false;
                std::lock_guard lock(core.mutex);
                post(core);
            }
        }
    }

    // Called with the mutex held: the client cannot go meanwhile.
    static void post(Core& core)
    {
        if (core.client)
            QMetaObject::invokeMethod(core.client, core.notify, Qt::QueuedConnection);
    }

    std::shared_ptr<Core> m_core;
    bool m_started = false;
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
    m_windowStart = 0;
    m_sinceProgress.invalidate();
    m_connected = false;
    m_bodyEnded = false;
    m_compressed = false;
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
    // The unpacked size is limited here (MaxUnpackedSize), whatever the
    // ratio; Qt's own check can leave the answer hanging instead of ending it.
    request.setDecompressedSafetyCheckThreshold(-1);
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
        const QByteArray encoding = m_reply ? m_reply->rawHeader("Content-Encoding").trimmed() : QByteArray();
        m_compressed = !encoding.isEmpty() && encoding.compare("identity", Qt::CaseInsensitive) != 0;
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
    m_windowStart = m_received;
    if (IdleTimeOut > 0)
        m_idle->start(IdleTimeOut);
}

void HttpClient::received()
{
    // A trickle is no progress: the window starts again only once it has
    // brought enough (MinimumRate a second on average).
    if (m_received - m_windowStart >= qMax<qint64>(1, MinimumRate * IdleTimeOut / 1000))
        stillAlive();
}

bool HttpClient::unpackedTooLarge() const
{
    return m_compressed && m_received > MaxUnpackedSize;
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
    // Timed on the monotonic clock: a change of the system's time neither
    // floods nor starves the reports.
    if (!force && m_sinceProgress.isValid() && m_sinceProgress.elapsed() < ProgressInterval)
        return;
    m_sinceProgress.start();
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
        if (unpackedTooLarge()) {
            fail(UnpackedTooLargeError);
            return;
        }
        m_sink->push(chunk);
        read = true;
    }
    if (read)
        received();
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
    // A redirect that was not followed because it was refused: what ended
    // the download is the refusal, not the redirect's status.
    m_status = status.toInt();
    if (m_status >= 300 && m_status < 400 && error != QNetworkReply::NoError) {
        fail(int(error));
        return;
    }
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
        if (unpackedTooLarge()) {
            fail(UnpackedTooLargeError);
            return;
        }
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
