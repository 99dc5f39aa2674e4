/*
 * Prepares the built daemon, or small shell and Python scripts that run it, in test working
 * folders, starts it on a free local port, and finds its processes by scanning /proc. Every
 * install or run records the folder and file name pair in m_watched, and runningPids and killAll
 * work from that list, so the destructor kills whatever the fixture started, scripts included. The
 * process lookups compare the kernel's executable link, its truncated command name and the
 * argument list, because these change at different moments during an exec. freePort reserves ports
 * below the kernel's outgoing range, and makeArchive stages files in a temporary folder before
 * packing them with tar.
 */
#include "DaemonFixture.h"
#include "Patience.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <utility>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool isZombie(const QString& procDir)
{
    // A stat file that cannot be opened counts as a zombie, so a process that vanished between the
    // listing and this read is left out.
    QFile stat(procDir + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return true;   // gone meanwhile
    const QByteArray text = stat.readAll();
    // "pid (comm) S ...": the state follows the last ')', as comm may hold blanks and parentheses.
    const qsizetype close = text.lastIndexOf(')');
    // For "123 (a b) S ...", the state letter sits two bytes past the last ')'; a line without ')'
    // is treated as a zombie.
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

// A folder as the kernel spells a process's files in it (links resolved).
QString kernelPath(const QString& dir)
{
    // canonicalFilePath is empty for a folder that does not exist, so the fallback builds an
    // absolute, cleaned path without resolving links.
    const QString folder = QFileInfo(dir).canonicalFilePath();
    return folder.isEmpty() ? QDir::cleanPath(QDir(dir).absolutePath()) : folder;
}

bool copyTree(const QString& from, const QString& to)
{
    // Only files are listed, hidden ones included, so empty subfolders are not copied.
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(source);
        // QFile::copy does not overwrite, so a target that already exists fails the whole copy.
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(source, target))
            return false;
    }
    return true;
}

bool isSafeRelativePath(const QString& path)
{
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    // Absolute paths, ".." parts and empty parts are rejected, so "a//b" and "a/" fail while "./a"
    // passes.
    return !parts.contains(QStringLiteral("..")) && !parts.contains(QString());
}

} // namespace

DaemonFixture::~DaemonFixture()
{
    killAll();
}

QString DaemonFixture::builtDaemon()
{
    // The folders come from build-time macros, so these paths point into the build and source
    // trees.
    return QStringLiteral(TOLVANE_DAEMON_BUILD_DIR "/radurir");
}

QString DaemonFixture::builtCatalog()
{
    return QStringLiteral(TOLVANE_DAEMON_BUILD_DIR "/updater_catalog");
}

QString DaemonFixture::builtArchive()
{
    return QStringLiteral(TOLVANE_BIN_DIR "/gandry_engine_osx.tar.gz");
}

QString DaemonFixture::samplePluginsDir()
{
    return QStringLiteral(TOLVANE_SOURCE_DIR "/daemon/sample/src/lua");
}

bool DaemonFixture::copySamplePlugins(const QString& workingDir)
{
    const QString plugins = workingDir + QStringLiteral("/src/lua");
    return QDir().mkpath(plugins) && copyTree(samplePluginsDir(), plugins);
}

QString DaemonFixture::builtVersion()
{
    // The version is asked of the daemon once and cached for the rest of the test program; an
    // empty answer is asked again on the next call.
    static QString version;
    if (version.isEmpty()) {
        QProcess daemon;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("RADURIR_VERSION"));
        daemon.setProcessEnvironment(env);
        daemon.start(builtDaemon(), {QStringLiteral("-V")});
        daemon.waitForFinished(Patience);
        // The version is the second blank-separated word of the -V output; output with fewer words
        // gives an empty version.
        version = QString::fromUtf8(daemon.readAllStandardOutput()).split(QLatin1Char(' ')).value(1).trimmed();
    }
    return version;
}

bool DaemonFixture::installInto(const QString& workingDir, const QString& version, const QString& fileName)
{
    if (!QDir().mkpath(workingDir))
        return false;
    // The name is watched before the copy, so even a partly installed daemon is killed at the end.
    watch(workingDir, fileName);
    const QString target = workingDir + QLatin1Char('/') + fileName;
    // The old file is removed first because QFile::copy does not overwrite.
    QFile::remove(target);
    if (!QFile::copy(builtDaemon(), target)
        || !QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                              | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                              | QFileDevice::ReadOther | QFileDevice::ExeOther))
        return false;
    // An empty version leaves any existing radurir.version untouched.
    if (version.isEmpty())
        return true;
    QFile versionFile(workingDir + QStringLiteral("/radurir.version"));
    return versionFile.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && versionFile.write(version.toUtf8() + '\n') > 0;
}

