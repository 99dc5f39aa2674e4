#include "core/PluginFile.h"

#include "core/DaemonCommands.h"
#include "core/VersionCompare.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pugixml.hpp>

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
    QList<Entry> entries;
    // Read straight from the folder: a thousand plug-ins are read in a few
    // milliseconds, no more than grep takes for them. Files are opened by the
    // bytes of their names, so a name that is not valid text in the locale's
    // encoding is still a plug-in, shown decoded as the file system's tools
    // show it (invalid bytes as replacement characters).
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return entries;
    struct Name {
        QByteArray bytes;
        QString shown;
    };
    QList<Name> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_type == DT_DIR)
            continue;
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        names << Name{name, QFile::decodeName(name)};
    }
    std::sort(names.begin(), names.end(), [](const Name& a, const Name& b) { return a.shown < b.shown; });
    const int dirFd = ::dirfd(dir);
    QByteArray text;
    for (const Name& name : std::as_const(names)) {
        // Hidden files count too: a plug-in is known by its text, not its
        // name. Only regular files: a pipe or a device would block the read.
        const int fd = ::openat(dirFd, name.bytes.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info;
        bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
        if (ok) {
            text.resize(qsizetype(qMin<qint64>(info.st_size, MaxReadSize)));
            qsizetype got = 0;
            for (;;) {
                if (got == MaxReadSize)
                    break;
                if (got == text.size())
                    text.resize(qMin<qsizetype>(got + 4096, MaxReadSize));
                const ssize_t n = ::read(fd, text.data() + got, size_t(text.size() - got));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    ok = n == 0;
                    break;
                }
                got += n;
            }
            text.resize(got);
        }
        ::close(fd);
        if (!ok || !isPlugin(text))
            continue;
        entries.append(Entry{name.shown, value(text, QStringLiteral("PLUGIN_NAME")),
                             value(text, QStringLiteral("PLUGIN_VERSION")),
                             value(text, QStringLiteral("PLUGIN_REQUIRE_VERSION"))});
    }
    ::closedir(dir);
    return entries;
}

bool isCompatible(const QString& versionLine, const QString& requireVersion)
{
    // The daemon's line starts with its name, so only the version word may be
    // compared; the whole line would read as 0.x for every daemon.
    return !VersionCompare::isNewer3(DaemonCommands::versionWord(versionLine), requireVersion);
}

QString valueInText(const QString& text, const QString& key)
{
    const qsizetype at = text.indexOf(key, 0, Qt::CaseInsensitive);
    if (key.isEmpty() || at < 0)
        return QString();
    const qsizetype open = text.indexOf(QLatin1Char('"'), at);
    if (open < 0)
        return QString();
    const qsizetype close = text.indexOf(QLatin1Char('"'), open + 1);
    if (close < 0)
        return QString();
    return text.mid(open + 1, close - open - 1);
}

QString xmlValue(const QString& text, const QString& key)
{
    // XML that does not load, a query that selects nothing or a node without
    // a child give the empty text.
    pugi::xml_document document;
    const QByteArray xml = text.toUtf8();
    if (!document.load_buffer(xml.constData(), size_t(xml.size())))
        return QString();
    try {
        const pugi::xpath_node found = document.select_node(key.toUtf8().constData());
        return QString::fromUtf8(found.node().first_child().value());
    } catch (const pugi::xpath_exception&) {
        return QString();
    }
}

} // namespace PluginFile
