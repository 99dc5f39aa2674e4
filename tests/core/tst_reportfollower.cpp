/*
 * Tests ReportFollower, which polls a report file and returns its newest lines as bytes along with
 * a change kind: Replace for a whole reread, Append for what was added, and Unchanged or
 * Unreadable otherwise. The cases check that no shown line passes MaxLineBytes (a longer one is
 * cut and ends with CutMark), that the text stays within MaxTextBytes, and that appends are cut as
 * a fresh read would cut them. They also check that a poll ends when the file is swapped for a
 * pipe or a folder just before the open. Each test writes one file in a temporary folder kept for
 * the whole class.
 */
#include "Patience.h"
#include "PeakMemory.h"

#include "core/ReportFollower.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// A line of more than this many bytes is cut.
constexpr qint64 Bound = ReportFollower::MaxLineBytes;
// Follows the kept part of every cut line.
const QByteArray Mark(ReportFollower::CutMark);

QByteArray repeated(char c, qint64 n)
{
    return QByteArray(qsizetype(n), c);
}
} // namespace

class TestReportFollower : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Every test uses this one path; m_dir and its files last as long as the test object.
    QString path() const { return m_dir.filePath(QStringLiteral("radurir.log")); }

    // Truncates the file unless append is set, and returns true only if every byte was written.
    bool write(const QByteArray& bytes, bool append = false)
    {
        QFile file(path());
        return file.open(append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate)
               && file.write(bytes) == bytes.size();
    }

