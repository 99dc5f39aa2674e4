#include "core/Installer.h"

#include "core/AppBase.h"
#include "core/DaemonCommands.h"
#include "core/PluginFolders.h"
#include "platform/Shell.h"
#include "platform/ShellQuote.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// The daemon's "-V" banner names the version in its second word.
QString versionOf(const QString& banner)
{
    return DaemonCommands::versionWord(DaemonCommands::versionLine(banner));
}

// At least "major.minor"; an error text's second word ("1:") is none.
bool looksLikeVersion(const QString& version)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+\\.[0-9]+"));
    return pattern.match(version).hasMatch();
}

// Enough of a command's output to tell what went wrong, not a screenful.
QString shortened(const QString& output)
{
    const QString text = output.trimmed();
    const qsizetype limit = 600;
    return text.size() <= limit ? text : text.left(limit) + QStringLiteral("...");
}

bool removeEntry(const QFileInfo& info)
{
    if (info.isDir() && !info.isSymLink())
        return QDir(info.absoluteFilePath()).removeRecursively();
    return QFile::remove(info.absoluteFilePath());
}

} // namespace

Installer::Installer(platform::Shell& shell, const QString& workingDir, const QString& daemonName,
                     const QString& archivePath)
    : m_shell(shell)
    , m_dir(QDir::cleanPath(workingDir))
    , m_daemonName(daemonName)
    , m_archivePath(archivePath)
    , m_archiveName(QFileInfo(archivePath).fileName())
    , m_W(UNIXDirOf(workingDir))
{
    m_shell.Mode = platform::Shell::Synchronous;
}

QString Installer::UNIXDirOf(const QString& dir)
{
    QString path = platform::ShellEscapePath(QDir::cleanPath(dir));
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

bool Installer::RecreateFolder(const QString& dir, QString* error)
{
    const QString path = QDir::cleanPath(dir);
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || QDir(path).isRoot()) {
        if (error)
            *error = QStringLiteral("refusing to clear \"%1\"").arg(dir);
        return false;
    }
    const QFileInfo info(path);
    bool ok = true;
    if (info.isSymLink() && info.isDir()) {
        // The user put the folder elsewhere: clear what it holds, keep the link.
        QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            ok = removeEntry(it.fileInfo()) && ok;
        }
    } else if (info.exists() || info.isSymLink()) {
        ok = removeEntry(info);
    }
    if (!QDir().mkpath(path))
        ok = false;
    if (!ok && error)
        *error = QStringLiteral("could not clear \"%1\"").arg(path);
    return ok;
}

QString Installer::run(const QString& command, int* exitCode)
{
    m_shell.Execute(command);
    if (exitCode)
        *exitCode = m_shell.ErrorCode();
    return m_shell.Result();
}

QString Installer::complaint() const
{
    const QString error = m_shell.ErrorResult().trimmed();
    return error.isEmpty() ? m_shell.Result() : error;
}

void Installer::cleanUp()
{
    run(QStringLiteral("rm -rf ") + m_W + QStringLiteral("tmp/"));
    run(QStringLiteral("rm -f ") + m_W + platform::ShellEscapePath(m_archiveName));
}

