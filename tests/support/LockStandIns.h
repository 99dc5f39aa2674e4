#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

// What may stand at a lock file's name that no program can lock, put in its
// place (whatever stood there is removed first):
//   "fifo"        a named pipe
//   "folder"      a folder
//   "link"        a link to a regular file of the user's beside it
//   "unreadable"  a file the user cannot use: another user's (uid 65534)
//                 when the test runs as root, else a file of mode 000
// Answers false with the reason when it could not be done.
inline bool putLockStandIn(const QString& path, const QString& kind, QString* why)
{
    const QByteArray name = QFile::encodeName(path);
    QDir(path).removeRecursively();
    ::unlink(name.constData());
    auto failed = [why](const char* what) {
        if (why)
            *why = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    if (kind == QLatin1String("fifo"))
        return ::mkfifo(name.constData(), 0600) == 0 || failed("mkfifo");
    if (kind == QLatin1String("folder"))
        return ::mkdir(name.constData(), 0700) == 0 || failed("mkdir");
    if (kind == QLatin1String("link")) {
        const QString target = path + QStringLiteral(".elsewhere");
        QFile file(target);
        if (!file.open(QIODevice::WriteOnly))
            return failed("target");
        file.close();
        return ::symlink(QFile::encodeName(target).constData(), name.constData()) == 0 || failed("symlink");
    }
    if (kind == QLatin1String("unreadable")) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return failed("create");
        file.close();
        if (::getuid() == 0)
            return ::chown(name.constData(), 65534, 65534) == 0 || failed("chown");
        return ::chmod(name.constData(), 0) == 0 || failed("chmod");
    }
    if (why)
        *why = QStringLiteral("no such stand-in: ") + kind;
    return false;
}