private slots:
    // lines is how many of the newest lines to show; shown is the exact bytes expected.
    void longLinesAreCut_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QByteArray>("shown");
        const QByteArray atBound = repeated('a', Bound);
        // A line of exactly Bound bytes is kept whole; one byte more and only Bound bytes are
        // kept, followed by the mark.
        QTest::newRow("one line of the bound, kept whole") << atBound + '\n' << 100 << atBound + '\n';
        QTest::newRow("one byte over, no line end")
            << atBound + 'b' << 100 << atBound + Mark;
        // Only the long line is cut, and its line end follows the mark.
        QTest::newRow("long line between short ones")
            << QByteArray("first\n") + repeated('x', 3 * Bound) + "\nlast\n" << 100
            << QByteArray("first\n") + repeated('x', Bound) + Mark + "\nlast\n";
        // Asking for 2 lines drops first; the cut line counts as one line.
        QTest::newRow("the lines asked for only")
            << QByteArray("first\n") + repeated('x', 3 * Bound) + "\nlast" << 2
            << repeated('x', Bound) + Mark + "\nlast";
        // "è" is two bytes; the bound falls between them.
        QTest::newRow("carriage returns dropped") << QByteArray("a\r\nbb\r\n\r\nccc") << 100 << QByteArray("a\nbb\n\nccc");
        // Empty lines count as lines: the newest three of \n\nx\n\n are empty, x and empty, which
        // gives \nx\n\n.
        QTest::newRow("empty lines") << QByteArray("\n\nx\n\n") << 3 << QByteArray("\nx\n\n");
        // The two-byte character would start at Bound minus 1 and end past the bound, so the cut
        // falls before it: Bound minus 1 bytes, then the mark.
        QTest::newRow("not inside a character")
            << repeated('a', Bound - 1) + "\xc3\xa8tail\n" << 100 << repeated('a', Bound - 1) + Mark + '\n';
    }

    void longLinesAreCut()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, lines);
        QFETCH(QByteArray, shown);
        QVERIFY(write(content));
        ReportFollower follower;
        // Holds a stale 42 to show that poll replaces the vector with the start offset of each
        // shown line.
        std::vector<qsizetype> starts{42};
        const ReportFollower::Result result = follower.poll(path(), lines, QByteArray(), &starts);
        QCOMPARE(result.change, ReportFollower::Replace);
        // size is the byte count of the file, not of the shown text.
        QCOMPARE(result.size, content.size());
        QCOMPARE(result.text.size(), shown.size());
        QVERIFY(result.text == shown);
        // Where each line starts; a final line end opens none.
        std::vector<qsizetype> expected{0};
        // Worked: for a\nbb\n\nccc the starts are 0, 2, 5 and 6.
        for (qsizetype i = 0; i + 1 < shown.size(); ++i)
            if (shown.at(i) == '\n')
                expected.push_back(i + 1);
        QCOMPARE(starts, expected);
    }

    // A report of 2 GB without a line end costs a line's bound, not the file.
    void aTwoGigabyteLineCostsItsBound()
    {
        QVERIFY(write("start "));
        {
            QFile file(path());
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Grows the six written bytes to 2 GB with no line end.
            QVERIFY(file.resize(2LL * 1024 * 1024 * 1024));   // sparse: no disk space taken
        }
        // Made before the poll, so growthMb() measures the poll; meaningful() tells whether the
        // platform can report it.
        const PeakMemory memory;
        ReportFollower follower;
        const ReportFollower::Result result = follower.poll(path(), 100000);
        QCOMPARE(result.change, ReportFollower::Replace);
        // Only the first Bound bytes come back, plus the mark.
        QCOMPARE(result.text.size(), Bound + Mark.size());
        QVERIFY(result.text.startsWith("start "));
        QVERIFY(result.text.endsWith(Mark));
        if (PeakMemory::meaningful())
            QVERIFY2(memory.growthMb() >= 0 && memory.growthMb() < 20, qPrintable(QString::number(memory.growthMb())));
        // Untouched, the next poll reads nothing.
        QCOMPARE(follower.poll(path(), 100000).change, ReportFollower::Unchanged);

        // A viewer that goes ends the read under way: nothing is shown.
        ReportFollower going;
        ReportFollower::Result read;
        std::unique_ptr<QThread> thread(QThread::create([&] { read = going.poll(path(), 100000); }));
        thread->start();
        // Called from this thread while poll runs on the other; the poll then gives Unreadable and
        // no text.
        going.cancel();
        QVERIFY(thread->wait(Patience));
        QCOMPARE(read.change, ReportFollower::Unreadable);
        QVERIFY(read.text.isEmpty());
    }

    // Many long lines: the newest that fit in the text's bound, whole.
    void manyLinesKeepTheTextBounded()
    {
        // Lines just under Bound, so none is cut, and 40 more of them than MaxTextBytes can hold,
        // so the oldest must go.
        const qint64 lineBytes = Bound - 10;
        const int count = int(ReportFollower::MaxTextBytes / lineBytes) + 40;
        QByteArray all;
        for (int i = 0; i < count; ++i)
            all += QByteArray::number(i).leftJustified(int(lineBytes), '.') + '\n';
        QVERIFY(write(all));
        ReportFollower follower;
        const ReportFollower::Result result = follower.poll(path(), 100000);
        QCOMPARE(result.change, ReportFollower::Replace);
        QVERIFY(result.text.size() <= ReportFollower::MaxTextBytes);
        const qsizetype kept = result.text.count('\n');
        // Fewer lines than written, but within 60 of the count, each kept whole as the suffix
        // check shows.
        QVERIFY2(kept > count - 60 && kept < count, qPrintable(QString::number(kept)));
        QVERIFY(all.endsWith(result.text));
        // Each line starts with its index padded with dots, so the first kept line is number count
        // minus kept.
        QVERIFY(result.text.startsWith(QByteArray::number(count - kept) + '.'));
    }

    // A whole new text goes into the buffer given back, not into fresh memory.
    void aRereadReusesTheBufferGiven()
    {
        QByteArray lines;
        for (int i = 0; i < 5000; ++i)
            lines += "line " + QByteArray::number(i) + '\n';
        QVERIFY(write(lines));
        ReportFollower follower;
        ReportFollower::Result result = follower.poll(path(), 100000);
        QCOMPARE(result.change, ReportFollower::Replace);
        lines[0] = 'L';   // rewritten in place: read whole again
        QTest::qWait(5);
        QVERIFY(write(lines));
        // Notes where the old buffer's bytes live before handing the buffer back; the new text
        // must sit in the same memory.
        const char* memory = result.text.constData();
        result = follower.poll(path(), 100000, std::move(result.text));
        QCOMPARE(result.change, ReportFollower::Replace);
        QVERIFY(result.text == lines);
        QCOMPARE(static_cast<const void*>(result.text.constData()), static_cast<const void*>(memory));
    }

    // What appends bring, cut as they come, ends as a fresh read shows it.
    void appendsAreCutAsAFreshReadCutsThem()
    {
        // Starts 100 bytes under the bound with no line end, so the appends grow that open line
        // past it.
        QVERIFY(write(repeated('a', Bound - 100)));
        ReportFollower follower;
        ReportFollower::Result result = follower.poll(path(), 1000);
        QCOMPARE(result.change, ReportFollower::Replace);
        QByteArray shown = result.text;
        // Worked: +50 leaves the line at Bound-50; +200 takes it to Bound+150, the first cut. The
        // run of n cuts "next " plus n, the second, and the run of z is the third.
        const QList<QByteArray> appends{repeated('a', 50), repeated('a', 200), repeated('a', 10) + "\nnext ",
                                        repeated('n', Bound) + "\nshort\n", repeated('z', 2 * Bound)};
        for (const QByteArray& more : appends) {
            QTest::qWait(5);   // a file time of its own
            QVERIFY(write(more, true));
            result = follower.poll(path(), 1000);
            QCOMPARE(result.change, ReportFollower::Append);
            shown += result.text;
        }
        // The three cuts traced above, each marked once.
        QCOMPARE(shown.count(Mark), 3);
        ReportFollower fresh;
        // A new follower reading the whole file must give the same bytes as the appends pieced
        // together.
        const QByteArray whole = fresh.poll(path(), 1000).text;
        QCOMPARE(shown.size(), whole.size());
        QVERIFY(shown == whole);
    }
    // Whatever takes the report's name between the follower's look and its
    // open (another process of the user, racing a refresh), the poll ends:
    // a pipe or a folder there is no report; a new file is read.
    void whatTakesTheNameBeforeTheOpen_data()
    {
        QTest::addColumn<QString>("taker");
        QTest::addColumn<int>("change");
        QTest::newRow("pipe") << "pipe" << int(ReportFollower::Unreadable);
        QTest::newRow("link to a pipe") << "link to a pipe" << int(ReportFollower::Unreadable);
        QTest::newRow("folder") << "folder" << int(ReportFollower::Unreadable);
        QTest::newRow("another file") << "another file" << int(ReportFollower::Replace);
    }

    void whatTakesTheNameBeforeTheOpen()
    {
        QFETCH(QString, taker);
        QFETCH(int, change);
        QVERIFY(write("first\n"));
        ReportFollower follower;
        QCOMPARE(follower.poll(path(), 100).change, ReportFollower::Replace);
        QTest::qWait(5);   // a file time of its own
        QVERIFY(write("second\n", true));

        const QByteArray name = QFile::encodeName(path());
        // A second name for the pipe that the link can point to; anything left from an earlier row
        // is removed first.
        const QByteArray pipe = QFile::encodeName(m_dir.filePath(QStringLiteral("pipe")));
        ::unlink(pipe.constData());
        int swaps = 0;
        bool made = false;
        // The hook runs inside poll just before the open; it deletes the report and puts the taker
        // in its place.
        ReportFollower::setOpenHook([&](const QString&) {
            ++swaps;
            ::unlink(name.constData());
            if (taker == QLatin1String("pipe"))
                made = ::mkfifo(name.constData(), 0600) == 0;
            else if (taker == QLatin1String("link to a pipe"))
                made = ::mkfifo(pipe.constData(), 0600) == 0 && ::symlink(pipe.constData(), name.constData()) == 0;
            else if (taker == QLatin1String("folder"))
                made = ::mkdir(name.constData(), 0700) == 0;
            else
                made = write("another\n");
        });
        // Off the test's thread: a poll that waited would fail the test, not hang it.
        ReportFollower::Result result;
        // The poll runs on its own thread, so a poll that blocks on the pipe fails the timeout
        // instead of hanging the test.
        std::atomic<bool> ended{false};
        std::thread polling([&] {
            result = follower.poll(path(), 100);
            ended = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(ended.load(), Patience);
        polling.join();
        // Cleared, so that later polls open without a swap.
        ReportFollower::setOpenHook({});
        QCOMPARE(swaps, 1);
        QVERIFY(made);
        QCOMPARE(int(result.change), change);
        if (change == ReportFollower::Replace)
            QCOMPARE(result.text, QByteArray("another\n"));
        else
            QCOMPARE(result.text, QByteArray());

        // Once a report is back, it is followed again.
        ::rmdir(name.constData());
        ::unlink(name.constData());
        // Whatever is left of the taker has been removed, so a plain report is written again and
        // read whole.
        QVERIFY(write("back\n"));
        QCOMPARE(follower.poll(path(), 100).text, QByteArray("back\n"));
    }
};

// Runs the slots without a GUI application.
QTEST_GUILESS_MAIN(TestReportFollower)
#include "tst_reportfollower.moc"