QList<qint64> DaemonFixture::sessionMembers(qint64 session)
{
    QList<qint64> members;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // "pid (comm) S ppid pgrp session ...": zombies left out.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 3 && fields.at(3).toLongLong() == session && fields.at(0) != "Z")
            members << entry.toLongLong();
    }
    return members;
}

bool DaemonFixture::installScriptInto(const QString& workingDir, const QString& fileName, const QByteArray& text)
{
    if (!QDir().mkpath(workingDir))
        return false;
    watch(workingDir, fileName);
    QFile script(workingDir + QLatin1Char('/') + fileName);
    // The old script is removed first, so open and write start from an empty file.
    script.remove();
    return script.open(QIODevice::WriteOnly) && script.write(text) == text.size()
        && script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool DaemonFixture::installSlowInto(const QString& workingDir, double seconds, const QString& fileName)
{
    const QString real = slowRealName(fileName);
    // The daemon is installed under another name, and the script named fileName sleeps before it
    // execs the daemon in place of the shell, so the pid stays the same.
    return installInto(workingDir, QString(), real)
        && installScriptInto(workingDir, fileName,
                             "#!/bin/sh\nsleep " + QByteArray::number(seconds) + "\nexec ./" + QFile::encodeName(real)
                                 + " \"$@\"\n");
}

bool DaemonFixture::installParentInto(const QString& workingDir, const QString& fileName)
{
    const QString real = slowRealName(fileName);
    // Without exec the shell stays as the daemon's parent and exits with its code.
    return installInto(workingDir, QString(), real)
        && installScriptInto(workingDir, fileName, "#!/bin/sh\n./" + QFile::encodeName(real) + " \"$@\"\nexit $?\n");
}

bool DaemonFixture::installWrapperInto(const QString& workingDir, const QString& fileName)
{
    const QString real = slowRealName(fileName);
    return installInto(workingDir, QString(), real)
        && installScriptInto(workingDir, fileName, "#!/bin/sh\nexec ./" + QFile::encodeName(real) + " \"$@\"\n");
}

bool DaemonFixture::installPythonInto(const QString& workingDir, const QString& fileName)
{
    return installScriptInto(workingDir, fileName,
                             "#!/usr/bin/python3\n"
                             "import os, signal, socket, sys\n"
                             "args = sys.argv[1:]\n"
                             "def value(option, default):\n"
                             "    return args[args.index(option) + 1] if option in args[:-1] else default\n"
                             "if '-V' in args:\n"
                             "    print('radurir 0.2.9 (Python stand-in)')\n"
                             "    sys.exit(0)\n"
                             "if '-d' in args:\n"
                             "    if os.fork():\n"
                             "        os._exit(0)\n"
                             "    os.setsid()\n"
                             "    os.chdir('/')\n"
                             "address, port = value('-b', '0.0.0.0'), int(value('-p', '2000'))\n"
                             "listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)\n"
                             "listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                             "listener.bind((address, port))\n"
                             "listener.listen(5)\n"
                             "def stop(signum, frame):\n"
                             "    print('radurir stopped (SIGTERM)', flush=True)\n"
                             "    os._exit(0)\n"
                             "signal.signal(signal.SIGTERM, stop)\n"
                             "print('radurir (Python stand-in) listening on %s:%d (pid %d)' % (address, port, os.getpid()),\n"
                             "      flush=True)\n"
                             "while True:\n"
                             "    connection, _ = listener.accept()\n"
                             "    connection.close()\n");
}

QList<qint64> DaemonFixture::startIn(const QString& dir, const QString& fileName)
{
    // Any install failure returns an empty pid list, the same result as a daemon that never came
    // up.
    if (!installInto(dir, QString(), fileName))
        return {};
    return runIn(dir, fileName);
}

QList<qint64> DaemonFixture::runIn(const QString& dir, const QString& fileName)
{
    watch(dir, fileName);
    QProcess launch;
    launch.setWorkingDirectory(dir);
    launch.setStandardInputFile(QProcess::nullDevice());
    launch.setStandardOutputFile(QProcess::nullDevice());
    // With every stream on the null device the launching shell holds no pipe, so waiting for it
    // ends as soon as the shell exits.
    launch.setStandardErrorFile(QProcess::nullDevice());
    // The shell ends at once; the daemon goes on in the background.
    launch.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QStringLiteral("nohup ./\"$0\" -b 127.0.0.1 -p \"$1\" &"), fileName,
                  QString::number(freePort())});
    launch.waitForFinished(Patience);
    // The daemon that serves, not a question the program asks of the file
    // meanwhile (a window's title asks "-V" as it opens).
    QDeadlineTimer deadline(Patience);
    // A process asked for -V or the like has the same executable, so the loop waits until one
    // without such an option appears or the deadline passes.
    forever {
        waitForPids(dir, int(std::max<qint64>(deadline.remainingTime(), 0)), fileName);
        const QList<qint64> pids = servicePidsRunningFrom(dir, fileName);
        if (!pids.isEmpty() || deadline.hasExpired())
            return pids;
        QThread::msleep(20);
    }
}

