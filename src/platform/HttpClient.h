#pragma once

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

class QFile;
class QNetworkAccessManager;

namespace platform {

// Fetches one URL into a file over HTTP. Reports through signals:
// Connected once the answer's headers are in, ReceiveProgress as the body
// arrives, DownloadComplete when an answer has ended (any status), Error when
// no usable answer came. The file is kept only for a complete 200 answer of
// announced length; on any other ending it is removed, so a cut-off body can
// never be taken for a whole one.
//
// A proxy may be set; its credentials are given to the proxy only when it
// asks (407). An origin server that asks for credentials (401) gets none.
class HttpClient : public QObject
{
    Q_OBJECT
public:
    // Error codes of our own, beside QNetworkReply::NetworkError values.
    enum ClientError {
        FileError = 1001,       // the target file could not be written
        NoLengthError = 1002,   // a 200 answer without Content-Length
        IncompleteError = 1003, // fewer bytes than announced
    };

    explicit HttpClient(QObject* parent = nullptr);
    ~HttpClient() override;

    void SetProxy(const QString& host, quint16 port, const QString& user, const QString& password);
    void ClearProxy();
    QNetworkProxy proxy() const { return m_proxy; }

    // Starts the request; returns at once. An earlier request is aborted.
    void Get(const QString& url, const QString& filePath);
    // Ends the request; nothing is emitted afterwards and a partial file is removed.
    void Abort();
    bool IsRunning() const { return m_reply != nullptr; }

signals:
    void Connected();
    void ReceiveProgress(qint64 received, qint64 total);
    // Informational: the proxy asked for credentials (they are answered by the client).
    void AuthenticationRequired(const QString& realm);
    void DownloadComplete(int status, const QString& filePath);
    void Error(int code);

private:
    void onReadyRead();
    void onFinished();
    void fail(int code);
    void release();

    QNetworkAccessManager* m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    QFile* m_file = nullptr;
    QString m_path;
    QNetworkProxy m_proxy{QNetworkProxy::NoProxy};
    qint64 m_written = 0;
    bool m_connected = false;
    int m_proxyAsks = 0;
};

} // namespace platform
