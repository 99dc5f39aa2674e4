#include "platform/Desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace platform {

namespace {

class RealDesktop : public Desktop
{
public:
    bool OpenURL(const QString& url) override
    {
        const QUrl address(url.trimmed(), QUrl::StrictMode);
        if (!address.isValid())
            return false;
        return QDesktopServices::openUrl(address);
    }

    bool Reveal(const QString& path) override
    {
        const QFileInfo info(path);
        if (!info.exists())
            return false;
        const QString absolute = info.absoluteFilePath();
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
            call << QStringList{QUrl::fromLocalFile(absolute).toString()} << QString();
            const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
            if (reply.type() == QDBusMessage::ReplyMessage)
                return true;
        }
        const QString folder = info.isDir() ? absolute : info.absolutePath();
        return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    }
};

RealDesktop& realDesktop()
{
    static RealDesktop desktop;
    return desktop;
}

Desktop* current = nullptr;

} // namespace

Desktop& desktop()
{
    return current ? *current : realDesktop();
}

void setDesktop(Desktop* desktop)
{
    current = desktop;
}

} // namespace platform
