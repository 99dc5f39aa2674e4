/*
 * Checks the pure logic that decides which Qt display platform the program starts on, from a
 * snapshot of the environment held in a DisplayEnvironment. chooseDisplayPlatform turns a snapshot
 * into a platform list, or an empty string when Qt's own choice stands. displayRequest turns it
 * into what Qt is asked for, which displays that names, and whether the shown-nothing offscreen
 * platform was appended. DisplayEnvironment::current builds the snapshot from the live variables
 * and a given argument list. The table rows build snapshots by hand through environmentOf; only
 * readsTheProcess reads the process.
 */
#include "platform/DisplayPlatform.h"

#include "EnvironmentValue.h"

#include <QtTest>

using platform::DisplayEnvironment;

class TestDisplayPlatform : public QObject
{
    Q_OBJECT

    static DisplayEnvironment environmentOf(const QString& qpa, const QString& wayland, const QString& x,
                                            const QString& session, const QString& argument)
    {
        // Fills all five inputs from one row, so a case never depends on this process's own
        // variables.
        DisplayEnvironment environment;
        environment.qpaPlatform = qpa;
        environment.waylandDisplay = wayland;
        environment.display = x;
        environment.sessionType = session;
        environment.platformArgument = argument;
        return environment;
    }

private slots:
    void choice_data()
    {
        QTest::addColumn<QString>("qpa");
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("session");
        // An empty value means no -platform was given.
        QTest::addColumn<QString>("argument");   // -platform's value
        // The expected result: "xcb;wayland" puts X first with Wayland as fallback; an empty
        // string leaves Qt's own choice alone.
        QTest::addColumn<QString>("chosen");

        // Wayland with X beside it: X.
        QTest::newRow("wayland and X") << "" << "wayland-0" << ":0" << "wayland" << "" << "xcb;wayland";
        QTest::newRow("wayland and X, no session type") << "" << "wayland-1" << ":1" << "" << "" << "xcb;wayland";
        QTest::newRow("wayland session, default socket, X") << "" << "" << ":0" << "wayland" << "" << "xcb;wayland";
        // Session type is matched without regard to case: "Wayland" counts as a Wayland session.
        QTest::newRow("session type in capitals") << "" << "" << ":0" << "Wayland" << "" << "xcb;wayland";
        // Wayland alone: natively.
        QTest::newRow("wayland alone") << "" << "wayland-0" << "" << "wayland" << "" << "wayland";
        QTest::newRow("wayland display only") << "" << "wayland-0" << "" << "" << "" << "wayland";
        QTest::newRow("wayland session, default socket") << "" << "" << "" << "wayland" << "" << "wayland";
        // A DISPLAY of only spaces counts as no X, so Wayland alone is chosen.
        QTest::newRow("blank DISPLAY is no X") << "" << "wayland-0" << "  " << "" << "" << "wayland";
        // No Wayland: Qt's own choice.
        QTest::newRow("X alone") << "" << "" << ":0" << "x11" << "" << "";
        QTest::newRow("nothing") << "" << "" << "" << "" << "" << "";
        QTest::newRow("tty session with X") << "" << "" << ":0" << "tty" << "" << "";
        // The user's choice wins, whatever the session.
        QTest::newRow("user asks wayland") << "wayland" << "wayland-0" << ":0" << "wayland" << "" << "";
        QTest::newRow("user asks xcb") << "xcb" << "wayland-0" << "" << "wayland" << "" << "";
        QTest::newRow("user asks offscreen") << "offscreen" << "wayland-0" << ":0" << "" << "" << "";
        QTest::newRow("user asks a list") << "wayland;xcb" << "wayland-0" << ":0" << "" << "" << "";
        // A blank QT_QPA_PLATFORM is treated as unset, so the usual Wayland-and-X rule applies.
        QTest::newRow("blank QT_QPA_PLATFORM is unset") << " " << "wayland-0" << ":0" << "" << "" << "xcb;wayland";
        // A -platform argument overrides the choice just as the variable does.
        QTest::newRow("-platform on the command line") << "" << "wayland-0" << ":0" << "wayland" << "wayland" << "";
    }

    void choice()
    {
        QFETCH(QString, qpa);
        QFETCH(QString, wayland);
        QFETCH(QString, x);
        QFETCH(QString, session);
        QFETCH(QString, argument);
        QFETCH(QString, chosen);
        QCOMPARE(platform::chooseDisplayPlatform(environmentOf(qpa, wayland, x, session, argument)), chosen);
    }

