#include "core/PluginFile.h"

#include "core/AppBase.h"
#include "core/DaemonCommands.h"

#include <QFile>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PluginFile {

QByteArray value(const QByteArray& text, const QByteArray& key)
{
    if (key.isEmpty())
        return {};
    const qsizetype at = text.indexOf(key);
    if (at < 0)
        return {};
    const qsizetype open = text.indexOf('"', at);
    if (open < 0)
        return {};
    const qsizetype close = text.indexOf('"', open + 1);
    if (close < 0)
        return {};
    return text.mid(open + 1, close - open - 1);
}

QString value(const QByteArray& text, const QString& key)
{
    return QString::fromUtf8(value(text, key.toUtf8()));
}

bool isPlugin(const QByteArray& text)
{
    return text.contains(Marker);
}

QString folderOf(const QString& workingDir)
{
    return workingDir + QStringLiteral("/src/lua");
}

QList<Entry> scan(const QString& folder)
{
    // The folder is read by its bytes: a file whose name is not valid text in
    // the locale's encoding is still a plug-in, shown with its name decoded as
    // the file system's tools do (invalid bytes as replacement characters).
    QList<Entry> entries;
    const QByteArray path = QFile::encodeName(folder);
    const int dirFd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return entries;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return entries;
    }
    while (const dirent* item = ::readdir(dir)) {
        const QByteArray name(item->d_name);
        if (name == "." || name == "..")
            continue;
        // Hidden files count too: a plug-in is known by its text, not its name.
        // Only regular files: a pipe or a device would block the read.
        struct stat info;
        if (::fstatat(dirFd, name.constData(), &info, 0) != 0 || !S_ISREG(info.st_mode))
            continue;
        const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        QFile file;
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            continue;
        }
        const QByteArray text = file.readAll();
        if (!isPlugin(text))
            continue;
        entries.append(Entry{QString::fromUtf8(name), value(text, QStringLiteral("PLUGIN_NAME")),
                             value(text, QStringLiteral("PLUGIN_VERSION")),
                             value(text, QStringLiteral("PLUGIN_REQUIRE_VERSION"))});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.fileName < b.fileName; });
    return entries;
}

bool isCompatible(const QString& versionLine, const QString& requireVersion)
{
    // The daemon's line starts with its name, so only the version word may be
    // compared; the whole line would read as 0.x for every daemon.
    return !AppBase::CheckNewVersion_3Level(DaemonCommands::versionWord(versionLine), requireVersion);
}

} // namespace PluginFile
