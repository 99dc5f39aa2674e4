/*
 * Judges whether a root folder holds a whole daemon tree. Incomplete first asks NotAFolder, which
 * lstats fixed places and reports the first one that exists as something other than a folder. It
 * then opens src/lua through SafeFolder and searches it with holdsAFile for a regular file. The
 * first failing check gives the reason returned.
 */
#include "core/PluginFolders.h"

#include "platform/SafeFolder.h"

#include <QFile>

#include <sys/stat.h>

using platform::SafeFolder;

namespace {

// Whether a regular file stands anywhere below the folder.
bool holdsAFile(const SafeFolder& folder, int depth)
{
    // Searches depth-first and stops at the first file. src/lua itself is depth 1, and recursion
    // ends at SafeFolder::MaxDepth, so a file below that depth is not found.
    for (const QString& name : folder.entries()) {
        const SafeFolder::Kind kind = folder.kindOf(name);
        if (kind == SafeFolder::Kind::File)
            return true;
        if (kind == SafeFolder::Kind::Folder && depth < SafeFolder::MaxDepth && holdsAFile(folder.folder(name), depth + 1))
            return true;
    }
    return false;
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
        // lstat does not follow links, so a link counts as no folder even when it points to one; a
        // place that is absent passes.
        if (::lstat(QFile::encodeName(root + QLatin1Char('/') + place).constData(), &info) == 0
            && !S_ISDIR(info.st_mode))
            return place;
    }
    return QString();
}

QString PluginFoldersAside::Incomplete(const QString& root)
{
    const QString notAFolder = NotAFolder(root);
    if (!notAFolder.isEmpty())
        return QStringLiteral("its %1 is no folder").arg(notAFolder);
    const SafeFolder lua = SafeFolder::open(root).folder(QStringLiteral("src/lua"));
    if (!lua.isOpen())
        return QStringLiteral("it holds no src/lua");
    if (!holdsAFile(lua, 1))
        return QStringLiteral("its src/lua holds no plug-in");
    return QString();
}