void DaemonFixture::watch(const QString& dir, const QString& fileName)
{
    const QPair<QString, QString> entry(dir, fileName);
    if (!m_watched.contains(entry))
        m_watched.append(entry);
}

QList<qint64> DaemonFixture::pidsRunningFrom(const QString& dir, const QString& fileName)
{
    QList<qint64> pids;
    const QString executable = kernelPath(dir) + QLatin1Char('/') + fileName;
    // The kernel adds " (deleted)" to the exe link of a process whose file was replaced or
    // removed, so such a process still counts.
    const QString replaced = executable + QStringLiteral(" (deleted)");
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QString procDir = QStringLiteral("/proc/") + entry;
        const QString exe = QFile::symLinkTarget(procDir + QStringLiteral("/exe"));
        if ((exe == executable || exe == replaced) && !isZombie(procDir))
            pids.append(pid);
    }
    return pids;
}

QList<qint64> DaemonFixture::scriptPidsRunning(const QString& dir, const QString& fileName)
{
    QList<qint64> pids;
    const QString script = kernelPath(dir) + QLatin1Char('/') + fileName;
    // The kernel keeps at most 15 bytes of the command name in comm, plus a newline.
    const QByteArray name = QFile::encodeName(fileName).left(15) + '\n';
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        const QString procDir = QStringLiteral("/proc/") + entry;
        QFile comm(procDir + QStringLiteral("/comm"));
        if (!isPid || !comm.open(QIODevice::ReadOnly) || comm.readAll() != name || isZombie(procDir))
            continue;
        // For a script started through its shebang, the arguments read "interpreter [options]
        // script ...", so the first word after argv[0] that is not an option names the script.
        const QStringList words = cmdlineOf(pid);
        const auto word = std::find_if(words.begin() + std::min<qsizetype>(1, words.size()), words.end(),
                                       [](const QString& w) { return !w.startsWith(QLatin1Char('-')); });
        if (word == words.end())
            continue;
        QString started;
        QFile environment(procDir + QStringLiteral("/environ"));
        if (environment.open(QIODevice::ReadOnly))
            for (const QByteArray& variable : environment.readAll().split('\0'))
                if (variable.startsWith("PWD="))
                    started = QFileInfo(QFile::decodeName(variable.mid(4))).canonicalFilePath();
        const QString running = QFile::symLinkTarget(procDir + QStringLiteral("/cwd"));
        // A relative script path is resolved against both the PWD the process started with and its
        // current folder, since the script may have changed folder since it started.
        const bool named = QDir::isAbsolutePath(*word)
            ? QDir::cleanPath(*word) == script
            : QDir::cleanPath(started + QLatin1Char('/') + *word) == script
                || QDir::cleanPath(running + QLatin1Char('/') + *word) == script;
        if (named)
            pids.append(pid);
    }
    return pids;
}

QList<qint64> DaemonFixture::servicePidsRunningFrom(const QString& dir, const QString& fileName)
{
    // Runs with these options only answer a question and exit, so they do not count as the serving
    // daemon.
    static const QStringList questions{QStringLiteral("-V"), QStringLiteral("-h"), QStringLiteral("-x"),
                                       QStringLiteral("-e")};
    QList<qint64> pids;
    for (qint64 pid : pidsRunningFrom(dir, fileName)) {
        const QStringList words = cmdlineOf(pid);
        if (!words.isEmpty() && std::none_of(words.begin(), words.end(), [](const QString& w) { return questions.contains(w); }))
            pids.append(pid);
    }
    return pids;
}

