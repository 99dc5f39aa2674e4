#include "core/PluginFolders.h"

#include <QFile>

#include <sys/stat.h>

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
