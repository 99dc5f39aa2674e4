/*
 * Finds the program's own folders from its executable, whose folder a test can replace, and the
 * user's data and config folders from the XDG variables. Each call reads the override or the
 * environment again.
 */
#include "core/Paths.h"

#include <QCoreApplication>
#include <QDir>

namespace {
QString& executableDirOverride()
{
    // Empty means the real folder of the executable.
    static QString dir;
    return dir;
}

QString xdgDir(const char* variable, const char* fallback)
{
    const QString value = qEnvironmentVariable(variable);
    // The XDG rules ignore a relative path.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    // cleanPath drops doubled and trailing slashes: a HOME of "/home/a/" gives "/home/a/.config".
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + QLatin1String(fallback));
}
} // namespace

namespace Paths {

QString executableDir()
{
    if (!executableDirOverride().isEmpty())
        return executableDirOverride();
    return QCoreApplication::applicationDirPath();
}

void setExecutableDir(const QString& dir)
{
    executableDirOverride() = dir;
}

QString resourcesDir()
{
    return executableDir() + QStringLiteral("/resources");
}

QString applicationIconFile()
{
    return resourcesDir() + QStringLiteral("/tolvane.png");
}

QString dataHome()
{
    return xdgDir("XDG_DATA_HOME", ".local/share");
}

QString configHome()
{
    return xdgDir("XDG_CONFIG_HOME", ".config");
}

} // namespace Paths
