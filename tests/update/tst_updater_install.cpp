/*
 * Checks that each downloaded module ends up as the right file under the working folder, or fails
 * with its reason, while every file outside the plug-in folders stays as it was. The download
 * helper runs a whole pass (application check, metadata check in fast mode, then
 * DownloadUpdate_Modules with a carriage-return list) and waits for a chosen event, so each test
 * only prepares the catalog and then reads events, engine maps and files. Per name the engine
 * raises modules_download_running and module_download_done, then module_install_done when the
 * fetch worked, and modules_download_done once at the end. Data-driven tests give their cases in
 * the matching _data slot, which QtTest runs once per row.
 */
#include "Patience.h"
#include "SignalRecorder.h"
#include "UpdaterTestBed.h"

#include "core/AppBase.h"
#include "platform/Timer.h"
#include "update/GD_Updater.h"
#include "update/GD_Updater_Shell.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

using Module = UpdaterCatalog::Module;

namespace {
// A module's progress line: its name, then each step's words, each followed
// by the dots the engine's clock adds for every second it took.
bool progressReads(const QString& line, const QString& name, const QStringList& steps)
{
    // Name, then any dots, then per step a space, its words and any dots; the line must match
    // whole, so an extra or missing step fails. For x with steps downloading... and installing...,
    // the line "x. downloading.... installing..." matches.
    QString pattern = QRegularExpression::escape(name) + QStringLiteral("\\.*");
    for (const QString& step : steps)
        pattern += QLatin1Char(' ') + QRegularExpression::escape(step) + QStringLiteral("\\.*");
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(line).hasMatch();
}
} // namespace

// Plug-in download and installation through the stand-in daemon's updater.
class TestUpdaterInstall : public QObject
{
    Q_OBJECT

    static Module module(const QString& name, const QString& localVersion = QStringLiteral("0.0.0"),
                         const QString& localPathOld = QString())
    {
        // With the defaults a module counts as not installed: version 0.0.0 and no old path, as in
        // the "new" rows of targetPath.
        Module m(name);
        m.localVersion = localVersion;
        m.localPathOld = localPathOld;
        return m;
    }

    // A pass with its metadata check, then the download of the list.
    static bool download(UpdaterTestBed& bed, GD_Updater& engine, SignalRecorder& events, const QString& list,
                         const QString& until = QStringLiteral("modules_download_done"))
    {
        bed.setAppVersionFile(HttpTestServer::Route::text("2.9->http://x"));
        engine.FastCheckMode = true;
        engine.StartUpdateCheck();
        if (!events.waitFor(QStringLiteral("application_check_done")))
            return false;
        engine.CheckUpdate_Modules();
        if (!events.waitFor(QStringLiteral("modules_check_done")))
            return false;
        // The checks' events are dropped so the caller sees only those of the download.
        events.clear();
        engine.DownloadUpdate_Modules(list);
        // An empty until returns as soon as the download has been started, leaving the waiting to
        // the caller, as downloadList and stopWhileTheSecondFetchRuns need.
        return until.isEmpty() || events.waitFor(until);
    }

