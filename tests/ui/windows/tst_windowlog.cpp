#include "CaretEvents.h"
#include "Patience.h"
#include "PlatformDoubles.h"
#include "TempHome.h"
#include "UserInput.h"

#include "core/AppBase.h"
#include "core/Installer.h"
#include "core/LocalizationModule.h"
#include "core/Mnemonics.h"
#include "core/ReportFollower.h"
#include "platform/ShellQuote.h"
#include "platform/Timer.h"
#include "ui/common/Accessibility.h"
#include "ui/windows/ReportView.h"
#include "ui/windows/WindowLog.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QtTest>
#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Waits on a pipe that nothing ever writes to: a worker stuck in the file
// system for good.
void stickOn(const QByteArray& pipe)
{
    const int fd = ::open(pipe.constData(), O_RDONLY);
    if (fd >= 0)
        ::close(fd);
}

bool spinUntil(const std::function<bool()>& ended)
{
    QDeadlineTimer deadline(60000);
    while (!ended() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return ended();
}

// The program's side of closingAndQuittingEndWhileWorkersAreStuck: a report
// reading and the installation stuck for good, then the viewer closed and
// the program quit. Each step prints its name once it has ended.
int runStuckChild(int argc, char** argv)
{
    QApplication application(argc, argv);
    TempHome home;
    auto app = std::make_unique<AppBase>();
    app->DaemonBinaryName = QStringLiteral("radurir");
    app->WorkingMacDir = home.workingDir();
    QDir().mkpath(app->WorkingMacDir);
    QFile report(app->WorkingMacDir + QStringLiteral("/radurir.log"));
    if (!report.open(QIODevice::WriteOnly) || report.write("a line\n") != 7)
        return 2;
    report.close();
    const QByteArray pipe = QFile::encodeName(home.home() + QStringLiteral("/never-written"));
    if (::mkfifo(pipe.constData(), 0600) != 0)
        return 2;

    std::atomic<int> stuck{0};
    ReportFollower::setOpenHook([&stuck, pipe](const QString&) {
        ++stuck;
        stickOn(pipe);
    });
    app->startInstallation([&stuck, pipe](std::stop_token) {
        ++stuck;
        stickOn(pipe);
        return Installer::Result();
    });
    WindowLog* viewer = WindowLog::instance();
    viewer->TimerResoconto()->fire();
    if (!spinUntil([&] { return stuck.load() == 2; }))
        return 3;
    std::printf("stuck\n");
    std::fflush(stdout);

    viewer->close();
    if (!spinUntil([] { return !WindowLog::exists(); }))
        return 4;
    std::printf("closed\n");
    std::fflush(stdout);

    QTimer::singleShot(0, &application, &QCoreApplication::quit);
    QApplication::exec();
    app.reset();
    std::printf("quit\n");
    std::fflush(stdout);
    return 0;
}

} // namespace

