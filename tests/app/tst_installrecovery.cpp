// A kill at every step of an installation, then the next start: the working
// folder holds the whole old installation or the whole new one, the daemon
// answers, and nothing of the installation's scratch is left.
//
// The installation runs in a child: this test program started again with
// "--child", which ends itself (SIGKILL, as a crash or kill -9 would) at the
// step it is given.

#include "app/App.h"
#include "core/InstallJournal.h"
#include "core/Installer.h"
#include "core/LocalizationModule.h"
#include "core/PackageInstaller.h"
#include "core/Paths.h"

#include "DaemonFixture.h"
#include "FileModesHonoured.h"
#include "Patience.h"
#include "PlatformDoubles.h"
#include "TempHome.h"
#include "TestFiles.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <QUrl>

#include <csignal>
#include <cstdio>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {
using testfiles::readFile;

using testfiles::writeFile;

const QString ArchiveName = QStringLiteral("gandry_engine_osx.tar.gz");
constexpr int PluginFiles = 2100;

// --- The child

int runChild(int argc, char** argv)
{
    // Even as root, the folder's modes hold from here on, in the child's
    // threads and commands too.
    if (argc > 2 && qstrcmp(argv[2], "readonly") == 0 && !filemodes::honourForGood())
        return 3;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6)
        return 2;
    const QString mode = args.at(2);
    const QString folder = args.at(3);
    const QString archive = args.at(4);
    const int killAt = args.at(5).toInt();
    int steps = 0;
    QStringList names;
    InstallJournal::setSyncToDisk(false);
    InstallJournal::setStepHook([&](const char* name) {
        ++steps;
        names << QString::fromLatin1(name);
        if (steps == killAt) {
            std::fprintf(stderr, "killed at step %d: %s\n", steps, name);
            std::fflush(stderr);
            ::raise(SIGKILL);
        }
    });
    bool ok = false;
    if (mode == QLatin1String("first")) {
        ok = !Installer(folder, QStringLiteral("radurir"), archive).StartUp(true, QStringLiteral("2.9")).failed();
    } else if (mode == QLatin1String("upgrade")) {
        ok = Installer(folder, QStringLiteral("radurir"), archive).StartUp(false, QStringLiteral("2.9")).outcome
            == Installer::Outcome::Upgraded;
    } else if (mode == QLatin1String("readonly")) {
        const Installer::Result result = Installer(folder, QStringLiteral("radurir"), archive).StartUp(false, QStringLiteral("2.9"));
        std::printf("outcome %d asked %d message [%s]\n", int(result.outcome), int(result.archiveAsked),
                    qPrintable(Installer::Message(result, QStringLiteral("EN"))));
        ok = !result.failed();
    } else if (mode == QLatin1String("package")) {
        ok = PackageInstaller::Install(folder, ArchiveName, QStringLiteral("radurir")).ok;
    }
    std::printf("steps %d %s\n", steps, qPrintable(names.join(QLatin1Char(','))));
    return ok ? 0 : 1;
}

// --- The test

// Everything in the folder, relative, but the user's files and the
// program's own caches, which no installation replaces.
QStringList listing(const QString& dir)
{
    static const QStringList notInstalled{QStringLiteral("radurir.log"), QStringLiteral("notes.txt"),
                                          Installer::RememberedVersionFile(), Installer::FirstStartMarker()};
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(dir);
    while (it.hasNext()) {
        const QString rel = base.relativeFilePath(it.next());
        if (!notInstalled.contains(rel))
            out << rel;
    }
    out.sort();
    return out;
}

// Scratch of an installation, of this version or an earlier one.
QStringList leftovers(const QString& dir)
{
    QStringList out;
    for (const QString& name :
         QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (name == QLatin1String("tmp") || name.startsWith(QLatin1String(".install-"))
            || name.startsWith(QLatin1String("..install-"))
            || name.startsWith(QLatin1String(".update-")) || name == ArchiveName)
            out << name;
    return out;
}

QString daemonAnswer(const QString& dir)
{
    QProcess daemon;
    daemon.start(dir + QStringLiteral("/radurir"), {QStringLiteral("-V")});
    if (!daemon.waitForFinished(Patience))
        return QString();
    return QString::fromUtf8(daemon.readAllStandardOutput()).trimmed();
}

bool copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    return QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from + QStringLiteral("/."), to}) == 0;
}