Installer::Result Installer::Install()
{
    const QString A = platform::ShellEscapePath(m_archiveName);
    const QString D = platform::ShellEscapePath(m_daemonName);
    const QString installedDaemon = m_dir + QLatin1Char('/') + m_daemonName;

    Result result;
    result.workingDir = m_dir;
    result.archivePath = m_archivePath;
    auto finish = [&](Outcome outcome, const QString& detail = QString()) {
        result.outcome = outcome;
        result.detail = shortened(detail);
        cleanUp();
        result.daemonInstalled = isExecutableFile(installedDaemon);
        return result;
    };

    run(QStringLiteral("rm -rf ") + m_W + A);
    if (!QFileInfo(m_archivePath).isFile())
        return finish(Outcome::ArchiveMissing);
    if (!QFileInfo(m_dir).isDir())
        return finish(Outcome::InstallFailed, QStringLiteral("The folder does not exist."));
    {
        QFile archive(m_archivePath);
        if (!archive.copy(m_dir + QLatin1Char('/') + m_archiveName))
            return finish(Outcome::InstallFailed, archive.errorString());
    }

    int code = 0;
    run(QStringLiteral("rm -rf ") + m_W + QStringLiteral("tmp/"));
    run(QStringLiteral("mkdir ") + m_W + QStringLiteral("tmp"), &code);
    if (code != 0)
        return finish(Outcome::InstallFailed, complaint());
    run(QStringLiteral("tar xzf ") + m_W + A + QStringLiteral(" -C ") + m_W + QStringLiteral("tmp/"), &code);
    if (code != 0)
        return finish(Outcome::ArchiveCorrupt, complaint());
    if (!isExecutableFile(m_dir + QStringLiteral("/tmp/") + m_daemonName))
        return finish(Outcome::ArchiveCorrupt, QStringLiteral("The archive holds no program named %1.").arg(m_daemonName));

    const QString unpack = QStringLiteral("tar xzf ") + m_W + A + QStringLiteral(" -C ") + m_W;

    if (!QFileInfo::exists(installedDaemon)) {
        run(unpack, &code);
        if (code != 0)
            return finish(Outcome::InstallFailed, complaint());
        if (!isExecutableFile(installedDaemon))
            return finish(Outcome::InstallFailed, QStringLiteral("%1 is missing after unpacking.").arg(m_daemonName));
        return finish(Outcome::Installed);
    }

    // An installed daemon that answers no banner (an error text instead)
    // counts as version 0, so the archive's repairs it.
    result.installedVersion = versionOf(run(m_W + D + QStringLiteral(" -V")));
    if (!looksLikeVersion(result.installedVersion))
        result.installedVersion.clear();
    const QString archived = run(m_W + QStringLiteral("tmp/") + D + QStringLiteral(" -V"));
    result.archivedVersion = versionOf(archived);
    if (!looksLikeVersion(result.archivedVersion))
        return finish(Outcome::ArchiveCorrupt, archived.trimmed().isEmpty() ? complaint() : archived);
    if (!AppBase::CheckNewVersion_4Level(result.installedVersion, result.archivedVersion))
        return finish(Outcome::Kept);

    // Upgrade. The old plug-ins and modules wait in tmp/ until the new ones
    // are unpacked, and go back in place if that fails.
    const QString asideDir = m_dir + QStringLiteral("/tmp/.previous");
    removeEntry(QFileInfo(asideDir));
    PluginFoldersAside aside(m_dir, asideDir);
    QString folder;
    if (!aside.moveAside(&folder))
        return finish(Outcome::InstallFailed, QStringLiteral("Could not move %1 aside.").arg(folder));
    run(unpack, &code);
    if (code != 0 || !isExecutableFile(installedDaemon)) {
        aside.putBack();
        return finish(Outcome::InstallFailed, complaint());
    }
    return finish(Outcome::Upgraded);
}

QString Installer::Message(const Result& result, const QString& language)
{
    if (!result.failed())
        return QString();
    const bool it = language == QLatin1String("IT");
    QString text;
    switch (result.outcome) {
    case Outcome::ArchiveMissing:
        text = (it ? QStringLiteral("Impossibile trovare l'archivio del servizio gandryd:")
                   : QStringLiteral("The archive of the gandryd service could not be found:"))
            + QLatin1Char('\r') + result.archivePath;
        break;
    case Outcome::ArchiveCorrupt:
        text = (it ? QStringLiteral("L'archivio del servizio gandryd è danneggiato o non contiene il servizio:")
                   : QStringLiteral("The archive of the gandryd service is damaged or does not hold the service:"))
            + QLatin1Char('\r') + result.archivePath;
        break;
    default:
        text = (it ? QStringLiteral("Impossibile installare il servizio gandryd nella cartella:")
                   : QStringLiteral("The gandryd service could not be installed in the folder:"))
            + QLatin1Char('\r') + result.workingDir;
        break;
    }
    if (!result.detail.isEmpty())
        text += QStringLiteral("\r\r") + result.detail;
    text += QStringLiteral("\r\r");
    if (result.daemonInstalled)
        text += it ? QStringLiteral("Il servizio già installato resta in uso.")
                   : QStringLiteral("The service already installed stays in use.");
    else
        text += it ? QStringLiteral("Il servizio non è installato e non potrà essere avviato.")
                   : QStringLiteral("The service is not installed and cannot be started.");
    return text;
}
