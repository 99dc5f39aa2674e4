/*
 * Tests DebugLog, a text log with a debug switch and a log switch, and KTN_Debug, a window built
 * around a DebugLog whose two check boxes follow those switches. The tests check the status line
 * each switch writes and that messages are dropped while debug is stopped or the log is disabled.
 * They also check the entry formats with an optional date-time and tag, and that a window built
 * after logging shows the whole text and follows later changes. Finally they check that only
 * ticking the debug box shows the window, and that the window's children keep their anchored
 * positions at the default size and at a larger one.
 */
#include "ui/common/DebugLog.h"
#include "ui/common/KTN_Debug.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>
#include <QtTest>

class TestDebugLog : public QObject
{
    Q_OBJECT

private slots:
    void freshWindow()
    {
        DebugLog log;
        // The window reads the log's existing text and switches. "Debug initialized" is the log's
        // first line, there before any message.
        KTN_Debug debug(&log);
        QCOMPARE(debug.logText(), QStringLiteral("Debug initialized\n"));
        QVERIFY(debug.enabled());
        // Debug starts on and the log starts off, so messages are kept only after enableLog.
        QVERIFY(!debug.isLogEnabled());
        QVERIFY(!debug.isVisible());
        QCOMPARE(debug.windowTitle(), QStringLiteral("Debug"));
        QCOMPARE(debug.size(), QSize(756, 416));
        // The boxes agree with the switches.
        QVERIFY(debug.CheckBoxAbilitaDebug()->isChecked());
        QVERIFY(!debug.CheckBoxAbilitaLog()->isChecked());
        QCOMPARE(debug.CheckBoxAbilitaDebug()->text(), QStringLiteral("Abilita Debug"));
        QCOMPARE(debug.CheckBoxAbilitaLog()->text(), QStringLiteral("Abilita Log"));
        QCOMPARE(debug.StaticText5()->text(), QStringLiteral("Log:"));
        QCOMPARE(debug.BevelButton1()->text(), QStringLiteral("Cancella"));

        // What the program's opening leaves behind.
        debug.enableLog();
        QCOMPARE(debug.logText(), QStringLiteral("Debug initialized\nLog enabled\n"));
        QVERIFY(debug.CheckBoxAbilitaLog()->isChecked());
    }

    // The log records without a window; a window built later shows it all
    // and follows it, clearing included.
    void windowBuiltLaterShowsTheLog()
    {
        DebugLog log;
        log.enableLog();
        log.logMessage(QStringLiteral("one"));
        // stop writes its own status line even though later messages are dropped.
        log.stop();
        QCOMPARE(log.logText(), QStringLiteral("Debug initialized\nLog enabled\none\nDebug stopped\n"));

        KTN_Debug debug(&log);
        QCOMPARE(debug.logText(), log.logText());
        // The boxes take the log's state at construction: stopped leaves the debug box clear, and
        // an enabled log ticks the log box.
        QVERIFY(!debug.CheckBoxAbilitaDebug()->isChecked());
        QVERIFY(debug.CheckBoxAbilitaLog()->isChecked());
        QVERIFY(!debug.isVisible());

        log.start();
        log.logMessage(QStringLiteral("two"));
        QVERIFY(debug.CheckBoxAbilitaDebug()->isChecked());
        QVERIFY(!debug.isVisible());   // only the window's own start shows it
        QVERIFY(debug.logText().endsWith(QStringLiteral("Debug started\ntwo\n")));
        // clearLog replaces the whole text with "Log cleared\n", and the window shows the same
        // text.
        log.clearLog();
        QCOMPARE(debug.logText(), QStringLiteral("Log cleared\n"));
        QCOMPARE(log.logText(), QStringLiteral("Log cleared\n"));
    }

    void instanceIsOneHiddenWindow()
    {
        // Every call returns the same pointer, and the window is not shown until something asks it
        // to be.
        KTN_Debug* debug = KTN_Debug::instance();
        QVERIFY(debug);
        QCOMPARE(KTN_Debug::instance(), debug);
        QVERIFY(!debug->isVisible());
    }

    void lineFormats_data()
    {
        // Picks the logMessage overload: 1 is message only, 2 adds withDateTime, 3 adds the tag.
        QTest::addColumn<int>("arguments");   // 1, 2 or 3 arguments to logMessage
        QTest::addColumn<bool>("withDateTime");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("entry");   // a regular expression; D stands for the date-time

        QTest::newRow("message") << 1 << false << "" << "m" << "m";
        QTest::newRow("no date") << 2 << false << "" << "m" << "m";
        QTest::newRow("date") << 2 << true << "" << "m" << "D\tm";
        QTest::newRow("tag") << 3 << false << "t" << "m" << "t\tm";
        QTest::newRow("date and tag") << 3 << true << "t" << "m" << "D\tt\tm";
        // With three arguments the tag column is always written, so an empty tag leaves a leading
        // tab.
        QTest::newRow("empty tag keeps its column") << 3 << false << "" << "m" << "\tm";
        // The message is written as it is: tabs, newlines and markup are not escaped.
        QTest::newRow("tabs and line ends unchanged") << 1 << false << "" << "a\tb\nc<b>&amp;" << "a\tb\nc<b>&amp;";
    }
    void lineFormats()
    {
        QFETCH(int, arguments);
        QFETCH(bool, withDateTime);
        QFETCH(QString, tag);
        QFETCH(QString, message);
        QFETCH(QString, entry);

        DebugLog debug;
        debug.enableLog();
        // Only the text added after "before" is matched, and it must be exactly one entry ending
        // in a newline.
        const QString before = debug.logText();
        const QDateTime start = QDateTime::currentDateTime();
        if (arguments == 1)
            debug.logMessage(message);
        else if (arguments == 2)
            debug.logMessage(message, withDateTime);
        else
            debug.logMessage(message, withDateTime, tag);
        const QDateTime end = QDateTime::currentDateTime();

        QVERIFY(debug.logText().startsWith(before));
        const QString added = debug.logText().mid(before.size());
        // Escaping first makes tabs and markup in the entry match literally. The letter D survives
        // escaping and is then replaced by the capture group, so "D\tm" matches a "yyyy-MM-dd
        // HH:mm:ss" stamp, a tab and "m".
        QString pattern = QRegularExpression::escape(entry + QLatin1Char('\n'));
        pattern.replace(QLatin1Char('D'), QStringLiteral("(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)"));
        const QRegularExpressionMatch match = QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$')).match(added);
        QVERIFY2(match.hasMatch(), qPrintable(added));
        if (withDateTime) {
            const QDateTime stamp = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            QVERIFY(stamp.isValid());
            // Taken during the call (the stamp keeps whole seconds).
            QVERIFY(stamp >= start.addMSecs(-start.time().msec()) && stamp <= end);
        }
    }