DaemonFixture::ArchiveSpec layout(const QString& version, const QString& tag, int plugins)
{
    DaemonFixture::ArchiveSpec archive;
    archive.version = version;
    for (int i = 0; i < plugins; ++i)
        archive.files.insert(QStringLiteral("src/lua/%1/p%2.lua").arg(tag).arg(i, 4, 10, QLatin1Char('0')),
                          "PLUGIN_VERSION = \"" + version.toUtf8() + "\"\n");
    archive.files.insert(QStringLiteral("modules/include/%1/m.lua").arg(tag), "MODULE_VERSION = \"1\"\n");
    archive.files.insert(QStringLiteral("src/lua_updates/%1.lua").arg(tag), "x\n");
    archive.files.insert(QStringLiteral("README.%1").arg(tag), "read me\n");
    return archive;
}

} // namespace

class TestInstallRecovery : public QObject
{
    Q_OBJECT

    // Made in initTestCase, not with the object: a listing of the test's
    // functions ends the program before its objects are taken down.
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_newArchive;
    QString m_oldDaemonOnly;   // the old daemon with one plug-in: what the next start finds beside it
    QString m_oldTemplate;   // a working folder with the old installation, the report and a file of the user's
    QStringList m_old;       // listings of the whole old and new installations
    QStringList m_newUpgrade;
    QStringList m_newPackage;
    QStringList m_newFirst;
    QString m_smallNew;   // a small 0.2.9 archive, and an installation of the small 0.2.8 one
    QString m_smallOld;
    int m_tried = 0;
    int m_recovered = 0;

    struct Run {
        int exitCode = -1;
        bool crashed = false;
        int steps = -1;
        QString output;
    };

    Run child(const QString& mode, const QString& folder, const QString& archive, int killAt)
    {
        QProcess process;
        // What a killed child leaves in the temporary folder (an archive
        // unpacked to be asked its version) goes with the test's folder.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), m_root->filePath(QStringLiteral("tmp")));
        process.setProcessEnvironment(environment);
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--child"), mode, folder, archive, QString::number(killAt)});
        Run run;
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        run.crashed = process.exitStatus() == QProcess::CrashExit;
        run.exitCode = process.exitCode();
        run.output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        const QString line = run.output.section(QStringLiteral("steps "), 1, 1);
        if (!line.isEmpty())
            run.steps = line.section(QLatin1Char(' '), 0, 0).toInt();
        return run;
    }

    // The next start of the program: its opening, in a home of its own
    // whose working folder is `work`, with `archive` beside the executable.
    void nextStart(const QString& work, const QString& archive, QStringList* messages)
    {
        TempHome home;
        RecordingDialogs dialogs;
        DaemonFixture daemons;
        const QString exeDir = home.home() + QStringLiteral("/bin");
        QVERIFY(QDir().mkpath(exeDir));
        QVERIFY(QFile::link(TempHome::binDir() + QStringLiteral("/resources"), exeDir + QStringLiteral("/resources")));
        QVERIFY(QFile::copy(archive, exeDir + QLatin1Char('/') + ArchiveName));
        Paths::setExecutableDir(exeDir);
        // Not a first start: the preferences of this version are there, so
        // only the recovery can put the folder right.
        QVERIFY(writeFile(Paths::configHome() + QStringLiteral("/Preferenze Tolvane 2.9"), "<Tolvane section>\n"));
        QVERIFY(QDir().mkpath(Paths::dataHome()));
        QVERIFY(QFile::link(work, Paths::dataHome() + QStringLiteral("/Tolvane")));
        daemons.watch(work);
        {
            App app;
            QSignalSpy ended(&app, &AppBase::installationEnded);
            app.Event_Open();
            QVERIFY(ended.wait(Patience));
            // And the tidying that follows it.
            QVERIFY(app.waitForInstallation(Patience));
        }
        Paths::setExecutableDir(QString());
        *messages = dialogs.messages;
        messages->removeAll(LocalizationModule::MessaggioMenuStatoNonDisponibile());
    }

