#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A folder laid out as /proc, for the process scanner: one folder per process
// with its stat line, its command line, its working folder ("cwd" link) and
// the program file it runs ("exe" link, to a file of the program's name under
// programs/). A test changes a process as an exec would: another name,
// command line and program file, the same process folder. Each file is
// replaced whole, so a scanner on another thread never reads half of one.
class FakeProcRoot
{
public:
    FakeProcRoot() { QDir(m_dir.path()).mkpath(QStringLiteral("programs")); }

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }

    // Process pid runs name with arguments in workingDir; it started
    // startTime clock ticks after boot (1: long ago, never young).
    bool set(qint64 pid, const QString& name, const QStringList& arguments, const QString& workingDir,
             qint64 startTime = 1)
    {
        const QString folder = processFolder(pid);
        if (!QDir().mkpath(folder))
            return false;
        const QByteArray stat = QByteArray::number(pid) + " (" + QFile::encodeName(name) + ") S 1 "
            + QByteArray::number(pid) + " " + QByteArray::number(pid) + " 0 -1 4194304 99 0 0 0 0 0 0 0 20 0 1 0 "
            + QByteArray::number(startTime) + " 3133440 411 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n";
        QByteArray cmdline;
        for (const QString& word : arguments)
            cmdline += QFile::encodeName(word) + '\0';
        const QString program = m_dir.path() + QStringLiteral("/programs/") + name;
        if (!QFile::exists(program)) {
            QFile file(program);
            if (!file.open(QIODevice::WriteOnly))
                return false;
        }
        return write(folder + QStringLiteral("/cmdline"), cmdline) && write(folder + QStringLiteral("/stat"), stat)
            && link(folder + QStringLiteral("/cwd"), workingDir) && link(folder + QStringLiteral("/exe"), program);
    }

    // Its command line becomes a pipe, which holds whoever reads it: open
    // until a writer comes, then in its read until the writer writes.
    bool holdCommandLine(qint64 pid)
    {
        const QByteArray path = QFile::encodeName(processFolder(pid) + QStringLiteral("/cmdline"));
        ::unlink(path.constData());
        return ::mkfifo(path.constData(), 0600) == 0;
    }
    // Once a reader is there: the writing end (it holds the reader in its
    // read); -1 while nobody reads.
    int heldReader(qint64 pid) const
    {
        return ::open(QFile::encodeName(processFolder(pid) + QStringLiteral("/cmdline")).constData(),
                      O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    }
    // Lets the reader go with this command line.
    static bool release(int writer, const QByteArray& cmdline)
    {
        const bool written = ::write(writer, cmdline.constData(), size_t(cmdline.size())) == cmdline.size();
        ::close(writer);
        return written;
    }

private:
    QString processFolder(qint64 pid) const { return m_dir.path() + QLatin1Char('/') + QString::number(pid); }

    static bool write(const QString& path, const QByteArray& data)
    {
        const QString part = path + QStringLiteral(".part");
        QFile file(part);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
            return false;
        file.close();
        return ::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) == 0;
    }

    static bool link(const QString& path, const QString& target)
    {
        const QByteArray part = QFile::encodeName(path + QStringLiteral(".part"));
        ::unlink(part.constData());
        return ::symlink(QFile::encodeName(target).constData(), part.constData()) == 0
            && ::rename(part.constData(), QFile::encodeName(path).constData()) == 0;
    }

    QTemporaryDir m_dir;
};