    // What Qt is asked to start on, and whether what it started on shows
    // windows: the stand-in that shows nothing comes last, unless the user
    // named it himself.
    void request_data()
    {
        QTest::addColumn<QString>("qpa");
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("platforms");
        // named is what the user asked for, from the argument or else the variable; empty when
        // nothing was asked.
        QTest::addColumn<QString>("named");
        QTest::addColumn<QStringList>("displays");
        // standIn is true when offscreen was appended as a last resort rather than named by the
        // user.
        QTest::addColumn<bool>("standIn");

        QTest::newRow("nothing set") << "" << "" << "" << "" << "xcb;offscreen" << "" << QStringList() << true;
        QTest::newRow("X") << "" << "" << ":7" << "" << "xcb;offscreen" << "" << QStringList{":7"} << true;
        // With nothing named, X and Wayland give "xcb;wayland;offscreen", and displays lists ":7"
        // before "wayland-1", in the same order as the platforms.
        QTest::newRow("Wayland and X") << "" << "wayland-1" << ":7" << "" << "xcb;wayland;offscreen" << ""
                                       << QStringList{":7", "wayland-1"} << true;
        QTest::newRow("Wayland alone") << "" << "wayland-1" << "" << "" << "wayland;offscreen" << ""
                                       << QStringList{"wayland-1"} << true;
        // A named wayland with no WAYLAND_DISPLAY set expects the display "wayland-0", the default
        // socket.
        QTest::newRow("the user's variable") << "wayland" << "" << ":7" << "" << "wayland;offscreen" << "wayland"
                                             << QStringList{"wayland-0"} << true;
        // The argument "foo" beats the variable "xcb", and an unknown platform names no display.
        QTest::newRow("the user's argument over the variable")
            << "xcb" << "" << ":7" << "foo" << "foo;offscreen" << "foo" << QStringList() << true;
        QTest::newRow("a list with arguments") << "xcb:fontengine=freetype;minimal" << "" << ":7" << ""
                                               << "xcb:fontengine=freetype;minimal;offscreen"
                                               << "xcb:fontengine=freetype;minimal" << QStringList{":7"} << true;
        // When offscreen is already named, nothing is appended, so platforms equals named and
        // standIn is false.
        QTest::newRow("the stand-in named by the user") << "offscreen" << "" << ":7" << "" << "offscreen" << "offscreen"
                                                        << QStringList() << false;
        QTest::newRow("named with arguments") << "" << "" << "" << "xcb;offscreen:fontconfig" << "xcb;offscreen:fontconfig"
                                              << "xcb;offscreen:fontconfig" << QStringList() << false;
    }

    void request()
    {
        QFETCH(QString, qpa);
        QFETCH(QString, wayland);
        QFETCH(QString, x);
        QFETCH(QString, argument);
        QFETCH(QString, platforms);
        QFETCH(QString, named);
        QFETCH(QStringList, displays);
        QFETCH(bool, standIn);
        const platform::DisplayRequest request =
            platform::displayRequest(environmentOf(qpa, wayland, x, QString(), argument));
        QCOMPARE(request.platforms, platforms);
        QCOMPARE(request.named, named);
        QCOMPARE(request.displays, displays);
        QCOMPARE(request.standIn, standIn);
        // Only the stand-in Qt fell back to shows nothing.
        QVERIFY(request.reached(QStringLiteral("xcb")));
        QVERIFY(request.reached(QStringLiteral("minimal")));
        QCOMPARE(request.reached(QStringLiteral("offscreen")), !standIn);
    }

    // The value read from this process: its variables and its command line.
    void readsTheProcess_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("argument");
        // The first entry is the program's name and is never read as an option.
        QTest::newRow("none") << QStringList{"tolvane", "--action", "Wind"} << "";
        QTest::newRow("-platform") << QStringList{"tolvane", "-platform", "wayland"} << "wayland";
        QTest::newRow("--platform") << QStringList{"tolvane", "--platform", "xcb"} << "xcb";
        QTest::newRow("-platform=") << QStringList{"tolvane", "-platform=xcb"} << "xcb";
        // When -platform appears more than once, the last one wins, in either the spaced or the
        // "=" form.
        QTest::newRow("the last one") << QStringList{"tolvane", "-platform", "xcb", "--platform=wayland"} << "wayland";
        QTest::newRow("the program's own name is no option") << QStringList{"-platform"} << "";
        // An argument that only starts with "-platform" is not the option.
        QTest::newRow("a value that looks alike") << QStringList{"tolvane", "--action", "-platformx"} << "";
    }

    void readsTheProcess()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, argument);
        // A null value stands for an unset QT_QPA_PLATFORM, so qpaPlatform is expected to be a
        // null QString.
        const EnvironmentValue qpa("QT_QPA_PLATFORM", QByteArray());
        const EnvironmentValue wayland("WAYLAND_DISPLAY", "wayland-7");
        const EnvironmentValue x("DISPLAY", ":7");
        const EnvironmentValue session("XDG_SESSION_TYPE", "wayland");
        // The snapshot is taken while all four EnvironmentValue objects are alive; the expected
        // fields match the values given to them.
        const DisplayEnvironment environment = DisplayEnvironment::current(arguments);
        QCOMPARE(environment.qpaPlatform, QString());
        QCOMPARE(environment.waylandDisplay, QStringLiteral("wayland-7"));
        QCOMPARE(environment.display, QStringLiteral(":7"));
        QCOMPARE(environment.sessionType, QStringLiteral("wayland"));
        QCOMPARE(environment.platformArgument, argument);
    }
};

// Uses a QCoreApplication, so no display platform is loaded while the choice logic is tested.
QTEST_GUILESS_MAIN(TestDisplayPlatform)
#include "tst_displayplatform.moc"