    // A start of the program on the working folder `work`, reached through
    // a link in the data folder, or (linked false) as that folder itself:
    // `work` is then named Tolvane and its parent is the data folder.
    // Answers the installation's outcome and what the user was told.
    Installer::Result startOn(const QString& work, bool linked, const QString& archive, QStringList* messages,
                              QString* shown)
    {
        Installer::Result result;
        TempHome home;
        RecordingDialogs dialogs;
        DaemonFixture daemons;
        const QString exeDir = home.home() + QStringLiteral("/bin");
        [&] {
            QVERIFY(QDir().mkpath(exeDir));
            QVERIFY(QFile::link(TempHome::binDir() + QStringLiteral("/resources"), exeDir + QStringLiteral("/resources")));
            QVERIFY(QFile::copy(archive, exeDir + QLatin1Char('/') + ArchiveName));
            QVERIFY(writeFile(Paths::configHome() + QStringLiteral("/Preferenze Tolvane 2.9"), "<Tolvane section>\n"));
            if (linked) {
                QVERIFY(QDir().mkpath(Paths::dataHome()));
                QVERIFY(QFile::link(work, Paths::dataHome() + QStringLiteral("/Tolvane")));
            } else {
                QCOMPARE(QFileInfo(work).fileName(), QStringLiteral("Tolvane"));
                qputenv("XDG_DATA_HOME", QFileInfo(work).path().toUtf8());
            }
        }();
        Paths::setExecutableDir(exeDir);
        *shown = Paths::dataHome() + QStringLiteral("/Tolvane");
        daemons.watch(work);
        {
            App app;
            QSignalSpy ended(&app, &AppBase::installationEnded);
            app.Event_Open();
            if (ended.wait(Patience) && app.waitForInstallation(Patience))
                result = app.installation();
        }
        Paths::setExecutableDir(QString());
        *messages = dialogs.messages;
        messages->removeAll(LocalizationModule::MessaggioMenuStatoNonDisponibile());
        return result;
    }

    // Kills the installation at each of its steps in turn; after each, the
    // next start must end with one of the whole installations.
    void killAtEveryStep(const QString& mode, const QString& source, const QStringList& fresh,
                         const QStringList& before, const QString& startArchive, int share)
    {
        const QString base = m_root->filePath(mode);
        auto prepare = [&](const QString& work) {
            QDir(work).removeRecursively();
            if (mode == QLatin1String("first"))
                QVERIFY(QDir().mkpath(work));
            else
                QVERIFY(copyTree(m_oldTemplate, work));
            if (mode == QLatin1String("package"))
                QVERIFY(QFile::copy(source, work + QLatin1Char('/') + ArchiveName));
        };

        // Once to the end: how many steps there are.
        const QString dry = base + QStringLiteral("/dry%1").arg(share);
        prepare(dry);
        const Run whole = child(mode, dry, source, 0);
        QVERIFY2(whole.exitCode == 0 && !whole.crashed, qPrintable(whole.output));
        QCOMPARE(listing(dry), fresh);
        QVERIFY(whole.steps >= 8);
        if (share == 1)
            qInfo("%s: %d kill points (%s)", qPrintable(mode), whole.steps,
                  qPrintable(whole.output.section(QLatin1Char(' '), 2).trimmed()));

        for (int step = share; step <= whole.steps; step += Shares) {
            const QString work = base + QStringLiteral("/k%1").arg(step);
            prepare(work);
            const Run killed = child(mode, work, source, step);
            QVERIFY2(killed.crashed, qPrintable(QStringLiteral("step %1: %2").arg(step).arg(killed.output)));
            ++m_tried;

            QStringList messages;
            nextStart(work, startArchive, &messages);
            const QStringList after = listing(work);
            const bool isNew = after == fresh;
            QVERIFY2(isNew || after == before,
                     qPrintable(QStringLiteral("%1, %2: a mix of %3 entries")
                                    .arg(mode, killed.output.trimmed())
                                    .arg(after.size())));
            QCOMPARE(leftovers(work), QStringList());
            QVERIFY(daemonAnswer(work).startsWith(QStringLiteral("radurir ")
                                                  + (isNew ? QStringLiteral("0.2.9") : QStringLiteral("0.2.8"))));
            for (const QString& message : messages)
                QVERIFY2(message.startsWith(QStringLiteral("An installation of the gandryd service was interrupted")),
                         qPrintable(message));
            if (mode != QLatin1String("first")) {
                QCOMPARE(readFile(work + QStringLiteral("/radurir.log")), QByteArray("the report\n"));
                QCOMPARE(readFile(work + QStringLiteral("/notes.txt")), QByteArray("mine\n"));
            }
            ++m_recovered;
            QDir(work).removeRecursively();
        }
    }