class TestWindowLog : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    std::unique_ptr<AppBase> app;
    QString folder;

    QString reportPath() const { return folder + QStringLiteral("/radurir.log"); }

    void useFolder(const QString& path)
    {
        folder = path;
        QVERIFY(QDir().mkpath(folder));
        app->WorkingMacDir = folder;
        app->WorkingUNIXDir = platform::ShellEscapePath(folder) + QLatin1Char('/');
        app->placeDaemon();
    }

    void write(const QByteArray& bytes, bool append = true)
    {
        QFile file(reportPath());
        QVERIFY(file.open(append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    static QByteArray numberedLines(int from, int to)
    {
        QByteArray bytes;
        for (int i = from; i <= to; ++i)
            bytes += "line " + QByteArray::number(i) + '\n';
        return bytes;
    }

    // What `tail -n lines` of the report shows, worked out the plain way.
    QString expectedTail(int lines) const
    {
        QFile file(reportPath());
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        QString all = QString::fromUtf8(file.readAll());
        all.remove(QLatin1Char('\r'));
        const bool endsWithBreak = all.endsWith(QLatin1Char('\n'));
        QStringList parts = all.split(QLatin1Char('\n'));
        if (endsWithBreak)
            parts.removeLast();
        if (all.isEmpty())
            parts.clear();
        parts = parts.mid(qMax<qsizetype>(0, parts.size() - lines));
        return parts.join(QLatin1Char('\n')) + (endsWithBreak && !parts.isEmpty() ? QStringLiteral("\n") : QString());
    }

    // A viewer whose refreshes the test runs itself.
    static WindowLog* openViewer()
    {
        WindowLog* viewer = WindowLog::instance();
        viewer->TimerResoconto()->setMode(platform::Timer::ModeOff);
        return viewer;
    }

    // A refresh reads on a thread of its own; the window shows it afterwards.
    static void refresh(WindowLog* viewer)
    {
        viewer->TimerResoconto()->fire();
        QTRY_VERIFY_WITH_TIMEOUT(!viewer->isRefreshing(), Patience);
        viewer->TimerResoconto()->setMode(platform::Timer::ModeOff);
    }

    static void choose(WindowLog* viewer, int lines)
    {
        QComboBox* popup = viewer->PopupMenuLinee();
        popup->setCurrentIndex(popup->findData(lines));
        QCOMPARE(viewer->ChosenLineCount(), lines);
    }

private slots:
    void init()
    {
        home = std::make_unique<TempHome>();
        LocalizationModule::setLanguage(QStringLiteral("EN"));
        app = std::make_unique<AppBase>();
        app->DaemonBinaryName = QStringLiteral("radurir");
        useFolder(home->workingDir());
    }

    void cleanup()
    {
        if (WindowLog::exists())
            delete WindowLog::instance();
        app.reset();
        home.reset();
        LocalizationModule::setLanguage(QString());
    }

    void showsTheLastLinesChosen_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("lines");
        QTest::newRow("150,000 lines, all lines: the last 100,000")
            << numberedLines(1, 150000) << 100000;
        QTest::newRow("150 lines, last 100") << numberedLines(1, 150) << 100;
        QTest::newRow("5 lines, last 1.000") << numberedLines(1, 5) << 1000;
        QTest::newRow("unterminated last line counts") << QByteArray(numberedLines(1, 200) + "partial") << 100;
        QTest::newRow("empty lines count") << QByteArray("a\n\n\nb\n\n") << 100;
        QTest::newRow("empty file") << QByteArray() << 100;
        QTest::newRow("CRLF lines") << QByteArray("one\r\ntwo\r\nthree\r\n") << 100;
    }

    void showsTheLastLinesChosen()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, lines);
        write(content, false);
        WindowLog* viewer = openViewer();
        choose(viewer, lines);
        refresh(viewer);
        QCOMPARE(viewer->FieldLog()->toPlainText(), expectedTail(lines));
        // The real size, in bytes.
        QCOMPARE(viewer->LabelLogFileName()->text(),
                 QStringLiteral("radurir.log (%1 bytes)").arg(content.size()));
        QCOMPARE(viewer->windowTitle(), QStringLiteral("radurir Log"));
    }

    void aOneLineReportShowsItsBytes()
    {
        write("hello\n", false);
        WindowLog* viewer = openViewer();
        refresh(viewer);
        QCOMPARE(viewer->LabelLogFileName()->text(), QStringLiteral("radurir.log (6 bytes)"));
    }

    // A screen reader finds the report's text in the window and reads it line
    // by line; a refresh that brings many lines is told in one change (plus
    // one for the lines that leave at the top), not one per line.
    void aScreenReaderReadsTheReport()
    {
        write(numberedLines(1, 150), false);
        WindowLog* viewer = openViewer();
        viewer->show();
        QVERIFY(QTest::qWaitForWindowExposed(viewer, Patience));
        refresh(viewer);

        // Reached from the window as a reader walks it, named and holding the text.
        std::function<QAccessibleInterface*(QAccessibleInterface*)> textIn = [&](QAccessibleInterface* face) {
            if (face->object() == viewer->FieldLog())
                return face;
            for (int i = 0; i < face->childCount(); ++i)
                if (QAccessibleInterface* child = face->child(i); child)
                    if (QAccessibleInterface* found = textIn(child))
                        return found;
            return static_cast<QAccessibleInterface*>(nullptr);
        };
        QAccessibleInterface* field = textIn(QAccessible::queryAccessibleInterface(viewer));
        QVERIFY(field);
        QCOMPARE(field->text(QAccessible::Name), QStringLiteral("Log text"));
        QAccessibleTextInterface* reader = field->textInterface();
        QVERIFY(reader);
        QCOMPARE(reader->text(0, reader->characterCount()), expectedTail(100));
        int start = 0;
        int end = 0;
        QCOMPARE(reader->textAtOffset(0, QAccessible::LineBoundary, &start, &end), QStringLiteral("line 51\n"));
        QCOMPARE(reader->textAfterOffset(start, QAccessible::LineBoundary, &start, &end), QStringLiteral("line 52\n"));

        int textEvents = 0;
        accessibility::setListener([&](QAccessibleEvent* event) {
            const QAccessible::Event type = event->type();
            textEvents += event->object() == viewer->FieldLog()
                && (type == QAccessible::TextInserted || type == QAccessible::TextRemoved
                    || type == QAccessible::TextUpdated);
        });
        write(numberedLines(151, 230));
        refresh(viewer);
        accessibility::setListener({});
        QCOMPARE(textEvents, 2);
        QCOMPARE(reader->text(0, -1), expectedTail(100));
    }

    // A count chosen by hand shows at once: the lines are there before any
    // poll of the refresh cycle has run, also when the choice comes while a
    // refresh reads with the count before. The cycle then goes on.
    void aChosenLineCountShowsAtOnce_data()
    {
        QTest::addColumn<bool>("whileReading");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("lines");
        QTest::newRow("all lines") << false << 3 << 100000;
        QTest::newRow("last 1.000") << false << 1 << 1000;
        QTest::newRow("all lines, while a refresh reads") << true << 3 << 100000;
    }

    void aChosenLineCountShowsAtOnce()
    {
        QFETCH(bool, whileReading);
        QFETCH(int, row);
        QFETCH(int, lines);
        write(numberedLines(1, 150000), false);
        WindowLog* viewer = openViewer();
        refresh(viewer);
        QCOMPARE(viewer->FieldLog()->lineCount(), 100);

        // A refresh of the cycle, held in the report's opening until the
        // count has been chosen.
        auto held = std::make_shared<std::atomic<bool>>(whileReading);
        auto opened = std::make_shared<std::atomic<int>>(0);
        ReportFollower::setOpenHook([held, opened](const QString&) {
            ++*opened;
            QDeadlineTimer deadline(60000);
            while (*held && !deadline.hasExpired())
                QThread::msleep(5);
        });
        const auto unhook = qScopeGuard([held] {
            *held = false;
            ReportFollower::setOpenHook({});
        });
        if (whileReading) {
            write("one line more\n");   // so that the refresh opens the report
            viewer->TimerResoconto()->fire();
            QTRY_COMPARE_WITH_TIMEOUT(opened->load(), 1, Patience);
        }

        // What the text showed when the cycle's next poll came, if one came.
        int polls = 0;
        int shownAtPoll = -1;
        const QMetaObject::Connection watch = connect(viewer->TimerResoconto(), &platform::Timer::Action, this, [&] {
            if (polls++ == 0)
                shownAtPoll = viewer->FieldLog()->lineCount();
        });
        const auto unwatch = qScopeGuard([watch] { disconnect(watch); });
        QVERIFY(userinput::chooseRow(viewer->PopupMenuLinee(), row));
        QCOMPARE(viewer->ChosenLineCount(), lines);
        *held = false;
        QTRY_COMPARE_WITH_TIMEOUT(viewer->FieldLog()->lineCount(), lines, Patience);
        QVERIFY2(polls == 0 || shownAtPoll == lines, "the lines came with a poll of the cycle");
        QTRY_VERIFY_WITH_TIMEOUT(!viewer->isRefreshing(), Patience);
        QCOMPARE(viewer->FieldLog()->toPlainText(), expectedTail(lines));
        QCOMPARE(opened->load(), (whileReading ? 2 : 1) + polls);
        // The cycle goes on from there.
        QVERIFY(viewer->TimerResoconto()->isArmed() || polls > 0);
    }

    void aMissingReportShowsNothingUntilItExists()
    {
        WindowLog* viewer = openViewer();
        refresh(viewer);
        QCOMPARE(viewer->FieldLog()->toPlainText(), QString());
        QCOMPARE(viewer->LabelLogFileName()->text(), QStringLiteral("radurir.log ( bytes)"));
        QCOMPARE(viewer->windowTitle(), QStringLiteral("radurir Log"));

        write("started\n");
        refresh(viewer);
        QCOMPARE(viewer->FieldLog()->toPlainText(), QStringLiteral("started\n"));

        // Removed again: the text goes, the cycle goes on.
        QVERIFY(QFile::remove(reportPath()));
        refresh(viewer);
        QCOMPARE(viewer->FieldLog()->toPlainText(), QString());
        QCOMPARE(viewer->LabelLogFileName()->text(), QStringLiteral("radurir.log ( bytes)"));
        QVERIFY(viewer->TimerResoconto()->Period() == 2000);
    }

    void textsFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("menu");
        QTest::newRow("IT") << QStringLiteral("IT")
                            << QStringList{"ultime 100 linee", "ultime 1.000 linee", "ultime 10.000 linee",
                                           "tutte le linee"}
                            << QStringLiteral("Resoconto radurir-osx10.3") << QStringList{"Copia", "Seleziona tutto"};
        QTest::newRow("EN") << QStringLiteral("EN")
                            << QStringList{"last 100 lines", "last 1.000 lines", "last 10.000 lines", "all lines"}
                            << QStringLiteral("radurir-osx10.3 Log") << QStringList{"Copy", "Select All"};
    }

    void textsFollowTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, rows);
        QFETCH(QString, title);
        QFETCH(QStringList, menu);
        LocalizationModule::setLanguage(language);
        app->DaemonBinaryName = QStringLiteral("radurir-osx10.3");
        write("x\n");
        QFile::rename(reportPath(), folder + QStringLiteral("/radurir-osx10.3.log"));

        WindowLog* viewer = openViewer();
        QCOMPARE(viewer->windowTitle(), QStringLiteral("Resoconto"));
        QStringList shown;
        QList<int> tags;
        for (int i = 0; i < viewer->PopupMenuLinee()->count(); ++i) {
            shown << viewer->PopupMenuLinee()->itemText(i);
            tags << viewer->PopupMenuLinee()->itemData(i).toInt();
        }
        QCOMPARE(shown, rows);
        QCOMPARE(tags, (QList<int>{100, 1000, 10000, 100000}));
        QCOMPARE(viewer->PopupMenuLinee()->currentIndex(), 0);

        refresh(viewer);
        QCOMPARE(viewer->windowTitle(), title);
        QCOMPARE(viewer->LabelLogFileName()->text(), QStringLiteral("radurir-osx10.3.log (2 bytes)"));
        QCOMPARE(viewer->FieldLog()->toPlainText(), QStringLiteral("x\n"));

        // The text's own menu, opened with the right button, speaks the
        // language too; its second item, chosen by its letter, selects all.
        QVERIFY(QTest::qWaitForWindowExposed(viewer, Patience));
        QStringList items;
        QTimer look;
        look.setInterval(10);
        connect(&look, &QTimer::timeout, this, [&look, &items] {
            auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!shown)
                return;
            look.stop();
            for (const QAction* item : shown->actions())
                items << Mnemonics::shown(item->text());
            QTest::keyClick(shown, userinput::letterOf(shown->actions().value(1)->text()));
        });
        look.start();
        QWidget* text = viewer->FieldLog()->viewport();
        QTest::mouseClick(viewer->windowHandle(), Qt::RightButton, {}, text->mapTo(viewer, text->rect().center()));
        QTRY_VERIFY_WITH_TIMEOUT(!look.isActive() && !QApplication::activePopupWidget(), Patience);
        QCOMPARE(items, menu);
        QCOMPARE(viewer->FieldLog()->selectedText(), QStringLiteral("x\n"));
    }

    void clearingLeavesOneLine_data()
    {
        QTest::addColumn<QString>("subfolder");
        QTest::newRow("plain folder") << QString();
        QTest::newRow("blank, quote and dollar in the path") << QStringLiteral("/Tol vane's $HOME `x`");
    }

    void clearingLeavesOneLine()
    {
        QFETCH(QString, subfolder);
        if (!subfolder.isEmpty())
            useFolder(folder + subfolder);
        write(numberedLines(1, 50));
        WindowLog* viewer = openViewer();
        refresh(viewer);

        QVERIFY(userinput::clickOn(viewer->BottoneCancellaResoconto()));
        QFile file(reportPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("Logfile deleted.\n"));
        // The report names the user's accounts: his alone.
        QCOMPARE(file.permissions() & 0x0077, QFileDevice::Permissions());
        // Not at once: the next refresh shows it.
        QCOMPARE(viewer->FieldLog()->toPlainText(), QString::fromUtf8(numberedLines(1, 50)));
        refresh(viewer);
        QCOMPARE(viewer->FieldLog()->toPlainText(), QStringLiteral("Logfile deleted.\n"));
        QCOMPARE(viewer->LabelLogFileName()->text(), QStringLiteral("radurir.log (17 bytes)"));

        write("later output\n");
        refresh(viewer);
        QCOMPARE(viewer->FieldLog()->toPlainText(), QStringLiteral("Logfile deleted.\nlater output\n"));
    }

    // A report that is no regular file is left alone, and Clear says so at
    // once: a pipe without a reader never holds the window.
    void clearingWhatIsNoRegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("language");
        QTest::newRow("pipe") << "pipe" << "EN";
        QTest::newRow("pipe, IT") << "pipe" << "IT";
        QTest::newRow("link") << "link" << "EN";
    }

    void clearingWhatIsNoRegularFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, language);
        LocalizationModule::setLanguage(language);
        RecordingDialogs dialogs;
        const QString outside = home->home() + QStringLiteral("/outside.txt");
        if (kind == QLatin1String("pipe")) {
            QCOMPARE(::mkfifo(QFile::encodeName(reportPath()).constData(), 0600), 0);
        } else {
            QFile target(outside);
            QVERIFY(target.open(QIODevice::WriteOnly));
            target.write("not the report\n");
            target.close();
            QVERIFY(QFile::link(outside, reportPath()));
        }
        WindowLog* viewer = openViewer();
        QVERIFY(userinput::clickOn(viewer->BottoneCancellaResoconto()));

        QCOMPARE(dialogs.messages.size(), 1);
        const QString expected = language == QLatin1String("IT")
            ? QStringLiteral("Il resoconto non è stato cancellato: %1 non è un file normale").arg(reportPath())
            : QStringLiteral("The log file was not cleared: %1 is not a regular file").arg(reportPath());
        QVERIFY2(dialogs.messages.first().startsWith(expected), qPrintable(dialogs.messages.first()));
        QFileInfo report(reportPath());
        if (kind == QLatin1String("pipe")) {
            struct stat info;
            QCOMPARE(::lstat(QFile::encodeName(reportPath()).constData(), &info), 0);
            QVERIFY(S_ISFIFO(info.st_mode));
        } else {
            QVERIFY(report.isSymLink());
            QFile target(outside);
            QVERIFY(target.open(QIODevice::ReadOnly));
            QCOMPARE(target.readAll(), QByteArray("not the report\n"));
        }
        // The refreshes go on as before.
        refresh(viewer);
        QCOMPARE(viewer->FieldLog()->toPlainText(), kind == QLatin1String("pipe") ? QString() : QStringLiteral("not the report\n"));
    }

    void autoScroll()
    {
        write(numberedLines(1, 100));
        WindowLog* viewer = openViewer();
        QVERIFY(QTest::qWaitForWindowExposed(viewer, Patience));
        QVERIFY(viewer->AutoScroll()->isChecked());
        refresh(viewer);
        QScrollBar* bar = viewer->FieldLog()->verticalScrollBar();
        QVERIFY(bar->maximum() > 20);
        QCOMPARE(bar->value(), bar->maximum());

        // Ticked: new lines bring the view back to the end, even after scrolling up.
        bar->setValue(3);
        write(numberedLines(101, 105));
        refresh(viewer);
        QCOMPARE(bar->value(), bar->maximum());

        // Ticked, every refresh goes back to the end, also when the file is untouched.
        bar->setValue(3);
        refresh(viewer);
        QCOMPARE(bar->value(), bar->maximum());

        // Cleared, an untouched file leaves the view where the user put it.
        viewer->AutoScroll()->setChecked(false);
        bar->setValue(3);
        refresh(viewer);
        QCOMPARE(bar->value(), 3);

        // Cleared: the same first visible line, even though lines moved under it.
        bar->setValue(7);
        write(numberedLines(106, 110));
        refresh(viewer);
        QCOMPARE(bar->value(), 7);
        QCOMPARE(viewer->FieldLog()->toPlainText(), expectedTail(100));

        // Ticked again: the next refresh goes to the end, new lines or not.
        viewer->AutoScroll()->setChecked(true);
        refresh(viewer);
        QCOMPARE(bar->value(), bar->maximum());
    }

    void theSelectionIsKept()
    {
        write(numberedLines(1, 100));
        WindowLog* viewer = openViewer();
        refresh(viewer);
        auto select = [viewer](int start, int length) { viewer->FieldLog()->setSelection(start, length); };
        auto selection = [viewer] {
            return qMakePair(viewer->FieldLog()->selectionStart(), viewer->FieldLog()->selectionLength());
        };

        select(20, 12);
        refresh(viewer); // unchanged
        QCOMPARE(selection(), qMakePair(20, 12));

        // New lines push old ones out at the top; the selection keeps its
        // start and length in characters.
        write(numberedLines(101, 130));
        refresh(viewer);
        QCOMPARE(viewer->FieldLog()->toPlainText(), expectedTail(100));
        QCOMPARE(selection(), qMakePair(20, 12));

        // Made upwards with the keys, it keeps its caret at its start, so
        // Shift and the keys go on from there. The window of the last 100
        // lines moved on: other text lies under caret and selection now, and
        // a screen reader is told where they are (once each), so it reads
        // what is there.
        ReportView* field = viewer->FieldLog();
        CaretEvents events(field);
        QStringList& heard = events.heard;
        QTest::keyClick(field, Qt::Key_Home, Qt::ControlModifier);
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(field, Qt::Key_Down);
        QTest::keyClick(field, Qt::Key_Up, Qt::ShiftModifier);
        QTest::keyClick(field, Qt::Key_Up, Qt::ShiftModifier);
        const QPair<int, int> upwards(field->anchorPosition(), field->cursorPosition());
        QVERIFY(upwards.first > upwards.second);
        heard.clear();
        write(numberedLines(131, 140));
        refresh(viewer);
        QCOMPARE(viewer->FieldLog()->toPlainText(), expectedTail(100));
        QCOMPARE(qMakePair(field->anchorPosition(), field->cursorPosition()), upwards);
        QCOMPARE(heard, (QStringList{QStringLiteral("caret %1").arg(upwards.second),
                                     QStringLiteral("selection %1-%2").arg(upwards.second).arg(upwards.first)}));
        QAccessibleTextInterface* reader = QAccessible::queryAccessibleInterface(field)->textInterface();
        int start = -1;
        int end = -1;
        QCOMPARE(reader->textAtOffset(reader->cursorPosition(), QAccessible::LineBoundary, &start, &end),
                 QStringLiteral("line 43\n"));
        QTest::keyClick(field, Qt::Key_Up, Qt::ShiftModifier);
        QCOMPARE(field->anchorPosition(), upwards.first);
        QVERIFY(field->cursorPosition() < upwards.second);
        select(20, 12);

        // A whole new text (another line count) keeps it too, and says so.
        heard.clear();
        choose(viewer, 1000);
        refresh(viewer);
        QCOMPARE(selection(), qMakePair(20, 12));
        QCOMPARE(heard, (QStringList{QStringLiteral("caret 32"), QStringLiteral("selection 20-32")}));
        // Lines that only come at the end move nothing: nothing is told.
        heard.clear();
        write(numberedLines(141, 150));
        refresh(viewer);
        QCOMPARE(viewer->FieldLog()->toPlainText(), expectedTail(1000));
        QCOMPARE(selection(), qMakePair(20, 12));
        QCOMPARE(heard, QStringList());

        // An empty report loses it.
        write(QByteArray(), false);
        refresh(viewer);
        QCOMPARE(selection(), qMakePair(0, 0));
    }

    // The viewer reads only what was appended; whatever happens to the file,
    // it must show what tail would.
    void followsAppendsAndRewrites()
    {
        WindowLog* viewer = openViewer();
        choose(viewer, 100);
        QRandomGenerator random(7);
        const QByteArray accented = QStringLiteral("caffè").toUtf8();
        auto showsTail = [&] {
            refresh(viewer);
            return viewer->FieldLog()->toPlainText() == expectedTail(100);
        };

        write(numberedLines(1, 150));
        QVERIFY2(showsTail(), "first read");
        for (int round = 0; round < 30; ++round) {
            const int count = int(random.bounded(12));
            write(numberedLines(1000 * round, 1000 * round + count));
            QVERIFY2(showsTail(), qPrintable(QStringLiteral("append %1").arg(round)));
        }
        write("a line written in two steps: ");
        QVERIFY2(showsTail(), "unterminated line");
        write("done\n");
        QVERIFY2(showsTail(), "line finished");
        // A character split between two writes.
        write(accented.left(4));
        write(accented.mid(4) + "\n");
        QVERIFY2(showsTail(), "character split between writes");
        write(numberedLines(1, 500));
        QVERIFY2(showsTail(), "more lines than shown at once");
        // Rewritten with the same size: told apart by its time, which the
        // file system keeps in ticks of a few milliseconds.
        const qint64 size = QFileInfo(reportPath()).size();
        QTest::qWait(30);
        write(QByteArray(size, 'z'), false);
        QVERIFY2(showsTail(), "rewritten, same size");
        // Rewritten and a little longer than before: not an append either.
        write(QByteArray(size + 40, 'y') + "\n", false);
        QVERIFY2(showsTail(), "rewritten, a little longer");
        write(numberedLines(5, 9), false);
        write(numberedLines(10, 300));
        QVERIFY2(showsTail(), "truncated and grown again");
    }

    void revealShowsTheReportOrSaysItIsMissing()
    {
        // The application reveals the report, or says it is missing.
        RecordingAppCommands commands;
        WindowLog* viewer = openViewer();
        QVERIFY(userinput::clickOn(viewer->BottoneMostraLog()));
        QCOMPARE(commands.calls, QStringList{QStringLiteral("MostraFileResoconto radurir.log")});
    }

    // A worker stuck in the file system for good holds up neither the
    // viewer's close nor the program's quit; both end.
    void closingAndQuittingEndWhileWorkersAreStuck()
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--stuck-child")});
        const bool ended = child.waitForFinished(120000);
        if (!ended) {
            child.kill();
            child.waitForFinished(10000);
        }
        const QByteArray said = child.readAllStandardOutput();
        QVERIFY2(ended, said.constData());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(said, QByteArray("stuck\nclosed\nquit\n"));
    }

    void oneViewerAtATime()
    {
        write("x\n");
        WindowLog* viewer = WindowLog::instance();
        QVERIFY(viewer->isVisible());
        // The first refresh comes 10 ms after opening.
        QCOMPARE(viewer->TimerResoconto()->Mode(), int(platform::Timer::ModeSingle));
        QCOMPARE(viewer->TimerResoconto()->Period(), 10);
        QTRY_COMPARE_WITH_TIMEOUT(viewer->FieldLog()->toPlainText(), QStringLiteral("x\n"), Patience);
        QCOMPARE(viewer->TimerResoconto()->Period(), 2000);

        viewer->AutoScroll()->setChecked(false);
        choose(viewer, 10000);
        QCOMPARE(WindowLog::instance(), viewer);
        viewer->Show();
        QCOMPARE(viewer->ChosenLineCount(), 10000);

        QPointer<WindowLog> closed(viewer);
        viewer->close();
        QTRY_VERIFY_WITH_TIMEOUT(closed.isNull(), Patience);
        WindowLog* again = WindowLog::instance();
        QVERIFY(again->AutoScroll()->isChecked());
        QCOMPARE(again->PopupMenuLinee()->currentIndex(), 0);
        QCOMPARE(again->TimerResoconto()->Period(), 10);
    }
};

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--stuck-child") == 0)
        return runStuckChild(argc, argv);
    QApplication app(argc, argv);
    TestWindowLog test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowlog.moc"
