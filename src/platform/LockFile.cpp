#include "platform/LockFile.h"

#include "platform/SafeFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

LockFile::Outcome outcome(LockFile::Status status, LockFile::Problem problem = LockFile::Problem::None, int error = 0)
{
    return {status, problem, error};
}

} // namespace

LockFile::LockFile(const QString& path)
    : m_path(path)
{
}

LockFile::~LockFile()
{
    release();
}

void LockFile::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

LockFile::Held LockFile::heldNow() const
{
    struct stat held{};
    struct stat now{};
    if (::fstat(m_fd, &held) != 0)
        return Held::Replaced;
    if (::lstat(QFile::encodeName(m_path).constData(), &now) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Held::Replaced : Held::Ours;
    if (now.st_dev == held.st_dev && now.st_ino == held.st_ino)
        return Held::Ours;
    // Only a regular file of ours can be locked by another program: anything
    // else at the name leaves the lock in hand the only one there is.
    return S_ISREG(now.st_mode) && now.st_uid == ::getuid() ? Held::Replaced : Held::Ours;
}

LockFile::Outcome LockFile::tryLock()
{
    if (m_fd < 0)
        return lockNew();
    if (heldNow() == Held::Ours)
        return outcome(Status::Held);
    // The file was removed or replaced: the new one is locked before the old
    // lock is let go. Another program that came first to it holds the lock
    // now; one that nobody can open or lock takes nothing from this one.
    const int old = m_fd;
    m_fd = -1;
    const Outcome taken = lockNew();
    if (taken.status == Status::Held || taken.status == Status::Busy) {
        ::close(old);
        return taken;
    }
    m_fd = old;
    return outcome(Status::Held);
}

LockFile::Outcome LockFile::lockNew()
{
    const QByteArray name = QFile::encodeName(m_path);
    SafeFile::Outcome opened;
    // Appending: a file held by another program keeps what it wrote in it.
    const int fd = SafeFile::openForWriting(m_path, SafeFile::Append, 0600, &opened);
    if (fd < 0) {
        struct stat info{};
        const bool there = ::lstat(name.constData(), &info) == 0;
        const bool absent = !there && errno == ENOENT;
        switch (opened.status) {
        case SafeFile::Status::Missing:
            return outcome(Status::NoFolder, Problem::None, opened.errorNumber);
        case SafeFile::Status::Link:
            return outcome(Status::Refused, Problem::Link);
        case SafeFile::Status::NotRegular:
            if (there && S_ISLNK(info.st_mode))
                return outcome(Status::Refused, Problem::Link);
            if (there && S_ISDIR(info.st_mode))
                return outcome(Status::Refused, Problem::Folder);
            return outcome(Status::Refused, Problem::Special);
        case SafeFile::Status::Ok:
        case SafeFile::Status::TooLarge:
        case SafeFile::Status::TooDeep:
        case SafeFile::Status::NoSpace:
        case SafeFile::Status::Permission:
        case SafeFile::Status::Failed:
            break;
        }
        if (absent)
            return outcome(Status::CannotExist, Problem::CannotCreate, opened.errorNumber);
        return outcome(Status::Refused, Problem::CannotOpen, opened.errorNumber);
    }
    struct stat info{};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return outcome(Status::Refused, Problem::CannotOpen, error);
    }
    if (info.st_uid != ::getuid()) {
        ::close(fd);
        return outcome(Status::Refused, Problem::OtherOwner);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return outcome(Status::Busy);
        return outcome(Status::Refused, Problem::CannotLock, error);
    }
    m_fd = fd;
    return outcome(Status::Held);
}

QString LockFile::systemWords(const Outcome& outcome)
{
    return outcome.errorNumber != 0 ? QString::fromLocal8Bit(std::strerror(outcome.errorNumber)) : QString();
}

} // namespace platform