    // A small 0.2.9 archive, and an installation of the small 0.2.8 one.
    void makeSmall()
    {
        makeOldDaemonOnly();
        if (QTest::currentTestFailed() || !m_smallNew.isEmpty())
            return;
        const QString archive = m_root->filePath(QStringLiteral("small-new.tar.gz"));
        QString error;
        QVERIFY2(DaemonFixture::makeArchive(archive, layout(QStringLiteral("0.2.9"), QStringLiteral("new"), 3), &error),
                 qPrintable(error));
        m_smallOld = m_root->filePath(QStringLiteral("small-old"));
        QVERIFY(QDir().mkpath(m_smallOld));
        QCOMPARE(Installer(m_smallOld, QStringLiteral("radurir"), m_oldDaemonOnly).StartUp(true, QStringLiteral("2.9")).outcome,
                 Installer::Outcome::Installed);
        m_smallNew = archive;
    }

    // What the tests compare with: the archives and whole installations, each
    // made once, on first need, so a group that runs some of the tests makes
    // only theirs. A step that fails fails the test that needed it.
    void makeArchive(QString* path, const char* name, const QString& version, const QString& tag, int plugins)
    {
        if (!path->isEmpty())
            return;
        const QString made = m_root->filePath(QString::fromLatin1(name));
        QString error;
        QVERIFY2(DaemonFixture::makeArchive(made, layout(version, tag, plugins), &error), qPrintable(error));
        *path = made;
    }
    void makeNewArchive() { makeArchive(&m_newArchive, "new.tar.gz", QStringLiteral("0.2.9"), QStringLiteral("new"), PluginFiles); }
    void makeOldDaemonOnly()
    {
        makeArchive(&m_oldDaemonOnly, "old-daemon.tar.gz", QStringLiteral("0.2.8"), QStringLiteral("old"), 1);
    }

    void makeOldInstallation()
    {
        if (!m_oldTemplate.isEmpty())
            return;
        QString oldArchive;
        makeArchive(&oldArchive, "old.tar.gz", QStringLiteral("0.2.8"), QStringLiteral("old"), PluginFiles);
        if (QTest::currentTestFailed())
            return;
        const QString made = m_root->filePath(QStringLiteral("old-template"));
        QVERIFY(QDir().mkpath(made));
        QCOMPARE(Installer(made, QStringLiteral("radurir"), oldArchive).StartUp(true, QStringLiteral("2.9")).outcome,
                 Installer::Outcome::Installed);
        QVERIFY(writeFile(made + QStringLiteral("/radurir.log"), "the report\n"));
        QVERIFY(writeFile(made + QStringLiteral("/notes.txt"), "mine\n"));
        m_old = listing(made);
        QVERIFY(m_old.size() > PluginFiles);
        m_oldTemplate = made;
    }

    void makeNewFirst()
    {
        makeNewArchive();
        if (QTest::currentTestFailed() || !m_newFirst.isEmpty())
            return;
        const QString first = m_root->filePath(QStringLiteral("new-first"));
        QVERIFY(QDir().mkpath(first));
        QCOMPARE(Installer(first, QStringLiteral("radurir"), m_newArchive).StartUp(true, QStringLiteral("2.9")).outcome,
                 Installer::Outcome::Installed);
        m_newFirst = listing(first);
    }

    void makeNewUpgrade()
    {
        makeNewArchive();
        makeOldDaemonOnly();
        makeOldInstallation();
        if (QTest::currentTestFailed() || !m_newUpgrade.isEmpty())
            return;
        const QString upgraded = m_root->filePath(QStringLiteral("new-upgrade"));
        QVERIFY(copyTree(m_oldTemplate, upgraded));
        QCOMPARE(Installer(upgraded, QStringLiteral("radurir"), m_newArchive).StartUp(false, QStringLiteral("2.9")).outcome,
                 Installer::Outcome::Upgraded);
        const QStringList listed = listing(upgraded);
        // Nothing of the old plug-ins is in the new installation.
        QVERIFY(listed.filter(QStringLiteral("/old")).isEmpty());
        m_newUpgrade = listed;
    }

    void makeNewPackage()
    {
        makeNewUpgrade();
        if (QTest::currentTestFailed() || !m_newPackage.isEmpty())
            return;
        const QString packaged = m_root->filePath(QStringLiteral("new-package"));
        QVERIFY(copyTree(m_oldTemplate, packaged));
        QVERIFY(QFile::copy(m_newArchive, packaged + QLatin1Char('/') + ArchiveName));
        QVERIFY(PackageInstaller::Install(packaged, ArchiveName, QStringLiteral("radurir")).ok);
        const QStringList listed = listing(packaged);
        QCOMPARE(listed, m_newUpgrade);
        m_newPackage = listed;
    }

