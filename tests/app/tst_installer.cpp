#include "app/App.h"
#include "app/DockMenu.h"
#include "app/StatusBarItem.h"
#include "core/ArchiveExtractor.h"
#include "core/DaemonCommands.h"
#include "core/DaemonService.h"
#include "core/DaemonWatch.h"
#include "core/InstallJournal.h"
#include "core/Installer.h"
#include "core/LocalizationModule.h"
#include "core/PackageInstaller.h"
#include "core/Paths.h"
#include "core/SetAside.h"
#include "core/Preferences.h"
#include "platform/HttpClient.h"
#include "platform/SafeFile.h"
#include "platform/SafeFolder.h"
#include "platform/Shell.h"
#include "platform/ShellQuote.h"
#include "ui/control/WindowCtrl.h"
#include "ui/update/UpdateList.h"
#include "ui/update/WindowUpdate.h"

#include "DaemonFixture.h"
#include "FileModesHonoured.h"
#include "HeldAnswers.h"
#include "HttpTestServer.h"
#include "Patience.h"
#include "PlatformDoubles.h"
#include "TempHome.h"
#include "TestFiles.h"
#include "UpdaterTestBed.h"
#include "UserInput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <optional>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {
using testfiles::readFile;
using testfiles::whereIs;
using testfiles::writeFile;

// QFileInfo::exists follows a symbolic link, so a link whose target is gone counts as absent here.
// Tests that must see the link itself use QFileInfo::isSymLink or lstat instead.
bool exists(const QString& path)
{
    return QFileInfo::exists(path);
}

// The archive made again with another version beside the very same daemon
// file, its time kept: how the project's packages of other versions come.
bool repackWithVersion(const QString& from, const QString& to, const QByteArray& version)
{
    // The staging folder and everything unpacked into it are removed when this function returns,
    // whether it succeeds or fails.
    QTemporaryDir stage;
    // An invalid temporary folder, or a tar exit code other than 0, ends the repack with false
    // before anything is written at `to`.
    if (!stage.isValid()
        || QProcess::execute(QStringLiteral("tar"), {QStringLiteral("-xzf"), from, QStringLiteral("-C"), stage.path()}) != 0)
        return false;
    // Only the version file is rewritten. The radurir program file and its time stay byte for byte
    // as the source archive held them, which is what makes the result "the same daemon, another
    // version".
    QFile file(stage.filePath(QStringLiteral("radurir.version")));
    // write returns -1 on error and 0 when nothing was written, so both count as failure. With
    // version "0.3.0", six bytes are written, "0.3.0\n".
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(version + '\n') <= 0)
        return false;
    file.close();
    // The stage's top-level names, hidden ones included, are listed in name order. Handing them to
    // tar one by one, instead of ".", keeps the members free of a leading "./".
    const QStringList members =
        QDir(stage.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    // With --sort=name, tar writes the members in a fixed order, so repacking the same stage twice
    // gives the same member layout. Only exit code 0 counts as success.
    return QProcess::execute(QStringLiteral("tar"),
                             QStringList{QStringLiteral("--sort=name"), QStringLiteral("-czf"), to, QStringLiteral("-C"),
                                         stage.path()}
                                 + members)
        == 0;
}

// Folders nested `levels` deep below `top`.
void nestFolders(const QString& top, int levels)
{
    // The path is built first and made in one call. With levels 3 and top "/x", it is "/x/d/d/d".
    QString path = top;
    for (int i = 0; i < levels; ++i)
        path += QStringLiteral("/d");
    // A failed QVERIFY returns only from this helper and records the failure. The calling test
    // carries on, and reports the failure when it ends.
    QVERIFY(QDir().mkpath(path));
}

