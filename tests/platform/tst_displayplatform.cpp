#include "platform/DisplayPlatform.h"

#include "EnvironmentValue.h"

#include <QtTest>

using platform::DisplayEnvironment;

class TestDisplayPlatform : public QObject
{
    Q_OBJECT

private slots:
    void choice_data()
    {
        QTest::addColumn<QString>("qpa");
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("session");
        QTest::addColumn<bool>("argument");
        QTest::addColumn<QString>("chosen");

        // Wayland with X beside it: X.
        QTest::newRow("wayland and X") << "" << "wayland-0" << ":0" << "wayland" << false << "xcb;wayland";
        QTest::newRow("wayland and X, no session type") << "" << "wayland-1" << ":1" << "" << false << "xcb;wayland";
        QTest::newRow("wayland session, default socket, X") << "" << "" << ":0" << "wayland" << false << "xcb;wayland";
        QTest::newRow("session type in capitals") << "" << "" << ":0" << "Wayland" << false << "xcb;wayland";
        // Wayland alone: natively.
        QTest::newRow("wayland alone") << "" << "wayland-0" << "" << "wayland" << false << "wayland";
        QTest::newRow("wayland display only") << "" << "wayland-0" << "" << "" << false << "wayland";
        QTest::newRow("wayland session, default socket") << "" << "" << "" << "wayland" << false << "wayland";
        QTest::newRow("blank DISPLAY is no X") << "" << "wayland-0" << "  " << "" << false << "wayland";
        // No Wayland: Qt's own choice.
        QTest::newRow("X alone") << "" << "" << ":0" << "x11" << false << "";
        QTest::newRow("nothing") << "" << "" << "" << "" << false << "";
        QTest::newRow("tty session with X") << "" << "" << ":0" << "tty" << false << "";
        // The user's choice wins, whatever the session.
        QTest::newRow("user asks wayland") << "wayland" << "wayland-0" << ":0" << "wayland" << false << "";
        QTest::newRow("user asks xcb") << "xcb" << "wayland-0" << "" << "wayland" << false << "";
        QTest::newRow("user asks offscreen") << "offscreen" << "wayland-0" << ":0" << "" << false << "";
        QTest::newRow("user asks a list") << "wayland;xcb" << "wayland-0" << ":0" << "" << false << "";
        QTest::newRow("blank QT_QPA_PLATFORM is unset") << " " << "wayland-0" << ":0" << "" << false << "xcb;wayland";
        QTest::newRow("-platform on the command line") << "" << "wayland-0" << ":0" << "wayland" << true << "";
    }

    void choice()
    {
        QFETCH(QString, qpa);
        QFETCH(QString, wayland);
        QFETCH(QString, x);
        QFETCH(QString, session);
        QFETCH(bool, argument);
        QFETCH(QString, chosen);
        DisplayEnvironment environment;
        environment.qpaPlatform = qpa;
        environment.waylandDisplay = wayland;
        environment.display = x;
        environment.sessionType = session;
        environment.platformArgument = argument;
        QCOMPARE(platform::chooseDisplayPlatform(environment), chosen);
    }

    // The value read from this process: its variables and its command line.
    void readsTheProcess_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("argument");
        QTest::newRow("none") << QStringList{"tolvane", "--action", "Wind"} << false;
        QTest::newRow("-platform") << QStringList{"tolvane", "-platform", "wayland"} << true;
        QTest::newRow("--platform") << QStringList{"tolvane", "--platform", "xcb"} << true;
        QTest::newRow("-platform=") << QStringList{"tolvane", "-platform=xcb"} << true;
        QTest::newRow("the program's own name is no option") << QStringList{"-platform"} << false;
        QTest::newRow("a value that looks alike") << QStringList{"tolvane", "--action", "-platformx"} << false;
    }

    void readsTheProcess()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, argument);
        const EnvironmentValue qpa("QT_QPA_PLATFORM", QByteArray());
        const EnvironmentValue wayland("WAYLAND_DISPLAY", "wayland-7");
        const EnvironmentValue x("DISPLAY", ":7");
        const EnvironmentValue session("XDG_SESSION_TYPE", "wayland");
        const DisplayEnvironment environment = DisplayEnvironment::current(arguments);
        QCOMPARE(environment.qpaPlatform, QString());
        QCOMPARE(environment.waylandDisplay, QStringLiteral("wayland-7"));
        QCOMPARE(environment.display, QStringLiteral(":7"));
        QCOMPARE(environment.sessionType, QStringLiteral("wayland"));
        QCOMPARE(environment.platformArgument, argument);
    }
};

QTEST_GUILESS_MAIN(TestDisplayPlatform)
#include "tst_displayplatform.moc"
