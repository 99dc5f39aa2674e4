/*
 * Tests for the about box. Each test runs in a fresh temporary home with an AppBase whose daemon
 * is a small shell script, written by setVersionLine, that prints a chosen version banner. The box
 * is reached through its singleton accessor and shows the title line at once, while the engine
 * line waits for the daemon's answer, so tests call answered() before reading it. RecordingDesktop
 * and RecordingModal capture which addresses get opened and which windows get shown modally.
 * cleanup deletes any box still alive, so each test starts without one, and then resets the
 * language.
 */
#include "DaemonFixture.h"
#include "Patience.h"
#include "PlatformDoubles.h"
#include "TempHome.h"

#include "core/AppBase.h"
#include "core/DaemonAnswers.h"
#include "core/DaemonService.h"
#include "core/LocalizationModule.h"
#include "platform/ShellQuote.h"
#include "ui/windows/AboutLinks.h"
#include "ui/windows/WindowAboutBox.h"

#include <QLabel>
#include <QtTest>

#include <memory>

class TestWindowAboutBox : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    std::unique_ptr<AppBase> app;

    // The installed daemon: a script that prints the banner it is given.
    void setVersionLine(const QString& line)
    {
        // The script is placed in the working folder under the DaemonBinaryName given in init, so
        // the daemon placed there is this script. Any earlier script is removed first, so a second
        // call in the same test replaces it.
        const QString path = app->WorkingMacDir + QStringLiteral("/radurir");
        QFile::remove(path);
        QFile script(path);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // ShellQuote passes the whole line as one argument, so printf prints it unchanged, blanks
        // and carriage returns included. An empty line still gives a script, one that prints only
        // a newline.
        script.write("#!/bin/sh\nprintf '%s\\n' " + platform::ShellQuote(line).toUtf8() + "\n");
        script.close();
        // The permissions are set to owner read, write and execute; without execute the script
        // could not run as the daemon.
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    // This counts the version queries made through the daemon service, which shows whether each
    // new box asks again.
    int versionAsked() const { return app->Daemon().versionQueries(); }
    // The box shows at once; its engine line follows the daemon's answer,
    // which a loaded machine may give late: it is waited for, not timed.
    bool answered() const
    {
        // qWaitFor keeps events flowing until no version query is pending. It returns false if
        // AnswerPatience runs out first, which fails the caller's QVERIFY.
        return QTest::qWaitFor([this] { return !app->Daemon().Answers().versionPending(); },
                               DaemonFixture::AnswerPatience);
    }

    // The link's colour is read from its palette's WindowText role, which is what the press and
    // release checks compare.
    static QColor textColor(QLabel* label) { return label->palette().color(QPalette::WindowText); }

private slots:
    void init()
    {
        home = std::make_unique<TempHome>();
        app = std::make_unique<AppBase>();
        app->AppName = QStringLiteral("Tolvane");
        app->AppVersion = QStringLiteral("2.9");
        app->DaemonBinaryName = QStringLiteral("radurir");
        app->WorkingMacDir = home->workingDir();
        QVERIFY(QDir().mkpath(app->WorkingMacDir));
        app->WorkingUNIXDir = platform::ShellEscapePath(app->WorkingMacDir) + QLatin1Char('/');
        app->placeDaemon();
        // The daemon's answer timeout is the same patience that answered() waits for.
        app->Daemon().Answers().TimeOut = DaemonFixture::AnswerPatience;
    }

    void cleanup()
    {
        // A box left open by a test, as texts leaves one, is deleted here so that the next
        // instance() builds a new one.
        if (WindowAboutBox::exists())
            delete WindowAboutBox::instance();
        app.reset();
        home.reset();
        LocalizationModule::setLanguage(QString());
    }

    // The expected version is the banner's second word. For example, "radurir 1.0.0 x" gives
    // "(1.0.0)", a banner with no blank gives "()", and carriage returns are dropped, so "radurir
    // 0.9\r.1\r" gives "(0.9.1)". FR has no texts of its own and falls back to English.
    void texts_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("engine");
        QTest::newRow("EN") << "EN" << "radurir 0.9.99 (stand-in)"
                            << "Includes the binary version of gandry (0.9.99)\n"
                               "For more information visit the project site at:";
        QTest::newRow("IT") << "IT" << "radurir 0.9.99"
                            << "Include la versione binaria di gandry (0.9.99)\n"
                               "Per ulteriori informazioni visitare il sito:";
        QTest::newRow("another language is English") << "FR" << "radurir 1.0.0 x"
                                                      << "Includes the binary version of gandry (1.0.0)\n"
                                                         "For more information visit the project site at:";
        QTest::newRow("no blank: empty parentheses") << "EN" << "radurir"
                                                     << "Includes the binary version of gandry ()\n"
                                                        "For more information visit the project site at:";
        QTest::newRow("carriage returns are dropped") << "EN" << "radurir 0.9\r.1\r"
                                                      << "Includes the binary version of gandry (0.9.1)\n"
                                                         "For more information visit the project site at:";
        QTest::newRow("no daemon") << "EN" << ""
                                   << "Includes the binary version of gandry ()\n"
                                      "For more information visit the project site at:";
    }

    void texts()
    {
        QFETCH(QString, language);
        QFETCH(QString, line);
        QFETCH(QString, engine);
        LocalizationModule::setLanguage(language);
        setVersionLine(line);
        WindowAboutBox* box = WindowAboutBox::instance();
        // The title line joins AppName and AppVersion from init: "Tolvane" and "2.9" give "Tolvane
        // v.2.9". It is read before answered(), so it does not wait for the daemon.
        QCOMPARE(box->StaticText1()->text(), QStringLiteral("Tolvane v.2.9"));
        QVERIFY(answered());
        QCOMPARE(box->StaticText4()->text(), engine);
        QCOMPARE(box->StaticText2()->text(), AboutLinks::AuthorLine());
        QCOMPARE(box->StaticText3()->text(), AboutLinks::ProgramPageURL());
        QCOMPARE(box->StaticText5()->text(), AboutLinks::EngineSiteURL());
        QCOMPARE(box->windowTitle(), QString());
        QCOMPARE(box->size(), QSize(289, 217));
    }

    void linkAddressesAreSettings()
    {
        QVERIFY(AboutLinks::ProgramPageURL().startsWith(QLatin1String("https://tolvane.example/")));
        QVERIFY(AboutLinks::EngineSiteURL().startsWith(QLatin1String("https://tolvane.example/")));
        // The variables are set before instance() and unset straight after it. The expected texts
        // still show the overridden addresses, so the links are read while the box is built.
        qputenv("TOLVANE_PROGRAM_PAGE_URL", "http://127.0.0.1:8080/page");
        qputenv("TOLVANE_ENGINE_SITE_URL", "http://127.0.0.1:8080/engine");
        WindowAboutBox* box = WindowAboutBox::instance();
        qunsetenv("TOLVANE_PROGRAM_PAGE_URL");
        qunsetenv("TOLVANE_ENGINE_SITE_URL");
        QCOMPARE(box->StaticText3()->text(), QStringLiteral("http://127.0.0.1:8080/page"));
        QCOMPARE(box->StaticText5()->text(), QStringLiteral("http://127.0.0.1:8080/engine"));
    }

    void aLinkTurnsRedWhilePressedAndOpensOnRelease_data()
    {
        QTest::addColumn<bool>("engineLink");
        QTest::addColumn<QPoint>("releaseAt");
        QTest::newRow("program page, released on it") << false << QPoint(10, 10);
        QTest::newRow("engine site, released outside") << true << QPoint(-40, 300);
    }

    void aLinkTurnsRedWhilePressedAndOpensOnRelease()
    {
        QFETCH(bool, engineLink);
        QFETCH(QPoint, releaseAt);
        RecordingDesktop desktop;
        WindowAboutBox* box = WindowAboutBox::instance();
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box, Patience));
        QLabel* link = engineLink ? static_cast<QLabel*>(box->StaticText5()) : box->StaticText3();
        // At rest the link is blue (0,0,255). While the button is held it is red, and nothing has
        // been opened yet. After release it is blue again, and its own text has been opened once.
        // The second row releases far outside the label and still expects the opening.
        QCOMPARE(textColor(link), QColor(0, 0, 255));

        QTest::mousePress(link, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(textColor(link), QColor(255, 0, 0));
        QVERIFY(desktop.opened.isEmpty());
        QTest::mouseRelease(link, Qt::LeftButton, {}, releaseAt);
        QCOMPARE(textColor(link), QColor(0, 0, 255));
        QCOMPARE(desktop.opened, QStringList{link->text()});
    }

    // The keyboard starts on the box's first control, the upper link, and
    // Escape typed there closes the box.
    void opensOnItsFirstLinkAndEscapeCloses()
    {
        // A QPointer turns null when the box is deleted, which lets the test see that Escape both
        // closes and destroys it.
        QPointer<WindowAboutBox> box = WindowAboutBox::instance();
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box, Patience));
        box->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(box, Patience));
        QCOMPARE(QApplication::focusWidget(), box->StaticText3());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(box.isNull(), Patience);
    }

    void shownModallyAndMadeAfreshEachTime()
    {
        RecordingModal modal;
        // The recorded modal showing closes the window as soon as it appears.
        modal.script = [](QWidget* window) { window->close(); };
        setVersionLine(QStringLiteral("radurir 0.9.1"));
        QPointer<WindowAboutBox> first = WindowAboutBox::instance();
        // While a box exists, instance() hands back that same box.
        QCOMPARE(WindowAboutBox::instance(), first.data());
        platform::modal().ShowModal(first);
        QCOMPARE(modal.shown, QStringList{QStringLiteral("WindowAboutBox")});
        // Closing the first box deletes it, so the next instance() builds a second one.
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), Patience);

        // The daemon is asked again: a new version shows.
        setVersionLine(QStringLiteral("radurir 0.9.2"));
        WindowAboutBox* second = WindowAboutBox::instance();
        QVERIFY(answered());
        QVERIFY(second->StaticText4()->text().contains(QLatin1String("(0.9.2)")));
        // The count is two, one query for each box made, which shows a new box does not reuse the
        // first answer.
        QCOMPARE(versionAsked(), 2);
    }
};

QTEST_MAIN(TestWindowAboutBox)
#include "tst_windowaboutbox.moc"