QList<qint64> DaemonFixture::runningPids() const
{
    QList<qint64> pids;
    // The daemon binaries and the scripts that wrap them are both collected, each pid listed only
    // once.
    for (const auto& [dir, fileName] : m_watched)
        for (qint64 pid : pidsRunningFrom(dir, fileName) + scriptPidsRunning(dir, fileName))
            if (!pids.contains(pid))
                pids.append(pid);
    return pids;
}

QList<qint64> DaemonFixture::waitForPids(const QString& dir, int timeoutMs, const QString& fileName)
{
    // The kernel changes a process's executable a moment before its name,
    // and both a moment before its arguments (an exec under way lists none):
    // a daemon counts as up once all three are its own, as the program sees it.
    const QByteArray name = QFile::encodeName(fileName).left(15) + '\n';
    QDeadlineTimer deadline(timeoutMs);
    forever {
        const QList<qint64> pids = pidsRunningFrom(dir, fileName);
        const bool named = std::all_of(pids.begin(), pids.end(), [&name](qint64 pid) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
            if (!comm.open(QIODevice::ReadOnly))
                return true;   // gone meanwhile
            QFile arguments(QStringLiteral("/proc/%1/cmdline").arg(pid));
            // An empty cmdline is read as an exec still under way; a process whose cmdline cannot
            // be opened passes.
            return comm.readAll() == name && (!arguments.open(QIODevice::ReadOnly) || !arguments.readAll().isEmpty());
        });
        if ((!pids.isEmpty() && named) || deadline.hasExpired())
            return pids;
        // The program goes on meanwhile: a start launches once its look has
        // answered on the event loop.
        QTest::qWait(20);
    }
}

bool DaemonFixture::waitForNoPids(const QString& dir, int timeoutMs, const QString& fileName)
{
    QDeadlineTimer deadline(timeoutMs);
    forever {
        if (pidsRunningFrom(dir, fileName).isEmpty())
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
}

bool DaemonFixture::killAll(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    const qint64 self = getpid();
    const qint64 parent = getppid();
    // The scan repeats because a wrapper script that is still alive can start the daemon again
    // after a kill.
    forever {
        const QList<qint64> pids = runningPids();
        if (pids.isEmpty())
            return true;
        if (deadline.hasExpired())
            return false;
        for (qint64 pid : pids) {
            // Pid 1, this test program and its parent are never killed, even when a watched name
            // matches them.
            if (pid > 1 && pid != self && pid != parent)
                ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
        QThread::msleep(20);
    }
}

QStringList DaemonFixture::cmdlineOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = file.readAll();
    // Arguments in cmdline each end in a NUL; dropping the last one avoids a trailing empty
    // argument.
    if (text.endsWith('\0'))
        text.chop(1);
    if (text.isEmpty())
        return {};
    QStringList args;
    for (const QByteArray& arg : text.split('\0'))
        args.append(QString::fromLocal8Bit(arg));
    return args;
}

namespace {

// The range of local ports the kernel gives outgoing connections.
std::pair<int, int> outgoingPorts()
{
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> words = range.readAll().simplified().split(' ');
        bool lowOk = false;
        bool highOk = false;
        const int low = words.value(0).toInt(&lowOk);
        const int high = words.value(1).toInt(&highOk);
        if (lowOk && highOk && 0 < low && low <= high && high < 65536)
            return {low, high};
    }
    // These numbers are the usual Linux default range, used when the file is missing or holds
    // nonsense.
    return {32768, 60999};
}

// Takes the port for this test program until it ends: false when another
// holds it, of any user (a port is the machine's, not a user's). The hold is
// a socket of Linux's abstract names, which goes with the program however it
// ends and leaves no file behind.
bool reservePort(int port)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A leading NUL: an abstract name.
    const int length = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "tolvane-test-port-%d", port);
    // The address length counts the leading NUL and the name but no terminator, because abstract
    // names are matched byte for byte.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length))
        != 0) {
        ::close(fd);
        return false;
    }
    // Held open, and so taken, until the program ends.
    return true;
}

} // namespace

