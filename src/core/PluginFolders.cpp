#include "core/PluginFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

// A folder is removed with what it holds; a link or a file alone.
void removeEntry(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else if (info.exists() || info.isSymLink())
        QFile::remove(path);
}

} // namespace

const QStringList& PluginFoldersAside::Names()
{
    static const QStringList folders{QStringLiteral("modules"), QStringLiteral("src/lua"),
                                     QStringLiteral("src/lua_updates")};
    return folders;
}

QString PluginFoldersAside::NotAFolder(const QString& root)
{
    static const QStringList places{QStringLiteral("src"), QStringLiteral("src/lua"), QStringLiteral("src/lua_updates"),
                                    QStringLiteral("modules"), QStringLiteral("modules/include")};
    for (const QString& place : places) {
        struct stat info;
        if (::lstat(QFile::encodeName(root + QLatin1Char('/') + place).constData(), &info) == 0
            && !S_ISDIR(info.st_mode))
            return place;
    }
    return QString();
}

PluginFoldersAside::PluginFoldersAside(const QString& workingDir, const QString& asideDir)
    : m_workingDir(QDir::cleanPath(workingDir))
    , m_asideDir(QDir::cleanPath(asideDir))
{
}

bool PluginFoldersAside::moveAside(QString* failed)
{
    for (const QString& folder : Names()) {
        const QString from = m_workingDir + QLatin1Char('/') + folder;
        const QFileInfo info(from);
        if (!info.exists() && !info.isSymLink())
            continue;
        const QString to = m_asideDir + QLatin1Char('/') + folder;
        if (!QDir().mkpath(QFileInfo(to).absolutePath()) || !QDir().rename(from, to)) {
            putBack();
            if (failed)
                *failed = folder;
            return false;
        }
        m_moved << folder;
    }
    return true;
}

void PluginFoldersAside::putBack()
{
    for (auto it = m_moved.crbegin(); it != m_moved.crend(); ++it) {
        const QString place = m_workingDir + QLatin1Char('/') + *it;
        removeEntry(place);
        QDir().mkpath(QFileInfo(place).absolutePath());
        QDir().rename(m_asideDir + QLatin1Char('/') + *it, place);
    }
    m_moved.clear();
}
