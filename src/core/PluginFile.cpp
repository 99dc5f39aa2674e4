#include "core/PluginFile.h"

#include "core/DaemonCommands.h"
#include "core/VersionCompare.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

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

namespace {

// Reads a regular file of the folder, at most MaxReadSize of it, into text
// (its memory kept for the next file). False when it cannot be read.
bool readFile(int dirFd, const QByteArray& name, QByteArray& text)
{
    // Only regular files: a pipe or a device would block the read.
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok) {
        // One byte more than the size: the read that comes short tells the
        // end, so a file that did not grow costs one read.
        text.resize(qsizetype(qMin<qint64>(info.st_size + 1, MaxReadSize)));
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
            if (got < text.size() && got >= info.st_size)
                break;
        }
        text.resize(got);
    }
    ::close(fd);
    return ok;
}

} // namespace

ScanEnd scan(const QString& folder, int pieceSize, const std::function<void(QList<Entry>&)>& piece,
             const std::function<bool()>& stop)
{
    // Read straight from the folder, as grep would. Files are opened by the
    // bytes of their names, so a name that is not valid text in the locale's
    // encoding is still a plug-in, shown decoded as the file system's tools
    // show it (invalid bytes as replacement characters).
    const QByteArray path = QFile::encodeName(folder);
    DIR* dir = ::opendir(path.constData());
    if (!dir) {
        // A folder that cannot be listed holds no plug-in we can read.
        struct stat info;
        return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) ? ScanEnd::Done : ScanEnd::NoFolder;
    }
    struct Name {
        QByteArray bytes;
        QString shown;
    };
    std::vector<Name> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_type == DT_DIR)
            continue;
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        names.push_back(Name{name, QFile::decodeName(name)});
    }
    std::sort(names.begin(), names.end(), [](const Name& a, const Name& b) { return a.shown < b.shown; });
    const int dirFd = ::dirfd(dir);

    // The files are read by a few threads at once, a block of names each at
    // a time; the blocks are handed out in their order as they are done.
    constexpr size_t BlockSize = 64;
    const size_t blockCount = (names.size() + BlockSize - 1) / BlockSize;
    struct Block {
        QList<Entry> entries;
        bool ready = false;
    };
    std::vector<Block> blocks(blockCount);
    std::mutex mutex;
    std::condition_variable readyChanged;
    std::atomic<size_t> nextBlock{0};
    std::atomic<bool> stopped{false};
    auto read = [&] {
        QByteArray text;
        for (size_t b; !stopped && (b = nextBlock++) < blockCount;) {
            QList<Entry> entries;
            const size_t last = qMin(names.size(), (b + 1) * BlockSize);
            for (size_t i = b * BlockSize; i < last; ++i) {
                if (stop && stop()) {
                    stopped = true;
                    break;
                }
                // Hidden files count too: a plug-in is known by its text, not its name.
                if (!readFile(dirFd, names[i].bytes, text) || !isPlugin(text))
                    continue;
                entries.append(Entry{std::move(names[i].shown), value(text, QStringLiteral("PLUGIN_NAME")),
                                     value(text, QStringLiteral("PLUGIN_VERSION")),
                                     value(text, QStringLiteral("PLUGIN_REQUIRE_VERSION"))});
            }
            {
                const std::lock_guard<std::mutex> lock(mutex);
                blocks[b].entries = std::move(entries);
                blocks[b].ready = true;
            }
            readyChanged.notify_all();
        }
        readyChanged.notify_all();
    };
    const size_t threads = qBound<size_t>(1, blockCount, size_t(ReadingThreads));
    std::vector<std::thread> readers;
    for (size_t t = 0; t < threads; ++t)
        readers.emplace_back(read);

    QList<Entry> run;
    pieceSize = qMax(1, pieceSize);
    for (size_t b = 0; b < blockCount; ++b) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            readyChanged.wait(lock, [&] { return blocks[b].ready || stopped; });
            if (!blocks[b].ready)
                break;
            run.append(std::move(blocks[b].entries));
            blocks[b].entries = QList<Entry>();
        }
        if (run.size() >= pieceSize) {
            piece(run);
            run.clear();
        }
    }
    for (std::thread& reader : readers)
        reader.join();
    ::closedir(dir);
    if (stopped)
        return ScanEnd::Stopped;
    if (!run.isEmpty())
        piece(run);
    return ScanEnd::Done;
}

QList<Entry> scan(const QString& folder)
{
    QList<Entry> entries;
    scan(folder, 1024, [&entries](QList<Entry>& run) { entries.append(std::move(run)); });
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
