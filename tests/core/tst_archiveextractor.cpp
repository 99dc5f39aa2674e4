/*
 * Exercises ArchiveExtractor in two ways: its static name and link checks are fed from data
 * tables, and Extract is run on gzip'd tar archives that the system tar builds during the test.
 * Every source folder, archive and target lives under one temporary folder held for the whole
 * object, so rows never see each other's files. pack numbers its archives with a running counter
 * so names do not collide. The good case checks that files, the owner's execute bit and a relative
 * link arrive intact. The bad cases check that Extract fails with a detail and leaves nothing
 * outside the target, no link named out and no deep folder.
 */
#include "core/ArchiveExtractor.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using testfiles::writeFile;

// The one pass that unpacks an archive: every member checked before it is written.
class TestArchiveExtractor : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Every source, target and archive path is built here, so everything a test writes is removed
    // along with the temporary folder.
    QString path(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }

    // tar of the given names in source, each stored under its own name or
    // rewritten by a --transform expression.
    QString pack(const QString& source, const QStringList& names, const QString& transform = QString())
    {
        // The counter yields a0.tar.gz, a1.tar.gz and so on, so archives packed by different rows
        // of one run never overwrite each other.
        const QString archive = path(QStringLiteral("a%1.tar.gz").arg(m_count++));
        // -P keeps a leading slash on member names, which the absolute row needs; -C makes every
        // name relative to source.
        QStringList arguments{QStringLiteral("-czPf"), archive, QStringLiteral("-C"), source};
        // A transform such as s,^evil$,../evil, renames the stored member only, so hostile names
        // get into the archive without any file outside the source.
        if (!transform.isEmpty())
            arguments << QStringLiteral("--transform") << transform;
        QProcess tar;
        // The names come after the options, so tar reads them relative to the -C folder.
        tar.start(QStringLiteral("tar"), arguments + names);
        tar.waitForFinished();
        return archive;
    }
    int m_count = 0;