    void switches()
    {
        DebugLog debug;
        debug.enableLog();
        // After stop, isLogEnabled stays true but the next two messages are dropped.
        debug.stop();
        debug.logMessage(QStringLiteral("dropped while stopped"));
        debug.logMessage(QStringLiteral("dropped"), true, QStringLiteral("t"));
        QVERIFY(debug.isLogEnabled());
        // As the expected text shows, this writes no line, yet it lets "kept" through once the log
        // is enabled again.
        debug.setDebugEnabled(true);
        debug.disableLog();
        debug.logMessage(QStringLiteral("dropped while disabled"));
        debug.enableLog();
        // A repeated enableLog writes its line again; duplicates are not suppressed.
        debug.enableLog();
        debug.logMessage(QStringLiteral("kept"));
        QCOMPARE(debug.logText(), QStringLiteral("Debug initialized\nLog enabled\nDebug stopped\n"
                                                 "Log disabled\nLog enabled\nLog enabled\nkept\n"));

        debug.clearLog();
        QCOMPARE(debug.logText(), QStringLiteral("Log cleared\n"));
    }

    void handlers()
    {
        DebugLog log;
        KTN_Debug debug(&log);
        debug.enableLog();

        // Unticking the boxes acts like disableLog and stop. The lines appear in the order of the
        // clicks.
        debug.CheckBoxAbilitaLog()->setChecked(false);
        QVERIFY(!debug.isLogEnabled());
        debug.CheckBoxAbilitaDebug()->setChecked(false);
        QVERIFY(!debug.enabled());
        QVERIFY(!debug.isVisible());
        QCOMPARE(debug.logText(), QStringLiteral("Debug initialized\nLog enabled\nLog disabled\nDebug stopped\n"));

        debug.CheckBoxAbilitaDebug()->setChecked(true);
        QVERIFY(debug.enabled());
        // Ticking the debug box shows the window; log.start alone did not.
        QVERIFY(debug.isVisible());   // the one way the window shows
        debug.CheckBoxAbilitaLog()->setChecked(true);
        QVERIFY(debug.logText().endsWith(QStringLiteral("Debug started\nLog enabled\n")));

        QTest::mouseClick(debug.BevelButton1(), Qt::LeftButton);
        QCOMPARE(debug.logText(), QStringLiteral("Log cleared\n"));
        // The window shown above is hidden again before it is destroyed.
        debug.hide();
    }

    void anchoredLayout()
    {
        DebugLog log;
        KTN_Debug debug(&log);
        auto geometry = [&](const char* name) {
            return debug.findChild<QWidget*>(QLatin1String(name))->geometry();
        };
        // Positions at the default size of 756×416.
        QCOMPARE(geometry("Log"), QRect(0, 51, 374, 345));
        QCOMPARE(geometry("CheckBoxAbilitaDebug"), QRect(5, 4, 125, 20));
        QCOMPARE(geometry("StaticText1"), QRect(386, 61, 360, 20));
        QCOMPARE(geometry("TextField4"), QRect(386, 300, 360, 22));
        QCOMPARE(geometry("CheckBoxAbilitaLog"), QRect(41, 29, 103, 20));
        QCOMPARE(geometry("BevelButton1"), QRect(248, 26, 126, 22));
        // The window has 13 direct child widgets.
        QCOMPARE(debug.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 13);
        QVERIFY(debug.BevelButton1()->isFlat());
        QVERIFY(debug.BevelButton1()->focusPolicy() & Qt::TabFocus);   // Tab reaches every button

        // A hidden window is laid out when it is shown.
        debug.setAttribute(Qt::WA_DontShowOnScreen);
        debug.resize(900, 500);
        debug.show();
        // Going from 756×416 to 900×500 adds 144 to the width and 84 to the height. The Log grows
        // by both (374→518, 345→429), and the right-hand fields and the button shift right by 144
        // (386→530, 248→392). The boxes at the top left stay where they were.
        QCOMPARE(geometry("Log"), QRect(0, 51, 518, 429));
        QCOMPARE(geometry("CheckBoxAbilitaDebug"), QRect(5, 4, 125, 20));
        QCOMPARE(geometry("StaticText5"), QRect(6, 28, 33, 20));
        QCOMPARE(geometry("StaticText1"), QRect(530, 61, 360, 20));
        QCOMPARE(geometry("TextField4"), QRect(530, 300, 360, 22));
        QCOMPARE(geometry("BevelButton1"), QRect(392, 26, 126, 22));
    }
};

QTEST_MAIN(TestDebugLog)
#include "tst_debuglog.moc"
