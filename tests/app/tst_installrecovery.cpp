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
#include "PlatformDoubles.h"
#include "TempHome.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <cstdio>

namespace {

const QString ArchiveName = QStringLiteral("gandry_engine_osx.tar.gz");
constexpr int PluginFiles = 2100;

// --- The child

int runChild(int argc, char** argv)
{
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
    } else if (mode == QLatin1String("package")) {
        ok = PackageInstaller::Install(folder, ArchiveName, QStringLiteral("radurir")).ok;
    }
    std::printf("steps %d %s\n", steps, qPrintable(names.join(QLatin1Char(','))));
    return ok ? 0 : 1;
}

// --- The test

void writeFile(const QString& path, const QByteArray& content)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
    if (!daemon.waitForFinished(30000))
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

    QTemporaryDir m_root;
    QString m_oldArchive;
    QString m_newArchive;
    QString m_oldDaemonOnly;   // the old daemon without its plug-ins: what the next start finds beside it
    QString m_oldTemplate;   // a working folder with the old installation, the report and a file of the user's
    QStringList m_old;       // listings of the whole old and new installations
    QStringList m_newUpgrade;
    QStringList m_newPackage;
    QStringList m_newFirst;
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
        writeFile(Paths::configHome() + QStringLiteral("/Preferenze Tolvane 2.9"), "<Tolvane section>\n");
        QVERIFY(QDir().mkpath(Paths::dataHome()));
        QVERIFY(QFile::link(work, Paths::dataHome() + QStringLiteral("/Tolvane")));
        daemons.watch(work);
        {
            App app;
            QSignalSpy ended(&app, &AppBase::installationEnded);
            app.Event_Open();
            QVERIFY(ended.wait(60000));
        }
        Paths::setExecutableDir(QString());
        *messages = dialogs.messages;
        messages->removeAll(QStringLiteral("Impossibile utilizzare il menu di stato."));
    }

    // Kills the installation at each of its steps in turn; after each, the
    // next start must end with one of the whole installations.
    void killAtEveryStep(const QString& mode, const QString& source, const QStringList& fresh,
                         const QStringList& before, const QString& startArchive)
    {
        const QString base = m_root.filePath(mode);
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
        const QString dry = base + QStringLiteral("/dry");
        prepare(dry);
        const Run whole = child(mode, dry, source, 0);
        QVERIFY2(whole.exitCode == 0 && !whole.crashed, qPrintable(whole.output));
        QCOMPARE(listing(dry), fresh);
        QVERIFY(whole.steps >= 8);
        qInfo("%s: %d kill points (%s)", qPrintable(mode), whole.steps,
              qPrintable(whole.output.section(QLatin1Char(' '), 2).trimmed()));

        for (int step = 1; step <= whole.steps; ++step) {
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

private slots:
    void initTestCase()
    {
        qunsetenv("RADURIR_VERSION");
        LocalizationModule::setLanguage(QStringLiteral("EN"));
        InstallJournal::setSyncToDisk(false);
        QVERIFY(m_root.isValid());
        m_oldArchive = m_root.filePath(QStringLiteral("old.tar.gz"));
        m_newArchive = m_root.filePath(QStringLiteral("new.tar.gz"));
        QString error;
        QVERIFY2(DaemonFixture::makeArchive(m_oldArchive, layout(QStringLiteral("0.2.8"), QStringLiteral("old"),
                                                                 PluginFiles), &error),
                 qPrintable(error));
        QVERIFY2(DaemonFixture::makeArchive(m_newArchive, layout(QStringLiteral("0.2.9"), QStringLiteral("new"),
                                                                 PluginFiles), &error),
                 qPrintable(error));
        m_oldDaemonOnly = m_root.filePath(QStringLiteral("old-daemon.tar.gz"));
        QVERIFY2(DaemonFixture::makeArchive(m_oldDaemonOnly, layout(QStringLiteral("0.2.8"), QStringLiteral("old"), 0),
                                            &error),
                 qPrintable(error));

        // The whole installations, made without any kill.
        m_oldTemplate = m_root.filePath(QStringLiteral("old-template"));
        QVERIFY(QDir().mkpath(m_oldTemplate));
        QCOMPARE(Installer(m_oldTemplate, QStringLiteral("radurir"), m_oldArchive).StartUp(true, QStringLiteral("2.9")).outcome,
                 Installer::Outcome::Installed);
        writeFile(m_oldTemplate + QStringLiteral("/radurir.log"), "the report\n");
        writeFile(m_oldTemplate + QStringLiteral("/notes.txt"), "mine\n");
        m_old = listing(m_oldTemplate);
        QVERIFY(m_old.size() > PluginFiles);

        const QString first = m_root.filePath(QStringLiteral("new-first"));
        QVERIFY(QDir().mkpath(first));
        QCOMPARE(Installer(first, QStringLiteral("radurir"), m_newArchive).StartUp(true, QStringLiteral("2.9")).outcome,
                 Installer::Outcome::Installed);
        m_newFirst = listing(first);

        const QString upgraded = m_root.filePath(QStringLiteral("new-upgrade"));
        QVERIFY(copyTree(m_oldTemplate, upgraded));
        QCOMPARE(Installer(upgraded, QStringLiteral("radurir"), m_newArchive).StartUp(false, QStringLiteral("2.9")).outcome,
                 Installer::Outcome::Upgraded);
        m_newUpgrade = listing(upgraded);
        // Nothing of the old plug-ins is in the new installation.
        QVERIFY(m_newUpgrade.filter(QStringLiteral("/old")).isEmpty());

        const QString packaged = m_root.filePath(QStringLiteral("new-package"));
        QVERIFY(copyTree(m_oldTemplate, packaged));
        QVERIFY(QFile::copy(m_newArchive, packaged + QLatin1Char('/') + ArchiveName));
        QVERIFY(PackageInstaller::Install(packaged, ArchiveName, QStringLiteral("radurir")).ok);
        m_newPackage = listing(packaged);
        QCOMPARE(m_newPackage, m_newUpgrade);
    }

    void firstInstall() { killAtEveryStep(QStringLiteral("first"), m_newArchive, m_newFirst, m_newFirst, m_newArchive); }

    // The next start has the old daemon's archive beside it, so what it
    // finds is what the recovery left: the old installation back, or the new one completed.
    void upgradeAtStart()
    {
        killAtEveryStep(QStringLiteral("upgrade"), m_newArchive, m_newUpgrade, m_old, m_oldDaemonOnly);
    }

    void packageFromTheUpdateWindow()
    {
        killAtEveryStep(QStringLiteral("package"), m_newArchive, m_newPackage, m_old, m_oldDaemonOnly);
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
