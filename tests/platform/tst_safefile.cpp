/*
 * Tests SafeFile and SafeFolder by setting up each kind of entry that can stand at a name (regular
 * file, nothing, symlink, fifo, folder) and calling every read, write, mode, move and remove
 * operation on it. Each test checks the returned status, then checks the disk separately through
 * QFile, QFileInfo and lstat(), above all that the files a link points to are unchanged. Tests
 * that switch process-wide settings (flush failure, the no-replace flag, the file-size limit,
 * SIGXFSZ) set them back right after the call under test and before any check, because a failing
 * check returns early and would otherwise leave the setting for the later tests.
 */
#include "platform/SafeFile.h"
#include "platform/SafeFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>

using namespace platform;

namespace {

// A file that cannot be opened reads as empty. QFile follows a symlink, so a link's path reads its
// target's content.
QByteArray readBack(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// lstat() gives a link's own mode rather than its target's; the result keeps only permission and
// setuid/setgid/sticky bits, and is 0 when nothing is there.
mode_t modeOf(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

} // namespace

class TestSafeFile : public QObject
{
    Q_OBJECT

private:
    // One temporary folder shared by every slot. Fixtures get distinct names (the row's kind,
    // "big", "full", "work", "nested", "flushed"), so earlier tests do not collide with later
    // ones.
    QTemporaryDir m_dir;

    // Makes what the row names at dir/name; answers its path.
    QString place(const QString& kind)
    {
        const QString path = m_dir.filePath(kind);
        // The link target is made only for the "link" row; the "missing" row creates nothing and
        // just gets the path back.
        const QString outside = m_dir.filePath(kind + QStringLiteral(".target"));
        if (kind == QLatin1String("regular")) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write("old content\n");
        } else if (kind == QLatin1String("link")) {
            QFile file(outside);
            if (file.open(QIODevice::WriteOnly))
                file.write("outside\n");
            // Makes path a symlink that points at outside.
            QFile::link(outside, path);
        } else if (kind == QLatin1String("fifo")) {
            ::mkfifo(QFile::encodeName(path).constData(), 0600);
        } else if (kind == QLatin1String("folder")) {
            QDir().mkpath(path);
        }
        return path;
    }

private slots:
    // Whatever stands at the name, nothing waits, nothing is followed out,
    // and only a regular file (or none) is used.
    void eachOperationOnWhatStandsThere_data()
    {
        // The statuses are stored as int and compared as int below.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("read");       // SafeFile::Status
        QTest::addColumn<int>("write");
        QTest::addColumn<int>("mode");
        QTest::newRow("regular") << "regular" << int(SafeFile::Status::Ok) << int(SafeFile::Status::Ok)
                                 << int(SafeFile::Status::Ok);
        QTest::newRow("missing") << "missing" << int(SafeFile::Status::Missing) << int(SafeFile::Status::Ok)
                                 << int(SafeFile::Status::Ok);
        // Reading through a link succeeds, but replacing content and changing the mode both refuse
        // with Link.
        QTest::newRow("link") << "link" << int(SafeFile::Status::Ok) << int(SafeFile::Status::Link)
                              << int(SafeFile::Status::Link);
        // A fifo is refused with NotRegular by every operation; the test finishing at all shows
        // the read did not block on it.
        QTest::newRow("fifo") << "fifo" << int(SafeFile::Status::NotRegular) << int(SafeFile::Status::NotRegular)
                              << int(SafeFile::Status::NotRegular);
        QTest::newRow("folder") << "folder" << int(SafeFile::Status::NotRegular) << int(SafeFile::Status::NotRegular)
                                << int(SafeFile::Status::NotRegular);
    }

    void eachOperationOnWhatStandsThere()
    {
        QFETCH(QString, kind);
        QFETCH(int, read);
        QFETCH(int, write);
        QFETCH(int, mode);
        QVERIFY(m_dir.isValid());
        const QString path = place(kind);
        const QString outside = path + QStringLiteral(".target");

        QByteArray content;
        // The limit of 1024 is well above any content written here, so only the entry's kind can
        // change the status.
        QCOMPARE(int(SafeFile::readAll(path, 1024, &content).status), read);

        const SafeFile::Outcome written = SafeFile::replaceContent(path, "new\n");
        QCOMPARE(int(written.status), write);
        // The new content is checked only when the write succeeded; for the link row, the next
        // check shows that the refused write did not reach the target either.
        if (written.ok())
            QCOMPARE(readBack(path), QByteArray("new\n"));
        if (kind == QLatin1String("link"))
            QCOMPARE(readBack(outside), QByteArray("outside\n"));
        // For "missing", replaceContent above has already created the file with status Ok, so
        // restrictMode here finds a regular file and can set 0600.
        if (kind == QLatin1String("regular") || kind == QLatin1String("missing")) {
            QCOMPARE(int(SafeFile::restrictMode(path, 0600).status), mode);
            QCOMPARE(modeOf(path), mode_t(0600));
        } else {
            // For a link, the target's mode is compared before and after, to show restrictMode did
            // not change it through the link.
            const mode_t before = modeOf(kind == QLatin1String("link") ? outside : path);
            QCOMPARE(int(SafeFile::restrictMode(path, 0600).status), mode);
            QCOMPARE(modeOf(kind == QLatin1String("link") ? outside : path), before);
        }
        // An atomic write replaces a link at the name, never its target.
        if (kind != QLatin1String("folder")) {
            QVERIFY(SafeFile::writeAtomically(path, "whole\n", 0644).ok());
            // After the atomic write, kindOf answers Ok even in the link row, so the link itself
            // was replaced by a regular file.
            QCOMPARE(SafeFile::kindOf(path), SafeFile::Status::Ok);
            QCOMPARE(readBack(path), QByteArray("whole\n"));
            if (kind == QLatin1String("link"))
                QCOMPARE(readBack(outside), QByteArray("outside\n"));
        }
    }

    void boundsAndCauses()
    {
        QVERIFY(m_dir.isValid());
        const QString path = m_dir.filePath(QStringLiteral("big"));
        // A file of exactly 100 bytes. A limit of 99 gives TooLarge and a limit of 100 reads it
        // whole, so a file whose size equals the limit is allowed.
        QVERIFY(SafeFile::writeAtomically(path, QByteArray(100, 'x'), 0600).ok());
        QCOMPARE(SafeFile::readAll(path, 99, nullptr).status, SafeFile::Status::TooLarge);
        QByteArray content;
        QVERIFY(SafeFile::readAll(path, 100, &content).ok());
        QCOMPARE(content.size(), 100);

        // A write past the file-size limit reads as no space, like a full disk.
        struct rlimit before;
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
        // With SIGXFSZ ignored, writing past RLIMIT_FSIZE makes the write fail with an error
        // instead of killing the test process. Here 8192 bytes run into a 4096-byte limit.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = before;
        small.rlim_cur = 4096;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const SafeFile::Outcome full = SafeFile::writeAtomically(m_dir.filePath(QStringLiteral("full")),
                                                                 QByteArray(8192, 'y'), 0600);
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previous);
        QCOMPARE(full.status, SafeFile::Status::NoSpace);
        // The failed atomic write leaves nothing at the target name, and no hidden leftover with
        // ".full" in its name.
        QCOMPARE(SafeFile::kindOf(m_dir.filePath(QStringLiteral("full"))), SafeFile::Status::Missing);
        QVERIFY(QDir(m_dir.path()).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".full")).isEmpty());

        // EROFS is counted as Permission. ELOOP, which open() with O_NOFOLLOW reports for a
        // symlink, is counted as Link.
        QCOMPARE(SafeFile::statusOf(ENOSPC), SafeFile::Status::NoSpace);
        QCOMPARE(SafeFile::statusOf(EACCES), SafeFile::Status::Permission);
        QCOMPARE(SafeFile::statusOf(EROFS), SafeFile::Status::Permission);
        QCOMPARE(SafeFile::statusOf(ELOOP), SafeFile::Status::Link);

        // Folders are made private; one that is there keeps its mode.
        const QString folder = m_dir.filePath(QStringLiteral("a/b/c"));
        // The missing parents a and b are made as well; only the mode of the last folder is
        // checked.
        QVERIFY(SafeFile::makeFolder(folder, 0700).ok());
        QCOMPARE(modeOf(folder), mode_t(0700));
        // "big" is a regular file, so making a folder at that name is refused with NotRegular.
        QCOMPARE(SafeFile::makeFolder(path, 0700).status, SafeFile::Status::NotRegular);
    }
    void plainRelativeNames_data()
    {
        // A name is plain when it is non-empty and relative, and every part between slashes is
        // non-empty and is not "." or "..". Dots inside a part, as in "a..b" or ".hidden", are
        // allowed.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        QTest::newRow("name") << "radurir" << true;
        QTest::newRow("below") << "src/lua/a.lua" << true;
        QTest::newRow("dots inside a name") << "a..b/.hidden" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow(".") << "." << false;
        QTest::newRow("./") << "./" << false;
        QTest::newRow("src/.") << "src/." << false;
        QTest::newRow("..") << "src/../x" << false;
        QTest::newRow("empty part") << "src//lua" << false;
        QTest::newRow("absolute") << "/etc" << false;
        QTest::newRow("trailing slash") << "src/" << false;
    }

    void plainRelativeNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, plain);
        QCOMPARE(SafeFolder::isPlainRelative(name), plain);
    }

    // Below an opened folder, a link is an entry: nothing goes through it,
    // it moves and goes itself, and what it leads to stays.
    void aFolderNeverPassesALinkBelowIt()
    {
        // work holds real/deep plus two links to outside: one at the top and one nested at
        // real/deep/lnk. outside/inner/precious.txt is the file that must survive.
        const QString work = m_dir.filePath(QStringLiteral("work"));
        const QString outside = m_dir.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(work + QStringLiteral("/real/deep")));
        QVERIFY(QDir().mkpath(outside + QStringLiteral("/inner")));
        QFile precious(outside + QStringLiteral("/inner/precious.txt"));
        QVERIFY(precious.open(QIODevice::WriteOnly) && precious.write("precious") == 8);
        precious.close();
        QVERIFY(QFile::link(outside, work + QStringLiteral("/lnk")));
        QVERIFY(QFile::link(outside, work + QStringLiteral("/real/deep/lnk")));

        const SafeFolder folder = SafeFolder::open(work);
        QVERIFY(folder.isOpen());
        QCOMPARE(folder.kindOf(QStringLiteral("lnk")), SafeFolder::Kind::Link);
        // A link in the middle of a path gives Blocked. A link as the last part gives Link, and a
        // path that does not exist gives Missing.
        QCOMPARE(folder.kindOf(QStringLiteral("lnk/inner")), SafeFolder::Kind::Blocked);
        QCOMPARE(folder.kindOf(QStringLiteral("real")), SafeFolder::Kind::Folder);
        QCOMPARE(folder.kindOf(QStringLiteral("nothing/there")), SafeFolder::Kind::Missing);
        SafeFile::Outcome outcome;
        // Opening a subfolder, removing, making a folder and reading each refuse to go through the
        // link, and each reports Link.
        QVERIFY(!folder.folder(QStringLiteral("lnk/inner"), &outcome).isOpen());
        QCOMPARE(outcome.status, SafeFile::Status::Link);
        QCOMPARE(folder.remove(QStringLiteral("lnk/inner/precious.txt")).status, SafeFile::Status::Link);
        QCOMPARE(folder.makeFolder(QStringLiteral("lnk/made")).status, SafeFile::Status::Link);
        QVERIFY(!folder.rename(QStringLiteral("lnk/inner"), folder, QStringLiteral("stolen")).ok());
        // "src/." is not a plain relative name, so the removal is refused.
        QVERIFY(!folder.remove(QStringLiteral("src/.")).ok());
        QByteArray content;
        QCOMPARE(folder.readFile(QStringLiteral("lnk/inner/precious.txt"), 100, &content).status, SafeFile::Status::Link);

        // The link itself moves, and goes.
        QVERIFY(folder.rename(QStringLiteral("lnk"), folder, QStringLiteral("moved/lnk"), true).ok());
        // The link moved as an entry, into a parent folder the rename made itself, and it is still
        // a symlink.
        QVERIFY(QFileInfo(work + QStringLiteral("/moved/lnk")).isSymLink());
        // Removing "moved" deletes the link it holds, and removing "real" deletes the nested
        // real/deep/lnk; neither removal goes into outside.
        QVERIFY(folder.remove(QStringLiteral("moved")).ok());
        QVERIFY(folder.remove(QStringLiteral("real")).ok());
        QCOMPARE(QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(readBack(outside + QStringLiteral("/inner/precious.txt")), QByteArray("precious"));
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("inner")});
    }

    // What nestedDeeperThan() lets pass, remove() removes; one level more
    // is found beforehand, refused by the removal, and the entry that stayed
    // is named.
    void aRemovalGoesAsDeepAsTheCheckAllows()
    {
        // Builds top followed by MaxDepth folders named "d", with a file in the deepest one. If
        // MaxDepth were 2, that would be work/top/d/d/file.
        const QString work = m_dir.filePath(QStringLiteral("nested"));
        QString deepest = work + QStringLiteral("/top");
        for (int level = 1; level <= SafeFolder::MaxDepth; ++level)
            deepest += QStringLiteral("/d");
        QVERIFY(QDir().mkpath(deepest));
        QVERIFY(QFile(deepest + QStringLiteral("/file")).open(QIODevice::WriteOnly));
        const SafeFolder folder = SafeFolder::open(work);
        // An empty result means nothing below top is deeper than the limit, so the removal that
        // follows is allowed.
        QCOMPARE(folder.nestedDeeperThan(QStringLiteral("top"), SafeFolder::MaxDepth), QString());
        QVERIFY(folder.remove(QStringLiteral("top")).ok());
        QCOMPARE(folder.kindOf(QStringLiteral("top")), SafeFolder::Kind::Missing);

        QVERIFY(QDir().mkpath(deepest + QStringLiteral("/one-more")));
        // The relative path of the extra level, found by cutting off work and its slash. With
        // MaxDepth 2 it would be "top/d/d/one-more".
        const QString tooDeep = deepest.mid(work.size() + 1) + QStringLiteral("/one-more");
        QCOMPARE(folder.nestedDeeperThan(QStringLiteral("top"), SafeFolder::MaxDepth), tooDeep);
        QString failedAt;
        // The too-deep tree is refused with TooDeep, and failedAt names the entry that was too
        // deep. That entry is still a folder afterwards.
        QCOMPARE(folder.remove(QStringLiteral("top"), &failedAt).status, SafeFile::Status::TooDeep);
        QCOMPARE(failedAt, tooDeep);
        QCOMPARE(folder.kindOf(tooDeep), SafeFolder::Kind::Folder);
    }

    // A flush that fails fails the write that needed it.
    void aFailedFlushFailsTheWrite()
    {
        const SafeFolder folder = SafeFolder::open(m_dir.path());
        // Makes the flush report EIO, for both the folder-relative write and the path-based write.
        SafeFile::setFlushFailure(EIO);
        const SafeFile::Outcome written = folder.writeAtomically(QStringLiteral("flushed"), "x", 0600);
        const SafeFile::Outcome plain = SafeFile::writeAtomically(m_dir.filePath(QStringLiteral("flushed2")), "x", 0600);
        SafeFile::setFlushFailure(0);
        QVERIFY(!written.ok());
        QVERIFY(written.flushFailed);
        QCOMPARE(written.errorNumber, EIO);
        QVERIFY(!plain.ok());
        QVERIFY(plain.flushFailed);
        // Once the flush works again, writing to the same name succeeds and its content is the new
        // one.
        QVERIFY(folder.writeAtomically(QStringLiteral("flushed"), "y", 0600).ok());
        QCOMPARE(readBack(m_dir.filePath(QStringLiteral("flushed"))), QByteArray("y"));
    }

    // The single removals never take a tree nor follow a link, and a file is
    // read only when a regular one stands at its name.
    // A move never replaces what stands at its target, with the system's
    // no-replace flag or, where a file system refuses it, without.
    void aMoveNeverReplaces_data()
    {
        QTest::addColumn<QString>("source");   // "file", "folder", "link"
        QTest::addColumn<QString>("target");   // "", "file", "empty folder", "folder", "link"
        QTest::addColumn<bool>("flag");
        // 2 flag settings × 3 sources × 5 targets give 30 rows, named like "file onto nothing,
        // no-replace flag".
        for (const bool flag : {true, false})
            for (const char* source : {"file", "folder", "link"})
                for (const char* target : {"", "file", "empty folder", "folder", "link"})
                    QTest::addRow("%s onto %s, %s", source, *target ? target : "nothing",
                                  flag ? "no-replace flag" : "without it")
                        << source << target << flag;
    }

    void aMoveNeverReplaces()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(bool, flag);
        // Each row gets its own folder, so entries from one row never meet another.
        QTemporaryDir dir;
        // An empty kind makes nothing. For a link, mark becomes its target name, so the link
        // dangles.
        auto make = [&](const QString& name, const QString& kind, const QByteArray& mark) {
            const QString path = dir.filePath(name);
            if (kind == QLatin1String("file")) {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly) && file.write(mark) == mark.size());
            } else if (kind == QLatin1String("link")) {
                QVERIFY(QFile::link(QString::fromLatin1(mark), path));
            } else if (kind == QLatin1String("empty folder")) {
                QVERIFY(QDir().mkpath(path));
            } else if (kind == QLatin1String("folder")) {
                QVERIFY(QDir().mkpath(path));
                QFile file(path + QStringLiteral("/inside"));
                QVERIFY(file.open(QIODevice::WriteOnly) && file.write(mark) == mark.size());
            }
        };
        // Describes an entry as "link <last part of target>", "folder <files inside>" or "file
        // <content>", or as empty when nothing is there. Links are checked first, because
        // QFileInfo::exists() is false for a dangling link and isDir() would follow a link to a
        // folder.
        auto what = [&](const QString& name) {
            const QFileInfo info(dir.filePath(name));
            if (info.isSymLink())
                return QStringLiteral("link ") + info.symLinkTarget().section(QLatin1Char('/'), -1);
            if (info.isDir())
                return QStringLiteral("folder ") + QDir(info.filePath()).entryList(QDir::Files).join(QLatin1Char(','));
            if (!info.exists())
                return QString();
            QFile file(info.filePath());
            return file.open(QIODevice::ReadOnly) ? QStringLiteral("file ") + QString::fromLatin1(file.readAll()) : QString();
        };
        make(QStringLiteral("from"), source == QLatin1String("folder") ? QStringLiteral("folder") : source, "mover");
        make(QStringLiteral("to"), target, "stayer");
        // Both ends are recorded before the move, to compare with afterwards.
        const QString moving = what(QStringLiteral("from"));
        const QString standing = what(QStringLiteral("to"));

        // Without the flag, rename takes the path that does not use the system's no-replace flag.
        // A plain rename() would replace a file, or replace an empty folder with a folder, so the
        // "empty folder" and "file" targets test that path closely.
        SafeFolder::setNoReplaceFlag(flag);
        const SafeFolder folder = SafeFolder::open(dir.path());
        const SafeFile::Outcome moved = folder.rename(QStringLiteral("from"), folder, QStringLiteral("to"));
        // Set back before any check can return early.
        SafeFolder::setNoReplaceFlag(true);
        if (target.isEmpty()) {
            QVERIFY(moved.ok());
            QCOMPARE(what(QStringLiteral("from")), QString());
            QCOMPARE(what(QStringLiteral("to")), moving);
        } else {
            // Every occupied target must be refused with EEXIST, with both ends unchanged.
            QCOMPARE(moved.errorNumber, EEXIST);
            QCOMPARE(what(QStringLiteral("from")), moving);
            QCOMPARE(what(QStringLiteral("to")), standing);
        }
    }

    void singleRemovalsAndReadsTakeOnlyTheirKind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("fileRemoved");     // by removeFile()
        QTest::addColumn<bool>("folderRemoved");   // by removeEmptyFolder()
        QTest::addColumn<bool>("opened");          // by openFile()
        // A link to a file and a fifo can be removed by removeFile but are not opened. An empty
        // folder is removed only by removeEmptyFolder, and a folder holding a file by neither.
        QTest::newRow("file") << "file" << true << false << true;
        QTest::newRow("link to a file") << "link" << true << false << false;
        QTest::newRow("pipe") << "fifo" << true << false << false;
        QTest::newRow("empty folder") << "empty" << false << true << false;
        QTest::newRow("folder holding a file") << "full" << false << false << false;
    }

    void singleRemovalsAndReadsTakeOnlyTheirKind()
    {
        QFETCH(QString, kind);
        QFETCH(bool, fileRemoved);
        QFETCH(bool, folderRemoved);
        QFETCH(bool, opened);
        QTemporaryDir dir;
        const QString outside = dir.filePath(QStringLiteral("outside.txt"));
        QFile target(outside);
        QVERIFY(target.open(QIODevice::WriteOnly) && target.write("outside\n") == 8);
        target.close();
        const QString top = dir.filePath(QStringLiteral("top"));
        QVERIFY(QDir().mkpath(top));
        const QString path = top + QStringLiteral("/entry");
        if (kind == QLatin1String("file")) {
            QVERIFY(QFile::copy(outside, path));
        } else if (kind == QLatin1String("link")) {
            QVERIFY(QFile::link(outside, path));
        } else if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            QVERIFY(QDir().mkpath(path));
            if (kind == QLatin1String("full"))
                QVERIFY(QFile::copy(outside, path + QStringLiteral("/inside.txt")));
        }
        const SafeFolder folder = SafeFolder::open(top);
        // Answers a descriptor only for a regular file; it is closed here so it does not stay
        // open.
        const int fd = folder.openFile(QStringLiteral("entry"));
        QCOMPARE(fd >= 0, opened);
        if (fd >= 0)
            ::close(fd);
        if (kind == QLatin1String("link"))
            QCOMPARE(folder.linkTarget(QStringLiteral("entry")), outside);
        else
            QVERIFY(folder.linkTarget(QStringLiteral("entry")).isNull());
        // removeFile is tried only when removeEmptyFolder did not remove the entry, so no row
        // removes the entry twice.
        QCOMPARE(folder.removeEmptyFolder(QStringLiteral("entry")).ok(), folderRemoved);
        if (!folderRemoved)
            QCOMPARE(folder.removeFile(QStringLiteral("entry")).ok(), fileRemoved);
        // The entry is gone exactly when one of the two removals succeeded.
        QCOMPARE(folder.kindOf(QStringLiteral("entry")) == SafeFolder::Kind::Missing, fileRemoved || folderRemoved);
        // In every row the file outside is untouched, so removing a link never reached its target.
        // In the "full" row the file inside is kept as well.
        QCOMPARE(readBack(outside), QByteArray("outside\n"));
        if (kind == QLatin1String("full"))
            QCOMPARE(readBack(path + QStringLiteral("/inside.txt")), QByteArray("outside\n"));
    }
};

// Runs under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSafeFile)
#include "tst_safefile.moc"