quint16 DaemonFixture::freePort()
{
    // A port bound a moment ago and let go is free for the next outgoing
    // connection of any program, and stays taken for a minute after it
    // closes (TIME_WAIT): a daemon started on it a little later could not
    // listen. So the ports come from below the range of outgoing
    // connections, each held for this test program alone.
    const auto [low, high] = outgoingPorts();
    // With the usual range 32768-60999, the ports tried are 16384 to 32767, which gives 16384
    // candidates.
    int first = std::max(1024, low - 16384);
    int last = low - 1;
    // When fewer than about a thousand ports lie below the range, the ports above it up to 65535
    // are tried instead.
    if (last - first < 1000) {
        first = high + 1;
        last = 65535;
    }
    if (last - first < 1000) {
        qWarning("Outgoing connections may use every port (%d-%d): no port is given out.", low, high);
        return 0;
    }
    const int count = last - first + 1;
    // A random starting point keeps test programs that run at the same time from trying the same
    // ports in the same order.
    const int start = int(QRandomGenerator::global()->bounded(count));
    for (int i = 0; i < count; ++i) {
        const int port = first + (start + i) % count;
        if (!reservePort(port))
            continue;
        // Nothing else listens on it, on any address.
        QTcpServer probe;
        // The probe fails if anything listens on the port on any IPv4 address, and it lets the
        // port go when it leaves scope.
        if (probe.listen(QHostAddress::AnyIPv4, quint16(port)))
            return quint16(port);
    }
    qWarning("No free port between %d and %d.", first, last);
    return 0;
}

bool DaemonFixture::isListening(quint16 port)
{
    // Rows of /proc/net/tcp*: "sl local_address rem_address st ...", the local
    // address as HEXADDR:HEXPORT, state 0A for a listening socket.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The first line is a column header.
        file.readLine();
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            if (fields.size() < 4 || fields[3] != "0A")
                continue;
            bool ok = false;
            // In "0100007F:07D1" the part after the last ':' is the port in hex, here 0x07D1 =
            // 2001; the same parse works for the IPv6 table.
            if (fields[1].mid(fields[1].lastIndexOf(':') + 1).toUInt(&ok, 16) == port && ok)
                return true;
        }
    }
    return false;
}

bool DaemonFixture::waitForPort(quint16 port, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    forever {
        if (isListening(port))
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
}

bool DaemonFixture::makeArchive(const QString& archivePath, const ArchiveSpec& spec, QString* error)
{
    // Each failure stores its message, when asked for one, and returns false.
    auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    QTemporaryDir stage;
    if (!stage.isValid())
        return fail(QStringLiteral("cannot make a staging folder"));
    const QString root = stage.path();

    if (spec.withDaemon) {
        const QString daemon = root + QLatin1Char('/') + spec.daemonName;
        if (!isSafeRelativePath(spec.daemonName) || !QFile::copy(builtDaemon(), daemon)
            || !QFile::setPermissions(daemon, QFile::permissions(builtDaemon())))
            return fail(QStringLiteral("cannot stage the daemon as ") + spec.daemonName);
        QFile versionFile(root + QStringLiteral("/radurir.version"));
        // An empty spec.version means the version the built daemon reports.
        const QString version = spec.version.isEmpty() ? builtVersion() : spec.version;
        if (!versionFile.open(QIODevice::WriteOnly) || versionFile.write(version.toUtf8() + '\n') <= 0)
            return fail(QStringLiteral("cannot write radurir.version"));
    }
    if (spec.samplePlugins && !copyTree(samplePluginsDir(), root + QStringLiteral("/src/lua")))
        return fail(QStringLiteral("cannot stage the sample plug-ins"));
    if (spec.sampleCatalog && !copyTree(builtCatalog(), root + QStringLiteral("/updater_catalog")))
        return fail(QStringLiteral("cannot stage the updater catalog"));
    for (auto it = spec.files.cbegin(); it != spec.files.cend(); ++it) {
        if (!isSafeRelativePath(it.key()))
            return fail(QStringLiteral("not a relative path inside the archive: ") + it.key());
        const QString target = root + QLatin1Char('/') + it.key();
        QFile file(target);
        if (!QDir().mkpath(QFileInfo(target).path()) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(it.value()) != it.value().size())
            return fail(QStringLiteral("cannot stage ") + it.key());
    }

    // Members are named one by one, hidden ones included, so the archive holds them without a
    // leading folder.
    QStringList members = QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    // When nothing was staged the root folder itself is packed, so tar still makes an archive.
    if (members.isEmpty())
        members << QStringLiteral(".");
    QDir().mkpath(QFileInfo(archivePath).path());
    QProcess tar;
    // --sort=name makes the member order inside the archive fixed.
    tar.start(QStringLiteral("tar"), QStringList{QStringLiteral("--sort=name"), QStringLiteral("-czf"), archivePath,
                                                 QStringLiteral("-C"), root} + members);
    if (!tar.waitForFinished(60000) || tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0)
        return fail(QStringLiteral("tar failed: ") + QString::fromLocal8Bit(tar.readAllStandardError()));
    return true;
}
