#include "platform/HttpClient.h"

#include <QAuthenticator>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace platform {

HttpClient::HttpClient(QObject* parent) : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
    // An origin server asking for credentials gets none: the answer then
    // ends with its 401 and is reported as such.
    connect(m_manager, &QNetworkAccessManager::proxyAuthenticationRequired, this,
            [this](const QNetworkProxy&, QAuthenticator* auth) {
                // Answer once; a second ask means the credentials were refused.
                if (m_proxyAsks++ > 0 || m_proxy.user().isEmpty())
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
    m_written = 0;
    m_connected = false;
    m_proxyAsks = 0;
    m_file = new QFile(filePath, this);
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        delete m_file;
        m_file = nullptr;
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
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        if (!m_connected) {
            m_connected = true;
            emit Connected();
        }
    });
    connect(m_reply, &QIODevice::readyRead, this, &HttpClient::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &HttpClient::onFinished);
}

void HttpClient::onReadyRead()
{
    if (!m_reply || !m_file)
        return;
    const QByteArray data = m_reply->readAll();
    if (m_file->write(data) != data.size()) {
        fail(FileError);
        return;
    }
    m_written += data.size();
    if (!m_connected) {
        m_connected = true;
        emit Connected();
    }
    if (!m_reply)
        return;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    emit ReceiveProgress(m_written, length.isValid() ? length.toLongLong() : 0);
}

void HttpClient::onFinished()
{
    if (!m_reply)
        return;
    onReadyRead();
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    const auto error = reply->error();

    if (!status.isValid()) {
        fail(error == QNetworkReply::NoError ? QNetworkReply::UnknownNetworkError : int(error));
        return;
    }
    const int code = status.toInt();
    if (code == 200) {
        if (error != QNetworkReply::NoError) {
            fail(int(error));
            return;
        }
        if (!length.isValid()) {
            fail(NoLengthError);
            return;
        }
        if (m_written != length.toLongLong()) {
            fail(IncompleteError);
            return;
        }
        m_file->close();
        const QString path = m_path;
        release();
        emit DownloadComplete(code, path);
        return;
    }
    // Any other answer: its body is no package.
    const QString path = m_path;
    m_file->close();
    QFile::remove(path);
    release();
    emit DownloadComplete(code, path);
}

void HttpClient::fail(int code)
{
    if (m_file) {
        m_file->close();
        QFile::remove(m_path);
    }
    release();
    emit Error(code);
}

void HttpClient::release()
{
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    delete m_file;
    m_file = nullptr;
}

void HttpClient::Abort()
{
    const bool running = m_reply || m_file;
    if (m_file)
        m_file->close();
    release();
    if (running && !m_path.isEmpty())
        QFile::remove(m_path);
}

} // namespace platform