    static QStringList filesUnder(const QString& dir)
    {
        QStringList files;
        // Hidden files are included, so no stray file escapes a comparison with an expected list.
        QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(dir).relativeFilePath(it.next());
        // Sorted relative paths, so the comparison does not depend on the order the folder yields
        // them.
        files.sort();
        return files;
    }

private slots:
    void targetPath_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("localVersion");
        QTest::addColumn<QString>("localPathOld");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("target");
        // The second argument picks the module kind of text, which a new install puts under
        // modules/include instead of src/lua.
        const QByteArray plugin = UpdaterCatalog::source(QStringLiteral("1.1.0"));
        const QByteArray moduleKind = UpdaterCatalog::source(QStringLiteral("1.1.0"), true);
        // Plug-in text with a MODULE_VERSION line added, so it carries both kinds.
        const QByteArray both = plugin + "-- MODULE_VERSION too\n";
        // A dotted name becomes folders: a new plug-in x.y goes to src/lua/x/y.lua.
        QTest::newRow("new plug-in") << QStringLiteral("x.y") << QStringLiteral("0.0.0") << QStringLiteral("") << plugin << QStringLiteral("src/lua/x/y.lua");
        QTest::newRow("new module") << QStringLiteral("x.y") << QStringLiteral("0.0.0") << QStringLiteral("") << moduleKind << QStringLiteral("modules/include/x/y.lua");
        // With version 0.0.0 the old path is not used, and text carrying both kinds installs as a
        // module.
        QTest::newRow("new, both texts") << QStringLiteral("x.y") << QStringLiteral("0.0.0") << QStringLiteral("./src/lua/old.lua") << both << QStringLiteral("modules/include/x/y.lua");
        QTest::newRow("new, no dot") << QStringLiteral("solo") << QStringLiteral("0.0.0") << QStringLiteral("") << plugin << QStringLiteral("src/lua/solo.lua");
        // An installed module (version above 0.0.0) keeps its old path whatever its text: module
        // text still goes to src/lua/x.lua, and the leading ./ is dropped.
        QTest::newRow("installed") << QStringLiteral("x") << QStringLiteral("1.0.0") << QStringLiteral("./src/lua/x.lua") << moduleKind << QStringLiteral("src/lua/x.lua");
        // A doubled slash in the old path collapses into one.
        QTest::newRow("installed, double slash") << QStringLiteral("x") << QStringLiteral("1.0.0") << QStringLiteral("src//lua/x.lua") << plugin << QStringLiteral("src/lua/x.lua");
        // An old path under src/lua_updates stays there.
        QTest::newRow("installed update") << QStringLiteral("x") << QStringLiteral("1.0.0") << QStringLiteral("src/lua_updates/x.lua") << plugin << QStringLiteral("src/lua_updates/x.lua");
    }

    void targetPath()
    {
        QFETCH(QString, name);
        QFETCH(QString, localVersion);
        QFETCH(QString, localPathOld);
        QFETCH(QByteArray, source);
        QFETCH(QString, target);
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        bed.catalog().setMetadata(QList<Module>{module(name, localVersion, localPathOld)});
        QVERIFY(bed.catalog().addModule(name, source));

        GD_Updater engine;
        SignalRecorder events(&engine);
        // The list is the single name ended by a carriage return.
        QVERIFY(download(bed, engine, events, name + QLatin1Char('\r')));
        QCOMPARE(events.names(), (QStringList{QStringLiteral("modules_download_starting"), QStringLiteral("modules_download_running"),
                                              QStringLiteral("module_download_done"), QStringLiteral("module_install_done"),
                                              QStringLiteral("modules_download_done")}));
        const auto installed = events.last(QStringLiteral("module_install_done"));
        // Argument 0 of the install event is its success, argument 1 the module name and argument
        // 4 its progress line.
        QVERIFY(installed.args.at(0).toBool());
        QCOMPARE(installed.arg(1), name);
        QVERIFY2(progressReads(installed.arg(4), name, {"downloading...", "installing..."}), qPrintable(installed.arg(4)));
        const QString downloaded = events.last(QStringLiteral("module_download_done")).arg(4);
        QVERIFY2(progressReads(downloaded, name, {"downloading..."}), qPrintable(downloaded));
        // The done event hands back the list exactly as given.
        QCOMPARE(events.last(QStringLiteral("modules_download_done")).arg(0), name + QLatin1Char('\r'));
        // The file holds the source byte for byte, and ModulesArray_source_code keeps the same
        // text read as UTF-8.
        QCOMPARE(bed.workingFile(target), source);
        QCOMPARE(engine.ModulesArray_source_code.value(name), QString::fromUtf8(source));
        QCOMPARE(engine.UpdateStage, QStringLiteral("idle"));
        QCOMPARE(engine.Clock()->Mode(), int(platform::Timer::ModeOff));
    }

    // Every file outside the plug-in folders with its content and mode
    // (a link with its target).
    static QMap<QString, QByteArray> outsidePluginFolders(const QString& dir)
    {
        QMap<QString, QByteArray> files;
        QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            const QString relative = QDir(dir).relativeFilePath(info.filePath());
            // The plug-in folders are skipped, since an install may write there.
            if (relative.startsWith(QLatin1String("src/lua/")) || relative.startsWith(QLatin1String("src/lua_updates/"))
                || relative.startsWith(QLatin1String("modules/")))
                continue;
            QFile file(info.filePath());
            // Each entry starts with the permission bits in hexadecimal and a colon, so a mode
            // change shows even when the content is unchanged.
            QByteArray content = QByteArray::number(int(info.permissions()), 16) + ':';
            // A link is recorded by its target path and not followed, so retargeting it changes
            // the snapshot.
            if (info.isSymLink())
                content += "link " + QFile::encodeName(info.symLinkTarget());
            else if (file.open(QIODevice::ReadOnly))
                content += file.readAll();
            files.insert(relative, content);
        }
        return files;
    }

    void hostilePathsAreRefused_data()
    {
        QTest::addColumn<QString>("localPathOld");
        // Each row is an old path the catalog gives for an installed module, and every one must be
        // refused.
        QTest::newRow("the daemon") << QStringLiteral("radurir");
        QTest::newRow("the daemon, dotted") << QStringLiteral("./radurir");
        QTest::newRow("a Lua file at the top") << QStringLiteral("updater.lua");
        QTest::newRow("beside the plug-in folders") << QStringLiteral("src/other.lua");
        QTest::newRow("not Lua") << QStringLiteral("src/lua/evil.sh");
        QTest::newRow("Lua in name only") << QStringLiteral("src/lua/.lua");
        QTest::newRow("parent") << QStringLiteral("../evil.lua");
        QTest::newRow("parent after a folder") << QStringLiteral("src/../../evil.lua");
        QTest::newRow("back out of the plug-ins") << QStringLiteral("src/lua/../../radurir");
        QTest::newRow("deep parent") << QStringLiteral("./src/lua/../../../evil.lua");
        // The test replaces @OUTSIDE@ and @WORK@ with absolute folders once the bed exists.
        QTest::newRow("absolute") << QStringLiteral("@OUTSIDE@/evil.lua");
        QTest::newRow("absolute, into the plug-ins") << QStringLiteral("@WORK@/src/lua/evil.lua");
        QTest::newRow("no file name") << QStringLiteral("src/lua/");
        QTest::newRow("the folder itself") << QStringLiteral("src/lua/..");
        QTest::newRow("empty") << QStringLiteral("");
        // The link rows use links made by the test: link and src/lua/out lead to the outside
        // folder, src/lua/daemon.lua to the daemon, and modules/top back to the working folder.
        QTest::newRow("through a link") << QStringLiteral("link/evil.lua");
        QTest::newRow("a link to the daemon") << QStringLiteral("src/lua/daemon.lua");
        QTest::newRow("a folder link out") << QStringLiteral("src/lua/out/evil.lua");
        QTest::newRow("a folder link to the top") << QStringLiteral("modules/top/radurir.lua");
    }

    // A module's source goes into the plug-in folders as a ".lua" file, or
    // nowhere: that module fails with its reason and the next one goes on.
    void hostilePathsAreRefused()
    {
        QFETCH(QString, localPathOld);
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        const QString work = bed.workingDir();
        const QString outside = bed.home().home() + QStringLiteral("/outside");
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(QDir().mkpath(work + QStringLiteral("/modules")) && QDir().mkpath(work + QStringLiteral("/src/lua")));
        // The links are made before the snapshot, so they are part of what must stay unchanged.
        QVERIFY(QFile::link(outside, work + QStringLiteral("/link")));
        QVERIFY(QFile::link(work + QStringLiteral("/radurir"), work + QStringLiteral("/src/lua/daemon.lua")));
        QVERIFY(QFile::link(outside, work + QStringLiteral("/src/lua/out")));
        QVERIFY(QFile::link(work, work + QStringLiteral("/modules/top")));
        // The daemon must be present, or the rows aimed at it would prove nothing.
        QVERIFY(QFile::exists(work + QStringLiteral("/radurir")));
        localPathOld.replace(QStringLiteral("@OUTSIDE@"), outside);
        localPathOld.replace(QStringLiteral("@WORK@"), work);
        const QMap<QString, QByteArray> before = outsidePluginFolders(work);
        // The daemon link sits inside src/lua, which the snapshot skips, so its target is saved on
        // its own.
        const QByteArray daemonLink = QFile::encodeName(QFile::symLinkTarget(work + QStringLiteral("/src/lua/daemon.lua")));

        // evil is installed at 1.0.0 so its old path is the target; good is new and comes second,
        // to show that one refusal does not end the run.
        bed.catalog().setMetadata(QList<Module>{module(QStringLiteral("evil"), QStringLiteral("1.0.0"), localPathOld),
                                                module(QStringLiteral("good"))});
        QVERIFY(bed.catalog().addModule(QStringLiteral("evil"), UpdaterCatalog::source(QStringLiteral("6.6.6"))));
        QVERIFY(bed.catalog().addModule(QStringLiteral("good"), UpdaterCatalog::source(QStringLiteral("1.0.0"))));

        GD_Updater engine;
        SignalRecorder events(&engine);
        QVERIFY(download(bed, engine, events, QStringLiteral("evil\rgood\r")));
        const auto results = events.all(QStringLiteral("module_install_done"));
        QCOMPARE(results.size(), 2);
        QCOMPARE(results.at(0).arg(1), QStringLiteral("evil"));
        // evil's fetch worked and only its install failed: its progress line has the download step
        // alone.
        QVERIFY(!results.at(0).args.at(0).toBool());
        QVERIFY2(progressReads(results.at(0).arg(4), QStringLiteral("evil"), {"downloading..."}),
                 qPrintable(results.at(0).arg(4)));
        QVERIFY(!engine.ModulesArray_install_error.value(QStringLiteral("evil")).isEmpty());
        QVERIFY(results.at(1).args.at(0).toBool());
        QVERIFY(!engine.ModulesArray_install_error.contains(QStringLiteral("good")));
        // The 0x7777 mask keeps only the Qt permission flags; good.lua must be owner read-write
        // and readable by group and others.
        QCOMPARE(QFileInfo(work + QStringLiteral("/src/lua/good.lua")).permissions() & 0x7777,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser
                     | QFileDevice::ReadGroup | QFileDevice::ReadOther);

        // Nothing outside the plug-in folders changed, nothing landed in the outside folder or
        // beside the home folder, and the daemon link still points where it did.
        QCOMPARE(outsidePluginFolders(work), before);
        QVERIFY(filesUnder(outside).isEmpty());
        QVERIFY(!QFile::exists(bed.home().home() + QStringLiteral("/evil.lua")));
        QCOMPARE(QFile::encodeName(QFile::symLinkTarget(work + QStringLiteral("/src/lua/daemon.lua"))), daemonLink);
        QVERIFY(!QFile::exists(work + QStringLiteral("/src/lua/evil.sh")));
        QVERIFY(!QFile::exists(work + QStringLiteral("/src/lua/evil.lua")));
    }

    // Names the updater would take for another module, or that would have
    // to be changed to be used, are refused with their reason and never asked
    // for; the other modules go on.
    void moduleNamesThatAreNoPlainWord_data()
    {
        QTest::addColumn<QByteArray>("nameLine");
        // Each row is a raw module_name line; the rest of the block is the same for every row.
        QTest::newRow("carriage return inside") << QByteArray("module_name: good\revil");
        QTest::newRow("tab inside") << QByteArray("module_name: go\tod");
        QTest::newRow("leading blanks") << QByteArray("module_name:   good");
        QTest::newRow("trailing blank") << QByteArray("module_name: good ");
        QTest::newRow("no-break space") << QByteArray("module_name: good\xc2\xa0");
        QTest::newRow("escape") << QByteArray("module_name: go\x1bod");
        QTest::newRow("blanks only") << QByteArray("module_name:    ");
    }

    void moduleNamesThatAreNoPlainWord()
    {
        QFETCH(QByteArray, nameLine);
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        // The block is written by hand so the name line goes in exactly as given; the block for
        // other follows the blank line.
        QByteArray metadata = nameLine + "\nlocal_version: 0.0.0\nlocal_path_old: \nversion: 1.0.0\nrequire_version: 0.1.0\n"
                                         "can_update: true\nshould_update: true\nwhy_cannot_update: \n\n";
        metadata += UpdaterCatalog::block(module(QStringLiteral("other")));
        bed.catalog().setMetadata(metadata);
        // good has a source in the catalog, so a fetch under that name would work; its file must
        // still not appear.
        QVERIFY(bed.catalog().addModule(QStringLiteral("good"), UpdaterCatalog::source(QStringLiteral("1.0.0"))));
        QVERIFY(bed.catalog().addModule(QStringLiteral("other"), UpdaterCatalog::source(QStringLiteral("1.0.0"))));

        GD_Updater engine;
        SignalRecorder events(&engine);
        bed.setAppVersionFile(HttpTestServer::Route::text("2.9->http://x"));
        engine.FastCheckMode = true;
        engine.StartUpdateCheck();
        QVERIFY(events.waitFor(QStringLiteral("application_check_done")));
        engine.CheckUpdate_Modules();
        QVERIFY(events.waitFor(QStringLiteral("modules_check_done")));
        // Both blocks are kept: the refused name is listed, not dropped.
        QCOMPARE(engine.ModulesArray_module_name.size(), 2);
        const QString name = engine.ModulesArray_module_name.first();
        // Kept as it came, and not installable, with the reason.
        QVERIFY(name != QLatin1String("good"));
        QCOMPARE(engine.ModulesArray_can_update.value(name), QStringLiteral("false"));
        QVERIFY(engine.ModulesArray_why_cannont_update.value(name).startsWith(QLatin1String("Module name refused: ")));
        // other is not affected by its neighbour's refusal.
        QCOMPARE(engine.ModulesArray_can_update.value(QStringLiteral("other")), QStringLiteral("true"));

        // Handed over anyway (a list made elsewhere): refused without a fetch.
        events.clear();
        // x\ty holds a tab, so it is refused before any fetch, while other is fetched and
        // installed.
        engine.DownloadUpdate_Modules(QStringLiteral("x\ty\rother\r"));
        QVERIFY(events.waitFor(QStringLiteral("modules_download_done")));
        const auto fetched = events.all(QStringLiteral("module_download_done"));
        // Two download events, one per name, even though the refused name ran no fetch.
        QCOMPARE(fetched.size(), 2);
        QVERIFY(!fetched.at(0).args.at(0).toBool());
        QVERIFY(engine.ModulesArray_install_error.value(QStringLiteral("x\ty")).startsWith(QLatin1String("Module name refused: ")));
        QVERIFY(fetched.at(1).args.at(0).toBool());
        QVERIFY(!bed.workingFile(QStringLiteral("src/lua/other.lua")).isEmpty());
        // No fetch under the name good ran, so no good.lua exists.
        QVERIFY(bed.workingFile(QStringLiteral("src/lua/good.lua")).isEmpty());
    }

    void moduleNameStaysOneWord()
    {
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        const QString marker = bed.home().home() + QStringLiteral("/pwned");
        // A name with a semicolon and a command substitution, each creating the marker file if any
        // shell ran it.
        const QString name = QStringLiteral("x;touch ") + marker + QStringLiteral(";$(touch ") + marker + QStringLiteral(")");
        bed.catalog().setMetadata(QList<Module>{module(name)});

        GD_Updater engine;
        SignalRecorder events(&engine);
        QVERIFY(download(bed, engine, events, name + QLatin1Char('\r')));
        // The updater refuses such a name: a failed fetch, and nothing else ran.
        QVERIFY(!events.last(QStringLiteral("module_download_done")).args.at(0).toBool());
        QVERIFY(!events.contains(QStringLiteral("module_install_done")));
        QVERIFY(!QFile::exists(marker));
        // The name reaches the updater as one single-quoted argument, so it arrives whole.
        QVERIFY(engine.UpdaterShell->LastCommand().endsWith(QStringLiteral(" fetch_module 'x;touch ") + marker
                                                            + QStringLiteral(";$(touch ") + marker + QStringLiteral(")'")));
    }

    void updaterWarningsStayOutOfThePlugin()
    {
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        // The updater complains on standard error while it answers, and exits 0.
        bed.setEnv("RADURIR_UPDATER_STDERR", "1");
        const QByteArray source = UpdaterCatalog::source(QStringLiteral("1.2.0"));
        bed.catalog().setMetadata(QList<Module>{module(QStringLiteral("noisy"))});
        QVERIFY(bed.catalog().addModule(QStringLiteral("noisy"), source));

        GD_Updater engine;
        SignalRecorder events(&engine);
        QVERIFY(download(bed, engine, events, QStringLiteral("noisy\r")));
        QCOMPARE(engine.ModulesArray_module_name, QStringList{QStringLiteral("noisy")});
        // The metadata was read correctly despite the warnings.
        QCOMPARE(engine.ModulesArray_should_update.value(QStringLiteral("noisy")), QStringLiteral("true"));
        QVERIFY(events.last(QStringLiteral("module_install_done")).args.at(0).toBool());
        // The plug-in holds the updater's answer, byte for byte, and no warning.
        QCOMPARE(bed.workingFile(QStringLiteral("src/lua/noisy.lua")), source);
        // The warning is held in the shell's error result, apart from the output that became the
        // file.
        QVERIFY(engine.UpdaterShell->ErrorResult().contains(QStringLiteral("warning")));
    }

    void lineEnds_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("written");
        // CR LF pairs become LF, the empty line between them included.
        QTest::newRow("CR LF") << QByteArray("PLUGIN_VERSION = \"1\"\r\nlocal a = 1\r\n\r\nreturn a\r\n")
                               << QByteArray("PLUGIN_VERSION = \"1\"\nlocal a = 1\n\nreturn a\n");
        // Lone CR characters become LF as well.
        QTest::newRow("CR") << QByteArray("PLUGIN_VERSION = \"1\"\rlocal a = 1\rreturn a")
                            << QByteArray("PLUGIN_VERSION = \"1\"\nlocal a = 1\nreturn a");
        // LF text is written unchanged, with no final newline added and its UTF-8 bytes kept.
        QTest::newRow("LF, no end") << QByteArray("PLUGIN_VERSION = \"1\"\nreturn 'h\xc3\xa9'")
                                    << QByteArray("PLUGIN_VERSION = \"1\"\nreturn 'h\xc3\xa9'");
    }

    void lineEnds()
    {
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, written);
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        bed.catalog().setMetadata(QList<Module>{module(QStringLiteral("ends"))});
        QVERIFY(bed.catalog().addModule(QStringLiteral("ends"), source));
        GD_Updater engine;
        SignalRecorder events(&engine);
        QVERIFY(download(bed, engine, events, QStringLiteral("ends\r")));
        QVERIFY(events.last(QStringLiteral("module_install_done")).args.at(0).toBool());
        QCOMPARE(bed.workingFile(QStringLiteral("src/lua/ends.lua")), written);
    }

    void failedFetchThenTheNext()
    {
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        // missing has metadata but no source in the catalog, so its fetch fails; notes has a
        // source with no version; good is complete.
        bed.catalog().setMetadata(QList<Module>{module(QStringLiteral("missing")), module(QStringLiteral("notes")),
                                                module(QStringLiteral("good"))});
        QVERIFY(bed.catalog().addModule(QStringLiteral("notes"), "-- no version here\n"));
        QVERIFY(bed.catalog().addModule(QStringLiteral("good"), UpdaterCatalog::source(QStringLiteral("1.0.0"))));
        GD_Updater engine;
        SignalRecorder events(&engine);
        QVERIFY(download(bed, engine, events, QStringLiteral("missing\rnotes\rgood\r")));
        // A failed fetch raises no install event, while notes is fetched and then fails to
        // install, so three names give three download events and two install events.
        QCOMPARE(events.names(), (QStringList{QStringLiteral("modules_download_starting"),
                                              QStringLiteral("modules_download_running"), QStringLiteral("module_download_done"),
                                              QStringLiteral("modules_download_running"), QStringLiteral("module_download_done"),
                                              QStringLiteral("module_install_done"),
                                              QStringLiteral("modules_download_running"), QStringLiteral("module_download_done"),
                                              QStringLiteral("module_install_done"), QStringLiteral("modules_download_done")}));
        const auto downloads = events.all(QStringLiteral("module_download_done"));
        QVERIFY(!downloads.at(0).args.at(0).toBool());
        // Arguments 2 and 3 of the download event are the module's position counted from one and
        // the list's length: missing is 1 of 3.
        QCOMPARE(downloads.at(0).args.at(2).toInt(), 1);
        QCOMPARE(downloads.at(0).args.at(3).toInt(), 3);
        QVERIFY(downloads.at(1).args.at(0).toBool());
        const auto installs = events.all(QStringLiteral("module_install_done"));
        QVERIFY(!installs.at(0).args.at(0).toBool());
        QVERIFY(installs.at(1).args.at(0).toBool());
        QCOMPARE(events.last(QStringLiteral("modules_download_done")).arg(0), QStringLiteral("missing\rnotes\rgood\r"));
        // Only good.lua exists: the failures left nothing behind.
        QCOMPARE(filesUnder(bed.workingDir() + QStringLiteral("/src/lua")), QStringList{QStringLiteral("good.lua")});
    }

    void unwritableTargetIsAFailure_data()
    {
        QTest::addColumn<QString>("blocker");      // made before the installation
        QTest::addColumn<bool>("asFolder");
        // A plain file named src keeps the folder src/lua from being made.
        QTest::newRow("a file where the folder goes") << QStringLiteral("src") << false;
        // A folder at the target path keeps the file from being written.
        QTest::newRow("a folder where the file goes") << QStringLiteral("src/lua/w.lua") << true;
    }

    void unwritableTargetIsAFailure()
    {
        QFETCH(QString, blocker);
        QFETCH(bool, asFolder);
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        const QString path = bed.workingDir() + QLatin1Char('/') + blocker;
        if (asFolder) {
            QVERIFY(QDir().mkpath(path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        bed.catalog().setMetadata(QList<Module>{module(QStringLiteral("w"))});
        QVERIFY(bed.catalog().addModule(QStringLiteral("w"), UpdaterCatalog::source(QStringLiteral("1.0.0"))));
        GD_Updater engine;
        SignalRecorder events(&engine);
        QVERIFY(download(bed, engine, events, QStringLiteral("w\r")));
        // The fetch succeeds; only the install fails.
        QVERIFY(events.last(QStringLiteral("module_download_done")).args.at(0).toBool());
        QVERIFY(!events.last(QStringLiteral("module_install_done")).args.at(0).toBool());
        // The blocker is left as it was: a folder stays a folder and a file stays a file.
        QCOMPARE(QFileInfo(path).isDir(), asFolder);
    }

    void installedFileIsReplacedWhole()
    {
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        QVERIFY(QDir().mkpath(bed.workingDir() + QStringLiteral("/src/lua")));
        QFile old(bed.workingDir() + QStringLiteral("/src/lua/r.lua"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        // A long old file, so any tail left over from it would show in the comparison.
        old.write(QByteArray(5000, 'o'));
        old.close();
        bed.catalog().setMetadata(QList<Module>{module(QStringLiteral("r"), QStringLiteral("1.0.0"), QStringLiteral("./src/lua/r.lua"))});
        const QByteArray source = UpdaterCatalog::source(QStringLiteral("2.0.0"));
        QVERIFY(bed.catalog().addModule(QStringLiteral("r"), source));
        GD_Updater engine;
        SignalRecorder events(&engine);
        QVERIFY(download(bed, engine, events, QStringLiteral("r\r")));
        QCOMPARE(bed.workingFile(QStringLiteral("src/lua/r.lua")), source);
        // No backup or temporary file remains beside the new one.
        QCOMPARE(filesUnder(bed.workingDir() + QStringLiteral("/src/lua")), QStringList{QStringLiteral("r.lua")});
    }

    // An answer that merely names the key (an error text, a garbled
    // answer) declares no version: the installed plug-in stays as it was.
    void anAnswerWithoutAVersionReplacesNothing()
    {
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        QVERIFY(QDir().mkpath(bed.workingDir() + QStringLiteral("/src/lua")));
        const QByteArray mine = "PLUGIN_VERSION = \"1.0.0\"\n-- mine\n";
        QFile old(bed.workingDir() + QStringLiteral("/src/lua/r.lua"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(mine);
        old.close();
        bed.catalog().setMetadata(QList<Module>{module(QStringLiteral("r"), QStringLiteral("1.0.0"), QStringLiteral("./src/lua/r.lua"))});
        // The answer contains the word PLUGIN_VERSION but assigns no version.
        QVERIFY(bed.catalog().addModule(QStringLiteral("r"), "error: PLUGIN_VERSION of module r could not be read\n"));
        GD_Updater engine;
        SignalRecorder events(&engine);
        QVERIFY(download(bed, engine, events, QStringLiteral("r\r")));
        QVERIFY(!events.last(QStringLiteral("module_install_done")).args.at(0).toBool());
        QCOMPARE(engine.ModulesArray_install_error.value(QStringLiteral("r")),
                 QStringLiteral("The updater's answer declares no version of the module"));
        // The installed file keeps its own bytes.
        QCOMPARE(bed.workingFile(QStringLiteral("src/lua/r.lua")), mine);
    }

    void downloadList_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("fetched");
        // Only names ended by a carriage return are taken: d, last and without one, is not
        // fetched.
        QTest::newRow("last name without CR") << "a.b\rc\rd" << QStringList{QStringLiteral("a.b"), QStringLiteral("c")};
        QTest::newRow("empty") << QStringLiteral("") << QStringList();
        // A lone name without its carriage return counts as no names at all.
        QTest::newRow("no CR") << QStringLiteral("a.b") << QStringList();
    }

    void downloadList()
    {
        QFETCH(QString, list);
        QFETCH(QStringList, fetched);
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        bed.catalog().setMetadata(QList<Module>{module(QStringLiteral("a.b")), module(QStringLiteral("c")), module(QStringLiteral("d"))});
        for (const char* name : {"a.b", "c", "d"})
            QVERIFY(bed.catalog().addModule(QLatin1String(name), UpdaterCatalog::source(QStringLiteral("1.0.0"))));
        GD_Updater engine;
        SignalRecorder events(&engine);
        QVERIFY(download(bed, engine, events, list, QString()));
        // With nothing to fetch the download ends inside the call: only the starting event, stage
        // idle, clock off, and still nothing more after 100 ms.
        if (fetched.isEmpty()) {
            QCOMPARE(events.names(), QStringList{QStringLiteral("modules_download_starting")});
            QCOMPARE(engine.UpdateStage, QStringLiteral("idle"));
            QCOMPARE(engine.Clock()->Mode(), int(platform::Timer::ModeOff));
            QTest::qWait(100);
            QCOMPARE(events.names().size(), 1);
            return;
        }
        QVERIFY(events.waitFor(QStringLiteral("modules_download_done")));
        QStringList names;
        for (const auto& e : events.all(QStringLiteral("modules_download_running"))) {
            names << e.arg(0);
            // Argument 2 of each running event is the number of names taken, 2 in the first row,
            // not the three in the catalog.
            QCOMPARE(e.args.at(2).toInt(), int(fetched.size()));
        }
        QCOMPARE(names, fetched);
        // The download replaces the module name list with the names it took.
        QCOMPARE(engine.ModulesArray_module_name, fetched);
    }

    void stopWhileTheSecondFetchRuns()
    {
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        bed.catalog().setMetadata(QList<Module>{module(QStringLiteral("one")), module(QStringLiteral("two")),
                                                module(QStringLiteral("three"))});
        for (const char* name : {"one", "two", "three"})
            QVERIFY(bed.catalog().addModule(QLatin1String(name), UpdaterCatalog::source(QStringLiteral("1.0.0"))));
        GD_Updater engine;
        SignalRecorder events(&engine);
        // Stopped as soon as the second fetch's process is seen running; each
        // fetch takes two seconds, so a loaded machine still finds it there.
        QTimer look;
        // Every 10 ms, once any updater process runs from the working folder, the timer stops
        // itself and then stops the engine.
        look.setInterval(10);
        connect(&look, &QTimer::timeout, &engine, [&look, &engine, &bed] {
            if (DaemonFixture::pidsRunningFrom(bed.workingDir()).isEmpty())
                return;
            look.stop();
            engine.StopUpdateProcess();
        });
        events.onEvent = [&look](const SignalRecorder::Event& e) {
            // Argument 1 is the module's position, so polling starts only with the second fetch,
            // after the first has finished.
            if (e.name == QLatin1String("modules_download_running") && e.args.at(1).toInt() == 2)
                look.start();
        };
        // Only the checks and an empty download run here, without waiting.
        QVERIFY(download(bed, engine, events, QString(), QString()));
        // The sleep is set after the checks, so only the fetches take two seconds each.
        bed.setEnv("RADURIR_UPDATER_SLEEP", "2");
        events.clear();
        engine.DownloadUpdate_Modules(QStringLiteral("one\rtwo\rthree\r"));
        QVERIFY(events.waitFor(QStringLiteral("UpdateProcessStopped")));
        QVERIFY(DaemonFixture::waitForNoPids(bed.workingDir(), Patience));
        // Any event from the stopped fetch, or a start of the third, would show within this 700 ms
        // wait.
        QTest::qWait(700);
        // The log ends with the second running event and the stop: no download or install event
        // for two, nothing at all for three.
        QCOMPARE(events.names(), (QStringList{QStringLiteral("modules_download_starting"),
                                              QStringLiteral("modules_download_running"), QStringLiteral("module_download_done"),
                                              QStringLiteral("module_install_done"), QStringLiteral("modules_download_running"),
                                              QStringLiteral("UpdateProcessStopped")}));
        QCOMPARE(engine.UpdateStage, QStringLiteral("idle"));
        QVERIFY(bed.workingFile(QStringLiteral("src/lua/two.lua")).isEmpty());
    }

    void sampleCatalogEndToEnd()
    {
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        // The sample plug-ins installed, and the stand-in describing its own catalog.
        const QString lua = bed.workingDir() + QStringLiteral("/src/lua");
        QVERIFY(QDir().mkpath(lua));
        // The sample plug-ins are copied in first, so the check compares them with what the
        // catalog offers.
        for (const QString& file : QDir(DaemonFixture::samplePluginsDir()).entryList(QDir::Files))
            QVERIFY(QFile::copy(DaemonFixture::samplePluginsDir() + QLatin1Char('/') + file, lua + QLatin1Char('/') + file));
        bed.setEnv("RADURIR_CATALOG", DaemonFixture::builtCatalog().toUtf8());

        bed.setAppVersionFile(HttpTestServer::Route::text("2.9->http://x"));
        GD_Updater engine;
        SignalRecorder events(&engine);
        engine.StartUpdateCheck();
        QVERIFY(events.waitFor(QStringLiteral("application_check_done")));
        engine.CheckUpdate_Modules();
        QVERIFY(events.waitFor(QStringLiteral("modules_check_done")));
        const QString found = events.last(QStringLiteral("modules_check_done")).arg(0);
        // Four modules are offered, future_portal among them although it cannot be updated, as
        // checked next.
        QCOMPARE(found, QStringLiteral("common.text_utils\rfuture_portal\rmailbox_example\rtools.inbox_sorter\r"));
        QCOMPARE(engine.ModulesArray_can_update.value(QStringLiteral("future_portal")), QStringLiteral("false"));

        events.clear();
        // future_portal is left out of the download list.
        engine.DownloadUpdate_Modules(QStringLiteral("common.text_utils\rmailbox_example\rtools.inbox_sorter\r"));
        QVERIFY(events.waitFor(QStringLiteral("modules_download_done")));
        for (const auto& e : events.all(QStringLiteral("module_install_done")))
            QVERIFY2(e.args.at(0).toBool(), qPrintable(e.arg(1)));
        QVERIFY(bed.workingFile(QStringLiteral("src/lua/mailbox_example.lua")).contains("PLUGIN_VERSION = \"1.1.0\""));
        // common.text_utils, a module, goes under modules/include with its dot as a folder, and
        // tools.inbox_sorter under src/lua/tools.
        QVERIFY(bed.workingFile(QStringLiteral("modules/include/common/text_utils.lua")).contains("MODULE_VERSION"));
        QVERIFY(bed.workingFile(QStringLiteral("src/lua/tools/inbox_sorter.lua")).contains("PLUGIN_VERSION"));

        // Checked again, the installed ones are up to date.
        events.clear();
        engine.StartUpdateCheck();
        QVERIFY(events.waitFor(QStringLiteral("application_check_done")));
        engine.CheckUpdate_Modules();
        QVERIFY(events.waitFor(QStringLiteral("modules_check_done")));
        // Only future_portal is still offered, since it was not installed.
        QCOMPARE(events.last(QStringLiteral("modules_check_done")).arg(0), QStringLiteral("future_portal\r"));
    }
};

// QTEST_MAIN creates the application object and runs each private slot as a test, the data-driven
// ones once per row.
QTEST_MAIN(TestUpdaterInstall)
#include "tst_updater_install.moc"