private slots:
    void memberNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain") << "radurir" << true;
        QTest::newRow("nested") << "src/lua/x.lua" << true;
        QTest::newRow("dot prefix") << "./radurir" << true;
        QTest::newRow("folder") << "src/" << true;
        QTest::newRow("parent") << "../evil" << false;
        // This name begins inside but still leaves: src/.. returns to the top and the second ..
        // steps above it.
        QTest::newRow("parent inside") << "src/../../evil" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("backslash") << "a\\..\\b" << false;
        QTest::newRow("empty") << "" << false;
    }

    void memberNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, safe);
        // SafeMember judges the text of the name alone; nothing on disk is consulted.
        QCOMPARE(ArchiveExtractor::SafeMember(name), safe);
    }

    void links_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("safe");
        // Each target is resolved from the member's own folder, so for src/lua/a.lua the path
        // ../../radurir climbs to the top and stays inside, while a third .. leaves.
        QTest::newRow("beside") << "src/lua/a.lua" << "b.lua" << true;
        QTest::newRow("up, still inside") << "src/lua/a.lua" << "../../radurir" << true;
        QTest::newRow("up and out") << "src/lua/a.lua" << "../../../x" << false;
        QTest::newRow("absolute") << "a" << "/etc/passwd" << false;
        // Refused even though the path could come back into a folder of that name: a step above
        // the top is out, whatever follows it.
        QTest::newRow("out and back") << "a" << "../Tolvane/x" << false;
    }

    void links()
    {
        QFETCH(QString, member);
        QFETCH(QString, target);
        QFETCH(bool, safe);
        QCOMPARE(ArchiveExtractor::SafeLink(member, target), safe);
    }

    void unpacksFilesFoldersAndLinks()
    {
        const QString source = path(QStringLiteral("good"));
        QVERIFY(writeFile(source + QStringLiteral("/radurir"), "#!/bin/sh\n"));
        // Only the owner's read, write and execute bits are set, so the isExecutable check below
        // shows that the mode survived extraction.
        QFile::setPermissions(source + QStringLiteral("/radurir"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(writeFile(source + QStringLiteral("/src/lua/a.lua"), "a"));
        // The link is stored with a relative target beside it, so after extraction it must resolve
        // to the extracted sibling, not to the source.
        QVERIFY(QFile::link(QStringLiteral("a.lua"), source + QStringLiteral("/src/lua/b.lua")));
        const QString archive = pack(source, {QStringLiteral("radurir"), QStringLiteral("src")});
        const QString target = path(QStringLiteral("good-out"));
        // The target folder has to exist before Extract is called.
        QDir().mkpath(target);
        const ArchiveExtractor::Result result = ArchiveExtractor::Extract(archive, target);
        QVERIFY2(result.ok, qPrintable(result.detail));
        QVERIFY(result.members.contains(QStringLiteral("radurir")));
        QVERIFY(QFileInfo(target + QStringLiteral("/radurir")).isExecutable());
        // Comparing resolved absolute paths shows that the link points into the target folder.
        QCOMPARE(QFileInfo(target + QStringLiteral("/src/lua/b.lua")).symLinkTarget(),
                 QFileInfo(target + QStringLiteral("/src/lua/a.lua")).absoluteFilePath());
    }

    // Nothing is written outside the folder, nor deeper than can be
    // removed again, whatever the archive holds; and only a regular file
    // standing at the archive's name is read (a pipe there never answers).
    void refusesWhatLeavesTheFolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("parent member") << "parent";
        QTest::newRow("absolute member") << "absolute";
        QTest::newRow("link out") << "link";
        QTest::newRow("not an archive") << "garbage";
        QTest::newRow("truncated") << "truncated";
        QTest::newRow("member nested too deeply") << "deep";
        QTest::newRow("pipe at the archive's name") << "pipe";
        QTest::newRow("link at the archive's name") << "archive link";
    }

    void refusesWhatLeavesTheFolder()
    {
        QFETCH(QString, kind);
        const QString source = path(QStringLiteral("bad-") + kind);
        // The target is an inner folder and outside is its sibling, so a member ../evil written
        // relative to the target would land exactly on the path checked afterwards.
        const QString target = path(QStringLiteral("bad-out-") + kind + QStringLiteral("/inner"));
        const QString outside = path(QStringLiteral("bad-out-") + kind + QStringLiteral("/evil"));
        QDir().mkpath(target);
        // radurir is listed first in every packed archive, so each refused member follows one that
        // passes.
        QVERIFY(writeFile(source + QStringLiteral("/radurir"), QByteArray(100000, 'r')));
        QVERIFY(writeFile(source + QStringLiteral("/evil"), "evil"));
        QString archive;
        if (kind == QLatin1String("parent")) {
            archive = pack(source, {QStringLiteral("radurir"), QStringLiteral("evil")}, QStringLiteral("s,^evil$,../evil,"));
        } else if (kind == QLatin1String("absolute")) {
            // The member is stored under the absolute path of outside itself, which -P keeps in
            // the archive.
            archive = pack(source, {QStringLiteral("radurir"), QStringLiteral("evil")},
                           QStringLiteral("s,^evil$,%1,").arg(outside));
        } else if (kind == QLatin1String("link")) {
            // The link out points to ../evil, which from the target is outside; Extract must not
            // create it, as the isSymLink check below shows.
            QVERIFY(QFile::link(QStringLiteral("../evil"), source + QStringLiteral("/out")));
            archive = pack(source, {QStringLiteral("radurir"), QStringLiteral("out")});
        } else if (kind == QLatin1String("garbage")) {
            archive = path(QStringLiteral("garbage.tar.gz"));
            // Forty copies of a text line, about 640 bytes, with no gzip header.
            QVERIFY(writeFile(archive, QByteArray("not a gzip file\n").repeated(40)));
        } else if (kind == QLatin1String("deep")) {
            // Two hundred and fifty-six nested d folders before evil; the check below requires
            // that not even the first d appears.
            archive = pack(source, {QStringLiteral("radurir"), QStringLiteral("evil")},
                           QStringLiteral("s,^evil$,%1evil,").arg(QStringLiteral("d/").repeated(256)));
        } else if (kind == QLatin1String("pipe")) {
            archive = path(QStringLiteral("pipe.tar.gz"));
            // mkfifo must succeed; the pipe has no writer, so Extract has to refuse it before it
            // reads.
            QCOMPARE(::mkfifo(QFile::encodeName(archive).constData(), 0600), 0);
        } else if (kind == QLatin1String("archive link")) {
            archive = path(QStringLiteral("link.tar.gz"));
            // The archive's name is a link to a valid archive, and the check below requires that
            // its radurir is not unpacked.
            QVERIFY(QFile::link(pack(source, {QStringLiteral("radurir")}), archive));
        } else {
            // Any other kind is the truncated one: a valid archive cut to its first 200 bytes.
            const QString whole = pack(source, {QStringLiteral("radurir")});
            QFile f(whole);
            QVERIFY(f.open(QIODevice::ReadOnly));
            archive = path(QStringLiteral("truncated.tar.gz"));
            QVERIFY(writeFile(archive, f.readAll().left(200)));
        }
        // Clears the outside path so the existence check below sees only what Extract wrote.
        QFile::remove(outside);
        const ArchiveExtractor::Result result = ArchiveExtractor::Extract(archive, target);
        QVERIFY(!result.ok);
        QVERIFY(!result.detail.isEmpty());
        QVERIFY(!QFileInfo::exists(outside));
        // These checks run for every row, so each kind must also leave no link named out and no d
        // folder.
        QVERIFY(!QFileInfo(target + QStringLiteral("/out")).isSymLink());
        QVERIFY(!QFileInfo::exists(target + QStringLiteral("/d")));
        if (kind == QLatin1String("archive link"))
            QVERIFY(!QFileInfo::exists(target + QStringLiteral("/radurir")));
    }
};

QTEST_GUILESS_MAIN(TestArchiveExtractor)
#include "tst_archiveextractor.moc"
