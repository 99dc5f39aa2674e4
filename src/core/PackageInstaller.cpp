#include "core/PackageInstaller.h"

#include "core/PluginFolders.h"
#include "platform/Shell.h"
#include "platform/ShellQuote.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

struct Move
{
    QString from;
    QString to;
};

// Renames, making the target's parent first.
bool moveEntry(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    return QDir().rename(from, to);
}

// Files, links and empty folders of a tree, relative to its root; folders
// that hold something are reached through their content.
QStringList leaves(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isDir() && !info.isSymLink()
            && !QDir(info.filePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty())
            continue;
        out << base.relativeFilePath(info.filePath());
    }
    out.sort();
    return out;
}

// A link unpacked from the package must point inside the staging folder.
bool linksStayInside(const QString& root)
{
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!info.isSymLink())
            continue;
        if (!info.symLinkTarget().startsWith(canonicalRoot + QLatin1Char('/')))
            return false;
    }
    return true;
}

} // namespace


bool PackageInstaller::SafeMember(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return !parts.isEmpty() && !parts.contains(QStringLiteral(".."));
}

QStringList PackageInstaller::Members(const QString& archivePath, bool* ok)
{
    platform::Shell shell;
    shell.Mode = platform::Shell::Synchronous;
    shell.TimeOut = 120000;
    shell.Execute(QStringLiteral("tar -tzf ") + platform::ShellQuote(archivePath));
    QStringList members = shell.Result().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Any remark of tar (a stripped "/", a bad block) makes the package suspect.
    const bool good = shell.ErrorCode() == 0 && !members.isEmpty() && shell.ErrorResult().trimmed().isEmpty();
    if (ok)
        *ok = good;
    return members;
}

PackageInstaller::Result PackageInstaller::Install(const QString& workingDir, const QString& package,
                                                   const QString& daemonName)
{
    const QString work = QDir(workingDir).absolutePath();
    const QString packagePath = work + QLatin1Char('/') + package;
    struct RemovePackage {
        QString path;
        ~RemovePackage() { QFile::remove(path); }
    } removePackage{packagePath};

    if (!QFileInfo(packagePath).isFile())
        return {false, QStringLiteral("package missing")};

    bool readable = false;
    const QStringList members = Members(packagePath, &readable);
    if (!readable)
        return {false, QStringLiteral("package unreadable")};
    bool hasDaemon = false;
    for (const QString& m : members) {
        if (!SafeMember(m))
            return {false, QStringLiteral("member outside the folder: ") + m};
        QString name = m;
        while (name.startsWith(QLatin1String("./")))
            name = name.mid(2);
        if (name == daemonName)
            hasDaemon = true;
    }
    if (!hasDaemon)
        return {false, QStringLiteral("no daemon in the package")};

    // Staging and backup live in the working folder, so every move is a rename.
    QTemporaryDir staging(work + QStringLiteral("/.update-staging-XXXXXX"));
    QTemporaryDir backup(work + QStringLiteral("/.update-backup-XXXXXX"));
    if (!staging.isValid() || !backup.isValid())
        return {false, QStringLiteral("no staging folder")};

    platform::Shell shell;
    shell.Mode = platform::Shell::Synchronous;
    shell.TimeOut = 120000;
    shell.Execute(QStringLiteral("tar -xzf ") + platform::ShellQuote(packagePath) + QStringLiteral(" -C ")
                  + platform::ShellQuote(staging.path()));
    if (shell.ErrorCode() != 0)
        return {false, QStringLiteral("tar failed: ") + shell.ErrorResult().trimmed()};
    if (!QFileInfo(staging.path() + QLatin1Char('/') + daemonName).isFile())
        return {false, QStringLiteral("daemon not unpacked")};
    if (!linksStayInside(staging.path()))
        return {false, QStringLiteral("link outside the folder")};

    // The plug-in folders wait aside as a whole; files the package replaces
    // elsewhere wait one by one. Everything is undone in reverse on failure.
    PluginFoldersAside aside(work, backup.path());
    QList<Move> done;
    QStringList created;
    auto rollback = [&] {
        for (auto it = created.crbegin(); it != created.crend(); ++it)
            QFile::remove(*it);
        for (auto it = done.crbegin(); it != done.crend(); ++it) {
            // What stands there now came from the package.
            const QFileInfo now(it->from);
            if (now.isDir() && !now.isSymLink())
                QDir(it->from).removeRecursively();
            moveEntry(it->to, it->from);
        }
        aside.putBack();
    };

    QString folder;
    if (!aside.moveAside(&folder))
        return {false, QStringLiteral("cannot move aside ") + folder};

    for (const QString& rel : leaves(staging.path())) {
        const QString source = staging.path() + QLatin1Char('/') + rel;
        const QString target = work + QLatin1Char('/') + rel;
        const QFileInfo targetInfo(target);
        if (targetInfo.isDir() && !targetInfo.isSymLink()) {
            if (QFileInfo(source).isDir())
                continue;   // an empty folder that is already there
            rollback();
            return {false, QStringLiteral("a folder stands where the package puts a file: ") + rel};
        }
        if (targetInfo.exists() || targetInfo.isSymLink()) {
            const QString aside = backup.path() + QStringLiteral("/files/") + rel;
            if (!moveEntry(target, aside)) {
                rollback();
                return {false, QStringLiteral("cannot move aside ") + rel};
            }
            done.append({target, aside});
        }
        if (!moveEntry(source, target)) {
            rollback();
            return {false, QStringLiteral("cannot move in ") + rel};
        }
        created.append(target);
    }
    return {true, QString()};
}
