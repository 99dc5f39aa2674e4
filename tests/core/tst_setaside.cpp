// What a set-aside keeps and what it need not keep: the growth rule, one
// entry at a time, on a working folder of its own.

#include "core/SetAside.h"
#include "platform/SafeFolder.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <stop_token>

#include <sys/stat.h>

using platform::SafeFolder;
using testfiles::readFile;
using testfiles::writeFile;

class TestSetAside : public QObject
{
    Q_OBJECT

private slots:
    // One entry replaced by an installation: what stood there is kept unless
    // it is the same as what stands there now, or (after an upgrade, a
    // package or a first start, never a repair) the replaced installation
    // brought it and it is unchanged; the program's bookkeeping and empty
    // folders go.
    void whatIsKept_data()
    {
        using W = SetAside::Why;
        QTest::addColumn<QString>("old");   // what stood at src/lua/p.lua: "file X", "link X", "pipe", "folder"
        QTest::addColumn<QString>("now");   // what stands there now: "file X", "link X", "" (nothing)
        QTest::addColumn<QString>("listed");   // what the replaced installation's list says of it: "file X", "link X", ""
        QTest::addColumn<int>("why");
        QTest::addColumn<bool>("kept");
        QTest::newRow("the same file") << "file a" << "file a" << "" << int(W::Upgrade) << false;
        QTest::newRow("a changed file") << "file a" << "file b" << "" << int(W::Upgrade) << true;
        QTest::newRow("a file no longer brought") << "file a" << "" << "" << int(W::Upgrade) << true;
        QTest::newRow("as the old package brought it") << "file a" << "file b" << "file a" << int(W::Upgrade) << false;
        QTest::newRow("as it brought it, a package") << "file a" << "" << "file a" << int(W::Package) << false;
        QTest::newRow("as it brought it, a first start") << "file a" << "" << "file a" << int(W::FirstStart) << false;
        QTest::newRow("as it brought it, a repair") << "file a" << "file b" << "file a" << int(W::Repair) << true;
        QTest::newRow("changed since it was brought") << "file c" << "file b" << "file a" << int(W::Upgrade) << true;
        QTest::newRow("the same link") << "link x" << "link x" << "" << int(W::Upgrade) << false;
        QTest::newRow("a link elsewhere") << "link x" << "link y" << "" << int(W::Upgrade) << true;
        QTest::newRow("a link as it was brought") << "link x" << "" << "link x" << int(W::Upgrade) << false;
        QTest::newRow("a file where a link was brought") << "file x" << "" << "link x" << int(W::Upgrade) << true;
        QTest::newRow("a pipe") << "pipe" << "" << "" << int(W::Upgrade) << true;
        QTest::newRow("an empty folder") << "folder" << "" << "" << int(W::Upgrade) << false;
    }