    // The kill points of an installation in shares: a share is every
    // Shares-th step from its first, so each row (and each group that runs
    // some rows) kills at a few steps, however many the installation has.
    static constexpr int Shares = 6;
    static void shares()
    {
        QTest::addColumn<int>("share");
        for (int share = 1; share <= Shares; ++share)
            QTest::addRow("share %d of %d", share, Shares) << share;
    }

private slots:
    void initTestCase()
    {
        qunsetenv("RADURIR_VERSION");
        LocalizationModule::setLanguage(QStringLiteral("EN"));
        InstallJournal::setSyncToDisk(false);
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        QVERIFY(QDir().mkpath(m_root->filePath(QStringLiteral("tmp"))));
    }

    void firstInstall_data() { shares(); }
    void firstInstall()
    {
        QFETCH(int, share);
        makeNewFirst();
        if (QTest::currentTestFailed())
            return;
        killAtEveryStep(QStringLiteral("first"), m_newArchive, m_newFirst, m_newFirst, m_newArchive, share);
    }

    // The next start has the old daemon's archive beside it, so what it
    // finds is what the recovery left: the old installation back, or the new one completed.
    void upgradeAtStart_data() { shares(); }
    void upgradeAtStart()
    {
        QFETCH(int, share);
        makeNewUpgrade();
        if (QTest::currentTestFailed())
            return;
        killAtEveryStep(QStringLiteral("upgrade"), m_newArchive, m_newUpgrade, m_old, m_oldDaemonOnly, share);
    }

    void packageFromTheUpdateWindow_data() { shares(); }
    void packageFromTheUpdateWindow()
    {
        QFETCH(int, share);
        makeNewPackage();
        if (QTest::currentTestFailed())
            return;
        killAtEveryStep(QStringLiteral("package"), m_newArchive, m_newPackage, m_old, m_oldDaemonOnly, share);
    }

