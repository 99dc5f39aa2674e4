#include "core/PackageInstaller.h"

#include "core/ArchiveExtractor.h"
#include "core/PluginFolders.h"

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

} // namespace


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

    // Staging and backup live in the working folder, so every move is a rename.
    QTemporaryDir staging(work + QStringLiteral("/.update-staging-XXXXXX"));
    QTemporaryDir backup(work + QStringLiteral("/.update-backup-XXXXXX"));
    if (!staging.isValid() || !backup.isValid())
        return {false, QStringLiteral("no staging folder")};

    const ArchiveExtractor::Result unpacked = ArchiveExtractor::Extract(packagePath, staging.path());
    if (!unpacked.ok)
        return {false, QStringLiteral("package refused: ") + unpacked.detail};
    bool hasDaemon = false;
    for (const QString& member : unpacked.members)
        hasDaemon = hasDaemon || ArchiveExtractor::PlainName(member) == daemonName;
    if (!hasDaemon || !QFileInfo(staging.path() + QLatin1Char('/') + daemonName).isFile())
        return {false, QStringLiteral("no daemon in the package")};
    const QString notAFolder = PluginFoldersAside::NotAFolder(staging.path());
    if (!notAFolder.isEmpty())
        return {false, QStringLiteral("the package's %1 is no folder").arg(notAFolder)};
    return MoveIn(staging.path(), work, backup.path(), true);
}

PackageInstaller::Result PackageInstaller::MoveIn(const QString& staging, const QString& workingDir,
                                                  const QString& backupDir, bool replacePluginFolders)
{
    const QString work = QDir(workingDir).absolutePath();
    // The plug-in folders wait aside as a whole; files the package replaces
    // elsewhere wait one by one. Everything is undone in reverse on failure.
    PluginFoldersAside aside(work, backupDir + QStringLiteral("/folders"));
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
    if (replacePluginFolders && !aside.moveAside(&folder))
        return {false, QStringLiteral("cannot move aside ") + folder};

    for (const QString& rel : leaves(staging)) {
        const QString source = staging + QLatin1Char('/') + rel;
        const QString target = work + QLatin1Char('/') + rel;
        const QFileInfo targetInfo(target);
        if (targetInfo.isDir() && !targetInfo.isSymLink()) {
            if (QFileInfo(source).isDir())
                continue;   // an empty folder that is already there
            rollback();
            return {false, QStringLiteral("a folder stands where the package puts a file: ") + rel};
        }
        if (targetInfo.exists() || targetInfo.isSymLink()) {
            const QString aside = backupDir + QStringLiteral("/files/") + rel;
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
