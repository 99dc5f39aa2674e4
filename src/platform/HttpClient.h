#pragma once

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QNetworkAccessManager;
class QTimer;

namespace platform {

class FileSink;

// Fetches one URL into a file over HTTP. Reports through signals:
// Connected once the answer's headers are in, ReceiveProgress as the body
// arrives, DownloadComplete when an answer has ended (any status), Error when
// no usable answer came. The file is kept only for a complete 200 answer: all
// the bytes announced, or, without a length (a proxy that drops it, chunked
// transfer), an answer that ended without a network error. On any other
// ending it is removed, so a cut-off body is never taken for a whole one.
//
// The body is read a bounded piece at a time and written by one of the
// program's workers, so neither a fast server nor a slow disk holds the
// window up.
//
// A download that makes no progress for IdleTimeOut ms, before its answer or
// in the middle of it, ends with IdleTimeoutError: progress is an answer's
// headers, a redirect, or at least MinimumRate bytes a second on average
// over that time, so a body that trickles in ends too. Timed on the
// monotonic clock.
//
// An answer compressed for the transfer (Content-Encoding) is unpacked as it
// arrives, up to MaxUnpackedSize bytes: past that it ends with
// UnpackedTooLargeError, however little arrived (a decompression bomb).
//
// A redirect that is refused (a loop past the most allowed, another scheme
// such as file:, https to http) ends with Error and the network error that
// refused it, never as an answer of the redirect's own status.
//
// A proxy may be set; its credentials are given to the proxy only when it
// asks (407), at every request of the download (each redirect is one), once
// each: a second ask for the same request means they were refused. An origin
// server that asks for credentials (401) gets none.
class HttpClient : public QObject
{
    Q_OBJECT
public:
    // Error codes of our own, beside QNetworkReply::NetworkError values.
    enum ClientError {
        FileError = 1001,       // the target file could not be written
        IncompleteError = 1003, // fewer bytes than announced
        IdleTimeoutError = 1004, // nothing arrived for IdleTimeOut ms
        UnpackedTooLargeError = 1005, // a compressed answer unpacked past MaxUnpackedSize
    };

    // How long a download may go without progress.
    static constexpr int DefaultIdleTimeOut = 60000;
    int IdleTimeOut = DefaultIdleTimeOut;
    // The most a compressed answer may unpack to: far more than any
    // package, far less than a bomb would fill the disk with.
    static constexpr qint64 DefaultMaxUnpackedSize = 256 * 1024 * 1024;
    qint64 MaxUnpackedSize = DefaultMaxUnpackedSize;
    // Less than this many bytes a second, over IdleTimeOut, is no progress.
    static constexpr qint64 MinimumRate = 1024;

    // The most the client holds of a body before it is written.
    static constexpr qint64 ReadBufferSize = 256 * 1024;
    static constexpr qint64 MaxUnwritten = 4 * 1024 * 1024;

    explicit HttpClient(QObject* parent = nullptr);
    ~HttpClient() override;

    void SetProxy(const QString& host, quint16 port, const QString& user, const QString& password);
    void ClearProxy();
    QNetworkProxy proxy() const { return m_proxy; }

    // Starts the request; returns at once. An earlier request is aborted.
    void Get(const QString& url, const QString& filePath);
    // Ends the request; nothing is emitted afterwards and a partial file is removed.
    void Abort();
    bool IsRunning() const { return m_reply != nullptr || m_sink != nullptr; }

signals:
    void Connected();
    // At most every ProgressInterval ms, and once when the body is whole.
    void ReceiveProgress(qint64 received, qint64 total);
    // Informational: the proxy asked for credentials (they are answered by the client).
    void AuthenticationRequired(const QString& realm);
    void DownloadComplete(int status, const QString& filePath);
    void Error(int code);

private:
    void onReadyRead();
    void onFinished();
    void onWritten();
    void finishWriting();
    void fail(int code);
    void release();
    void progress(bool force);
    qint64 announcedLength() const;
    void stillAlive();
    void received();
    bool unpackedTooLarge() const;

    QNetworkAccessManager* m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<FileSink> m_sink;
    QString m_path;
    QNetworkProxy m_proxy{QNetworkProxy::NoProxy};
    qint64 m_received = 0;
    qint64 m_windowStart = 0;    // m_received when the no-progress time last started
    QElapsedTimer m_sinceProgress;   // since the last ReceiveProgress
    bool m_connected = false;
    bool m_bodyEnded = false;    // the reply has finished; the sink writes the rest
    bool m_compressed = false;   // the answer is unpacked as it arrives (Content-Encoding)
    int m_status = 0;
    int m_proxyAsks = 0;         // asks for the request in flight
    int m_requests = 0;          // requests of this download (redirects count)
    QTimer* m_idle = nullptr;
};

} // namespace platform
