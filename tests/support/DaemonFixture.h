#pragma once

#include "Patience.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

// The stand-in daemon for tests. It copies the built stand-in into working
// folders, finds the processes that run from those folders, and on
// destruction ends exactly those processes (by id, never 0 or 1, never any
// other), so a failing test leaves nothing behind.
//
// The stand-in's switches (environment variables, inherited by what a test
// starts): RADURIR_VERSION, RADURIR_FAIL_AT_START, RADURIR_IGNORE_SIGTERM,
// RADURIR_CATALOG, RADURIR_UPDATER_SLEEP, RADURIR_ANSWER_SLEEP,
// RADURIR_ANSWER_HOLD, RADURIR_UPDATER_FAIL, RADURIR_UPDATER_STDERR; see
// daemon/README.md.
class DaemonFixture
{
public:
    // How long a test lets the stand-in take to answer a question ("-V",
    // "-h", "-x") where its silence is not what the test looks at. The
    // program's own time-out is meant for a user's machine; a loaded machine
    // running the sanitized build can take longer, and a test that waited
    // within it would fail for the machine, not for the program.
    static constexpr int AnswerPatience = 120000;

    DaemonFixture() = default;
    ~DaemonFixture();
    DaemonFixture(const DaemonFixture&) = delete;
    DaemonFixture& operator=(const DaemonFixture&) = delete;

    static QString builtDaemon();       // build/daemon/radurir
    static QString builtCatalog();      // build/daemon/updater_catalog
    static QString builtArchive();      // bin/gandry_engine_osx.tar.gz
    static QString samplePluginsDir();  // daemon/sample/src/lua in the sources
    // Copies the sample plug-ins (and their descriptions) into the plug-ins
    // folder of workingDir, src/lua, made when missing.
    static bool copySamplePlugins(const QString& workingDir);
    static QString builtVersion();      // what the built stand-in reports by default

    // Copies the built stand-in into workingDir (made when missing) as
    // fileName with mode 0755, replacing what is there. A non-empty version
    // goes into radurir.version beside it. The folder is watched.
    bool installInto(const QString& workingDir, const QString& version = QString(),
                     const QString& fileName = QStringLiteral("radurir"));
    // A daemon slow to show (a loaded machine, a slow disk, many accounts to
    // read): a wrapper at fileName that waits `seconds`, then becomes the
    // stand-in installed beside it as slowRealName(fileName), which serves.
    // Both folders' files are watched.
    bool installSlowInto(const QString& workingDir, double seconds, const QString& fileName = QStringLiteral("radurir"));
    static QString slowRealName(const QString& fileName) { return fileName + QStringLiteral("-real"); }
    // A daemon run by a script as its child: a file at fileName that starts
    // the stand-in installed beside it (as slowRealName(fileName)) and waits
    // for it, so the process launched is not the one that serves.
    bool installParentInto(const QString& workingDir, const QString& fileName = QStringLiteral("radurir"));
    // A script of the test's own at fileName in workingDir (made when
    // missing), mode 0700, replacing what is there. The folder is watched.
    bool installScriptInto(const QString& workingDir, const QString& fileName, const QByteArray& text);
    // A daemon file that is a script which becomes the stand-in installed
    // beside it (as slowRealName(fileName)) at once ("exec").
    bool installWrapperInto(const QString& workingDir, const QString& fileName = QStringLiteral("radurir"));
    // A daemon written in Python at fileName (its executable the
    // interpreter): "-V" prints a banner; otherwise it serves on "-b ADDRESS
    // -p PORT", writing "... (pid N) ..." when it listens and "radurir
    // stopped (SIGTERM)" at SIGTERM, detached as daemon(3) does with "-d" (its
    // first process exits 0 at once, its child serves in a session of its own
    // from "/"). The folder is watched (scriptPidsRunning).
    bool installPythonInto(const QString& workingDir, const QString& fileName = QStringLiteral("radurir"));
    // Installs the stand-in into dir as fileName and starts it there in the
    // background, on 127.0.0.1 and a free port, as someone other than the
    // program would; answers the processes running from dir (empty when it
    // did not start). The folder is watched.
    QList<qint64> startIn(const QString& dir, const QString& fileName = QStringLiteral("radurir"));
    // The same with the stand-in already installed there (one may run from it).
    QList<qint64> runIn(const QString& dir, const QString& fileName = QStringLiteral("radurir"));
    // Watches a folder that something else installed the daemon into.
    void watch(const QString& dir, const QString& fileName = QStringLiteral("radurir"));

    // Processes whose executable is dir/fileName (also once that file was
    // replaced or deleted); zombies are left out.
    static QList<qint64> pidsRunningFrom(const QString& dir,
                                         const QString& fileName = QStringLiteral("radurir"));
    // Processes that an interpreter runs dir/fileName in as its script (the
    // process named after it, its script's word naming the file by its path,
    // absolute or from where it was started); zombies are left out.
    static QList<qint64> scriptPidsRunning(const QString& dir, const QString& fileName = QStringLiteral("radurir"));
    // The same, less the daemon's short runs for a question ("-V", "-h",
    // "-x") or the updater ("-e"), which the program starts in the background
    // at any moment: the daemons that serve.
    static QList<qint64> servicePidsRunningFrom(const QString& dir,
                                                const QString& fileName = QStringLiteral("radurir"));
    // Every process running from a watched folder (its file, or its script).
    QList<qint64> runningPids() const;
    // Waits until some process runs from dir and answers the pids; empty on
    // time-out. The event loop runs meanwhile.
    static QList<qint64> waitForPids(const QString& dir, int timeoutMs = Patience,
                                     const QString& fileName = QStringLiteral("radurir"));
    // Waits until no process runs from dir.
    static bool waitForNoPids(const QString& dir, int timeoutMs = Patience,
                              const QString& fileName = QStringLiteral("radurir"));
    // Sends SIGKILL to the processes running from the watched folders and
    // waits until they are gone. Also run by the destructor.
    bool killAll(int timeoutMs = Patience);

    // The live processes of a session (a launch's shell and what it started).
    static QList<qint64> sessionMembers(qint64 session);
    // The arguments a process was started with; empty when it is gone.
    static QStringList cmdlineOf(qint64 pid);
    // A TCP port that nothing listened on a moment ago, which no outgoing
    // connection takes and no other test program is given; 0 when none.
    static quint16 freePort();
    // Waits until a socket listens on the TCP port. It looks at the kernel's
    // socket table instead of connecting, so the daemon logs no connection.
    static bool waitForPort(quint16 port, int timeoutMs = Patience);
    static bool isListening(quint16 port);

    // A daemon archive laid out as the build's: the stand-in at the top as
    // daemonName with radurir.version, the sample plug-ins under src/lua/,
    // the updater catalog, and any other files by relative path.
    struct ArchiveSpec {
        QString version;                       // empty: the built version
        bool withDaemon = true;
        QString daemonName = QStringLiteral("radurir");
        bool samplePlugins = true;             // src/lua/*.lua and their .xml descriptions
        bool sampleCatalog = false;            // updater_catalog/
        QMap<QString, QByteArray> files;       // e.g. "src/lua/x.lua" -> its text
    };
    static bool makeArchive(const QString& archivePath, const ArchiveSpec& spec, QString* error = nullptr);

private:
    QList<QPair<QString, QString>> m_watched;   // folder, file name
};