// Puts the main window away without saving or quitting, its watch ended.
void putAway(App& app, QWidget* window)
{
    // The daemon watch is ended before the window is closed, so nothing that watch triggers runs
    // against a window that is going away.
    app.Daemon().watch().end();
    app.ReopenWindow = true;
    if (window)
        window->close();
    // Objects already scheduled with deleteLater are destroyed now, instead of at a later
    // event-loop turn. The next App created in the same test then starts without them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// One opening of the application in a temporary home, with the archive
// beside a stand-in executable folder of its own.
struct Opening {
    // The temporary home. The data and config folders (dir(), preferences()) resolve inside it for
    // as long as the Opening lives.
    TempHome home;
    DaemonFixture daemons;
    // Collects the texts of the message boxes the application shows, in order. installMessages()
    // reads from it.
    RecordingDialogs dialogs;
    // Set as the program's executable folder in the constructor. archive() is looked for there.
    QString exeDir;

    Opening()
    {
        // exeDir is "<home>/bin". mkpath makes it, and is harmless if it exists already.
        exeDir = home.home() + QStringLiteral("/bin");
        QDir().mkpath(exeDir);
        // The texts still come from the build's resources.
        QFile::link(TempHome::binDir() + QStringLiteral("/resources"), exeDir + QStringLiteral("/resources"));
        // Sets a process-wide value. Each Opening sets it again in its constructor, so the most
        // recent Opening's folder is the one in use.
        Paths::setExecutableDir(exeDir);
    }

    // The archive name matches App::BinaryDistributionArchiveName, which constantsAndAddresses
    // checks.
    QString archive() const { return exeDir + QStringLiteral("/gandry_engine_osx.tar.gz"); }
    // Follows Paths::dataHome(). workingFolderWithBlanksAndQuotes points that at another folder
    // through XDG_DATA_HOME, and dir() moves with it.
    QString dir() const { return Paths::dataHome() + QStringLiteral("/Tolvane"); }
    // The file name carries the application version, "2.9". A file at this path is what makes a
    // start count as not being a first start.
    QString preferences() const { return Paths::configHome() + QStringLiteral("/Preferenze Tolvane 2.9"); }

    // Replaces any archive already at archive(). On failure the fixture's reason is printed and
    // false returned, so the caller's QVERIFY fails with the cause in the log.
    bool makeArchive(const QString& version)
    {
        DaemonFixture::ArchiveSpec layout;
        layout.version = version;
        QString error;
        const bool ok = DaemonFixture::makeArchive(archive(), layout, &error);
        if (!ok)
            qWarning("%s", qPrintable(error));
        return ok;
    }

    // Not a first start: the preferences of this version exist.
    void keepPreferences() { QVERIFY(writeFile(preferences(), "<Tolvane section>\n")); }
    // The same, and nothing in the main window's way when it is made (no
    // reminder, no background update check).
    void keepQuietPreferences()
    {
        // Default values, except for the two that would open a window or start a network check
        // while the test waits on the main window.
        Preferences::Values values;
        values.disableDonationWindow = true;
        values.notifyUpdates = false;
        QVERIFY(Preferences::Save(preferences(), Preferences::Format(values).toUtf8()));
    }

    // What the user has in an installation of installOld(), by path.
    static QMap<QString, QByteArray> userFiles()
    {
        // Paths are relative to dir(). Plug-ins, modules and pending updates are what an upgrade
        // replaces. The .log and .txt files stay in place, a rule verifyUserFiles relies on later.
        return {{QStringLiteral("src/lua/old_plugin.lua"), "PLUGIN_VERSION = \"1.0\"\n"},
                {QStringLiteral("modules/include/old/module.lua"), "MODULE_VERSION = \"1.0\"\n"},
                {QStringLiteral("src/lua_updates/pending.lua"), "x\n"},
                {QStringLiteral("radurir.log"), "the report\n"},
                {QStringLiteral("notes.txt"), "mine\n"}};
    }

    // An installed daemon with plug-ins, modules, pending updates, a report
    // and a file of the user's.
    void installOld(const QString& version)
    {
        QVERIFY(daemons.installInto(dir(), version));
        const QMap<QString, QByteArray> files = userFiles();
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            QVERIFY(writeFile(dir() + QLatin1Char('/') + it.key(), it.value()));
    }

    // Every file of the user's is still there: in its place, or set aside.
    void verifyUserFilesSurvive()
    {
        // whereIs searches dir() and its set-aside batches for a file with that path and content.
        // An empty result means the file was lost, and the failing path is printed.
        const QMap<QString, QByteArray> files = userFiles();
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            QVERIFY2(!whereIs(dir(), it.key(), it.value()).isEmpty(), qPrintable(it.key()));
    }

    // The opening, and the installation it starts on a thread of its own.
    void open(App& app)
    {
        // The daemon folder is watched before the App opens, so daemons the opening starts are
        // tracked from the start.
        daemons.watch(dir());
        // The spy is made before Event_Open, so an installation that ends quickly is not missed.
        QSignalSpy ended(&app, &AppBase::installationEnded);
        app.Event_Open();
        // The installation must still be running when Event_Open returns, which shows it runs off
        // the main thread.
        QVERIFY(app.Daemon().isInstalling());
        // The wait spins the event loop for up to Patience milliseconds and fails if
        // installationEnded does not come.
        QVERIFY(ended.wait(Patience));
        QVERIFY(!app.Daemon().isInstalling());
    }

    // An installation of 0.2.8 with the user's files, before `operation`:
    // a "repair" (its daemon may not run) or an "upgrade" finds a 0.2.9
    // archive, a "package" or a "first-start" (no preferences) one as old.
    void prepare(const QString& operation)
    {
        // Every operation but "first-start" writes preferences. Their presence is what makes the
        // start an upgrade, repair or package case rather than a first start.
        if (operation != QLatin1String("first-start"))
            keepQuietPreferences();
        installOld(QStringLiteral("0.2.8"));
        // Mode 0600 leaves the daemon readable but not runnable, the "cannot run" condition that
        // leads to a repair.
        if (operation == QLatin1String("repair"))
            QVERIFY(QFile::setPermissions(dir() + QStringLiteral("/radurir"),
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // A repair and an upgrade need an archive newer than the installed 0.2.8. A package row
        // gets an archive as old, so the start-up itself replaces nothing and only the update
        // window's package acts.
        const bool laterArchive = operation == QLatin1String("upgrade") || operation == QLatin1String("repair");
        // For "upgrade" or "repair" the archive is 0.2.9, otherwise 0.2.8.
        QVERIFY(makeArchive(laterArchive ? QStringLiteral("0.2.9") : QStringLiteral("0.2.8")));
    }

    // An update server on 127.0.0.1 that offers the archive beside the
    // program, as version 0.3.0, for the update window to install.
    void offerPackage(std::optional<HttpTestServer>* server)
    {
        // The server is built in the caller's optional, so it keeps listening after this helper
        // returns and stops when the caller's scope ends.
        server->emplace();
        QVERIFY((*server)->listen());
        // The application reads its update base address from this variable. cleanup() unsets it
        // after every test.
        qputenv("TOLVANE_UPDATE_BASE", QStringLiteral("http://127.0.0.1:%1").arg((*server)->port()).toUtf8());
        const QString package = home.home() + QStringLiteral("/package.tar.gz");
        // The package is the start-up archive repacked as 0.3.0: the same daemon file, a later
        // version than anything installed.
        QVERIFY(repackWithVersion(archive(), package, "0.3.0"));
        (*server)->setText(UpdaterTestBed::appVersionPath(), "2.9->https://tolvane.example/download\n");
        (*server)->setText(UpdaterTestBed::engineVersionPath(), "0.3.0\n");
        (*server)->setRoute(UpdaterTestBed::daemonPackagePath(), HttpTestServer::Route::text(readFile(package)));
    }

    // The package offered, installed from a new update window as the user
    // does it: its status line, and the daemon row's icon.
    struct PackageTold {
        // The update window's status line after the install, with any leading "\r" kept.
        QString status;
        // The key cell of the list's row 1, the daemon row. Tests compare it with "icona_ok" or
        // "icona_newversion".
        QString daemonRow;
    };
    // Static, since it only uses the process-wide update window. Call it after open() has made
    // that window.
    static PackageTold installOfferedPackage()
    {
        PackageTold told;
        // A QPointer becomes null if the window is destroyed elsewhere, so the delete below does
        // nothing in that case.
        QPointer<WindowUpdate> w = WindowUpdate::instance();
        // QTRY and QVERIFY return from the enclosing function when they fail. Inside this lambda
        // they return only from the lambda, so the window is still deleted and `told` keeps
        // whatever was filled in.
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(w->BottoneOK()->isEnabled(), Patience);
            QVERIFY(userinput::clickInShownWindow(w->BottoneOK()));
            QTRY_VERIFY_WITH_TIMEOUT(!w->UpdateHTTPSocket()->IsRunning() && !w->isInstallingPackage(), Patience);
            // Read only once the download socket is idle and the package install has ended, so the
            // texts are final.
            told = {w->StatusText(), w->ListBoxUpdate()->Cell(1, UpdateList::ColKey)};
        }();
        delete w;
        return told;
    }

    // Messages other than the status bar's.
    QStringList installMessages() const
    {
        // A copy: removing the status-menu notice leaves dialogs.messages as recorded.
        QStringList list = dialogs.messages;
        // The opening's notice when no status bar can be used.
        list.removeAll(LocalizationModule::MessaggioMenuStatoNonDisponibile());
        return list;
    }

    void verifyNoLeftovers()
    {
        // The installation's scratch folder "tmp" is gone once the installation ends.
        QVERIFY(!exists(dir() + QStringLiteral("/tmp")));
        // No copy of the archive is left in the working folder.
        QVERIFY(!exists(dir() + QStringLiteral("/gandry_engine_osx.tar.gz")));
    }

    void verifyOldKept()
    {
        // The pre-upgrade plug-ins, modules and pending updates are all still in place, not only
        // somewhere in set-aside.
        QVERIFY(exists(dir() + QStringLiteral("/src/lua/old_plugin.lua")));
        QVERIFY(exists(dir() + QStringLiteral("/modules/include/old/module.lua")));
        QVERIFY(exists(dir() + QStringLiteral("/src/lua_updates/pending.lua")));
        // The report's content, compared exactly, not only its presence.
        QCOMPARE(readFile(dir() + QStringLiteral("/radurir.log")), QByteArray("the report\n"));
    }
};

} // namespace

// Each slot builds its own Opening or TempHome and App. Any process-wide hook a slot changes must
// be restored at its end or in cleanup(), or it leaks into the next slot.
class TestInstaller : public QObject
{
    Q_OBJECT

private slots:
    // The variables cleared here would otherwise let the calling environment change versions,
    // update addresses or donation settings under every test.
    void initTestCase()
    {
        qunsetenv("RADURIR_VERSION");
        qunsetenv("TOLVANE_UPDATE_BASE");
        qunsetenv("TOLVANE_DONATION_BASE");
        qunsetenv("TOLVANE_DONATION_ACCOUNT");
        LocalizationModule::setLanguage(QStringLiteral("EN"));
    }

    // QtTest runs cleanup() after every test function and every data row, including those that
    // fail or are skipped.
    void cleanup()
    {
        LocalizationModule::setLanguage(QStringLiteral("EN"));
        // Undoes the pinned clock of the "every name taken" rows in
        // aBlockedSetAsidePlaceReplacesNothing. Without this, set-aside batch names in later tests
        // would share that one second.
        SetAside::setClock(nullptr);
        qunsetenv("TOLVANE_UPDATE_BASE");
    }

    // No preferences file exists, so this start is a first start. What sits in the working folder
    // must be moved aside before the archive is installed.
    void firstStartClearsOnlyTheWorkingFolderAndInstalls()
    {
        Opening o;
        QVERIFY(o.makeArchive(QStringLiteral("0.2.9")));
        // Files in dir() from an earlier install. A first start moves them.
        QVERIFY(writeFile(o.dir() + QStringLiteral("/junk.txt"), "old"));
        QVERIFY(writeFile(o.dir() + QStringLiteral("/src/lua/stale.lua"), "old"));
        // A sibling folder whose name begins with the working folder's name. Its survival shows
        // the clearing does not match names by prefix.
        QVERIFY(writeFile(Paths::dataHome() + QStringLiteral("/Tolvane-other/keep.txt"), "keep"));
        QVERIFY(writeFile(Paths::dataHome() + QStringLiteral("/keep.txt"), "keep"));

        App app;
        o.open(app);

        // A clean first start shows no box at all.
        QCOMPARE(o.installMessages(), QStringList());
        // Cleared: what was there is set aside, nothing deleted.
        QVERIFY(!exists(o.dir() + QStringLiteral("/junk.txt")));
        QVERIFY(!exists(o.dir() + QStringLiteral("/src/lua/stale.lua")));
        // clearedTo names the batch folder the clearing moved into.
        const QString kept = app.installation().clearedTo;
        // The batch lives under set-aside/ and its name ends with the reason "-first-start".
        QVERIFY(kept.startsWith(o.dir() + QStringLiteral("/set-aside/")) && kept.endsWith(QStringLiteral("-first-start")));
        QCOMPARE(readFile(kept + QStringLiteral("/junk.txt")), QByteArray("old"));
        QCOMPARE(readFile(kept + QStringLiteral("/src/lua/stale.lua")), QByteArray("old"));
        // Siblings of the working folder under dataHome are not touched.
        QVERIFY(exists(Paths::dataHome() + QStringLiteral("/Tolvane-other/keep.txt")));
        QVERIFY(exists(Paths::dataHome() + QStringLiteral("/keep.txt")));
        // The daemon from the archive is in place and runnable, and its version file says 0.2.9.
        QVERIFY(QFileInfo(o.dir() + QStringLiteral("/radurir")).isExecutable());
        QCOMPARE(readFile(o.dir() + QStringLiteral("/radurir.version")), QByteArray("0.2.9\n"));
        // A sample plug-in from the archive shows src/lua was installed.
        QVERIFY(exists(o.dir() + QStringLiteral("/src/lua/mailbox_example.lua")));
        o.verifyNoLeftovers();

        // WorkingMacDir is the plain path. WorkingUNIXDir is the shell-escaped form with exactly
        // one trailing slash, so command lines can append "radurir".
        QCOMPARE(app.WorkingMacDir, o.dir());
        QCOMPARE(app.WorkingUNIXDir, platform::ShellEscapePath(o.dir()) + QLatin1Char('/'));
        QVERIFY(!app.WorkingUNIXDir.endsWith(QStringLiteral("//")));
        // The application's shell runs commands synchronously.
        QVERIFY(app.MyShell);
        QCOMPARE(app.MyShell->Mode, platform::Shell::Synchronous);
    }

    // The folder is cleared only at a plain first start of this version,
    // once: a preferences file that cannot be looked at (a link to a disk
    // not mounted) or a first session that ended before it saved keep what
    // the folder holds. A clearing sets aside, and never touches what was
    // set aside before (by the recovery of an installation just now).
    void aFirstStartClearsOnlyWhenItSurelyIsOne_data()
    {
        // "before" names what is set up before the opening. "cleared" says whether mine.lua is
        // expected to be moved aside.
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("cleared");
        // Nothing set up: a plain first start, which clears.
        QTest::newRow("no preferences") << "nothing" << true;
        // Preferences that are a dangling link cannot be read, so the start is not certain to be a
        // first one and nothing is cleared.
        QTest::newRow("preferences a link that leads nowhere") << "dangling link" << false;
        // The working folder's marker already records this version's first start, so the start
        // clears nothing even though preferences were never saved.
        QTest::newRow("a first session that did not save") << "first start done" << false;
        // The marker names 2.8, so this version, 2.9, still has its first start to make.
        QTest::newRow("a first start of an earlier version") << "earlier version" << true;
        // An untrusted journal makes the recovery set things aside first. The clearing then runs
        // anyway, beside that batch.
        QTest::newRow("files set aside by the recovery") << "set aside" << true;
    }

    // The user's plug-in mine.lua is the file whose fate each row decides.
    void aFirstStartClearsOnlyWhenItSurelyIsOne()
    {
        QFETCH(QString, before);
        QFETCH(bool, cleared);
        Opening o;
        QVERIFY(o.makeArchive(QStringLiteral("0.2.9")));
        QVERIFY(writeFile(o.dir() + QStringLiteral("/src/lua/mine.lua"), "mine\n"));
        // configHome must exist before the link can be placed inside it.
        if (before == QLatin1String("dangling link")) {
            QDir().mkpath(Paths::configHome());
            // The link's target, "<home>/unmounted/prefs", does not exist.
            QVERIFY(QFile::link(o.home.home() + QStringLiteral("/unmounted/prefs"), o.preferences()));
        } else if (before == QLatin1String("first start done")) {
            // The marker holds "2.9", this version, as a first start that finished would have left
            // it.
            QVERIFY(writeFile(o.dir() + QLatin1Char('/') + Installer::FirstStartMarker(), "2.9\n"));
        } else if (before == QLatin1String("earlier version")) {
            // The marker holds "2.8", an earlier version.
            QVERIFY(writeFile(o.dir() + QLatin1Char('/') + Installer::FirstStartMarker(), "2.8\n"));
        } else if (before == QLatin1String("set aside")) {
            // A journal that cannot be trusted: what it names is moved aside.
            QVERIFY(writeFile(o.dir() + QLatin1Char('/') + InstallJournal::JournalName(), "garbage\n"));
        }

        App app;
        o.open(app);

        // mine.lua is gone from its place exactly when the row says a clearing happened.
        QCOMPARE(!exists(o.dir() + QStringLiteral("/src/lua/mine.lua")), cleared);
        // In every row the file is found, in place or set aside, so no row loses it.
        QVERIFY(!whereIs(o.dir(), QStringLiteral("src/lua/mine.lua"), "mine\n").isEmpty());
        QCOMPARE(app.installation().clearedTo.isEmpty(), !cleared);
        // An empty clearing text means no entry failed to move.
        QCOMPARE(app.installation().clearing, QString());
        QVERIFY(QFileInfo(o.dir() + QStringLiteral("/radurir")).isExecutable());
        // The recovery's batch is distinct from the clearing's and still holds the garbage journal
        // exactly as written.
        if (before == QLatin1String("set aside")) {
            // The recovery's folder stays as it was, beside the clearing's.
            QVERIFY(app.installation().setAside.startsWith(o.dir() + QStringLiteral("/set-aside/")));
            QCOMPARE(readFile(app.installation().setAside + QLatin1Char('/') + InstallJournal::JournalName()),
                     QByteArray("garbage\n"));
        }
        // The dangling link is not replaced by a new preferences file.
        if (before == QLatin1String("dangling link"))
            QVERIFY(QFileInfo(o.preferences()).isSymLink());
    }

    // Only a strictly later archive version replaces the installed daemon. Equal or older versions
    // leave everything as it was.
    void upgradeOnlyToALaterDaemon_data()
    {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("archived");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("0.2.8 -> 0.2.9") << "0.2.8" << "0.2.9" << true;
        QTest::newRow("0.2.9 -> 0.2.8") << "0.2.9" << "0.2.8" << false;
        QTest::newRow("0.2.9 -> 0.2.9") << "0.2.9" << "0.2.9" << false;
    }

    // Preferences exist, so every row is a later start and never a first one.
    void upgradeOnlyToALaterDaemon()
    {
        QFETCH(QString, installed);
        QFETCH(QString, archived);
        QFETCH(bool, replaced);

        Opening o;
        o.keepPreferences();
        o.installOld(installed);
        QVERIFY(o.makeArchive(archived));

        App app;
        o.open(app);

        QCOMPARE(o.installMessages(), QStringList());
        QCOMPARE(readFile(o.dir() + QStringLiteral("/radurir.log")), QByteArray("the report\n"));
        // The report names the user's accounts: it and its folder are his alone.
        QCOMPARE(QFile::permissions(o.dir() + QStringLiteral("/radurir.log")) & 0x0077, QFileDevice::Permissions());
        // The same mask on the working folder: no group or other access either.
        QCOMPARE(QFile::permissions(o.dir()) & 0x0077, QFileDevice::Permissions());
        // The replaced row, 0.2.8 to 0.2.9.
        if (replaced) {
            // The folders hold what the archive brings; what they held of
            // the user's is set aside.
            QVERIFY(!exists(o.dir() + QStringLiteral("/src/lua/old_plugin.lua")));
            // modules and src/lua_updates come from the user's old install and are absent from the
            // archive, so after a replacement they are no longer there at all.
            QVERIFY(!exists(o.dir() + QStringLiteral("/modules")));
            QVERIFY(!exists(o.dir() + QStringLiteral("/src/lua_updates")));
            QVERIFY(exists(o.dir() + QStringLiteral("/src/lua/mailbox_example.lua")));
            QCOMPARE(readFile(o.dir() + QStringLiteral("/radurir.version")), archived.toUtf8() + '\n');
            // keptIn names the upgrade's batch, and its name ends with "-upgrade".
            const QString kept = app.installation().keptIn;
            QVERIFY(kept.startsWith(o.dir() + QStringLiteral("/set-aside/")) && kept.endsWith(QStringLiteral("-upgrade")));
            // The old plug-in and the old version file, "0.2.8\n", went into the batch.
            QCOMPARE(readFile(kept + QStringLiteral("/src/lua/old_plugin.lua")), QByteArray("PLUGIN_VERSION = \"1.0\"\n"));
            QCOMPARE(readFile(kept + QStringLiteral("/radurir.version")), installed.toUtf8() + '\n');
            // The same daemon program file is the same: not kept twice.
            QVERIFY(!exists(kept + QStringLiteral("/radurir")));
        } else {
            // No replacement: the old files stay, the archive's sample plug-in is not added, and
            // keptIn is empty.
            o.verifyOldKept();
            QVERIFY(!exists(o.dir() + QStringLiteral("/src/lua/mailbox_example.lua")));
            QCOMPARE(readFile(o.dir() + QStringLiteral("/radurir.version")), installed.toUtf8() + '\n');
            QCOMPARE(app.installation().keptIn, QString());
        }
        // Whatever happened, none of the user's files is lost.
        o.verifyUserFilesSurvive();
        o.verifyNoLeftovers();
    }

    // What is installed is what the installed daemon answers, asked at
    // every start: the same program file beside an older version is
    // upgraded (nothing remembered stands in for its answer).
    void theInstalledDaemonsOwnAnswerCounts()
    {
        // First opening with no preferences: a fresh install of 0.2.9, and the archive's answer
        // remembered.
        Opening o;
        QVERIFY(o.makeArchive(QStringLiteral("0.2.9")));
        {
            App app;
            o.open(app);
            QCOMPARE(app.installation().outcome, Installer::Outcome::Installed);
        }
        o.keepPreferences();
        // The version file is rewritten to 0.2.8 while the program file stays the 0.2.9 one. Only
        // asking the installed daemon shows what is installed.
        QVERIFY(writeFile(o.dir() + QStringLiteral("/radurir.version"), "0.2.8\n"));
        QVERIFY(writeFile(o.dir() + QStringLiteral("/src/lua/old_plugin.lua"), "PLUGIN_VERSION = \"1.0\"\n"));

        App app;
        o.open(app);
        QCOMPARE(o.installMessages(), QStringList());
        // The start reports the installed version as 0.2.8 and upgrades, rather than trusting a
        // remembered answer that said 0.2.9.
        QCOMPARE(app.installation().installedVersion, QStringLiteral("0.2.8"));
        QCOMPARE(app.installation().outcome, Installer::Outcome::Upgraded);
        // versionLine starts with the archive daemon's banner, "radurir 0.2.9".
        QVERIFY(app.installation().versionLine.startsWith(QStringLiteral("radurir 0.2.9")));
        QCOMPARE(readFile(o.dir() + QStringLiteral("/radurir.version")), QByteArray("0.2.9\n"));
        QVERIFY(!exists(o.dir() + QStringLiteral("/src/lua/old_plugin.lua")));
        // The plug-in written before this opening was replaced, and is found again set aside.
        QVERIFY(!whereIs(o.dir(), QStringLiteral("src/lua/old_plugin.lua"), "PLUGIN_VERSION = \"1.0\"\n").isEmpty());
        // The main window's own version query gives the same 0.2.9 banner.
        QVERIFY(app.Daemon().ParseVersion().startsWith(QStringLiteral("radurir 0.2.9")));
    }

    // Only a clear answer replaces what is installed: an older banner (a
    // daemon that plainly cannot run: anInstalledDaemonThatCannotRunIsRepaired).
    // A daemon whose answer comes after the limit (a busy machine at login)
    // tells nothing: it stays whole, with every plug-in, also while it runs,
    // and the title says it did not answer. Nothing of the questions stays
    // running.
    void anInstalledDaemonIsReplacedOnlyOnAClearAnswer_data()
    {
        // "installed" is the version written beside the program file. "running" starts the
        // installed service before the opening.
        QTest::addColumn<QString>("installed");   // its version
        QTest::addColumn<bool>("slow");           // answers only after the limit
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("replaced");
        // A newer version that answers late: not replaced.
        QTest::newRow("newer, answers late") << "0.3.0" << true << false << false;
        QTest::newRow("newer, answers late, running") << "0.3.0" << true << true << false;
        QTest::newRow("older, answers late") << "0.2.8" << true << false << false;
        // The one row that is replaced: the daemon answers at once with an older banner than the
        // archive.
        QTest::newRow("older banner") << "0.2.8" << false << false << true;
    }

    void anInstalledDaemonIsReplacedOnlyOnAClearAnswer()
    {
        QFETCH(QString, installed);
        QFETCH(bool, slow);
        QFETCH(bool, running);
        QFETCH(bool, replaced);
        Opening o;
        QVERIFY(o.makeArchive(QStringLiteral("0.2.9")));
        {   // installed from the archive: its answer is remembered
            // A first opening installs from the archive and remembers the archive daemon's answer,
            // so later starts need not ask it again.
            App app;
            o.open(app);
            QCOMPARE(app.installation().outcome, Installer::Outcome::Installed);
        }
        o.keepQuietPreferences();
        const QString daemon = o.dir() + QStringLiteral("/radurir");
        QList<qint64> service;
        // The service is started from dir() before the opening. Its process list is what should
        // remain once the opening ends.
        if (running) {
            service = o.daemons.startIn(o.dir());
            QCOMPARE(service.size(), 1);
        }
        // As an update through the update window leaves it.
        QVERIFY(writeFile(o.dir() + QStringLiteral("/radurir.version"), installed.toUtf8() + '\n'));
        QVERIFY(writeFile(o.dir() + QStringLiteral("/src/lua/mine.lua"), "PLUGIN_VERSION = \"1.1.0\"\n"));
        // The program file's bytes before the opening, to prove a kept installation was not
        // rewritten.
        const QByteArray daemonBefore = readFile(daemon);

        // While a HeldAnswers exists, the daemon's answers are held back. Made only for the slow
        // rows.
        std::optional<HeldAnswers> held;
        if (slow)
            held.emplace();
        App app;
        // Both answer limits are 300 ms, so a held answer arrives only after the limit.
        app.InstallAnswerTimeOut = 300;
        app.Daemon().Answers().TimeOut = 300;
        o.open(app);

        QCOMPARE(o.installMessages(), QStringList());
        // installedUnanswered is true exactly in the rows whose answers were held.
        QCOMPARE(app.installation().installedUnanswered, slow);
        if (replaced) {
            // Upgraded: the version file reads 0.2.9 and the user's mine.lua is moved aside.
            QCOMPARE(app.installation().outcome, Installer::Outcome::Upgraded);
            QCOMPARE(readFile(o.dir() + QStringLiteral("/radurir.version")), QByteArray("0.2.9\n"));
            QVERIFY(!exists(o.dir() + QStringLiteral("/src/lua/mine.lua")));
            QVERIFY(!whereIs(o.dir(), QStringLiteral("src/lua/mine.lua"), "PLUGIN_VERSION = \"1.1.0\"\n").isEmpty());
        } else {
            // Kept: the program file, its version file, the user's plug-in and the archive's
            // sample plug-in from the first install are all untouched.
            QCOMPARE(app.installation().outcome, Installer::Outcome::Kept);
            QCOMPARE(readFile(daemon), daemonBefore);
            QCOMPARE(readFile(o.dir() + QStringLiteral("/radurir.version")), installed.toUtf8() + '\n');
            QCOMPARE(readFile(o.dir() + QStringLiteral("/src/lua/mine.lua")), QByteArray("PLUGIN_VERSION = \"1.1.0\"\n"));
            QVERIFY(exists(o.dir() + QStringLiteral("/src/lua/mailbox_example.lua")));
            QPointer<WindowCtrl> window = WindowCtrl::instance();
            // The title ends with the "did not answer" note, waited for because the title is set
            // asynchronously.
            QTRY_VERIFY2_WITH_TIMEOUT(window->windowTitle().endsWith(QStringLiteral(" - (radurir did not answer)")),
                                      qPrintable(window->windowTitle()), Patience);
            // The window is closed here so that the check below runs without it.
            putAway(app, window);
        }
        o.verifyNoLeftovers();
        // The questions ended with their time: only the service runs.
        QTRY_COMPARE_WITH_TIMEOUT(DaemonFixture::pidsRunningFrom(o.dir()), service, Patience);
        if (running)
            QCOMPARE(DaemonFixture::servicePidsRunningFrom(o.dir()), service);
    }

    // A new daemon installed through the update window (the same program
    // file, another version beside it) stands after a restart: the title
    // shows it, nothing is offered again, and what was installed since
    // stays.
    void anUpdateThroughTheUpdateWindowStandsAfterARestart()
    {
        // The first opening installs 0.2.9, the update window then installs 0.3.0, and the second
        // opening must leave 0.3.0 as it is.
        Opening o;
        // RecordingModal records the modal windows the update window opens.
        RecordingModal modal;
        QVERIFY(o.makeArchive(QStringLiteral("0.2.9")));
        o.keepQuietPreferences();
        HttpTestServer server;
        QVERIFY(server.listen());
        qputenv("TOLVANE_UPDATE_BASE", QStringLiteral("http://127.0.0.1:%1").arg(server.port()).toUtf8());
        const QString package = o.home.home() + QStringLiteral("/package.tar.gz");
        // The package is the archive repacked as 0.3.0, the same program file, as
        // repackWithVersion makes it.
        QVERIFY(repackWithVersion(o.archive(), package, "0.3.0"));
        // The server's version files: the application's entry says "2.9->" with a download
        // address, and the engine's says 0.3.0, so only the engine update is offered.
        server.setText(UpdaterTestBed::appVersionPath(), "2.9->https://tolvane.example/download\n");
        server.setText(UpdaterTestBed::engineVersionPath(), "0.3.0\n");
        server.setRoute(UpdaterTestBed::daemonPackagePath(), HttpTestServer::Route::text(readFile(package)));

        {   // installed from the archive, then updated through the window
            App app;
            o.open(app);
            QCOMPARE(app.installation().outcome, Installer::Outcome::Installed);
            // The update window exists after the opening, and its OK button is enabled once the
            // version check has finished.
            QPointer<WindowUpdate> w = WindowUpdate::instance();
            QTRY_VERIFY_WITH_TIMEOUT(w->BottoneOK()->isEnabled(), Patience);
            QCOMPARE(w->BottoneOK()->text(), QStringLiteral("Update..."));
            // Row 1 of the list shows the installed daemon version, 0.2.9, before the update.
            QCOMPARE(w->ListBoxUpdate()->Cell(1, UpdateList::ColInstalled), QStringLiteral("0.2.9"));
            // The click goes through a shown window, as a user's would, which starts the download
            // and package install.
            QVERIFY(userinput::clickInShownWindow(w->BottoneOK()));
            QTRY_VERIFY_WITH_TIMEOUT(!w->UpdateHTTPSocket()->IsRunning() && !w->isInstallingPackage(), Patience);
            QCOMPARE(w->StatusText(), QStringLiteral("\rGandry engine update completed successfully."));
            // Deleting the window ends it before the App goes out of scope.
            delete w;
        }
        // The update window left 0.3.0 in the version file.
        QCOMPARE(readFile(o.dir() + QStringLiteral("/radurir.version")), QByteArray("0.3.0\n"));
        // A plug-in update installed since.
        QVERIFY(writeFile(o.dir() + QStringLiteral("/src/lua/updated.lua"), "PLUGIN_VERSION = \"2.0\"\n"));

        App app;
        o.open(app);
        QCOMPARE(o.installMessages(), QStringList());
        // The archive, 0.2.9, is older than the 0.3.0 installed, so the start keeps it.
        QCOMPARE(app.installation().outcome, Installer::Outcome::Kept);
        QCOMPARE(app.installation().installedVersion, QStringLiteral("0.3.0"));
        QPointer<WindowCtrl> window = WindowCtrl::instance();
        QTRY_VERIFY2_WITH_TIMEOUT(window->windowTitle().contains(QStringLiteral(" - radurir 0.3.0")),
                                  qPrintable(window->windowTitle()), Patience);
        QPointer<WindowUpdate> w = WindowUpdate::instance();
        // "0" in NewEngineVersionAvailable means nothing newer is offered, since the server's
        // 0.3.0 equals what is installed.
        QTRY_COMPARE_WITH_TIMEOUT(w->NewEngineVersionAvailable, QStringLiteral("0"), Patience);
        QCOMPARE(w->ListBoxUpdate()->Cell(1, UpdateList::ColInstalled), QStringLiteral("0.3.0"));
        // "icona_ok" is the list's key for an engine that is up to date.
        QCOMPARE(w->ListBoxUpdate()->Cell(1, UpdateList::ColKey), QStringLiteral("icona_ok"));
        delete w;
        QCOMPARE(readFile(o.dir() + QStringLiteral("/radurir.version")), QByteArray("0.3.0\n"));
        QVERIFY(exists(o.dir() + QStringLiteral("/src/lua/updated.lua")));
        putAway(app, window);
    }

    // Whatever stands at the daemon's name, the installation ends: what is
    // no program file is replaced from the archive, set aside and told, and
    // what cannot be replaced (a folder) is told. Nothing it leads to is
    // touched.
    void whateverStandsAtTheDaemonsNameTheInstallationEnds_data()
    {
        // "repaired" is false only for the folder row, which cannot be replaced.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("repaired");
        QTest::newRow("pipe") << "pipe" << true;
        QTest::newRow("link to a pipe") << "link to a pipe" << true;
        QTest::newRow("link to /dev/zero") << "link to /dev/zero" << true;
        QTest::newRow("folder") << "folder" << false;
    }

    void whateverStandsAtTheDaemonsNameTheInstallationEnds()
    {
        QFETCH(QString, kind);
        QFETCH(bool, repaired);
        Opening o;
        o.keepPreferences();
        o.installOld(QStringLiteral("0.2.9"));
        QVERIFY(o.makeArchive(QStringLiteral("0.2.9")));
        const QString daemon = o.dir() + QStringLiteral("/radurir");
        const QString pipe = o.home.home() + QStringLiteral("/a pipe");
        // The installed daemon is removed so that each row can put something else at its name.
        QVERIFY(QFile::remove(daemon));
        if (kind == QLatin1String("pipe")) {
            // A named pipe made directly at the daemon's name, mode 0700.
            QCOMPARE(::mkfifo(QFile::encodeName(daemon).constData(), 0700), 0);
        } else if (kind == QLatin1String("link to a pipe")) {
            // The pipe is made outside the working folder, and only a link to it stands at the
            // daemon's name.
            QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0700), 0);
            QVERIFY(QFile::link(pipe, daemon));
        } else if (kind == QLatin1String("link to /dev/zero")) {
            // A link to a device file, which would read as endless zeros.
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), daemon));
        } else {
            // Writing a file inside the daemon's path makes that path a folder.
            QVERIFY(writeFile(daemon + QStringLiteral("/inside"), "x"));
        }

        App app;
        // open() returning means installationEnded came, so nothing blocked on the pipe or the
        // device.
        o.open(app);   // it ended

        const QStringList messages = o.installMessages();
        if (repaired) {
            // Each repaired row shows exactly one box.
            QCOMPARE(messages.size(), 1);
            // A link is not run, wherever it leads: told as what it is.
            const QString told = kind == QLatin1String("pipe")
                ? QStringLiteral("cannot be run")
                : QStringLiteral("A link stands in the place of the gandryd service in the folder %1: the program "
                                 "runs only a file of its own there, never through a link.")
                      .arg(o.dir());
            QVERIFY2(messages.first().contains(told), qPrintable(messages.first()));
            // The daemon is replaced from the archive, and SafeFile now sees a regular file at its
            // name.
            QCOMPARE(app.installation().outcome, Installer::Outcome::Repaired);
            QCOMPARE(platform::SafeFile::kindOf(daemon), platform::SafeFile::Status::Ok);
            QVERIFY(app.installation().versionLine.startsWith(QStringLiteral("radurir 0.2.9")));
            QVERIFY(exists(o.dir() + QStringLiteral("/src/lua/mailbox_example.lua")));
            // What stood there is kept, itself.
            struct stat info;
            // lstat does not follow links, so the check sees the link or pipe that was moved into
            // keptIn, not what it leads to.
            QCOMPARE(::lstat(QFile::encodeName(app.installation().keptIn + QStringLiteral("/radurir")).constData(), &info), 0);
            QVERIFY(kind == QLatin1String("pipe") ? S_ISFIFO(info.st_mode) : S_ISLNK(info.st_mode));
            o.verifyUserFilesSurvive();
        } else {
            // The folder row: one box, naming the daemon path as the wrong kind of entry.
            QCOMPARE(messages.size(), 1);
            QVERIFY2(messages.first().contains(daemon + QStringLiteral(" is a link, a folder or a special file where "
                                                                       "a file was expected.")),
                     qPrintable(messages.first()));
            // Something stands there: not told as missing.
            QVERIFY2(messages.first().endsWith(QStringLiteral("something that is no program stands in its place.\r\r"
                                                              "The service installed does not work and stays as it is.")),
                     qPrintable(messages.first()));
            // The folder and its content stay, and so do the old plug-ins.
            QCOMPARE(readFile(daemon + QStringLiteral("/inside")), QByteArray("x"));
            o.verifyOldKept();
        }
        // The pipe the link led to is still a pipe, outside the working folder.
        if (kind == QLatin1String("link to a pipe")) {
            struct stat info;
            QVERIFY(::lstat(QFile::encodeName(pipe).constData(), &info) == 0 && S_ISFIFO(info.st_mode));
        }
        // The report keeps its content in every row.
        QCOMPARE(readFile(o.dir() + QStringLiteral("/radurir.log")), QByteArray("the report\n"));
        o.verifyNoLeftovers();
    }

    // Whatever keeps the set-aside place from taking a folder, nothing is
    // replaced: a repair, an upgrade, a daemon package from the update
    // window and a first start's clearing each leave every file where it
    // was, leave no journal, and say what stands in the way and what to do;
    // the next start tells of no interruption.
    void aBlockedSetAsidePlaceReplacesNothing_data()
    {
        // "obstacle" is what stands at set-aside/. "operation" is what tries to use it.
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<QString>("operation");
        // 4 obstacles by 4 operations give 16 rows, each named "obstacle, operation".
        for (const char* obstacle : {"a file", "a link out", "no write permission", "every name taken"})
            for (const char* operation : {"repair", "upgrade", "package", "first-start"})
                QTest::addRow("%s, %s", obstacle, operation) << obstacle << operation;
    }

    void aBlockedSetAsidePlaceReplacesNothing()
    {
        QFETCH(QString, obstacle);
        QFETCH(QString, operation);
        // The permission obstacle has no effect for root, so that row is skipped there. The other
        // rows still run as root.
        if (obstacle == QLatin1String("no write permission") && ::geteuid() == 0)
            QSKIP("root writes into any folder; run as a user");
        Opening o;
        RecordingModal modal;
        // A first start is expected to end Kept, the others InstallFailed.
        const bool firstStart = operation == QLatin1String("first-start");
        o.prepare(operation);
        const QString daemon = o.dir() + QStringLiteral("/radurir");
        // The daemon's bytes and mode before the opening. A repair row's 0600 mode must still be
        // 0600 afterwards.
        const QByteArray daemonBefore = readFile(daemon);
        const QFileDevice::Permissions modeBefore = QFileInfo(daemon).permissions();

        // The set-aside place that each obstacle blocks.
        const QString place = o.dir() + QStringLiteral("/set-aside");
        // The target of the "a link out" row. It must stay empty, showing nothing was moved
        // through the link.
        const QString elsewhere = o.home.home() + QStringLiteral("/elsewhere");
        QVERIFY(QDir().mkpath(elsewhere));
        // The number of entries set-aside/ itself holds before the opening. verifyUntouched
        // requires the same number afterwards.
        int taken = 0;
        // A regular file stands where a folder is needed.
        if (obstacle == QLatin1String("a file")) {
            QVERIFY(writeFile(place, "mine\n"));
        } else if (obstacle == QLatin1String("a link out")) {
            QVERIFY(QFile::link(elsewhere, place));
        } else if (obstacle == QLatin1String("no write permission")) {
            // A real batch inside, then the place's mode set to read and execute only, so nothing
            // new can be made in it.
            QVERIFY(writeFile(place + QStringLiteral("/20240101-000000-upgrade/kept"), "kept\n"));
            QVERIFY(QFile::setPermissions(place, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            taken = 1;
        } else {
            // Every name a batch of this reason can have in that second.
            const QDateTime second(QDate(2031, 5, 6), QTime(7, 8, 9));
            // Pins SetAside's clock to one second, so the batch names of that second can be known
            // in advance. cleanup() unpins it.
            SetAside::setClock([second] { return second; });
            const QString why = operation == QLatin1String("package") ? QStringLiteral("package") : operation;
            // Batch names are "<yyyyMMdd-hhmmss>-<reason>" under set-aside/.
            const QString base = place + QStringLiteral("/20310506-070809-") + why;
            // The first name has no suffix and the others end "-2", "-3" and so on up to
            // BatchesPerSecond. With BatchesPerSecond 3 they are base, base-2 and base-3. Each
            // gets a file, so every name is taken.
            for (int n = 1; n <= SetAside::BatchesPerSecond; ++n)
                QVERIFY(writeFile((n > 1 ? base + QLatin1Char('-') + QString::number(n) : base) + QStringLiteral("/kept"),
                                  "kept\n"));
            taken = SetAside::BatchesPerSecond;
        }
        // The obstacle text for each row. %1 is filled with the place.
        const QString told = obstacle == QLatin1String("a file")
            ? QStringLiteral("%1 is a file, where the program keeps the folder of what it sets aside. Move that file "
                             "out of the folder, then try again.")
            : obstacle == QLatin1String("a link out")
            ? QStringLiteral("%1 is a link, which the program does not follow. Move that link out of the folder, then "
                             "try again.")
            : obstacle == QLatin1String("no write permission")
            ? QStringLiteral("The folder %1 may not be written to. Make it writable, then try again.")
            : QStringLiteral("Every name the program can give a folder in %1 in that second is taken. Try again in a "
                             "moment.");

        // Nothing replaced, nothing left of the attempt, the obstacle as it was.
        auto verifyUntouched = [&] {
            // The daemon, its mode and its version file are as before, and the archive's sample
            // plug-in was not added.
            QCOMPARE(readFile(daemon), daemonBefore);
            QCOMPARE(QFileInfo(daemon).permissions(), modeBefore);
            QCOMPARE(readFile(o.dir() + QStringLiteral("/radurir.version")), QByteArray("0.2.8\n"));
            QVERIFY(!exists(o.dir() + QStringLiteral("/src/lua/mailbox_example.lua")));
            const QMap<QString, QByteArray> files = Opening::userFiles();
            for (auto it = files.cbegin(); it != files.cend(); ++it)
                QCOMPARE(readFile(o.dir() + QLatin1Char('/') + it.key()), it.value());
            // Hidden ".install-*" entries would be scratch or journal files left by the attempt.
            // There must be none.
            QCOMPARE(QDir(o.dir()).entryList({QStringLiteral(".install-*")}, QDir::AllEntries | QDir::Hidden),
                     QStringList());
            QVERIFY(QDir(elsewhere).isEmpty());
            // The obstacle itself is unchanged: the same file content, the same link target, or
            // the same number of batches.
            if (obstacle == QLatin1String("a file"))
                QCOMPARE(readFile(place), QByteArray("mine\n"));
            else if (obstacle == QLatin1String("a link out"))
                QCOMPARE(QFileInfo(place).symLinkTarget(), elsewhere);
            else
                QCOMPARE(QDir(place).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), taken);
        };
        // A message passes when it names the obstacle at this place and contains none of the
        // phrases that would claim a replacement or a kept batch.
        auto verifyTold = [&](const QString& message) {
            QVERIFY2(message.contains(told.arg(place)), qPrintable(message));
            for (const char* untrue : {"completed", "has been replaced", "kept in", "service is not installed"})
                QVERIFY2(!message.contains(QLatin1String(untrue)), qPrintable(message));
        };

        {
            // Scoped to this block, so the package row's server stops before the next start.
            std::optional<HttpTestServer> server;
            if (operation == QLatin1String("package"))
                o.offerPackage(&server);
            App app;
            o.open(app);
            // Nothing was interrupted, so the recovery at this start did nothing.
            QCOMPARE(app.installation().recovered, InstallJournal::Recovery::Nothing);
            QStringList messages = o.installMessages();
            // In the package row the start-up itself says nothing. The status line of the update
            // window's install is used as the one message instead.
            if (operation == QLatin1String("package")) {
                QCOMPARE(messages, QStringList());
                const Opening::PackageTold told = Opening::installOfferedPackage();
                messages = {told.status};
                QVERIFY2(told.status.startsWith(QStringLiteral("\rThe new version was not installed. ")),
                         qPrintable(told.status));
                // The daemon row still offers the new version, since nothing was installed.
                QCOMPARE(told.daemonRow, QStringLiteral("icona_newversion"));
            } else {
                // A first start that cannot clear keeps what is installed. The other operations
                // report a failed installation.
                QCOMPARE(app.installation().outcome,
                         firstStart ? Installer::Outcome::Kept : Installer::Outcome::InstallFailed);
            }
            QCOMPARE(messages.size(), 1);
            verifyTold(messages.first());
            if (operation == QLatin1String("repair"))
                QVERIFY2(messages.first().endsWith(QStringLiteral("its file is not allowed to run.\r\rThe service "
                                                                  "installed does not work and stays as it is.")),
                         qPrintable(messages.first()));
            if (firstStart)
                QVERIFY2(messages.first().startsWith(QStringLiteral("This version's first start did not clear the "
                                                                    "working folder ")),
                         qPrintable(messages.first()));
            verifyUntouched();
            // The window exists only if the opening made one.
            putAway(app, WindowCtrl::exists() ? WindowCtrl::instance() : nullptr);
        }

        // The next start: nothing happened that it should finish or tell,
        // and what still stands in the way is told as it is.
        qunsetenv("TOLVANE_UPDATE_BASE");
        // Preferences are written so that every row's second start, the first-start row included,
        // has them.
        o.keepQuietPreferences();
        {
            App app;
            o.open(app);
            // Recovery::Nothing at the second start, and an empty recovery message, show that the
            // blocked attempt left no journal behind.
            QCOMPARE(app.installation().recovered, InstallJournal::Recovery::Nothing);
            QCOMPARE(Installer::RecoveryMessage(app.installation(), QStringLiteral("EN")), QString());
            // Any message the second start shows still names only the obstacle.
            for (const QString& message : o.installMessages())
                verifyTold(message);
            verifyUntouched();
        }
        // Restores owner write permission so the temporary home can be removed.
        if (obstacle == QLatin1String("no write permission"))
            QVERIFY(QFile::setPermissions(place, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }

    // A set-aside place on another disk (a file system mounted at
    // set-aside/) takes a folder but no move. A repair, an upgrade or a
    // package goes in all the same, and its box (or the update window's
    // line) says that what it replaced could not be set aside, that it is
    // still in the hidden .install-old, what stands in the way and what to
    // do; the next start says the same of the installation it finds
    // complete, and once the place is put right, the start after sets it
    // aside and says where. A first start clears nothing, and says why.
    // Nothing of the user's is lost on the way.
    void aSetAsidePlaceOnAnotherDiskLosesNothingAndSaysWhere_data()
    {
        // Each operation runs in English and in Italian.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("language");
        QTest::newRow("repair") << "repair" << "EN";
        QTest::newRow("repair, IT") << "repair" << "IT";
        QTest::newRow("upgrade") << "upgrade" << "EN";
        QTest::newRow("upgrade, IT") << "upgrade" << "IT";
        QTest::newRow("package") << "package" << "EN";
        QTest::newRow("package, IT") << "package" << "IT";
        QTest::newRow("first start") << "first-start" << "EN";
        QTest::newRow("first start, IT") << "first-start" << "IT";
    }

    void aSetAsidePlaceOnAnotherDiskLosesNothingAndSaysWhere()
    {
        QFETCH(QString, operation);
        QFETCH(QString, language);
        LocalizationModule::setLanguage(language);
        // `it` is true for the Italian rows.
        const bool it = language == QLatin1String("IT");
        // Returns the English or the Italian text as QString, decoding the Italian as UTF-8 for
        // its accented letters.
        auto tr = [it](const char* en, const char* italian) { return QString::fromUtf8(it ? italian : en); };
        Opening o;
        RecordingModal modal;
        const bool firstStart = operation == QLatin1String("first-start");
        o.prepare(operation);
        const QString daemon = o.dir() + QStringLiteral("/radurir");

        // Another disk at set-aside/: a folder is made there, a move into it
        // fails as the system fails it.
        struct OtherDisk {
            // Installs a rename fault hook. A move into set-aside/ from outside it fails with
            // EXDEV, as a move across file systems does. Every other move returns 0, meaning no
            // fault. For example, dir/src/lua to dir/set-aside/X/src/lua fails, while a move
            // within set-aside/ goes through.
            OtherDisk()
            {
                platform::SafeFolder::setRenameFault([](const QString& from, const QString& to) {
                    const QString place = QStringLiteral("/set-aside/");
                    return to.contains(place) && !from.contains(place) ? EXDEV : 0;
                });
            }
            // Clears the hook, so rename works again.
            ~OtherDisk() { platform::SafeFolder::setRenameFault(nullptr); }
        };
        // Built in place, so that otherDisk.reset() can lift the fault part way through the test.
        std::optional<OtherDisk> otherDisk(std::in_place);

        // The canonical path, since the messages name the place with links in the working folder's
        // path resolved.
        const QString place = QFileInfo(o.dir()).canonicalFilePath() + QStringLiteral("/set-aside");
        // The hidden folder where replaced files stay when they cannot be moved into set-aside/.
        const QString old = o.dir() + QStringLiteral("/.install-old");
        // The full obstacle text the start-up boxes show. %1 appears twice and both take the
        // place.
        const QString obstacle =
            tr("%1 is on another disk (file system) than the working folder: the program moves what it sets aside "
               "there and never copies it. Make %1 an ordinary folder on the working folder's disk (unmount what is "
               "mounted there), then try again.",
               "%1 si trova su un altro disco (file system) rispetto alla cartella di lavoro: il programma vi sposta "
               "ciò che mette da parte e non lo copia mai. Fai di %1 una normale cartella sul disco della cartella di "
               "lavoro (smonta ciò che vi è montato), poi riprova.")
                .arg(place);
        // A sentence appended after the obstacle: nothing more is installed until those files are
        // set aside.
        const QString until =
            tr(" Until they are set aside, nothing else is installed.",
               " Finché non saranno messi da parte, non verrà installato nient'altro.");
        // Shared tail: nothing was deleted, the files are still in .install-old, then the
        // obstacle, then `until`.
        const QString stillIn = tr("Nothing was deleted: they are still, as they were, in the hidden folder:\r",
                                   "Nulla è stato eliminato: si trovano ancora, così come erano, nella cartella "
                                   "nascosta:\r")
            + old + QStringLiteral("\r\r") + obstacle + until;
        // Opening sentence of the tail in repair and upgrade boxes.
        const QString pluginsLeft = tr("The plug-ins that were there, and the other files it replaced, are no longer "
                                       "used, and could not be set aside. ",
                                       "I plug-in che c'erano, e gli altri file che ha sostituito, non sono più in "
                                       "uso, e non hanno potuto essere messi da parte. ");
        // Whatever was told: never that a folder could not be made, nor
        // that the files were kept in the set-aside place.
        auto verifyNoUntruth = [&](const QStringList& messages) {
            // A message fails if it claims a folder could not be made, that the files were kept in
            // set-aside/, or that something could not be finished. None of that happened here.
            for (const QString& message : messages)
                for (const char* untrue : {"No folder could be made", "could not be finished", "were kept in",
                                           "creare una cartella", "conservati nella"})
                    QVERIFY2(!message.contains(QLatin1String(untrue)), qPrintable(message));
        };
        // Replaced files are the ones other than .log and .txt, and none at a first start, which
        // replaces nothing. They are expected under `where`, the rest in dir(). For example,
        // src/lua/old_plugin.lua under .install-old and notes.txt in dir().
        auto verifyUserFiles = [&](const QString& where) {
            const QMap<QString, QByteArray> files = Opening::userFiles();
            for (auto file = files.cbegin(); file != files.cend(); ++file) {
                const bool replaced = firstStart ? false : !file.key().endsWith(QLatin1String(".log"))
                        && !file.key().endsWith(QLatin1String(".txt"));
                const QString at = (replaced ? where : o.dir()) + QLatin1Char('/') + file.key();
                QVERIFY2(readFile(at) == file.value(), qPrintable(at));
            }
        };

        {
            std::optional<HttpTestServer> server;
            if (operation == QLatin1String("package"))
                o.offerPackage(&server);
            App app;
            o.open(app);
            // Also checked in the package row, where the start-up itself must tell nothing.
            QStringList messages = o.installMessages();
            verifyNoUntruth(messages);
            if (operation == QLatin1String("package")) {
                QCOMPARE(messages, QStringList());
                const Opening::PackageTold told = Opening::installOfferedPackage();
                // The status line says the update completed, then where the replaced files still
                // are, then the obstacle in a shorter form.
                QCOMPARE(told.status,
                         tr("\rGandry engine update completed successfully.\rThe replaced files could not be set aside: "
                            "they are still, as they were, in:\r",
                            "\rAggiornamento di Gandry engine completato con successo.\rI file sostituiti non hanno "
                            "potuto essere messi da parte: sono ancora, così come erano, in:\r")
                             + old + QStringLiteral("\r") + place
                             + tr(" is on another disk (file system): make it an ordinary folder on the working "
                                  "folder's disk, then try again.",
                                  " si trova su un altro disco (file system): fanne una normale cartella sul disco "
                                  "della cartella di lavoro, poi riprova.")
                             + until);
                // The package went in: the row shows up to date and the version file says 0.3.0.
                QCOMPARE(told.daemonRow, QStringLiteral("icona_ok"));
                QCOMPARE(readFile(o.dir() + QStringLiteral("/radurir.version")), QByteArray("0.3.0\n"));
            } else if (firstStart) {
                QCOMPARE(messages.size(), 1);
                // A first start clears nothing and says why, then says the installed service stays
                // in use.
                QCOMPARE(messages.first(),
                         tr("This version's first start did not clear the working folder %1: what it holds could "
                            "not be set aside first, so everything in it stays where it was.",
                            "Il primo avvio di questa versione non ha svuotato la cartella di lavoro %1: ciò che "
                            "contiene non ha potuto essere prima messo da parte, quindi tutto resta dov'era.")
                                 .arg(o.dir())
                             + QStringLiteral("\r\r") + obstacle + QStringLiteral("\r\r")
                             + tr("The service already installed stays in use.",
                                  "Il servizio già installato resta in uso."));
            } else {
                QCOMPARE(messages.size(), 1);
                const QString& told = messages.first();
                // keepRefused records that the files could not be set aside.
                QVERIFY(app.installation().keepRefused.refused());
                // The box ends with the replaced-files sentence followed by the shared stillIn
                // tail.
                QVERIFY2(told.endsWith(QStringLiteral("\r\r") + pluginsLeft + stillIn), qPrintable(told));
                // An upgrade box opens with the new version installed. A repair box contains the
                // replacement sentence instead.
                if (operation == QLatin1String("upgrade"))
                    QVERIFY2(told.startsWith(tr("Version 0.2.9 of the gandryd service, which comes with Tolvane, is "
                                                "now installed in the folder %1, with its plug-ins (the folder "
                                                "src/lua).",
                                                "Nella cartella %1 è ora installata la versione 0.2.9 del servizio "
                                                "gandryd, che accompagna Tolvane, con i suoi plug-in (la cartella "
                                                "src/lua).")
                                                 .arg(o.dir())),
                             qPrintable(told));
                else
                    QVERIFY2(told.contains(tr("It has been replaced by version 0.2.9",
                                              "È stato sostituito dalla versione 0.2.9")),
                             qPrintable(told));
                // The new daemon went in despite the obstacle.
                QCOMPARE(readFile(o.dir() + QStringLiteral("/radurir.version")), QByteArray("0.2.9\n"));
            }
            if (firstStart) {
                // A first start moves nothing, and the daemon keeps its owner execute bit.
                verifyUserFiles(o.dir());
                QCOMPARE(QFileInfo(daemon).permissions() & QFileDevice::ExeOwner, QFileDevice::ExeOwner);
            } else {
                verifyUserFiles(old);
            }
            // No folder made for nothing stays in the place.
            QCOMPARE(QDir(place).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
            putAway(app, WindowCtrl::exists() ? WindowCtrl::instance() : nullptr);
        }
        // Nothing more follows for a first start, which installed nothing and left no unsettled
        // state.
        if (firstStart)
            return;

        // The next start, the place as it was: the installation is complete,
        // its replaced files where they were, and told so again.
        qunsetenv("TOLVANE_UPDATE_BASE");
        o.keepQuietPreferences();
        // Clears the messages recorded by the first App, so only this start's are compared.
        o.dialogs.messages.clear();
        {
            App app;
            o.open(app);
            // Unsettled: the journal shows a complete installation whose replaced files are still
            // waiting to be set aside.
            QCOMPARE(app.installation().recovered, InstallJournal::Recovery::Unsettled);
            const QStringList messages = o.installMessages();
            verifyNoUntruth(messages);
            QCOMPARE(messages,
                     QStringList{tr("An earlier installation of the gandryd service is complete, but the files it "
                                    "replaced could not be set aside. ",
                                    "Un'installazione precedente del servizio gandryd è completa, ma i file che ha "
                                    "sostituito non hanno potuto essere messi da parte. ")
                                 + stillIn + QStringLiteral("\r\r")
                                 + tr("The service already installed stays in use.",
                                      "Il servizio già installato resta in uso.")});
            // Still under .install-old, since the fault is still in place.
            verifyUserFiles(old);
            putAway(app, WindowCtrl::instance());
        }
        // Meanwhile another package replaces nothing, and says why in the
        // user's words.
        if (operation == QLatin1String("package")) {
            // The archive is copied in as a downloaded package into dir(), and installed without
            // the update window.
            QVERIFY(QFile::copy(o.archive(), o.dir() + QStringLiteral("/package.tar.gz")));
            const PackageInstaller::Result refused =
                PackageInstaller::Install(o.dir(), QStringLiteral("package.tar.gz"), QStringLiteral("radurir"));
            // The package is refused while replaced files are still waiting in .install-old.
            QVERIFY(!refused.ok);
            // The refusal gives the obstacle in the package message's own words, with the place in
            // %1.
            QCOMPARE(PackageInstaller::Message(refused, language),
                     tr("The new version was not installed. What would have been replaced could not be set aside "
                        "first, so nothing was replaced. %1 is on another disk (file system): make it an ordinary "
                        "folder on the working folder's disk, then try again.\rThe installed version was left as it "
                        "was.",
                        "Nuova versione non installata. Ciò che sarebbe stato sostituito non ha potuto essere prima "
                        "messo da parte, quindi nulla è stato sostituito. %1 si trova su un altro disco (file system): "
                        "fanne una normale cartella sul disco della cartella di lavoro, poi riprova.\rLa versione "
                        "installata non è stata modificata.")
                         .arg(place));
            verifyUserFiles(old);
        }

        // The place put right: the start after sets them aside, and says where.
        otherDisk.reset();
        o.dialogs.messages.clear();
        {
            App app;
            o.open(app);
            // RolledForward: the waiting files were moved into a new batch, named in setAside.
            QCOMPARE(app.installation().recovered, InstallJournal::Recovery::RolledForward);
            const QString kept = app.installation().setAside;
            QVERIFY2(kept.startsWith(o.dir() + QStringLiteral("/set-aside/")), qPrintable(kept));
            QCOMPARE(o.installMessages(),
                     QStringList{tr("The files that an earlier installation of the gandryd service replaced, which "
                                    "could not be set aside at the time, have now been set aside in the folder:\r",
                                    "I file sostituiti da un'installazione precedente del servizio gandryd, che "
                                    "allora non avevano potuto essere messi da parte, ora sono stati messi da parte "
                                    "nella cartella:\r")
                                 + kept});
            // The old plug-in arrived in that batch with its content.
            QCOMPARE(readFile(kept + QStringLiteral("/src/lua/old_plugin.lua")),
                     Opening::userFiles().value(QStringLiteral("src/lua/old_plugin.lua")));
            // The hidden .install-old and any journal are gone.
            QCOMPARE(QDir(o.dir()).entryList({QStringLiteral(".install-*")}, QDir::AllEntries | QDir::Hidden),
                     QStringList());
            putAway(app, WindowCtrl::instance());
        }
    }

    // The start-up tells its outcome before it looks through the set-aside
    // place, which may hold many folders: then only the empty folders the
    // program made, and an earlier run left, go. An empty folder with a
    // batch's name that the user made there stays.
    void emptyBatchesGoAfterTheStartAndOnlyThePrograms()
    {
        Opening o;
        o.keepQuietPreferences();
        o.installOld(QStringLiteral("0.2.8"));
        QVERIFY(o.makeArchive(QStringLiteral("0.2.8")));
        const QString place = o.dir() + QStringLiteral("/set-aside");
        // Batches made by the program: each gets the program's mark file with its header, and
        // nothing else.
        const QStringList ours{QStringLiteral("20240101-000000-upgrade"), QStringLiteral("20240101-000000-upgrade-2"),
                               QStringLiteral("20240102-000000-first-start")};
        for (const QString& name : ours)
            QVERIFY(writeFile(place + QLatin1Char('/') + name + QLatin1Char('/') + SetAside::MarkName(),
                              QByteArray(SetAside::MarkHeader) + " 2f\n"));
        // A folder with a batch name but no mark, as a user would make it.
        const QString mine = QStringLiteral("20240103-000000-package");
        QVERIFY(QDir().mkpath(place + QLatin1Char('/') + mine));

        App app;
        QStringList whenTold;
        // The listing is taken when installationEnded is emitted, before any tidying after it.
        connect(&app, &AppBase::installationEnded, this,
                [&] { whenTold = QDir(place).entryList(QDir::Dirs | QDir::NoDotAndDotDot); });
        o.open(app);
        // All four folders still exist when the outcome is told.
        QCOMPARE(whenTold, QStringList(ours) << mine);
        // The tidying of set-aside/ runs after the signal. waitForInstallation waits for it to
        // end.
        QVERIFY(app.waitForInstallation(Patience));
        // Only the unmarked folder remains, and so does nothing else.
        QCOMPARE(QDir(place).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{mine});
        putAway(app, WindowCtrl::exists() ? WindowCtrl::instance() : nullptr);
    }

    // An installed daemon that plainly cannot run is repaired from the
    // archive, whatever version it had: the window tells what was wrong (in
    // its own words where it gave any) and where the files it replaced are
    // kept, and nothing of the user's is lost. One that says nothing at all
    // tells nothing: it stays, with everything.
    void anInstalledDaemonThatCannotRunIsRepairedAndTold_data()
    {
        // "kind" chooses what stands at the daemon's name.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("language");
        // An empty "why" with a kind other than "link" is the kept case.
        QTest::addColumn<QString>("why");     // the box's reason; empty: kept, nothing told
        QTest::addColumn<QString>("words");   // what it wrote, quoted in the box
        // daemonKept is false for the mode row, since the archive's program file is the same
        // bytes.
        QTest::addColumn<bool>("daemonKept"); // its file is set aside (not when the archive's is the same)
        QTest::newRow("not executable") << "mode 0644" << "EN" << "its file is not allowed to run" << "" << false;
        QTest::newRow("empty") << "empty" << "EN" << "its file is empty" << "" << true;
        QTest::newRow("empty, IT") << "empty" << "IT" << "il suo file è vuoto" << "" << true;
        QTest::newRow("a script that fails") << "syntax error" << "EN" << "asked its version, it stopped with an error"
                                             << "Syntax error" << true;
        QTest::newRow("another machine's program") << "foreign" << "EN" << "asked its version, it stopped with an error"
                                                   << "Exec format error" << true;
        QTest::newRow("a library missing") << "no library" << "EN" << "asked its version, it stopped with an error"
                                           << "libgandrx.so.6: cannot open shared object file" << true;
        // "words" is "\rradurir": the program's own output line quoted in the box.
        QTest::newRow("no version in its answer") << "name alone" << "EN" << "asked its version, it did not give one"
                                                  << "\rradurir" << true;
        // Replaced as any link at its name is: it is not run, whatever it
        // leads to, and the box says so rather than that it cannot run.
        QTest::newRow("a link to a newer daemon elsewhere") << "link" << "EN" << "" << "" << true;
        QTest::newRow("a link to a newer daemon elsewhere, IT") << "link" << "IT" << "" << "" << true;
        // A script that exits 0 and prints nothing.
        QTest::newRow("says nothing") << "silent" << "EN" << "" << "" << true;
    }

    void anInstalledDaemonThatCannotRunIsRepairedAndTold()
    {
        QFETCH(QString, kind);
        QFETCH(QString, language);
        QFETCH(QString, why);
        QFETCH(QString, words);
        QFETCH(bool, daemonKept);
        LocalizationModule::setLanguage(language);
        Opening o;
        o.keepQuietPreferences();
        o.installOld(QStringLiteral("0.2.8"));
        QVERIFY(o.makeArchive(QStringLiteral("0.2.9")));
        const QString daemon = o.dir() + QStringLiteral("/radurir");
        // Owner read, write and execute, 0700.
        const auto runnable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        const QString elsewhere = o.home.home() + QStringLiteral("/newer");
        // The program file stays as it is, only not allowed to run.
        if (kind == QLatin1String("mode 0644")) {
            QVERIFY(QFile::setPermissions(daemon, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        } else if (kind == QLatin1String("link")) {
            // A real 0.3.0 daemon elsewhere. The link at the daemon's name leads to it.
            QVERIFY(o.daemons.installInto(elsewhere, QStringLiteral("0.3.0")));
            QVERIFY(QFile::remove(daemon));
            QVERIFY(QFile::link(elsewhere + QStringLiteral("/radurir"), daemon));
        } else {
            QByteArray program;
            if (kind == QLatin1String("syntax error")) {
                // A shell script that sh refuses to parse.
                program = "#!/bin/sh\nif then fi\n";
            } else if (kind == QLatin1String("foreign")) {
                // An ELF program for a processor this is not.
                program = QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(9, '\0')
                    + QByteArray("\x02\x00\x08\x00", 4) + QByteArray(44, '\0');
            } else if (kind == QLatin1String("no library")) {
                // The very daemon, asking for a library that is nowhere.
                program = readFile(DaemonFixture::builtDaemon());
                // The built daemon names libstdc++.so.6. "libgandrx.so.6" has the same 14
                // characters, so the replacement keeps every offset in the program file the same
                // while naming a library that does not exist.
                QVERIFY(program.contains("libstdc++.so.6"));
                program.replace("libstdc++.so.6", "libgandrx.so.6");
            } else if (kind == QLatin1String("name alone")) {
                program = "#!/bin/sh\necho radurir\n";
            } else if (kind == QLatin1String("silent")) {
                program = "#!/bin/sh\nexit 0\n";
            }
            // Removed first, so the new bytes make a new file rather than writing into whatever
            // was there.
            QVERIFY(QFile::remove(daemon));
            QFile file(daemon);
            // The write must store every byte of the program.
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(program) == program.size());
            file.close();
            QVERIFY(QFile::setPermissions(daemon, runnable));
        }
        // The bytes at the daemon's name before the opening, compared with the kept copy
        // afterwards.
        QByteArray before = readFile(daemon);

        App app;
        o.open(app);

        const Installer::Result& result = app.installation();
        const QStringList messages = o.installMessages();
        o.verifyUserFilesSurvive();
        o.verifyNoLeftovers();
        // Only the silent row reaches this branch: no box, outcome Kept, installedUnanswered set,
        // and the file untouched.
        if (why.isEmpty() && kind != QLatin1String("link")) {
            QCOMPARE(messages, QStringList());
            QCOMPARE(result.outcome, Installer::Outcome::Kept);
            QVERIFY(result.installedUnanswered);
            QCOMPARE(readFile(daemon), before);
            o.verifyOldKept();
            return;
        }
        // Every other row is repaired from the archive, to 0.2.9.
        QCOMPARE(result.outcome, Installer::Outcome::Repaired);
        QVERIFY(result.versionLine.startsWith(QStringLiteral("radurir 0.2.9")));
        QCOMPARE(platform::SafeFile::kindOf(daemon), platform::SafeFile::Status::Ok);
        QVERIFY(exists(o.dir() + QStringLiteral("/src/lua/mailbox_example.lua")));
        QCOMPARE(messages.size(), 1);
        const QString& told = messages.first();
        const bool it = language == QLatin1String("IT");
        // A link row opens with the link sentence. The others open with "cannot be run:" followed
        // by the row's reason. Both take the working folder as %1.
        const QString head = kind == QLatin1String("link")
            ? (it ? QStringLiteral("Al posto del servizio gandryd nella cartella %1 c'è un collegamento: il programma "
                                   "avvia soltanto un proprio file, mai attraverso un collegamento.")
                  : QStringLiteral("A link stands in the place of the gandryd service in the folder %1: the program "
                                   "runs only a file of its own there, never through a link."))
            : (it ? QStringLiteral("Il servizio gandryd installato nella cartella %1 non può essere avviato: ")
                  : QStringLiteral("The gandryd service installed in the folder %1 cannot be run: "))
                  + why + QLatin1Char('.');
        QVERIFY2(told.startsWith(head.arg(o.dir())), qPrintable(told));
        // The program's own words are matched without regard to case.
        QVERIFY2(told.contains(words, Qt::CaseInsensitive), qPrintable(told));
        // Its plug-ins went with it: the user's are named as no longer used,
        // and kept.
        const QString replaced = it ? QStringLiteral("\r\rÈ stato sostituito dalla versione 0.2.9 che accompagna "
                                                     "Tolvane, e così i suoi plug-in (la cartella src/lua): ora sono "
                                                     "in uso quelli di questa versione.\r\rI plug-in che c'erano, e "
                                                     "gli altri file che ha sostituito, non sono più in uso; sono stati "
                                                     "conservati nella cartella:\r")
                                    : QStringLiteral("\r\rIt has been replaced by version 0.2.9, which comes with "
                                                     "Tolvane, and so have its plug-ins (the folder src/lua): those of "
                                                     "this version are now in use.\r\rThe plug-ins that were there, "
                                                     "and the other files it replaced, are no longer used; they were "
                                                     "kept in the folder:\r");
        // The box ends with the localized replacement text followed by keptIn, the batch path.
        QVERIFY2(told.endsWith(replaced + result.keptIn), qPrintable(told));
        QCOMPARE(readFile(result.keptIn + QStringLiteral("/src/lua/old_plugin.lua")),
                 Opening::userFiles().value(QStringLiteral("src/lua/old_plugin.lua")));
        // The batch's name ends with "-repair".
        QVERIFY(result.keptIn.startsWith(o.dir() + QStringLiteral("/set-aside/")) && result.keptIn.endsWith(QStringLiteral("-repair")));
        // What stood at its name is kept, itself; where a link led, nothing moved.
        if (kind == QLatin1String("link")) {
            // The link itself was moved into the batch and still points at the daemon elsewhere,
            // whose files and mode are untouched.
            QCOMPARE(QFileInfo(result.keptIn + QStringLiteral("/radurir")).symLinkTarget(), elsewhere + QStringLiteral("/radurir"));
            QCOMPARE(readFile(elsewhere + QStringLiteral("/radurir.version")), QByteArray("0.3.0\n"));
            QVERIFY(QFileInfo(elsewhere + QStringLiteral("/radurir")).isExecutable());
        } else {
            // The old program file is in the batch exactly when the row says it is.
            QCOMPARE(exists(result.keptIn + QStringLiteral("/radurir")), daemonKept);
            if (daemonKept)
                QCOMPARE(readFile(result.keptIn + QStringLiteral("/radurir")), before);
        }
        // The title shows the daemon that works now.
        QPointer<WindowCtrl> window = WindowCtrl::instance();
        // After the repair, the window title shows the working daemon's 0.2.9.
        QTRY_VERIFY2_WITH_TIMEOUT(window->windowTitle().contains(QStringLiteral(" - radurir 0.2.9")),
                                  qPrintable(window->windowTitle()), Patience);
        putAway(app, window);
    }

    // A first start after the recovery of an installation it could not
    // trust, and a first start of a later version after it: what the
    // recovery set aside stays, and every file the user had, or added
    // since, is still there.
    void aFirstStartAfterARecoveryLosesNothing()
    {
        Opening o;
        o.installOld(QStringLiteral("0.2.8"));
        QVERIFY(o.makeArchive(QStringLiteral("0.2.9")));
        // A journal that cannot be trusted, over the user's older plug-in.
        QVERIFY(writeFile(o.dir() + QLatin1Char('/') + InstallJournal::JournalName(), "garbage\n"));
        // An older plug-in under the journal's backup folder, as a journal's backup would hold it.
        QVERIFY(writeFile(o.dir() + QLatin1Char('/') + InstallJournal::BackupName() + QStringLiteral("/src/lua/older.lua"),
                          "older\n"));
        QString recovered;
        {
            App app;
            o.open(app);
            // The recovery set things aside. No preferences exist, so this start also clears and
            // installs.
            QCOMPARE(app.installation().recovered, InstallJournal::Recovery::SetAside);
            QCOMPARE(app.installation().outcome, Installer::Outcome::Installed);
            QVERIFY(!app.installation().clearedTo.isEmpty());
            // The recovery's batch, checked again after the second start.
            recovered = app.installation().setAside;
        }
        o.verifyUserFilesSurvive();
        // The backup folder went into the recovery batch as a whole.
        QCOMPARE(readFile(recovered + QStringLiteral("/.install-old/src/lua/older.lua")), QByteArray("older\n"));
        QVERIFY(writeFile(o.dir() + QStringLiteral("/src/lua/added.lua"), "added\n"));

        // The next version's first start.
        QVERIFY(writeFile(o.dir() + QLatin1Char('/') + Installer::FirstStartMarker(), "2.8\n"));
        QFile::remove(o.preferences());
        {
            App app;
            o.open(app);
            QCOMPARE(app.installation().outcome, Installer::Outcome::Installed);
            QVERIFY(!app.installation().clearedTo.isEmpty());
        }
        o.verifyUserFilesSurvive();
        // The recovery batch keeps the backup and the journal as they were, and the file added
        // since is found through whereIs.
        QCOMPARE(readFile(recovered + QStringLiteral("/.install-old/src/lua/older.lua")), QByteArray("older\n"));
        QCOMPARE(readFile(recovered + QLatin1Char('/') + InstallJournal::JournalName()), QByteArray("garbage\n"));
        QVERIFY(!whereIs(o.dir(), QStringLiteral("src/lua/added.lua"), "added\n").isEmpty());
    }

    // A first start whose clearing fails half-way (an entry that cannot be
    // moved), with settings that can never be saved: it was this version's
    // first start all the same, so no later start clears again over what
    // the user adds, and everything the user had is still there.
    void aClearingThatFailsHalfWayIsNotMadeAgain()
    {
        Opening o;
        o.installOld(QStringLiteral("0.2.8"));
        QVERIFY(o.makeArchive(QStringLiteral("0.2.9")));
        // A folder that cannot be moved: its ".." cannot be written.
        const QString stuck = o.dir() + QStringLiteral("/mine");
        QVERIFY(writeFile(stuck + QStringLiteral("/letter.txt"), "dear\n"));
        // Read and execute only, 0500.
        QVERIFY(QFile::setPermissions(stuck, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        Installer::Result first;
        {
            // FileModesHonoured is held while StartUp runs, and its ok must hold for the mode
            // above to stop the move.
            const FileModesHonoured honoured;
            QVERIFY(honoured.ok);
            // true as the first argument, as in the other first-start calls to StartUp, for
            // version "2.9".
            first = Installer(o.dir(), QStringLiteral("radurir"), o.archive()).StartUp(true, QStringLiteral("2.9"));
        }
        // Write permission is given back so the later checks and the home's removal can reach the
        // folder.
        QVERIFY(QFile::setPermissions(stuck, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QCOMPARE(first.outcome, Installer::Outcome::Installed);
        // The clearing's error text names the folder that could not be moved.
        QVERIFY2(first.clearing.contains(stuck), qPrintable(first.clearing));
        // The marker records this version's first start as done even though the clearing stopped
        // part way.
        QVERIFY(Installer::FirstStartDone(o.dir(), QStringLiteral("2.9")));
        o.verifyUserFilesSurvive();
        QCOMPARE(readFile(stuck + QStringLiteral("/letter.txt")), QByteArray("dear\n"));
        QVERIFY(writeFile(o.dir() + QStringLiteral("/src/lua/added.lua"), "added\n"));

        // Settings that cannot be saved: every start finds none.
        const QString blocker = o.home.home() + QStringLiteral("/config-is-a-file");
        QVERIFY(writeFile(blocker, "x"));
        // XDG_CONFIG_HOME points at a file, so the config folder cannot be made and no start ever
        // finds preferences.
        qputenv("XDG_CONFIG_HOME", blocker.toUtf8());
        // Two more starts, both Kept, with nothing cleared: the marker, not the preferences,
        // decides.
        for (int start = 1; start <= 2; ++start) {
            App app;
            o.open(app);
            QCOMPARE(app.installation().outcome, Installer::Outcome::Kept);
            QCOMPARE(app.installation().clearedTo, QString());
            QCOMPARE(readFile(o.dir() + QStringLiteral("/src/lua/added.lua")), QByteArray("added\n"));
            QCOMPARE(readFile(stuck + QStringLiteral("/letter.txt")), QByteArray("dear\n"));
            o.verifyUserFilesSurvive();
        }
    }

    // The archive is read only where a regular file stands at its name: a
    // pipe there would never answer, a link may lead anywhere.
    void anArchiveThatIsNoFileIsTold_data()
    {
        // The archive name holds a pipe in one row and a link to a valid archive in the other.
        QTest::addColumn<QString>("kind");
        QTest::newRow("pipe") << "pipe";
        QTest::newRow("link to an archive") << "link";
    }

    void anArchiveThatIsNoFileIsTold()
    {
        QFETCH(QString, kind);
        Opening o;
        o.keepPreferences();
        o.installOld(QStringLiteral("0.2.8"));
        if (kind == QLatin1String("pipe")) {
            // A pipe at the archive's name, mode 0600. Reading it would block forever with no
            // writer.
            QCOMPARE(::mkfifo(QFile::encodeName(o.archive()).constData(), 0600), 0);
        } else {
            const QString elsewhere = o.home.home() + QStringLiteral("/elsewhere.tar.gz");
            DaemonFixture::ArchiveSpec layout;
            layout.version = QStringLiteral("0.2.9");
            QVERIFY(DaemonFixture::makeArchive(elsewhere, layout));
            // The link leads to a sound 0.2.9 archive, and is refused all the same.
            QVERIFY(QFile::link(elsewhere, o.archive()));
        }

        App app;
        o.open(app);

        const QStringList messages = o.installMessages();
        QCOMPARE(messages.size(), 1);
        // The box names the archive, then states it is a link, folder or special file.
        QVERIFY2(messages.first().startsWith(
                     QStringLiteral("The archive of the gandryd service is damaged or does not hold the service:\r")
                     + o.archive() + QStringLiteral("\r\r") + o.archive()
                     + QStringLiteral(" is a link, a folder or a special file where a file was expected.")),
                 qPrintable(messages.first()));
        QVERIFY(messages.first().endsWith(QStringLiteral("The service already installed stays in use.")));
        // Nothing installed changes: old files and version 0.2.8.
        o.verifyOldKept();
        QCOMPARE(readFile(o.dir() + QStringLiteral("/radurir.version")), QByteArray("0.2.8\n"));
        o.verifyNoLeftovers();
    }

    // An old plug-in folder nested deeper than the program goes is set
    // aside whole, as it is: the upgrade goes on, and nothing is left of
    // the installation's scratch.
    void aPlugInFolderNestedDeeplyIsSetAsideWhole_data()
    {
        // The same deep folder through the start-up upgrade and through PackageInstaller.
        QTest::addColumn<bool>("package");
        QTest::newRow("start-up upgrade") << false;
        QTest::newRow("package from the update window") << true;
    }

    void aPlugInFolderNestedDeeplyIsSetAsideWhole()
    {
        QFETCH(bool, package);
        Opening o;
        o.keepPreferences();
        o.installOld(QStringLiteral("0.2.8"));
        // MaxDepth segments of "/d" below src/lua/deep. With MaxDepth 3 this is
        // "src/lua/deep/d/d/d".
        const QString deep = QStringLiteral("src/lua/deep") + QStringLiteral("/d").repeated(platform::SafeFolder::MaxDepth);
        // Makes the same chain on disk, as nestFolders(top, MaxDepth).
        nestFolders(o.dir() + QStringLiteral("/src/lua/deep"), platform::SafeFolder::MaxDepth);
        // A file at the bottom of the chain, so moving the chain whole can be checked.
        QVERIFY(writeFile(o.dir() + QLatin1Char('/') + deep + QStringLiteral("/bottom.lua"), "bottom\n"));
        // In the package row the start-up archive is as old as what is installed, and the newer
        // 0.2.9 comes only through the package in dir().
        QVERIFY(o.makeArchive(package ? QStringLiteral("0.2.8") : QStringLiteral("0.2.9")));

        QString kept;
        if (package) {
            DaemonFixture::ArchiveSpec layout;
            layout.version = QStringLiteral("0.2.9");
            QVERIFY(DaemonFixture::makeArchive(o.dir() + QStringLiteral("/gandry_engine_osx.tar.gz"), layout));
            // Installs the package file from the working folder with "radurir" as the daemon name.
            const PackageInstaller::Result result = PackageInstaller::Install(
                o.dir(), QStringLiteral("gandry_engine_osx.tar.gz"), QStringLiteral("radurir"));
            // On failure, the installer's detail text is printed.
            QVERIFY2(result.ok, qPrintable(result.detail));
            kept = result.keptIn;
        } else {
            App app;
            o.open(app);
            QCOMPARE(o.installMessages(), QStringList());
            QCOMPARE(app.installation().outcome, Installer::Outcome::Upgraded);
            kept = app.installation().keptIn;
        }
        QCOMPARE(readFile(o.dir() + QStringLiteral("/radurir.version")), QByteArray("0.2.9\n"));
        // The whole deep chain has left src/lua and is readable at the same relative path inside
        // the batch.
        QVERIFY(!exists(o.dir() + QStringLiteral("/src/lua/deep")));
        QCOMPARE(readFile(kept + QLatin1Char('/') + deep + QStringLiteral("/bottom.lua")), QByteArray("bottom\n"));
        o.verifyUserFilesSurvive();
        // No ".install-*" scratch or journal is left.
        QCOMPARE(QDir(o.dir()).entryList({QStringLiteral(".install-*")}, QDir::AllEntries | QDir::Hidden), QStringList());
    }

    // The archive's daemon is asked only when the archive changed since its
    // last answer; an unchanged archive is not even unpacked.
    void theArchivesVersionIsRemembered()
    {
        Opening o;
        QVERIFY(o.makeArchive(QStringLiteral("0.2.9")));
        {   // first start: installed, and the answer remembered
            App app;
            o.open(app);
            QCOMPARE(app.installation().outcome, Installer::Outcome::Installed);
            QVERIFY(app.installation().versionLine.startsWith(QStringLiteral("radurir 0.2.9")));
            // One line, as earlier versions of the program read it.
            const QList<QByteArray> lines =
                readFile(o.dir() + QLatin1Char('/') + Installer::RememberedVersionFile()).split('\n');
            QCOMPARE(lines.size(), 2);
            // Four tab-separated fields, the last being the daemon's banner.
            QCOMPARE(lines.first().split('\t').size(), 4);
            QVERIFY(lines.first().split('\t').last().startsWith("radurir 0.2.9"));
        }
        o.keepPreferences();
        QVERIFY(writeFile(o.dir() + QStringLiteral("/src/lua/mine.lua"), "mine\n"));
        {   // same archive: nothing asked, nothing unpacked
            App app;
            o.open(app);
            QCOMPARE(app.installation().outcome, Installer::Outcome::Kept);
            // archiveAsked false: the remembered answer stood in for asking the archive's daemon.
            QVERIFY(!app.installation().archiveAsked);
            QCOMPARE(app.installation().archivedVersion, QStringLiteral("0.2.9"));
            QCOMPARE(app.installation().installedVersion, QStringLiteral("0.2.9"));
            // The title's version line needs no second question.
            const int asked = app.Daemon().versionQueries();
            QVERIFY(app.Daemon().ParseVersion().startsWith(QStringLiteral("radurir 0.2.9")));
            QCOMPARE(app.Daemon().versionQueries(), asked);
            // The archive was not unpacked, so the user's plug-in is still in its place.
            QVERIFY(exists(o.dir() + QStringLiteral("/src/lua/mine.lua")));
            o.verifyNoLeftovers();
        }
        const QString daemon = o.dir() + QStringLiteral("/radurir");
        {   // the same daemon no longer allowed to run is repaired
            // The mode before the change. The repair must give the same mode back.
            const QFileDevice::Permissions mode = QFile::permissions(daemon);
            QVERIFY(QFile::setPermissions(daemon, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            App app;
            o.open(app);
            QCOMPARE(app.installation().outcome, Installer::Outcome::Repaired);
            QCOMPARE(QFile::permissions(daemon), mode);
        }
        {   // a broken daemon is repaired from the remembered answer
            // A script that writes an error line to stderr and exits 1, replacing the daemon.
            QVERIFY(writeFile(o.dir() + QStringLiteral("/radurir"),
                              "#!/bin/sh\necho 'radurir: cannot load its modules' >&2\nexit 1\n"));
            QFile::setPermissions(o.dir() + QStringLiteral("/radurir"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            App app;
            o.open(app);
            QCOMPARE(app.installation().outcome, Installer::Outcome::Repaired);
            // The repair used the remembered archive version and never asked the archive's daemon.
            QVERIFY(!app.installation().archiveAsked);
            QCOMPARE(readFile(o.dir() + QStringLiteral("/radurir.version")), QByteArray("0.2.9\n"));
            QVERIFY(app.installation().versionLine.startsWith(QStringLiteral("radurir 0.2.9")));
            o.verifyNoLeftovers();
        }
        {   // a new archive with the old time: its size and checksum tell
            // The old archive's modification time, given to the new archive below.
            QFileInfo before(o.archive());
            QVERIFY(o.makeArchive(QStringLiteral("0.3.0")));
            QFile archive(o.archive());
            QVERIFY(archive.open(QIODevice::ReadWrite));
            // The new 0.3.0 archive gets the old modification time, so only its size and checksum
            // differ from what is remembered.
            QVERIFY(archive.setFileTime(before.lastModified(), QFileDevice::FileModificationTime));
            archive.close();
            App app;
            o.open(app);
            QVERIFY(app.installation().archiveAsked);
            // The new archive was asked, and being later, it was installed.
            QCOMPARE(app.installation().outcome, Installer::Outcome::Upgraded);
            QCOMPARE(readFile(o.dir() + QStringLiteral("/radurir.version")), QByteArray("0.3.0\n"));
            o.verifyNoLeftovers();
        }
        {   // a remembered answer that is garbage counts as none
            // Four fields as the format wants, but the last is no banner, so the entry counts as
            // no memory.
            QVERIFY(writeFile(o.dir() + QLatin1Char('/') + Installer::RememberedVersionFile(), "1\t2\tx\tnot a banner\n"));
            App app;
            o.open(app);
            QVERIFY(app.installation().archiveAsked);
            // The archive, 0.3.0, equals what is installed, so the installation is kept after
            // asking.
            QCOMPARE(app.installation().outcome, Installer::Outcome::Kept);
        }
    }

    // An archive missing or damaged changes nothing installed, and the box
    // and the title say what is there: a daemon in use, none, or one that is
    // there but cannot run (not asked, not missing).
    void missingArchiveIsToldAndLosesNothing_data()
    {
        // "archive" is missing or damaged. "installed" says whether a daemon runs, none is
        // installed, or it cannot run.
        QTest::addColumn<QString>("archive");     // "missing", "damaged"
        QTest::addColumn<QString>("installed");   // "runs", "none", "cannot run"
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("head");        // the box's first line (%1 the archive)
        QTest::addColumn<QString>("tail");        // its end (%1 the working folder)
        QTest::addColumn<QString>("title");       // after "Tolvane 2.9 - "; empty: not looked at
        // Box head when the archive is missing. %1 is the archive path.
        const QString missing = QStringLiteral("The archive of the gandryd service could not be found:\r%1\r\r");
        const QString damaged =
            QStringLiteral("The archive of the gandryd service is damaged or does not hold the service:\r%1\r\r");
        // No service that works: the box ends with what brings one back.
        const QString putBack = QStringLiteral("Put the archive back at that place (it comes with Tolvane: installing "
                                               "Tolvane again brings it back), then start Tolvane again: ");
        // Part of the tail offering to allow the installed file to run. %1 is the working folder
        // inside a single-quoted chmod command.
        const QString allowIt = QStringLiteral(" Or, to use the service installed as it is, allow its file to run, "
                                               "then start Tolvane again:\rchmod u+x '%1/radurir'");
        // Part of the tail saying the installed service cannot run. %1 is the working folder.
        const QString cannotRun = QStringLiteral("The gandryd service installed in the folder %1 cannot be run: its "
                                                 "file is not allowed to run.\r\rThe service installed does not work "
                                                 "and stays as it is.\r\r");
        // The daemon runs: the box says only that the installed service stays, and the title is
        // not checked.
        QTest::newRow("installed, EN") << "missing" << "runs" << "EN" << missing
                                       << "\r\rThe service already installed stays in use." << "";
        QTest::newRow("installed, IT") << "missing" << "runs" << "IT"
                                       << "Impossibile trovare l'archivio del servizio gandryd:\r%1\r\r"
                                       << "\r\rIl servizio già installato resta in uso." << "";
        // Nothing installed: the box explains the archive installs the service, and the title says
        // it is not installed.
        QTest::newRow("first start") << "missing" << "none" << "EN" << missing
                                     << "\r\rThe service is not installed and cannot be started.\r\r" + putBack
                                            + "the service is installed from it."
                                     << "(radurir is not installed)";
        QTest::newRow("cannot run, EN") << "missing" << "cannot run" << "EN" << missing
                                        << cannotRun + putBack + "the service is repaired from it." + allowIt
                                        << "(radurir cannot be run)";
        QTest::newRow("cannot run, IT")
            << "missing" << "cannot run" << "IT" << "Impossibile trovare l'archivio del servizio gandryd:\r%1\r\r"
            << "Il servizio gandryd installato nella cartella %1 non può essere avviato: il suo file non ha il "
               "permesso di essere eseguito.\r\rIl servizio installato non funziona e resta com'è.\r\rRimetti "
               "l'archivio in quella posizione (fa parte di Tolvane: reinstallando Tolvane torna al suo posto), poi "
               "avvia di nuovo Tolvane: il servizio verrà riparato a partire da esso. Oppure, per usare il servizio "
               "installato così com'è, consenti l'esecuzione del suo file, poi avvia di nuovo Tolvane:\rchmod u+x "
               "'%1/radurir'"
            << "(radurir non può essere avviato)";
        QTest::newRow("damaged, cannot run")
            << "damaged" << "cannot run" << "EN" << damaged
            << cannotRun
                + "Replace the archive at that place with a sound one (it comes with Tolvane: installing Tolvane "
                  "again brings it back), then start Tolvane again: the service is repaired from it."
                + allowIt
            << "(radurir cannot be run)";
    }

    void missingArchiveIsToldAndLosesNothing()
    {
        QFETCH(QString, archive);
        QFETCH(QString, installed);
        QFETCH(QString, language);
        QFETCH(QString, head);
        QFETCH(QString, tail);
        QFETCH(QString, title);
        LocalizationModule::setLanguage(language);

        Opening o;
        const QString daemon = o.dir() + QStringLiteral("/radurir");
        // For "none" no preferences and no installation exist: a first start without an archive.
        if (installed != QLatin1String("none")) {
            o.keepQuietPreferences();
            o.installOld(QStringLiteral("0.2.8"));
        }
        // Mode 0600: present but not runnable.
        if (installed == QLatin1String("cannot run"))
            QVERIFY(QFile::setPermissions(daemon, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // Twenty copies of a line that is no gzip data.
        if (archive == QLatin1String("damaged"))
            QVERIFY(writeFile(o.archive(), QByteArray("this is not a gzip file\n").repeated(20)));
        const QByteArray before = readFile(daemon);
        App app;
        o.open(app);

        const QStringList messages = o.installMessages();
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().startsWith(head.arg(o.archive())), qPrintable(messages.first()));
        // Only tails containing "%1" are formatted with the working folder. The others are
        // compared as they are.
        QVERIFY2(messages.first().endsWith(tail.contains(QLatin1String("%1")) ? tail.arg(o.dir()) : tail),
                 qPrintable(messages.first()));
        if (installed == QLatin1String("none")) {
            // Even with nothing to install, the working folder exists afterwards.
            QVERIFY(QFileInfo(o.dir()).isDir());
            QVERIFY(!exists(daemon));
        } else {
            o.verifyOldKept();
            QCOMPARE(readFile(daemon), before);
            QCOMPARE(readFile(o.dir() + QStringLiteral("/radurir.version")), QByteArray("0.2.8\n"));
        }
        o.verifyNoLeftovers();
        // Rows with no title stop here.
        if (title.isEmpty())
            return;
        QPointer<WindowCtrl> window = WindowCtrl::instance();
        // The title is "Tolvane 2.9 - " followed by the row's state text.
        QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), QStringLiteral("Tolvane 2.9 - ") + title, Patience);
        putAway(app, window);
    }

    // While the start-up asks the installed daemon its version (here held
    // until the test lets it answer), the title says so from the window's
    // first paint, then shows the answer.
    void theTitleSaysTheVersionIsBeingAsked_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("asking");
        QTest::newRow("EN") << "EN" << "Tolvane 2.9 - (asking radurir for its version…)";
        QTest::newRow("IT") << "IT" << "Tolvane 2.9 - (richiesta della versione a radurir…)";
    }

    void theTitleSaysTheVersionIsBeingAsked()
    {
        QFETCH(QString, language);
        QFETCH(QString, asking);
        LocalizationModule::setLanguage(language);
        Opening o;
        o.keepQuietPreferences();
        o.installOld(QStringLiteral("0.2.8"));
        QVERIFY(o.makeArchive(QStringLiteral("0.2.8")));
        o.daemons.watch(o.dir());
        // Holds the installed daemon's version answer until letGo.
        HeldAnswers held;
        // The hold must be in place, or the answer could come before the title is read.
        QVERIFY(held.isValid());

        App app;
        // The answer limit is the fixture's own patience, so the held answer is not cut off as
        // late before letGo.
        app.InstallAnswerTimeOut = DaemonFixture::AnswerPatience;
        QSignalSpy ended(&app, &AppBase::installationEnded);
        // Event_Open is called directly instead of through open(), since open() waits for the end
        // and the title must be read while the question is still open.
        app.Event_Open();
        QPointer<WindowCtrl> window = WindowCtrl::instance();
        QVERIFY(app.Daemon().isInstalling());
        // The title already says a question is under way before the window is shown.
        QCOMPARE(window->windowTitle(), asking);
        window->show();
        // After the first paint the title is the same, and the installation is still running.
        QVERIFY(QTest::qWaitForWindowExposed(window, Patience));
        QCOMPARE(window->windowTitle(), asking);
        QVERIFY(app.Daemon().isInstalling());

        // The answer is released, the installation ends, and the title changes to the answered
        // version.
        QVERIFY(held.letGo());
        QVERIFY(ended.wait(Patience));
        QTRY_VERIFY2_WITH_TIMEOUT(window->windowTitle().startsWith(QStringLiteral("Tolvane 2.9 - radurir 0.2.8")),
                                  qPrintable(window->windowTitle()), Patience);
        QCOMPARE(o.installMessages(), QStringList());
        putAway(app, window);
    }

    void corruptArchiveIsToldAndLosesNothing_data()
    {
        // Each row damages the archive differently. Only "mute daemon" is not told as damaged.
        QTest::addColumn<QString>("kind");
        QTest::newRow("not an archive") << "garbage";
        QTest::newRow("truncated") << "truncated";
        QTest::newRow("no daemon inside") << "no daemon";
        QTest::newRow("daemon answers no banner") << "no banner";
        QTest::newRow("daemon does not answer") << "mute daemon";
        QTest::newRow("plug-in folder is a file") << "plug-in file";
    }

    void corruptArchiveIsToldAndLosesNothing()
    {
        QFETCH(QString, kind);

        Opening o;
        o.keepPreferences();
        o.installOld(QStringLiteral("0.2.8"));
        if (kind == QLatin1String("garbage")) {
            QVERIFY(writeFile(o.archive(), QByteArray("this is not a gzip file\n").repeated(20)));
        } else if (kind == QLatin1String("truncated")) {
            QVERIFY(o.makeArchive(QStringLiteral("0.2.9")));
            const QByteArray whole = readFile(o.archive());
            // The first half of a valid archive: the gzip stream ends early.
            QVERIFY(writeFile(o.archive(), whole.left(whole.size() / 2)));
        } else if (kind == QLatin1String("no daemon")) {
            DaemonFixture::ArchiveSpec layout;
            // The archive holds a plug-in but no daemon.
            layout.withDaemon = false;
            layout.files.insert(QStringLiteral("src/lua/new.lua"), "new\n");
            QVERIFY(DaemonFixture::makeArchive(o.archive(), layout));
        } else if (kind == QLatin1String("plug-in file")) {
            DaemonFixture::ArchiveSpec layout;
            layout.version = QStringLiteral("0.2.9");
            layout.samplePlugins = false;
            // src/lua_updates is a file where the archive should hold a folder, and no sample
            // plug-ins are included.
            layout.files.insert(QStringLiteral("src/lua_updates"), "not a folder\n");
            QVERIFY(DaemonFixture::makeArchive(o.archive(), layout));
        } else {   // a program by the daemon's name that prints no banner, or nothing at all
            const QString stage = o.home.home() + QStringLiteral("/stage");
            // The "no banner" program prints a usage line and exits 2. The mute program prints
            // nothing and exits 0.
            QVERIFY(writeFile(stage + QStringLiteral("/radurir"), kind == QLatin1String("no banner")
                                                                      ? "#!/bin/sh\necho 'Usage: radurir [options]'\nexit 2\n"
                                                                      : "#!/bin/sh\nexit 0\n"));
            QVERIFY(QFile::setPermissions(stage + QStringLiteral("/radurir"),
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
            QVERIFY(writeFile(stage + QStringLiteral("/src/lua/new.lua"), "new\n"));
            QProcess tar;
            // Packs radurir and src from the stage. tar must exit 0 within Patience.
            tar.start(QStringLiteral("tar"), {QStringLiteral("-czf"), o.archive(), QStringLiteral("-C"), stage,
                                              QStringLiteral("radurir"), QStringLiteral("src")});
            QVERIFY(tar.waitForFinished(Patience) && tar.exitCode() == 0);
        }

        App app;
        o.open(app);

        const QStringList messages = o.installMessages();
        // The mute row: no box, Kept, archiveUnanswered set.
        if (kind == QLatin1String("mute daemon")) {
            // Silence tells nothing of the archive: what is installed stays,
            // and the next start asks again.
            QCOMPARE(messages, QStringList());
            QCOMPARE(app.installation().outcome, Installer::Outcome::Kept);
            QVERIFY(app.installation().archiveUnanswered);
            // With no answer, nothing is remembered, so the next start asks the archive again.
            QVERIFY(!exists(o.dir() + QLatin1Char('/') + Installer::RememberedVersionFile()));
            o.verifyOldKept();
            QVERIFY(!exists(o.dir() + QStringLiteral("/src/lua/new.lua")));
            o.verifyNoLeftovers();
            return;
        }
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().startsWith(
                     QStringLiteral("The archive of the gandryd service is damaged or does not hold the service:\r")
                     + o.archive()),
                 qPrintable(messages.first()));
        // Every damaged row ends by saying the installed service stays in use, and the plug-in
        // from the archive is not installed.
        QVERIFY(messages.first().endsWith(QStringLiteral("The service already installed stays in use.")));
        o.verifyOldKept();
        QCOMPARE(readFile(o.dir() + QStringLiteral("/radurir.version")), QByteArray("0.2.8\n"));
        QVERIFY(!exists(o.dir() + QStringLiteral("/src/lua/new.lua")));
        o.verifyNoLeftovers();
    }

    // When the new daemon cannot be put in place, the old plug-ins and
    // modules go back where they were.
    void failedUpgradeRestoresThePlugins()
    {
        Opening o;
        o.keepPreferences();
        o.installOld(QStringLiteral("0.2.8"));
        // A folder in the daemon's place: it answers no version and tar cannot replace it.
        QVERIFY(QFile::remove(o.dir() + QStringLiteral("/radurir")));
        QVERIFY(writeFile(o.dir() + QStringLiteral("/radurir/blocker"), "x"));
        QVERIFY(o.makeArchive(QStringLiteral("0.2.9")));

        App app;
        o.open(app);

        const QStringList messages = o.installMessages();
        QCOMPARE(messages.size(), 1);
        // The box opens with the install failure and the folder, and ends saying the installed
        // service stays as it is.
        QVERIFY2(messages.first().startsWith(QStringLiteral("The gandryd service could not be installed in the folder:\r")
                                             + o.dir() + QStringLiteral("\r\r")),
                 qPrintable(messages.first()));
        QVERIFY(messages.first().endsWith(QStringLiteral("The service installed does not work and stays as it is.")));
        o.verifyOldKept();
        // No new plug-in is left behind, and the old ones are back in their places.
        QVERIFY(!exists(o.dir() + QStringLiteral("/src/lua/mailbox_example.lua")));
        o.verifyNoLeftovers();
    }

    // Blanks, quotes and shell syntax in the working folder's path stay part
    // of the path in every command.
    void workingFolderWithBlanksAndQuotes()
    {
        Opening o;
        // The path holds blanks, single and double quotes, $() and backtick command substitutions,
        // a semicolon, a backslash, an ampersand and an asterisk.
        const QString data = o.home.home()
            + QStringLiteral("/data home 'it''s' \"q\" $(touch pwned) `touch pwned2`;touch pwned3 \\ & *");
        QVERIFY(QDir().mkpath(data));
        // The data home is moved there, which moves dir() with it.
        qputenv("XDG_DATA_HOME", data.toUtf8());
        QCOMPARE(Paths::dataHome(), data);
        QVERIFY(o.makeArchive(QStringLiteral("0.2.9")));

        {   // first start
            App app;
            o.open(app);
            QCOMPARE(o.installMessages(), QStringList());
            QCOMPARE(app.WorkingMacDir, data + QStringLiteral("/Tolvane"));
            QVERIFY(QFileInfo(o.dir() + QStringLiteral("/radurir")).isExecutable());
            QVERIFY(exists(o.dir() + QStringLiteral("/src/lua/mailbox_example.lua")));
            o.verifyNoLeftovers();

            // The escaped path works unquoted in a command line.
            platform::Shell shell;
            // WorkingUNIXDir is joined unquoted into a command line. The escaping must keep the
            // whole path one word.
            shell.Execute(app.WorkingUNIXDir + QStringLiteral("radurir -V"));
            QCOMPARE(shell.ErrorCode(), 0);
            // The command ran the installed daemon and printed its 0.2.9 banner.
            QVERIFY(shell.Result().startsWith(QStringLiteral("radurir 0.2.9")));
        }
        {   // an upgrade in the same folder
            o.keepPreferences();
            // The old 0.2.8 files are put back into the same folder, then the next start upgrades
            // there.
            o.installOld(QStringLiteral("0.2.8"));
            App app;
            o.open(app);
            QCOMPARE(o.installMessages(), QStringList());
            QVERIFY(!exists(o.dir() + QStringLiteral("/src/lua/old_plugin.lua")));
            QCOMPARE(readFile(o.dir() + QStringLiteral("/radurir.version")), QByteArray("0.2.9\n"));
            QCOMPARE(readFile(o.dir() + QStringLiteral("/radurir.log")), QByteArray("the report\n"));
            o.verifyNoLeftovers();
        }
        // Each name is what one of the path's shell pieces would create if a shell ran it. None
        // exists in the current folder or the home.
        for (const QString& name : {QStringLiteral("pwned"), QStringLiteral("pwned2"), QStringLiteral("pwned3")}) {
            QVERIFY(!exists(QDir::current().filePath(name)));
            QVERIFY(!exists(o.home.home() + QLatin1Char('/') + name));
        }
    }

    // The working folder may be a link to a place of the user's choice that
    // holds his own files: the first start installs through the link and
    // leaves those files, and later starts upgrade through it.
    void linkedWorkingFolderIsInstalledThrough()
    {
        Opening o;
        QVERIFY(o.makeArchive(QStringLiteral("0.2.8")));
        // The link's target, on a path with a blank, already holds files of the user's.
        const QString target = o.home.home() + QStringLiteral("/other disk/Tolvane");
        QVERIFY(writeFile(target + QStringLiteral("/photos/holiday.jpg"), "jpeg"));
        QVERIFY(writeFile(target + QStringLiteral("/other.txt"), "mine"));
        QVERIFY(writeFile(o.home.home() + QStringLiteral("/other disk/beside.txt"), "mine too"));
        // dataHome must exist before the link can be made in it.
        QVERIFY(QDir().mkpath(Paths::dataHome()));
        QVERIFY(QFile::link(target, o.dir()));

        {   // first start: no preferences of this version
            App app;
            o.open(app);
            QCOMPARE(o.installMessages(), QStringList());
            QCOMPARE(app.installation().outcome, Installer::Outcome::Installed);
        }
        // The working folder is still a link after the first start, and the user's files beside
        // and inside the target are untouched.
        QVERIFY(QFileInfo(o.dir()).isSymLink());
        QCOMPARE(readFile(target + QStringLiteral("/photos/holiday.jpg")), QByteArray("jpeg"));
        QCOMPARE(readFile(target + QStringLiteral("/other.txt")), QByteArray("mine"));
        QCOMPARE(readFile(o.home.home() + QStringLiteral("/other disk/beside.txt")), QByteArray("mine too"));
        QVERIFY(QFileInfo(target + QStringLiteral("/radurir")).isExecutable());
        QVERIFY(exists(target + QStringLiteral("/src/lua/mailbox_example.lua")));
        o.verifyNoLeftovers();
        platform::Shell shell;
        // The quoted daemon path through the link runs the installed 0.2.8.
        shell.Execute(platform::ShellQuote(o.dir() + QStringLiteral("/radurir")) + QStringLiteral(" -V"));
        QVERIFY(shell.Result().startsWith(QStringLiteral("radurir 0.2.8")));

        {   // a later start upgrades through the link, the user's files stay
            o.keepPreferences();
            // A newer archive, and preferences this time, so the next start upgrades through the
            // link.
            QVERIFY(o.makeArchive(QStringLiteral("0.2.9")));
            App app;
            o.open(app);
            QCOMPARE(o.installMessages(), QStringList());
            QCOMPARE(app.installation().outcome, Installer::Outcome::Upgraded);
        }
        QCOMPARE(readFile(target + QStringLiteral("/radurir.version")), QByteArray("0.2.9\n"));
        QCOMPARE(readFile(target + QStringLiteral("/photos/holiday.jpg")), QByteArray("jpeg"));
        QCOMPARE(readFile(target + QStringLiteral("/other.txt")), QByteArray("mine"));
        o.verifyNoLeftovers();
    }

    // Settings that can never be saved make every start look like a first
    // one; the working folder's own mark lets the first start of this
    // version clear it once, and each start tells why the settings are lost.
    void unsavablePreferencesKeepThePlugins_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("told");
        // %1 is the preferences file and %2 the folder that cannot be made.
        QTest::newRow("EN") << "EN" << "The settings cannot be saved in the file:\r%1\rthe folder %2 cannot be made";
        QTest::newRow("IT") << "IT" << "Le impostazioni non possono essere salvate nel file:\r%1\rla cartella %2 non "
                                       "può essere creata";
    }

    void unsavablePreferencesKeepThePlugins()
    {
        QFETCH(QString, language);
        QFETCH(QString, told);
        LocalizationModule::setLanguage(language);
        Opening o;
        QVERIFY(o.makeArchive(QStringLiteral("0.2.9")));
        const QString blocker = o.home.home() + QStringLiteral("/config-is-a-file");
        QVERIFY(writeFile(blocker, "x"));
        // A file where the config folder belongs: configHome cannot be made, so preferences can
        // never be saved.
        qputenv("XDG_CONFIG_HOME", blocker.toUtf8());
        // Both paths filled into the row's expected opening text.
        const QString expected = told.arg(o.preferences(), blocker);
        // A file from an earlier install. The first start of this version moves it aside.
        QVERIFY(writeFile(o.dir() + QStringLiteral("/stale.txt"), "from an earlier version"));

        // Two starts in a row. Each tells the settings problem, and only the first clears.
        for (int start = 1; start <= 2; ++start) {
            App app;
            o.open(app);
            const QStringList messages = o.installMessages();
            QCOMPARE(messages.size(), 1);
            QVERIFY2(messages.first().startsWith(expected), qPrintable(messages.first()));
            QVERIFY(QFileInfo(o.dir() + QStringLiteral("/radurir")).isExecutable());
            // The first start of this version cleared the folder, once,
            // setting aside what was there.
            QVERIFY(!exists(o.dir() + QStringLiteral("/stale.txt")));
            QVERIFY(!whereIs(o.dir(), QStringLiteral("stale.txt"), "from an earlier version").isEmpty());
            // At the second start, mine.lua written at the end of the first is still in place, so
            // no second clearing happened.
            if (start == 2)
                QCOMPARE(readFile(o.dir() + QStringLiteral("/src/lua/mine.lua")), QByteArray("mine\n"));
            QVERIFY(writeFile(o.dir() + QStringLiteral("/src/lua/mine.lua"), "mine\n"));
            o.dialogs.messages.clear();
        }
        // The blocker file is still a file, not replaced by a folder.
        QVERIFY(QFileInfo(blocker).isFile());
    }

    // A daemon package replaces the plug-in folders whole, so one that
    // brings no plug-ins (src/lua missing, empty, a file or a link) is
    // refused as damaged, changing nothing; one that brings them leaves the
    // folders holding what it brings, and the user's files set aside.
    void aPackageIsInstalledOnlyWithItsPlugIns_data()
    {
        // "lua" chooses what src/lua is in the package. Only a folder holding a plug-in file
        // installs.
        QTest::addColumn<QString>("lua");
        QTest::addColumn<bool>("installed");
        QTest::newRow("no src/lua") << "missing" << false;
        QTest::newRow("src/lua empty") << "empty" << false;
        QTest::newRow("src/lua holding an empty folder") << "only a folder" << false;
        QTest::newRow("src/lua a file") << "file" << false;
        QTest::newRow("src/lua a link") << "link" << false;
        QTest::newRow("src/lua with a plug-in") << "plug-in" << true;
    }

    void aPackageIsInstalledOnlyWithItsPlugIns()
    {
        QFETCH(QString, lua);
        QFETCH(bool, installed);
        Opening o;
        o.keepPreferences();
        o.installOld(QStringLiteral("0.2.8"));
        const QString stage = o.home.home() + QStringLiteral("/stage");
        QVERIFY(QDir().mkpath(stage));
        // The package's program is the built daemon, runnable, with version 0.3.0.
        QVERIFY(QFile::copy(DaemonFixture::builtDaemon(), stage + QStringLiteral("/radurir")));
        QVERIFY(QFile::setPermissions(stage + QStringLiteral("/radurir"),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QVERIFY(writeFile(stage + QStringLiteral("/radurir.version"), "0.3.0\n"));
        if (lua == QLatin1String("empty"))
            QVERIFY(QDir().mkpath(stage + QStringLiteral("/src/lua")));
        else if (lua == QLatin1String("only a folder"))
            QVERIFY(QDir().mkpath(stage + QStringLiteral("/src/lua/sub")));
        else if (lua == QLatin1String("file"))
            QVERIFY(writeFile(stage + QStringLiteral("/src/lua"), "not a folder\n"));
        else if (lua == QLatin1String("link")) {
            QVERIFY(writeFile(stage + QStringLiteral("/src/real/new.lua"), "PLUGIN_VERSION = \"2.0\"\n"));
            // A relative link: src/lua points at the sibling folder src/real, which holds a
            // plug-in.
            QVERIFY(QFile::link(QStringLiteral("real"), stage + QStringLiteral("/src/lua")));
        } else if (lua == QLatin1String("plug-in"))
            QVERIFY(writeFile(stage + QStringLiteral("/src/lua/new.lua"), "PLUGIN_VERSION = \"2.0\"\n"));
        const QString package = o.dir() + QStringLiteral("/gandry_engine_osx.tar.gz");
        // Packs every top-level entry of the stage as the package, in the working folder.
        QVERIFY(QProcess::execute(QStringLiteral("tar"),
                                  QStringList{QStringLiteral("-czf"), package, QStringLiteral("-C"), stage}
                                      + QDir(stage).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
                == 0);

        const PackageInstaller::Result result =
            PackageInstaller::Install(o.dir(), QStringLiteral("gandry_engine_osx.tar.gz"), QStringLiteral("radurir"));
        const QString told = PackageInstaller::Message(result, QStringLiteral("EN"));
        QCOMPARE(result.ok, installed);
        // The package file is gone whether or not it was installed.
        QVERIFY(!exists(package));
        o.verifyUserFilesSurvive();
        QCOMPARE(QDir(o.dir()).entryList({QStringLiteral(".install-*")}, QDir::AllEntries | QDir::Hidden), QStringList());
        if (!installed) {
            // A refused package is reported as damaged, changes nothing, and makes no set-aside
            // folder.
            QCOMPARE(result.failure.cause, InstallFailure::Cause::Damaged);
            QCOMPARE(told, QStringLiteral("The new version could not be installed: the downloaded package is damaged or "
                                          "incomplete.\rThe installed version was left as it was."));
            o.verifyOldKept();
            QCOMPARE(readFile(o.dir() + QStringLiteral("/radurir.version")), QByteArray("0.2.8\n"));
            QVERIFY(!exists(o.dir() + QStringLiteral("/set-aside")));
            return;
        }
        QCOMPARE(readFile(o.dir() + QStringLiteral("/radurir.version")), QByteArray("0.3.0\n"));
        // src/lua holds only the package's plug-in file.
        QCOMPARE(QDir(o.dir() + QStringLiteral("/src/lua")).entryList(QDir::Files), QStringList{QStringLiteral("new.lua")});
        QVERIFY(!exists(o.dir() + QStringLiteral("/modules")));
        QVERIFY(!exists(o.dir() + QStringLiteral("/src/lua_updates")));
        QVERIFY(result.keptIn.startsWith(o.dir() + QStringLiteral("/set-aside/")));
        QVERIFY(result.keptIn.endsWith(QStringLiteral("-package")));
        // The success message names the batch where the changed or added files were kept.
        QCOMPARE(told, QStringLiteral("The replaced files that had been changed or added were kept in:\r") + result.keptIn);
        QCOMPARE(readFile(result.keptIn + QStringLiteral("/modules/include/old/module.lua")),
                 QByteArray("MODULE_VERSION = \"1.0\"\n"));
    }

    // A disk that fills up while the new daemon is unpacked is told as such,
    // with what the installation needs, and the old installation stays whole.
    void noSpaceIsToldAndLosesNothing_data()
    {
        // "package" chooses PackageInstaller over the start-up upgrade.
        QTest::addColumn<bool>("package");
        QTest::addColumn<QString>("language");
        QTest::newRow("start-up upgrade, EN") << false << "EN";
        QTest::newRow("start-up upgrade, IT") << false << "IT";
        QTest::newRow("package from the update window") << true << "EN";
    }

    void noSpaceIsToldAndLosesNothing()
    {
        QFETCH(bool, package);
        QFETCH(QString, language);
        LocalizationModule::setLanguage(language);
        Opening o;
        o.keepPreferences();
        o.installOld(QStringLiteral("0.2.8"));
        QVERIFY(o.makeArchive(QStringLiteral("0.2.9")));
        if (package)
            QVERIFY(QFile::copy(o.archive(), o.dir() + QStringLiteral("/gandry_engine_osx.tar.gz")));

        // A file-size limit makes every larger write fail as a full disk does.
        struct rlimit before;
        // The current limits, restored after the install.
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
        // SIGXFSZ would end the process when a write passes the limit. Ignored, the write fails
        // with an error instead.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = before;
        // 16 * 1024 = 16384 bytes. Any file write beyond that fails.
        small.rlim_cur = 16 * 1024;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // Stays empty if the start-up shows other than one box, so the contains check below fails.
        QString message;
        if (package) {
            const PackageInstaller::Result result = PackageInstaller::Install(
                o.dir(), QStringLiteral("gandry_engine_osx.tar.gz"), QStringLiteral("radurir"));
            QVERIFY(!result.ok);
            message = PackageInstaller::Message(result, language);
        } else {
            App app;
            o.open(app);
            const QStringList messages = o.installMessages();
            if (messages.size() == 1)
                message = messages.first();
        }
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previous);

        // The update window's status line has room for the cause and the sizes alone.
        const QString needed = InstallFailure::size(ArchiveExtractor::Extract(o.archive(), o.home.home()).totalBytes, language);
        // The package message and the start-up message word the cause differently. The Italian
        // start-up text has the folder and the size as %1 and %2.
        const QString cause = package
            ? QStringLiteral("The new version was not installed. There is no space left on the disk: %1 are needed, ")
                  .arg(needed)
            : language == QLatin1String("IT")
            ? QStringLiteral("Non c'è più spazio sul disco della cartella %1. L'installazione richiede %2, liberi ")
                  .arg(o.dir(), needed)
            : QStringLiteral("There is no space left on the disk of the folder %1. The installation needs %2, ")
                  .arg(o.dir(), needed);
        QVERIFY2(message.contains(cause), qPrintable(message));
        // A full disk is not told as a damaged archive.
        QVERIFY(!message.contains(QStringLiteral("damaged")) && !message.contains(QStringLiteral("danneggiato")));
        o.verifyOldKept();
        QCOMPARE(readFile(o.dir() + QStringLiteral("/radurir.version")), QByteArray("0.2.8\n"));
        QVERIFY(!exists(o.dir() + QStringLiteral("/src/lua/mailbox_example.lua")));
        o.verifyNoLeftovers();
        // No ".install-*" or ".update-*" scratch is left.
        QCOMPARE(QDir(o.dir()).entryList({QStringLiteral(".install-*"), QStringLiteral(".update-*")},
                                         QDir::AllEntries | QDir::Hidden),
                 QStringList());
    }

    // A flush to the disk that fails at any point of an upgrade stops it
    // before its commit: the old installation stays whole, nothing of the
    // installation is left, and the user reads why. Every flush is failed in
    // turn, from the first on, until the upgrade gets through.
    void aFailedFlushCommitsNothing()
    {
        Opening o;
        o.keepPreferences();
        o.installOld(QStringLiteral("0.2.8"));
        QVERIFY(o.makeArchive(QStringLiteral("0.2.9")));
        int failures = 0;
        bool upgraded = false;
        // after counts up from 0, failing a later flush each pass, until a pass upgrades or 100
        // passes are done.
        for (int after = 0; after < 100 && !upgraded; ++after) {
            // The hook makes a SafeFile flush fail with EIO, chosen by after.
            platform::SafeFile::setFlushFailure(EIO, after);
            const Installer::Result result =
                Installer(o.dir(), QStringLiteral("radurir"), o.archive()).StartUp(false, QStringLiteral("2.9"));
            // Cleared right after StartUp, so the checks below and the next pass start without it.
            platform::SafeFile::setFlushFailure(0);
            // failed() false means this pass got past every flush.
            upgraded = !result.failed();
            if (upgraded) {
                QCOMPARE(result.outcome, Installer::Outcome::Upgraded);
                break;
            }
            ++failures;
            QCOMPARE(result.outcome, Installer::Outcome::InstallFailed);
            // Each failed pass says the disk did not confirm the writes, with the system's
            // "Input/output error", and that the install was undone.
            const QString message = Installer::Message(result, QStringLiteral("EN"));
            QVERIFY2(message.contains(QStringLiteral("The disk did not confirm that the files were written "
                                                     "(Input/output error): the installation was undone.")),
                     qPrintable(message));
            QVERIFY(message.endsWith(QStringLiteral("The service already installed stays in use.")));
            o.verifyOldKept();
            QCOMPARE(readFile(o.dir() + QStringLiteral("/radurir.version")), QByteArray("0.2.8\n"));
            QVERIFY(!exists(o.dir() + QStringLiteral("/src/lua/mailbox_example.lua")));
            // System is included so special entries also count. No ".install-*" or "..install-*"
            // entry may remain.
            QCOMPARE(QDir(o.dir()).entryList({QStringLiteral(".install-*"), QStringLiteral("..install-*")},
                                             QDir::AllEntries | QDir::Hidden | QDir::System),
                     QStringList());
        }
        QVERIFY(upgraded);
        // Before the journal, around the moves and at the commit.
        QVERIFY2(failures >= 5, qPrintable(QString::number(failures)));
        QCOMPARE(readFile(o.dir() + QStringLiteral("/radurir.version")), QByteArray("0.2.9\n"));
    }

    // The shell that starts the daemon makes its report readable by all:
    // once the daemon runs, the report is the user's alone, its lines kept.
    void theReportIsMadePrivateWhenTheDaemonRuns()
    {
        Opening o;
        QVERIFY(o.makeArchive(QStringLiteral("0.2.9")));
        App app;
        o.open(app);
        const QString report = o.dir() + QStringLiteral("/radurir.log");
        QVERIFY(writeFile(report, "earlier lines\n"));
        // Adds read permission for others, so the check below sees it removed.
        QVERIFY(QFile::setPermissions(report, QFile::permissions(report) | QFileDevice::ReadOther));
        const quint16 port = DaemonFixture::freePort();
        DaemonSettings settings;
        settings.options.address = true;
        settings.options.addressText = QStringLiteral("127.0.0.1");
        settings.options.port = true;
        settings.options.portText = QString::number(port);
        app.Daemon().setSettings(settings);
        // The service must have looked for a running daemon before StartDaemon is called.
        QTRY_VERIFY_WITH_TIMEOUT(app.Daemon().hasLooked(), Patience);
        app.Daemon().StartDaemon();
        QVERIFY(!DaemonFixture::waitForPids(o.dir()).isEmpty());
        // Waited for: once the daemon runs, group and other lose all access to the report.
        QTRY_COMPARE_WITH_TIMEOUT(QFile::permissions(report) & 0x0077, QFileDevice::Permissions(), Patience);
        // The report's earlier lines are kept at its start.
        QVERIFY(readFile(report).startsWith("earlier lines\n"));
        QVERIFY(o.daemons.killAll());
    }

    // Where the plug-in folders go stands a link elsewhere: nothing is
    // moved through it, and the message names the link, not a damaged archive.
    void aLinkWhereAFolderBelongsIsTold_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("told");
        // %1 is the path of src in the working folder.
        QTest::newRow("EN") << "EN" << "%1 is a link or a special file where a folder was expected.";
        QTest::newRow("IT") << "IT" << "%1 è un collegamento o un file speciale dove era attesa una cartella.";
    }

    void aLinkWhereAFolderBelongsIsTold()
    {
        QFETCH(QString, language);
        QFETCH(QString, told);
        LocalizationModule::setLanguage(language);
        Opening o;
        o.keepPreferences();
        QVERIFY(o.daemons.installInto(o.dir(), QStringLiteral("0.2.8")));
        const QString outside = o.home.home() + QStringLiteral("/outside");
        QVERIFY(writeFile(outside + QStringLiteral("/lua/precious.lua"), "precious"));
        // src is a link to a folder outside the working folder, holding a precious plug-in.
        QVERIFY(QFile::link(outside, o.dir() + QStringLiteral("/src")));
        QVERIFY(o.makeArchive(QStringLiteral("0.2.9")));

        App app;
        o.open(app);
        const QStringList messages = o.installMessages();
        QCOMPARE(messages.size(), 1);
        // The box names the link as the wrong kind of entry.
        QVERIFY2(messages.first().contains(told.arg(o.dir() + QStringLiteral("/src"))), qPrintable(messages.first()));
        QCOMPARE(readFile(outside + QStringLiteral("/lua/precious.lua")), QByteArray("precious"));
        // The outside folder still holds only its lua folder, with the same file.
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("lua")});
        QCOMPARE(readFile(o.dir() + QStringLiteral("/radurir.version")), QByteArray("0.2.8\n"));
        o.verifyNoLeftovers();
    }

    // An earlier version of the program, killed half-way, left the old
    // plug-ins in its scratch folders: they come back where they are
    // missing, and the scratch folders go.
    void scratchOfAnEarlierVersionGivesBackThePlugins()
    {
        TempHome home;
        // No App here: Recover is called on the working folder directly.
        const QString dir = home.workingDir();
        QVERIFY(writeFile(dir + QStringLiteral("/radurir"), "new daemon"));
        QVERIFY(writeFile(dir + QStringLiteral("/src/lua/new.lua"), "new"));
        // An earlier version's backup holds old folders (modules) and old files (src/lua/new.lua).
        QVERIFY(writeFile(dir + QStringLiteral("/.update-backup-AbC123/folders/modules/include/m.lua"), "old module"));
        QVERIFY(writeFile(dir + QStringLiteral("/.update-backup-AbC123/files/src/lua/new.lua"), "old, replaced"));
        // A staging folder with a half-written plug-in.
        QVERIFY(writeFile(dir + QStringLiteral("/.update-staging-XyZ789/src/lua/half.lua"), "half"));
        // An earlier version's tmp holding a previous folder with pending updates.
        QVERIFY(writeFile(dir + QStringLiteral("/tmp/previous/folders/src/lua_updates/u.lua"), "old update"));
        QVERIFY(writeFile(dir + QStringLiteral("/tmp/unpacked/radurir"), "unpacked"));

        // An aside folder whose journal is not trusted.
        QVERIFY(writeFile(dir + QStringLiteral("/.install-aside-20240101-120000/.install-journal"), "untrusted"));

        const InstallJournal::Recovery recovery = InstallJournal::Recover(dir);
        // Tidied: scratch from an earlier version was handled, with no journal of this version's
        // to replay.
        QCOMPARE(recovery.action, InstallJournal::Recovery::Tidied);
        // Missing folders come back from the backups: modules and src/lua_updates.
        QCOMPARE(readFile(dir + QStringLiteral("/modules/include/m.lua")), QByteArray("old module"));
        QCOMPARE(readFile(dir + QStringLiteral("/src/lua_updates/u.lua")), QByteArray("old update"));
        // Files that exist stay. The current src/lua/new.lua and the daemon are not overwritten by
        // backups.
        QCOMPARE(readFile(dir + QStringLiteral("/src/lua/new.lua")), QByteArray("new"));
        QCOMPARE(readFile(dir + QStringLiteral("/radurir")), QByteArray("new daemon"));
        // The staging content is not moved into src/lua.
        QVERIFY(!exists(dir + QStringLiteral("/src/lua/half.lua")));
        // Only these four entries remain in the working folder.
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral("modules"), QStringLiteral("radurir"), QStringLiteral("set-aside"),
                              QStringLiteral("src")}));
        // The rest is set aside as it was, with what they had set aside.
        const QString kept = dir + QLatin1Char('/') + recovery.kept;
        // The scratch folders were moved whole into a batch ending "-earlier-version".
        QVERIFY(kept.endsWith(QStringLiteral("-earlier-version")));
        QCOMPARE(readFile(kept + QStringLiteral("/.update-backup-AbC123/files/src/lua/new.lua")), QByteArray("old, replaced"));
        QCOMPARE(readFile(kept + QStringLiteral("/.update-staging-XyZ789/src/lua/half.lua")), QByteArray("half"));
        QCOMPARE(readFile(kept + QStringLiteral("/tmp/unpacked/radurir")), QByteArray("unpacked"));
        // The untrusted aside folder becomes a "-recovery" batch named from its own time part.
        QCOMPARE(readFile(dir + QStringLiteral("/set-aside/20240101-120000-recovery/.install-journal")),
                 QByteArray("untrusted"));
    }

    // An installation undone takes back what its journal says it moved in;
    // what its own list of files does not name (here a file of the user's,
    // which a journal led astray names) is kept, not dropped with it.
    void anUndoneInstallationKeepsWhatItDidNotBring()
    {
        TempHome home;
        const QString dir = home.workingDir();
        // The user's file, named in the journal below as if the installation had brought it.
        QVERIFY(writeFile(dir + QStringLiteral("/notes.txt"), "mine\n"));
        // The file the installation really brought, with the content its list records.
        QVERIFY(writeFile(dir + QStringLiteral("/README.new"), "read me\n"));
        // Its list names the file it brought, as it brought it.
        QTemporaryDir brought;
        QVERIFY(writeFile(brought.filePath(QStringLiteral("README.new")), "read me\n"));
        // The manifest of .install-new lists only README.new, with the bytes it was brought with.
        QVERIFY(writeFile(dir + QStringLiteral("/.install-new/") + SetAside::ManifestName(),
                          SetAside::manifestOf(platform::SafeFolder::open(brought.path()), {QStringLiteral("README.new")},
                                               QByteArray())));
        // A journal in the moving state that names notes.txt, README.new and .installed-files as
        // moved in.
        QVERIFY(writeFile(dir + QLatin1Char('/') + InstallJournal::JournalName(),
                          "tolvane install journal 1\nstate moving\nwhy upgrade\nunit 0 notes.txt\nunit 0 README.new\n"
                          "unit 0 .installed-files\nend\n"));

        const InstallJournal::Recovery recovery = InstallJournal::Recover(dir);
        // RolledBack: the interrupted move is undone.
        QCOMPARE(recovery.action, InstallJournal::Recovery::RolledBack);
        // README.new, which matches its manifest entry, is dropped with the installation and found
        // nowhere.
        QVERIFY(!exists(dir + QStringLiteral("/README.new")));
        QVERIFY(!exists(dir + QStringLiteral("/notes.txt")));
        // notes.txt, which the manifest does not name, is moved into a batch ending
        // "-interrupted".
        const QString kept = whereIs(dir, QStringLiteral("notes.txt"), "mine\n");
        QVERIFY2(kept.contains(QStringLiteral("/set-aside/")) && kept.contains(QStringLiteral("-interrupted/")),
                 qPrintable(kept));
        QVERIFY(whereIs(dir, QStringLiteral("README.new"), "read me\n").isEmpty());
        // Only set-aside remains in the working folder.
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("set-aside")});
    }

    // A first start's clearing moves, never deletes, and never passes a
    // link: a real folder's content goes aside whole (a link in it moved
    // itself), but for what was set aside before; in a folder that is a
    // link, only what the program put there moves, the user's files stay.
    void theFirstStartSetsAsideWithoutFollowingLinks()
    {
        TempHome home;
        const QString root = home.home();
        const QString archive = root + QStringLiteral("/archive.tar.gz");
        DaemonFixture::ArchiveSpec layout;
        layout.version = QStringLiteral("0.2.9");
        // A 0.2.9 archive outside any working folder, passed to Installer directly.
        QVERIFY(DaemonFixture::makeArchive(archive, layout));
        QVERIFY(writeFile(root + QStringLiteral("/outside/precious.txt"), "precious"));

        const QString work = root + QStringLiteral("/work/Tolvane");
        QVERIFY(writeFile(work + QStringLiteral("/a/b.txt"), "x"));
        // A batch set aside before, which the clearing must leave where it is.
        QVERIFY(writeFile(work + QStringLiteral("/set-aside/20240101-120000-upgrade/src/lua/old.lua"), "kept before"));
        // A link inside the working folder, pointing outside.
        QVERIFY(QFile::link(root + QStringLiteral("/outside"), work + QStringLiteral("/link")));
        // A first start (true) for version 2.9.
        Installer::Result result = Installer(work, QStringLiteral("radurir"), archive).StartUp(true, QStringLiteral("2.9"));
        QCOMPARE(result.outcome, Installer::Outcome::Installed);
        QVERIFY(!exists(work + QStringLiteral("/a")));
        // The link left the working folder and was moved itself. It still points outside, and what
        // it points at is untouched.
        QVERIFY(!QFileInfo(work + QStringLiteral("/link")).isSymLink());
        QCOMPARE(readFile(result.clearedTo + QStringLiteral("/a/b.txt")), QByteArray("x"));
        QCOMPARE(QFileInfo(result.clearedTo + QStringLiteral("/link")).symLinkTarget(), root + QStringLiteral("/outside"));
        QCOMPARE(readFile(root + QStringLiteral("/outside/precious.txt")), QByteArray("precious"));
        // The earlier batch stayed in place with its content.
        QCOMPARE(readFile(work + QStringLiteral("/set-aside/20240101-120000-upgrade/src/lua/old.lua")),
                 QByteArray("kept before"));
        QVERIFY(Installer::FirstStartDone(work, QStringLiteral("2.9")));

        // Second case: the working folder is a link to a folder holding the user's file c.txt and
        // program files.
        const QString target = root + QStringLiteral("/elsewhere/Tolvane");
        QVERIFY(writeFile(target + QStringLiteral("/c.txt"), "mine"));
        QVERIFY(writeFile(target + QStringLiteral("/radurir"), "x"));
        QVERIFY(writeFile(target + QStringLiteral("/src/lua/p.lua"), "p"));
        QVERIFY(writeFile(root + QStringLiteral("/elsewhere/sibling.txt"), "keep"));
        QVERIFY(QFile::link(target, root + QStringLiteral("/linked")));
        result = Installer(root + QStringLiteral("/linked"), QStringLiteral("radurir"), archive).StartUp(true, QStringLiteral("2.9"));
        QCOMPARE(result.outcome, Installer::Outcome::Installed);
        QVERIFY(QFileInfo(root + QStringLiteral("/linked")).isSymLink());
        // c.txt is the user's and stays. radurir and src/lua are the program's names, so they go
        // aside.
        QCOMPARE(readFile(target + QStringLiteral("/c.txt")), QByteArray("mine"));
        QVERIFY(QFileInfo(target + QStringLiteral("/radurir")).isExecutable());
        // The batch is named through the link's path, under linked/set-aside/.
        QVERIFY(result.clearedTo.startsWith(root + QStringLiteral("/linked/set-aside/")));
        QCOMPARE(readFile(result.clearedTo + QStringLiteral("/src/lua/p.lua")), QByteArray("p"));
        QCOMPARE(readFile(result.clearedTo + QStringLiteral("/radurir")), QByteArray("x"));
        // A sibling of the target, outside the working folder, is untouched.
        QCOMPARE(readFile(root + QStringLiteral("/elsewhere/sibling.txt")), QByteArray("keep"));
    }

    void unixDirEndsInOneSlash_data()
    {
        // "dir" is a plain path, and "expected" is its escaped form with exactly one trailing
        // slash.
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "/home/u/.local/share/Tolvane" << "/home/u/.local/share/Tolvane/";
        // An existing trailing slash is not doubled.
        QTest::newRow("trailing slash") << "/home/u/Tolvane/" << "/home/u/Tolvane/";
        // A blank and a single quote each get a backslash before them.
        QTest::newRow("blank and quote") << "/home/u/my data/it's/Tolvane" << "/home/u/my\\ data/it\\'s/Tolvane/";
    }

    void unixDirEndsInOneSlash()
    {
        QFETCH(QString, dir);
        QFETCH(QString, expected);
        QCOMPARE(Installer::UNIXDirOf(dir), expected);
    }

    void constantsAndAddresses_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("updateBase");
        QTest::addColumn<QString>("expectedBase");
        QTest::addColumn<QString>("lc");
        // No base set: the default address, and language EN for the donation link.
        QTest::newRow("defaults, EN") << "EN" << QByteArray() << "https://updates.tolvane.example" << "EN";
        // A local http base: used with its trailing slash dropped.
        QTest::newRow("local server, IT") << "IT" << QByteArray("http://127.0.0.1:8123/") << "http://127.0.0.1:8123"
                                          << "IT";
        // A base other than http falls back to the default, and a language that is neither EN nor
        // IT gives lc EN.
        QTest::newRow("not http, other language") << "FR" << QByteArray("ftp://127.0.0.1/")
                                                  << "https://updates.tolvane.example" << "EN";
    }

    void constantsAndAddresses()
    {
        QFETCH(QString, language);
        QFETCH(QByteArray, updateBase);
        QFETCH(QString, expectedBase);
        QFETCH(QString, lc);
        LocalizationModule::setLanguage(language);

        Opening o;
        QVERIFY(o.makeArchive(QStringLiteral("0.2.9")));
        qunsetenv("TOLVANE_DONATION_BASE");
        // A null QByteArray means the variable is unset. Only a null value unsets it.
        if (updateBase.isNull())
            qunsetenv("TOLVANE_UPDATE_BASE");
        else
            qputenv("TOLVANE_UPDATE_BASE", updateBase);
        App app;
        o.open(app);
        // Unset right after the opening, so the cleanup does not depend on this test's row.
        qunsetenv("TOLVANE_UPDATE_BASE");

        QCOMPARE(app.DaemonBinaryName, QStringLiteral("radurir"));   // no sw_vers here
        QCOMPARE(app.AppVersion, QStringLiteral("2.9"));
        QCOMPARE(app.AppName, QStringLiteral("Tolvane"));
        QCOMPARE(app.AppPreferencesFileName, QStringLiteral("Preferenze Tolvane 2.9"));
        QCOMPARE(app.BinaryDistributionArchiveName, QStringLiteral("gandry_engine_osx.tar.gz"));
        // The application's version file sits under the update base, at its fixed path.
        QCOMPARE(app.AppVersionCheckURL,
                 expectedBase + QStringLiteral("/tolvane/online_update/version_2.1/Tolvane_version.txt"));
        QCOMPARE(app.EngineVersionCheckURL, expectedBase + QStringLiteral("/tolvane/online_update/version_2.1/"));
        // Engine downloads use the same address as the engine version check.
        QCOMPARE(app.EngineVersionDownloadURL, app.EngineVersionCheckURL);
        QCOMPARE(app.EngineVersionCheckFileName, QStringLiteral("gandry_engine_osx_version.txt"));
        QCOMPARE(app.EngineVersionDownloadFileName, QStringLiteral("gandry_engine_osx.tar.gz"));
        QCOMPARE(app.ModulesVersionCheckCommand, QStringLiteral("-e updater.lua php"));
        QCOMPARE(app.ModulesFetchDataCommand, QStringLiteral("fetch_modules_metadata"));
        QCOMPARE(app.ModulesFetchCommand, QStringLiteral("fetch_module"));
        QVERIFY(!app.DisableDonationWindow);
        // The donation URL is fixed apart from lc, the language code from the row.
        QCOMPARE(app.DonationURL,
                 QStringLiteral("https://donate.tolvane.example/cgi-bin/webscr?cmd=_xclick"
                                "&business=donations%40tolvane.example&item_name=Tolvane&item_number=1"
                                "&page_style=Tolvane&no_shipping=1&cn=Commento%20su%20Tolvane&tax=0"
                                "&currency_code=EUR&lc=")
                     + lc + QStringLiteral("&bn=PP%2dDonationsBF&charset=UTF%2d8"));
        // The dock listener, listening, and the status-bar item, not yet placed.
        QVERIFY(app.aevents && app.aevents->isListening());
        // A Handle of 0 means the status item has not been placed yet.
        QVERIFY(app.StatusItem && app.StatusItem->Handle() == 0);
    }

    void donationSettingsFromTheEnvironment()
    {
        Opening o;
        qputenv("TOLVANE_DONATION_BASE", "http://127.0.0.1:9000");
        // The account's "&" must be percent-encoded so it does not end the query field.
        qputenv("TOLVANE_DONATION_ACCOUNT", "me&you@example.org");
        App app;
        o.open(app);
        qunsetenv("TOLVANE_DONATION_BASE");
        qunsetenv("TOLVANE_DONATION_ACCOUNT");
        // "&" becomes %26 in the URL, while "@" is left as it is.
        QVERIFY2(app.DonationURL.startsWith(QStringLiteral(
                     "http://127.0.0.1:9000/cgi-bin/webscr?cmd=_xclick&business=me%26you@example.org&item_name=")),
                 qPrintable(app.DonationURL));
    }

    void noStatusBarIsToldInTheUsersLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("message");
        // The notice text in each language.
        QTest::newRow("EN") << "EN" << "The status menu cannot be used.";
        QTest::newRow("IT") << "IT" << "Impossibile utilizzare il menu di stato.";
    }

    void noStatusBarIsToldInTheUsersLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, message);
        // A session that has a tray never shows this notice, so the test is skipped there.
        if (QSystemTrayIcon::isSystemTrayAvailable())
            QSKIP("this session has a system tray");
        LocalizationModule::setLanguage(language);
        Opening o;
        QVERIFY(o.makeArchive(QStringLiteral("0.2.9")));
        App app;
        o.open(app);
        // Asked once the first window has been painted, or soon when none is.
        QTRY_COMPARE_WITH_TIMEOUT(o.dialogs.messages, QStringList{message}, Patience);
    }
};

// QTEST_MAIN creates the application object and runs the slots in declaration order, each data row
// in turn.
QTEST_MAIN(TestInstaller)
#include "tst_installer.moc"