    void whatIsKept()
    {
        QFETCH(QString, old);
        QFETCH(QString, now);
        QFETCH(QString, listed);
        QFETCH(int, why);
        QFETCH(bool, kept);
        QTemporaryDir dir;
        const QString work = dir.path();
        const QString scratch = work + QStringLiteral("/.install-old");
        auto make = [](const QString& path, const QString& what) {
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            if (what.startsWith(QLatin1String("file ")))
                QVERIFY(writeFile(path, what.mid(5).toUtf8()));
            else if (what.startsWith(QLatin1String("link ")))
                QVERIFY(QFile::link(what.mid(5), path));
            else if (what == QLatin1String("pipe"))
                QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            else if (what == QLatin1String("folder"))
                QVERIFY(QDir().mkpath(path + QStringLiteral("/empty/inside")));
        };
        make(scratch + QStringLiteral("/src/lua/p.lua"), old);
        if (!now.isEmpty())
            make(work + QStringLiteral("/src/lua/p.lua"), now);
        // The replaced installation's list, made as an installation makes it.
        QByteArray list;
        if (!listed.isEmpty()) {
            QTemporaryDir brought;
            make(brought.path() + QStringLiteral("/src/lua/p.lua"), listed);
            list = SetAside::manifestOf(SafeFolder::open(brought.path()), {QStringLiteral("src")}, QByteArray());
            QVERIFY(SetAside::isManifest(list));
        }
        QVERIFY(writeFile(scratch + QLatin1Char('/') + SetAside::ManifestName(), list));
        QVERIFY(writeFile(scratch + QStringLiteral("/.archive-version"), "cache\n"));
        QVERIFY(writeFile(scratch + QStringLiteral("/..first-start.new-1a2b"), "2.9\n"));

        const SafeFolder folder = SafeFolder::open(work);
        const QString batch = SetAside::keep(folder, QStringLiteral(".install-old"), SetAside::Why(why));
        QVERIFY(!QFileInfo::exists(scratch));
        if (!kept) {
            QCOMPARE(batch, QString());
            // Nothing kept: not even the place.
            QVERIFY(!QFileInfo::exists(work + QStringLiteral("/set-aside")));
            return;
        }
        QVERIFY(batch.startsWith(QStringLiteral("set-aside/")));
        QVERIFY(batch.endsWith(QLatin1Char('-') + SetAside::word(SetAside::Why(why))));
        // Only the entry: no bookkeeping, no empty folder.
        const QString at = work + QLatin1Char('/') + batch;
        QCOMPARE(QDir(at).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("src")});
        QFileInfo entry(at + QStringLiteral("/src/lua/p.lua"));
        if (old.startsWith(QLatin1String("file ")))
            QCOMPARE(readFile(entry.filePath()), old.mid(5).toUtf8());
        else if (old.startsWith(QLatin1String("link ")))
            QVERIFY(entry.isSymLink() && entry.symLinkTarget().endsWith(QLatin1Char('/') + old.mid(5)));
        else
            QVERIFY(entry.exists());
    }

    // A list of files names what the installation brings, and keeps what
    // the earlier list says of the paths it leaves alone; what a hostile
    // list names outside the folder is not read.
    void theListOfFiles()
    {
        QTemporaryDir staging;
        QVERIFY(writeFile(staging.filePath(QStringLiteral("radurir")), "daemon"));
        QVERIFY(writeFile(staging.filePath(QStringLiteral("src/lua/a.lua")), "a"));
        QVERIFY(QFile::link(QStringLiteral("a.lua"), staging.filePath(QStringLiteral("src/lua/b.lua"))));
        QByteArray earlier = "tolvane installed files 1\n"
                             "f 00 README.old\n"
                             "f 11 src/lua/gone.lua\n"
                             "f 22 ..%2Fescape\n"
                             "f 33 %2Fetc%2Fpasswd\n";
        const QByteArray list = SetAside::manifestOf(SafeFolder::open(staging.path()),
                                                     {QStringLiteral("radurir"), QStringLiteral("src/lua")}, earlier);
        const QList<QByteArray> lines = list.trimmed().split('\n');
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.at(0), QByteArray("tolvane installed files 1"));
        QCOMPARE(lines.at(1), QByteArray("f 00 README.old"));
        QVERIFY(lines.at(2).startsWith("f ") && lines.at(2).endsWith(" radurir"));
        QVERIFY(lines.at(3).startsWith("f ") && lines.at(3).endsWith(" src%2Flua%2Fa.lua"));
        QCOMPARE(lines.at(4), QByteArray("l a.lua src%2Flua%2Fb.lua"));
    }

    // Two set-asides in one second each have a folder of their own; a place
    // taken by something else than a folder is never followed.
    void batchesAndThePlace()
    {
        QTemporaryDir dir;
        const SafeFolder work = SafeFolder::open(dir.path());
        const QString first = SetAside::newBatch(work, SetAside::Why::Repair);
        const QString second = SetAside::newBatch(work, SetAside::Why::Repair);
        QVERIFY(!first.isEmpty() && !second.isEmpty() && first != second);
        QVERIFY(QFileInfo(dir.filePath(first)).isDir() && QFileInfo(dir.filePath(second)).isDir());

        QTemporaryDir other;
        QTemporaryDir elsewhere;
        QVERIFY(QFile::link(elsewhere.path(), other.filePath(QStringLiteral("set-aside"))));
        SetAside::Refusal refusal;
        QCOMPARE(SetAside::newBatch(SafeFolder::open(other.path()), SetAside::Why::Upgrade, &refusal), QString());
        QCOMPARE(refusal.obstacle, SetAside::Obstacle::Link);
        QVERIFY(QDir(elsewhere.path()).isEmpty());

        // A batch holds what went in, its mark gone with the first entry.
        QVERIFY(writeFile(dir.filePath(QStringLiteral("notes.txt")), "mine\n"));
        QVERIFY(SetAside::move(work, QStringLiteral("notes.txt"), first).ok());
        QCOMPARE(QDir(dir.filePath(first)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("notes.txt")});
    }

    // A set-aside place on another disk (a file system mounted there) takes
    // a folder but no move: what was to go in stays where it was, the folder
    // made for it goes, and the refusal names the place and the disk, not a
    // folder that could not be made.
    void aPlaceOnAnotherDiskTakesNothing_data()
    {
        QTest::addColumn<bool>("reserved");   // a batch made beforehand, or the folder moved in whole
        QTest::newRow("into a batch made for it") << true;
        QTest::newRow("moved in whole") << false;
    }

    void aPlaceOnAnotherDiskTakesNothing()
    {
        QFETCH(bool, reserved);
        QTemporaryDir dir;
        const SafeFolder work = SafeFolder::open(dir.path());
        QVERIFY(writeFile(dir.filePath(QStringLiteral(".install-old/src/lua/mine.lua")), "mine\n"));
        const QString batch = reserved ? SetAside::newBatch(work, SetAside::Why::Repair) : QString();
        QCOMPARE(batch.isEmpty(), !reserved);
        SafeFolder::setRenameFault([](const QString& from, const QString& to) {
            return to.contains(QLatin1String("/set-aside/")) && !from.contains(QLatin1String("/set-aside/")) ? EXDEV
                                                                                                             : 0;
        });
        SetAside::Refusal refusal;
        const QString kept = SetAside::keep(work, QStringLiteral(".install-old"), SetAside::Why::Repair, &refusal, batch);
        SafeFolder::setRenameFault(nullptr);

        QCOMPARE(kept, QString());
        QCOMPARE(refusal.obstacle, SetAside::Obstacle::OtherDisk);
        QCOMPARE(refusal.outcome.errorNumber, EXDEV);
        QCOMPARE(refusal.place, dir.filePath(QStringLiteral("set-aside")));
        QCOMPARE(readFile(dir.filePath(QStringLiteral(".install-old/src/lua/mine.lua"))), QByteArray("mine\n"));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("set-aside"))));
    }

    // Only a folder the program made and left empty goes: one holding its
    // mark alone, made by an earlier run. An empty folder with a batch's
    // name (the user's, or an earlier version's), one whose mark is not the
    // program's, one with anything else in it, and one this run made and
    // may still fill, stay; a stop asked ends the looking.
    void onlyTheProgramsEmptyBatchesGo()
    {
        QTemporaryDir dir;
        const SafeFolder work = SafeFolder::open(dir.path());
        const QString place = dir.filePath(QStringLiteral("set-aside"));
        auto mark = [&](const QString& name, const QByteArray& text) {
            QVERIFY(writeFile(place + QLatin1Char('/') + name + QLatin1Char('/') + SetAside::MarkName(), text));
        };
        // As an earlier run marked them.
        const QByteArray earlier = QByteArray(SetAside::MarkHeader) + " 2f\n";
        mark(QStringLiteral("20240101-000000-upgrade"), earlier);
        mark(QStringLiteral("20240101-000000-repair"), earlier);
        QVERIFY(QDir().mkpath(place + QStringLiteral("/20240101-000000-package")));
        mark(QStringLiteral("20240101-000000-install"), "mine\n");
        mark(QStringLiteral("20240101-000000-recovery"), earlier);
        QVERIFY(writeFile(place + QStringLiteral("/20240101-000000-recovery/radurir"), "daemon\n"));
        const QString now = SetAside::newBatch(work, SetAside::Why::Upgrade);
        QVERIFY(QFileInfo::exists(dir.filePath(now) + QLatin1Char('/') + SetAside::MarkName()));

        std::stop_source stop;
        stop.request_stop();
        SetAside::dropEmptyBatches(work, stop.get_token());
        QCOMPARE(QDir(place).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 6);

        SetAside::dropEmptyBatches(work);
        QStringList left = QDir(place).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        left.removeOne(now.section(QLatin1Char('/'), 1));
        QCOMPARE(left, (QStringList{QStringLiteral("20240101-000000-install"), QStringLiteral("20240101-000000-package"),
                                    QStringLiteral("20240101-000000-recovery")}));
        QCOMPARE(readFile(place + QStringLiteral("/20240101-000000-install/") + SetAside::MarkName()),
                 QByteArray("mine\n"));
        QVERIFY(QFileInfo::exists(dir.filePath(now)));
    }
};

QTEST_GUILESS_MAIN(TestSetAside)
#include "tst_setaside.moc"
