/*
 * Passes browser and file-manager requests to the desktop. desktop() hands out the implementation
 * installed by setDesktop, else one static RealDesktop. RealDesktop first asks the FileManager1
 * service over the session bus, and when that fails it opens the folder's file address through
 * QDesktopServices.
 */
#include "platform/Desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QSystemTrayIcon>
#include <QUrl>

namespace platform {

namespace {

// Asks the desktop's file manager over the session bus; false when none answers.
bool askFileManager(const QString& method, const QString& path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), method);
    // URIs, so blanks and other characters travel percent-encoded.
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    // Blocks the caller for up to five seconds. An error reply or a timeout counts as no file
    // manager, so the caller falls back.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

class RealDesktop : public Desktop
{
public:
    bool OpenURL(const QString& url) override
    {
        // Strict parsing refuses text that tolerant mode would repair, so only well-formed
        // addresses reach the browser.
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
        if (askFileManager(QStringLiteral("ShowItems"), absolute))
            return true;
        // The fallback cannot select an item, so for a file it opens the folder that contains it,
        // and for a folder the folder itself.
        const QString folder = info.isDir() ? absolute : info.absolutePath();
        return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    }

    bool OpenFolder(const QString& path) override
    {
        const QFileInfo info(path);
        if (!info.isDir())
            return false;
        const QString absolute = info.absoluteFilePath();
        if (askFileManager(QStringLiteral("ShowFolders"), absolute))
            return true;
        return QDesktopServices::openUrl(QUrl::fromLocalFile(absolute));
    }
};

RealDesktop& realDesktop()
{
    static RealDesktop desktop;
    return desktop;
}

// Set by setDesktop and not owned; null means desktop() returns the real desktop.
Desktop* current = nullptr;

} // namespace

bool Desktop::OpenFolder(const QString& path)
{
    return OpenURL(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString());
}

bool Desktop::TrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

Desktop& desktop()
{
    return current ? *current : realDesktop();
}

void setDesktop(Desktop* desktop)
{
    current = desktop;
}

} // namespace platform