    // A working folder that cannot be written to, beside an archive whose
    // daemon is the one installed: nothing needs installing, so nothing is
    // told and nothing is written there.
    void readOnlyFolderWithNothingToInstall()
    {
        makeOldDaemonOnly();
        if (QTest::currentTestFailed())
            return;
        const QString work = m_root->filePath(QStringLiteral("read-only"));
        QVERIFY(QDir().mkpath(work));
        QCOMPARE(Installer(work, QStringLiteral("radurir"), m_oldDaemonOnly).StartUp(true, QStringLiteral("2.9")).outcome,
                 Installer::Outcome::Installed);
        // The archive's version is not remembered: it is asked again.
        QVERIFY(QFile::remove(work + QLatin1Char('/') + Installer::RememberedVersionFile()));
        const QStringList before = listing(work);
        QVERIFY(QFile::setPermissions(work, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const Run run = child(QStringLiteral("readonly"), work, m_oldDaemonOnly, 0);
        QVERIFY(QFile::setPermissions(work, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QVERIFY2(run.exitCode == 0 && !run.crashed, qPrintable(run.output));
        QVERIFY2(run.output.contains(QStringLiteral("outcome %1 asked 1 message []").arg(int(Installer::Outcome::Kept))),
                 qPrintable(run.output));
        QCOMPARE(listing(work), before);
        QVERIFY(!QFileInfo::exists(work + QLatin1Char('/') + Installer::RememberedVersionFile()));
    }

    // Journals and scratch folders that cannot be trusted, each in a working
    // folder of its own and one reached through a link: nothing outside the
    // working folder is touched, nothing of the user's goes, the user is
    // told once where the set-aside files are, and the next installation
    // (an upgrade) goes on.
    void hostileJournalsAndScratchFolders_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("linked");
        const QStringList shapes{QStringLiteral("."), QStringLiteral("./"), QStringLiteral("src/."),
                                 QStringLiteral("empty part"), QStringLiteral("link as a parent"),
                                 QStringLiteral("link as the unit"), QStringLiteral(".install-old as a link"),
                                 QStringLiteral(".install-new as a link"), QStringLiteral("tmp as a link"),
                                 QStringLiteral("torn journal"), QStringLiteral("garbage"),
                                 QStringLiteral("FIFO journal")};
        for (const bool linked : {false, true})
            for (const QString& shape : shapes)
                QTest::addRow("%s%s", qPrintable(shape), linked ? ", linked" : "") << shape << linked;
    }

    void hostileJournalsAndScratchFolders()
    {
        QFETCH(QString, shape);
        QFETCH(bool, linked);
        makeSmall();
        if (QTest::currentTestFailed())
            return;
        const QString base = m_root->filePath(QStringLiteral("hostile/%1").arg(QTest::currentDataTag()));
        const QString work = base + QStringLiteral("/Tolvane");
        const QString outside = base + QStringLiteral("/outside");
        QVERIFY(copyTree(m_smallOld, work));
        QVERIFY(writeFile(work + QStringLiteral("/notes.txt"), "mine\n"));
        QVERIFY(writeFile(outside + QStringLiteral("/precious.txt"), "precious\n"));
        QVERIFY(writeFile(outside + QStringLiteral("/victim/v.txt"), "victim\n"));
        QVERIFY(writeFile(outside + QStringLiteral("/radurir"), "not the daemon\n"));
        QVERIFY(writeFile(outside + QStringLiteral("/previous/folders/src/lua/x.lua"), "PLUGIN_VERSION = \"9\"\n"));

        const QString journal = work + QLatin1Char('/') + InstallJournal::JournalName();
        auto journalOf = [](const char* state, const QStringList& units) {
            QByteArray text = QByteArray("tolvane install journal 1\nstate ") + state + '\n';
            for (const QString& unit : units)
                text += (unit.startsWith(QLatin1Char('!')) ? "unit 1 " : "unit 0 ")
                    + QUrl::toPercentEncoding(unit.startsWith(QLatin1Char('!')) ? unit.mid(1) : unit) + '\n';
            return text + "end\n";
        };
        const QString lnk = work + QStringLiteral("/lnk");
        bool toldNothing = false;
        bool putBack = false;
        if (shape == QLatin1String(".") || shape == QLatin1String("./") || shape == QLatin1String("src/.")) {
            QVERIFY(writeFile(journal, journalOf("moving", {shape})));
        } else if (shape == QLatin1String("empty part")) {
            QVERIFY(writeFile(journal, journalOf("moving", {QStringLiteral("src//lua")})));
        } else if (shape == QLatin1String("link as a parent")) {
            QVERIFY(QFile::link(outside, lnk));
            QVERIFY(writeFile(journal, journalOf("moving", {QStringLiteral("lnk/victim")})));
        } else if (shape == QLatin1String("link as the unit")) {
            QVERIFY(QFile::link(outside, lnk));
            QVERIFY(writeFile(journal, journalOf("moving", {QStringLiteral("lnk")})));
        } else if (shape == QLatin1String(".install-old as a link")) {
            QVERIFY(QFile::link(outside, work + QLatin1Char('/') + InstallJournal::BackupName()));
            QVERIFY(writeFile(journal, journalOf("moving", {QStringLiteral("!precious.txt"), QStringLiteral("!radurir")})));
        } else if (shape == QLatin1String(".install-new as a link")) {
            QVERIFY(QFile::link(outside, work + QLatin1Char('/') + InstallJournal::StagingName()));
        } else if (shape == QLatin1String("tmp as a link")) {
            QVERIFY(QFile::link(outside, work + QStringLiteral("/tmp")));
            toldNothing = true;
        } else if (shape == QLatin1String("torn journal")) {
            // Cut short after the daemon was moved aside.
            const QString old = work + QLatin1Char('/') + InstallJournal::BackupName();
            QVERIFY(QDir().mkpath(old));
            QVERIFY(QFile::rename(work + QStringLiteral("/radurir"), old + QStringLiteral("/radurir")));
            QVERIFY(writeFile(work + QLatin1Char('/') + InstallJournal::StagingName() + QStringLiteral("/README.new"), "new\n"));
            QVERIFY(writeFile(journal, journalOf("moving", {QStringLiteral("!radurir"), QStringLiteral("README.new")}).left(48)));
            putBack = true;
        } else if (shape == QLatin1String("garbage")) {
            QByteArray noise;
            for (int i = 0; i < 4096; ++i)
                noise += char(QRandomGenerator::global()->bounded(256));
            QVERIFY(writeFile(journal, noise));
        } else if (shape == QLatin1String("FIFO journal")) {
            QCOMPARE(::mkfifo(QFile::encodeName(journal).constData(), 0600), 0);
        }
        const QStringList outsideBefore = listing(outside);

        QStringList messages;
        QString shown;
        const Installer::Result result = startOn(work, linked, m_smallNew, &messages, &shown);

        // Outside and the user's own: untouched.
        QCOMPARE(listing(outside), outsideBefore);
        QCOMPARE(readFile(outside + QStringLiteral("/precious.txt")), QByteArray("precious\n"));
        QCOMPARE(readFile(outside + QStringLiteral("/victim/v.txt")), QByteArray("victim\n"));
        QCOMPARE(readFile(work + QStringLiteral("/notes.txt")), QByteArray("mine\n"));
        if (QFileInfo(lnk).isSymLink() || shape.startsWith(QLatin1String("link")))
            QCOMPARE(QFileInfo(lnk).symLinkTarget(), outside);

        // Told once, in words, where the set-aside files are.
        const QStringList asides = QDir(work + QStringLiteral("/set-aside")).entryList({QStringLiteral("*-recovery")},
                                                                              QDir::AllEntries | QDir::Hidden);
        if (toldNothing) {
            QCOMPARE(messages, QStringList());
            QCOMPARE(asides, QStringList());
            QVERIFY(QFileInfo(work + QStringLiteral("/tmp")).isSymLink());
        } else {
            QCOMPARE(asides.size(), 1);
            QCOMPARE(messages.size(), 1);
            const QString told = messages.first();
            QVERIFY2(told.startsWith(QStringLiteral("An installation of the gandryd service had left files that the "
                                                    "program cannot trust")),
                     qPrintable(told));
            QVERIFY2(told.contains(QStringLiteral("\r") + shown + QStringLiteral("/set-aside/") + asides.first()),
                     qPrintable(told));
            QCOMPARE(told.contains(QStringLiteral("has been put back in place")), putBack);
            const QString aside = work + QStringLiteral("/set-aside/") + asides.first();
            if (shape != QLatin1String(".install-new as a link"))
                QVERIFY(QFileInfo::exists(aside + QLatin1Char('/') + InstallJournal::JournalName())
                        || QFileInfo(aside + QLatin1Char('/') + InstallJournal::JournalName()).isSymLink());
        }

        // The next installation went on: the upgrade is in.
        QVERIFY2(!result.failed(), qPrintable(Installer::Message(result, QStringLiteral("EN"))));
        QCOMPARE(result.outcome, Installer::Outcome::Upgraded);
        QVERIFY(daemonAnswer(work).startsWith(QStringLiteral("radurir 0.2.9")));
        QVERIFY(!QFileInfo::exists(journal));

        // And the start after it tells nothing more.
        const Installer::Result again = startOn(work, linked, m_smallNew, &messages, &shown);
        QCOMPARE(messages, QStringList());
        QCOMPARE(again.outcome, Installer::Outcome::Kept);
        QCOMPARE(listing(outside), outsideBefore);
        QDir(base).removeRecursively();
    }

    // A journal that can neither be trusted nor moved aside (the folder
    // takes no new entry) stays as it is: nothing is installed over it,
    // nothing deleted, and the user is told once what to do. Once it can be
    // moved, the next start sets it aside and the upgrade goes on.
    void anUntrustedJournalThatCannotBeMovedIsTold()
    {
        makeSmall();
        if (QTest::currentTestFailed())
            return;
        const QString work = m_root->filePath(QStringLiteral("stuck/Tolvane"));
        QVERIFY(copyTree(m_smallOld, work));
        const QString journal = work + QLatin1Char('/') + InstallJournal::JournalName();
        QVERIFY(writeFile(journal, "not a journal\n"));
        const QStringList before = listing(work);
        Installer installer(work, QStringLiteral("radurir"), m_smallNew);
        Installer::Result result;
        QVERIFY(QFile::setPermissions(work, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        {
            const FileModesHonoured honoured;
            QVERIFY(honoured.ok);
            result = installer.StartUp(false, QStringLiteral("2.9"));
        }
        QVERIFY(QFile::setPermissions(work, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

        QCOMPARE(result.recovered, InstallJournal::Recovery::NotSetAside);
        QCOMPARE(result.outcome, Installer::Outcome::Kept);
        QVERIFY(result.versionLine.startsWith(QStringLiteral("radurir 0.2.8")));
        QCOMPARE(Installer::Message(result, QStringLiteral("EN")), QString());
        const QString told = Installer::RecoveryMessage(result, QStringLiteral("EN"));
        QVERIFY2(told.endsWith(QStringLiteral("They could not be moved aside (Permission denied): nothing was deleted, "
                                              "and nothing will be installed while they stay. Make the folder "
                                              "writable, then start Tolvane again:\r")
                               + work + QStringLiteral("\r\rThe service already installed stays in use.")),
                 qPrintable(told));
        QCOMPARE(listing(work), before);
        QCOMPARE(readFile(journal), QByteArray("not a journal\n"));

        result = installer.StartUp(false, QStringLiteral("2.9"));
        QCOMPARE(result.recovered, InstallJournal::Recovery::SetAside);
        QCOMPARE(result.outcome, Installer::Outcome::Upgraded);
        QVERIFY(!QFileInfo::exists(journal));
        QDir(m_root->filePath(QStringLiteral("stuck"))).removeRecursively();
    }

    // An upgrade killed once committed, and a set-aside place that a file
    // blocks by the next start: that start says the installation could not
    // be finished and why, keeps everything where it is, and claims no
    // completion; once the file is moved, the start after completes it.
    void aCommittedInstallationWaitsForTheSetAsidePlace()
    {
        makeSmall();
        if (QTest::currentTestFailed())
            return;
        const QString work = m_root->filePath(QStringLiteral("unsettled"));
        QVERIFY(copyTree(m_smallOld, work));
        // A plug-in of the user's: the upgrade replaces its folder and keeps it.
        QVERIFY(writeFile(work + QStringLiteral("/src/lua/mine.lua"), "PLUGIN_VERSION = \"1\"\n"));
        const QString dry = m_root->filePath(QStringLiteral("unsettled-dry"));
        QVERIFY(copyTree(work, dry));
        const Run whole = child(QStringLiteral("upgrade"), dry, m_smallNew, 0);
        QVERIFY2(whole.exitCode == 0, qPrintable(whole.output));
        const QStringList steps = QRegularExpression(QStringLiteral("steps [0-9]+ ([^\\n]*)"))
                                      .match(whole.output).captured(1).split(QLatin1Char(','));
        const int committed = int(steps.indexOf(QStringLiteral("committed"))) + 1;
        QVERIFY2(committed > 0, qPrintable(whole.output));
        QVERIFY(child(QStringLiteral("upgrade"), work, m_smallNew, committed).crashed);

        // The folder the upgrade made there (empty yet) gives way to a file.
        const QString place = work + QStringLiteral("/set-aside");
        QVERIFY(QDir(place).removeRecursively());
        QVERIFY(writeFile(place, "mine too\n"));
        QStringList messages;
        nextStart(work, m_smallNew, &messages);
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().startsWith(QStringLiteral("An earlier installation of the gandryd service is "
                                                            "complete, but the files it replaced could not be set "
                                                            "aside. Nothing was deleted: they are still, as they were, "
                                                            "in the hidden folder:\r")),
                 qPrintable(messages.first()));
        QVERIFY2(messages.first().contains(QStringLiteral("/Tolvane/.install-old\r\r")), qPrintable(messages.first()));
        QVERIFY2(messages.first().contains(place + QStringLiteral(" is a file, where the program keeps the folder of "
                                                                  "what it sets aside. Move that file out of the "
                                                                  "folder, then try again.")),
                 qPrintable(messages.first()));
        QVERIFY(QFileInfo::exists(work + QLatin1Char('/') + InstallJournal::JournalName()));
        QCOMPARE(readFile(work + QLatin1Char('/') + InstallJournal::BackupName() + QStringLiteral("/src/lua/mine.lua")),
                 QByteArray("PLUGIN_VERSION = \"1\"\n"));
        QCOMPARE(readFile(place), QByteArray("mine too\n"));
        QVERIFY(daemonAnswer(work).startsWith(QStringLiteral("radurir 0.2.9")));

        QVERIFY(QFile::remove(place));
        nextStart(work, m_smallNew, &messages);
        QCOMPARE(messages, QStringList{QStringLiteral("An installation of the gandryd service was interrupted (the "
                                                      "program or the computer stopped) and has been completed.")});
        QCOMPARE(leftovers(work), QStringList());
        const QStringList kept = QDir(place).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(readFile(place + QLatin1Char('/') + kept.first() + QStringLiteral("/src/lua/mine.lua")),
                 QByteArray("PLUGIN_VERSION = \"1\"\n"));
    }

    void cleanupTestCase() { qInfo("kill points tried: %d, recovered: %d", m_tried, m_recovered); }
};

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);
    QApplication app(argc, argv);
    TestInstallRecovery test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_installrecovery.moc"
