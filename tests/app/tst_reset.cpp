/*
 * Qt Test cases drive the reset command, ResetTolvane, through a DesktopFixture whose recording
 * dialogs take scripted answers and keep every question, message and icon shown. Each test builds
 * its own TempHome and fixture, calls setUp, arranges files, links or a daemon, runs the reset and
 * then checks the recorded texts, what is left on disk and whether the main window survived,
 * ending with tearDown. The cases cover the question's texts in two languages, a confirmed reset,
 * a working folder that is a link or is missing, a failed removal, and three refusals: a running
 * daemon, a daemon started while the question is up, and a folder that is not the program's own.
 */
#include "DesktopFixture.h"

#include "DaemonFixture.h"
#include "FileModesHonoured.h"

#include "core/DaemonService.h"
#include "ui/common/MenuBar1.h"
#include "Patience.h"
#include "TestFiles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include <unistd.h>

namespace {
using testfiles::writeFile;
} // namespace

class TestReset : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function, so a test that switched to Italian cannot leave the next one
    // comparing English texts against Italian boxes.
    void cleanup() { LocalizationModule::setLanguage(QStringLiteral("EN")); }

    void confirmationTexts_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("cancel");
        // The expected texts use \r as line breaks and are compared whole, so any change to the
        // translated strings must be made here too.
        QTest::newRow("EN")
            << "EN" << "Confirm operation..."
            << "This command allow to delete all support files (gandryd service) that Tolvane has installed into the "
               "system.\r Do you confirm this operation?\r\r- If you wish to reset Tolvane, confirm the operation and "
               "reopen it (all eventual updates shall be re-downloaded).\r\r- If you wish to uninstall Tolvane, "
               "confirm the operation and trash its folder.\r\r\r"
            << "Cancel";
        QTest::newRow("IT")
            << "IT" << "Conferma operazione..."
            << "Questo comando consente di eliminare tutti i file di supporto (servizio gandryd) che Tolvane ha "
               "installato nel sistema.\rConfermi questa l'operazione?\r\r- Se vuoi resettare Tolvane, conferma "
               "l'operazione e poi riaprilo nuovamente (tutti gli eventuali aggiornamenti dovranno essere "
               "nuovamente scaricati).\r\r- Se vuoi disinstallare Tolvane, conferma l'operazione e cestina la "
               "cartella che lo contiene.\r\r\r"
            << "Annulla";
    }

    // Cancel (or closing the box) keeps everything and shows nothing more.
    void confirmationTexts()
    {
        QFETCH(QString, language);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QString, cancel);
        TempHome home;
        DesktopFixture fx;
        fx.setUp(home, language);
        QVERIFY(writeFile(home.workingDir() + QStringLiteral("/radurir"), "x"));
        WindowCtrl* window = fx.window();

        // Answer 1 picks the second button, Cancel; -1 stands for the box closed without a button.
        // Each call asks once, which is why two questions are recorded, and only the first is
        // inspected below.
        for (int answer : {1, -1}) {
            fx.dialogs.answers = {answer};
            fx.app->ResetTolvane();
        }
        QCOMPARE(fx.dialogs.questions.size(), 2);
        const RecordingDialogs::Question& asked = fx.dialogs.questions.first();
        QCOMPARE(asked.text, title);
        QCOMPARE(asked.explanation, message);
        // Answers are indices into this list, so the answer 0 used by the other tests means OK.
        QCOMPARE(asked.buttons, (QStringList{"OK", cancel}));
        QCOMPARE(asked.defaultButton, 1);   // Return cancels
        QVERIFY(fx.dialogs.messages.isEmpty());
        QVERIFY(QFile::exists(home.workingDir() + QStringLiteral("/radurir")));
        QVERIFY(WindowCtrl::exists());
        QVERIFY(window->isVisible());
        fx.tearDown();
    }

    // OK removes the working folder and nothing beside it or behind its links,
    // whatever its path holds, then quits through the main window's close.
    void confirmRemovesTheFolderOnly_data()
    {
        QTest::addColumn<QString>("dataFolder");
        QTest::newRow("plain") << "share";
        QTest::newRow("blanks and quotes") << "my data 'x' \"y\" $HOME; `z`";
    }

    void confirmRemovesTheFolderOnly()
    {
        QFETCH(QString, dataFolder);
        TempHome home;
        // The folder name holds blanks, both kinds of quote, $HOME, a semicolon and a backquote,
        // so a removal that passed the path through a shell unescaped would split it, expand it or
        // run part of it.
        const QString data = home.home() + QLatin1Char('/') + dataFolder;
        qputenv("XDG_DATA_HOME", data.toUtf8());
        DesktopFixture fx;
        fx.setUp(home);
        const QString working = data + QStringLiteral("/Tolvane");
        // The raw path goes into WorkingMacDir and a shell-escaped copy with a trailing slash into
        // WorkingUNIXDir; placeDaemon runs only after both are set, so it sees this folder rather
        // than the one setUp chose.
        fx.app->WorkingMacDir = working;
        fx.app->WorkingUNIXDir = platform::ShellEscapePath(working) + QLatin1Char('/');
        fx.app->placeDaemon();

        // TolvaneOther starts with the working folder's name, so it is lost if removal matches
        // paths as string prefixes rather than whole folders.
        const QString sibling = data + QStringLiteral("/TolvaneOther");
        const QString outside = home.home() + QStringLiteral("/outside");
        QVERIFY(writeFile(working + QStringLiteral("/radurir"), "x"));
        QVERIFY(writeFile(working + QStringLiteral("/src/lua/a.lua"), "x"));
        QVERIFY(writeFile(sibling + QStringLiteral("/keep"), "x"));
        QVERIFY(writeFile(outside + QStringLiteral("/target"), "x"));
        // A folder with the same last name under home must survive too: only the exact working
        // path may go.
        QVERIFY(writeFile(home.home() + QStringLiteral("/Tolvane/also-keep"), "x"));
        // A link to a folder and a link to a file inside the working folder: removal must delete
        // the links themselves, not follow them into outside.
        QVERIFY(QFile::link(outside, working + QStringLiteral("/linked-folder")));
        QVERIFY(QFile::link(outside + QStringLiteral("/target"), working + QStringLiteral("/linked-file")));

        QPointer<WindowCtrl> window = fx.window();
        fx.dialogs.answers = {0};
        fx.app->ResetTolvane();
        // Called before checking window.isNull(), which expects the main window gone once this
        // returns.
        fx.releaseDeleted();

        QVERIFY(!QFileInfo::exists(working));
        QVERIFY(QFile::exists(sibling + QStringLiteral("/keep")));
        QVERIFY(QFile::exists(outside + QStringLiteral("/target")));
        QVERIFY(QFile::exists(home.home() + QStringLiteral("/Tolvane/also-keep")));
        QCOMPARE(fx.dialogs.messages,
                 QStringList{"The operation was successfull. Now Tolvane will be closed."});
        QVERIFY(window.isNull());   // the quit went through the main window's close
        fx.tearDown();
    }

    // The folder may be a link to a place of the user's choice, among his
    // own files: what the program put there goes, the link and his files stay.
    void folderThatIsALink()
    {
        TempHome home;
        DesktopFixture fx;
        fx.setUp(home);
        const QString elsewhere = home.home() + QStringLiteral("/elsewhere/Tolvane");
        QVERIFY(writeFile(elsewhere + QStringLiteral("/radurir"), "x"));
        QVERIFY(writeFile(elsewhere + QStringLiteral("/radurir.log"), "x"));
        QVERIFY(writeFile(elsewhere + QStringLiteral("/src/lua/plugin.lua"), "x"));
        QVERIFY(writeFile(elsewhere + QStringLiteral("/my notes.txt"), "x"));
        QVERIFY(writeFile(home.home() + QStringLiteral("/elsewhere/other"), "x"));
        // The working folder is replaced by a symbolic link to elsewhere, where program files sit
        // next to a user's file.
        QDir(home.workingDir()).removeRecursively();
        QVERIFY(QFile::link(elsewhere, home.workingDir()));

        fx.dialogs.answers = {0};
        fx.app->ResetTolvane();
        QCOMPARE(fx.dialogs.messages, QStringList{QStringLiteral("The operation was successfull. Now Tolvane will be closed.")});
        QVERIFY(QFileInfo(home.workingDir()).isSymLink());
        // Of the four entries only the user's file remains: radurir, radurir.log and src go, and
        // the link at the working path is kept.
        QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("my notes.txt")});
        QVERIFY(QFile::exists(home.home() + QStringLiteral("/elsewhere/other")));
        fx.tearDown();
    }

    void missingFolderIsNoFailure()
    {
        TempHome home;
        DesktopFixture fx;
        fx.setUp(home, QStringLiteral("IT"));
        // The working folder is deleted first; the reset still reports success, in Italian here.
        QDir(home.workingDir()).removeRecursively();
        // Called only to create and show the main window; its pointer is not needed.
        fx.window();
        fx.dialogs.answers = {0};
        fx.app->ResetTolvane();
        QCOMPARE(fx.dialogs.messages,
                 QStringList{QString::fromUtf8("L'operazione è stata eseguita con successo. Tolvane verrà ora chiuso.")});
        fx.tearDown();
    }

    // The entry that could not be removed is named, with the system's words
    // and what to do; the program stays open and the rest is as it was.
    void failureNamesTheEntryAndKeepsTheProgramOpen_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("told");
        QTest::newRow("EN") << "EN"
                            << "An unexpected error occurred.\r%1: Permission denied\r\rMake the folder that holds it "
                               "writable (or remove it yourself), then reset Tolvane again.";
        QTest::newRow("IT") << "IT"
                            << QString::fromUtf8("Si è verificato un errore imprevisto.\r%1: Permission denied\r\rRendi "
                                                 "scrivibile la cartella che lo contiene (o eliminalo tu stesso), poi "
                                                 "azzera di nuovo Tolvane.");
    }

    void failureNamesTheEntryAndKeepsTheProgramOpen()
    {
        QFETCH(QString, language);
        QFETCH(QString, told);
        TempHome home;
        DesktopFixture fx;
        fx.setUp(home, language);
        const QString plugins = home.workingDir() + QStringLiteral("/src/lua");
        QVERIFY(writeFile(home.workingDir() + QStringLiteral("/radurir"), "x"));
        QVERIFY(writeFile(plugins + QStringLiteral("/mine.lua"), "x"));
        QPointer<WindowCtrl> window = fx.window();
        fx.dialogs.answers = {0};
        {
            // A folder whose entries may not be removed (root may remove any:
            // its right to is set aside meanwhile, on this thread).
            QVERIFY(QFile::setPermissions(plugins, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            // Scoped to this block, so file modes are enforced only while the reset runs.
            const FileModesHonoured honoured;
            QVERIFY(honoured.ok);
            fx.app->ResetTolvane();
        }
        // Write permission is given back so the temporary home can be removed at teardown.
        QVERIFY(QFile::setPermissions(plugins, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

        // The one message names the failed entry by full path followed by the system's reason; no
        // success message is recorded.
        QCOMPARE(fx.dialogs.messages, QStringList{told.arg(plugins + QStringLiteral("/mine.lua"))});
        QVERIFY(!window.isNull());
        QVERIFY(QFile::exists(plugins + QStringLiteral("/mine.lua")));
        fx.tearDown();
    }

    // A running daemon uses the folder: Reset asks nothing, deletes nothing,
    // and says why.
    void refusedWhileTheDaemonRuns_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("EN") << "EN"
                            << "The gandryd service is running: stop it before resetting or uninstalling Tolvane.";
        QTest::newRow("IT") << "IT"
                            << QString::fromUtf8("Il servizio gandryd è in esecuzione: arrestalo prima di azzerare o "
                                                 "disinstallare Tolvane.");
    }

    void refusedWhileTheDaemonRuns()
    {
        QFETCH(QString, language);
        QFETCH(QString, refusal);
        TempHome home;
        DesktopFixture fx;
        fx.setUp(home, language);
        DaemonFixture daemon;
        QVERIFY(daemon.installInto(home.workingDir()));
        QPointer<WindowCtrl> window = fx.window();
        // The daemon is started by the fixture, not through the app; the wait below lets the app
        // see its PID before the reset is tried.
        QVERIFY(!daemon.startIn(home.workingDir()).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(fx.app->Daemon().GetPID() != -1, Patience);
        fx.app->ResetTolvane();
        QVERIFY(fx.dialogs.questions.isEmpty());
        QCOMPARE(fx.dialogs.messages, QStringList{refusal});
        // The refusal is shown with the warning icon and no question is asked first.
        QCOMPARE(fx.dialogs.icons, QList<platform::Dialogs::Icon>{platform::Dialogs::Icon::Warning});
        QVERIFY(QFile::exists(home.workingDir() + QStringLiteral("/radurir")));
        QVERIFY(!window.isNull() && window->isVisible());
        fx.tearDown();
    }

    // Started while the question was up, from the tray: the OK clicked then
    // deletes nothing, quits nothing, and a second box says why.
    void refusedWhenStartedWhileTheQuestionWasUp()
    {
        TempHome home;
        DesktopFixture fx;
        fx.setUp(home);
        DaemonFixture daemon;
        QVERIFY(daemon.installInto(home.workingDir()));
        QPointer<WindowCtrl> window = fx.window();
        window->CheckVisualizzaMenu()->setChecked(true);
        QVERIFY(window->GetPID() == -1);
        // From here the real message boxes show, so the question has to be answered by the timer
        // below while chooseByKeys waits in its modal loop.
        platform::setDialogs(nullptr);   // the real boxes, answered with the mouse and keys

        QString refusal;
        bool startedMeanwhile = false;
        // The question answered once it shows.
        QTimer answer;
        // Polls every 20 ms until the question is the active modal widget, then stops so it acts
        // only once.
        answer.setInterval(20);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!question)
                return;
            answer.stop();
            QVERIFY(fx.choose(1));   // the tray's start entry
            // Recorded inside the question's loop, to prove the daemon was running before OK was
            // clicked.
            startedMeanwhile = fx.app->Daemon().isRunning();
            // Queued before the click: clicking OK closes the question, the reset then shows its
            // refusal box, and this zero timer runs inside that box's loop, reads its text and
            // presses Return to close it.
            QTimer::singleShot(0, [&] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    refusal = box->text();
                    QTest::keyClick(box, Qt::Key_Return);
                }
            });
            QAbstractButton* ok = nullptr;
            for (QAbstractButton* button : question->buttons())
                if (button->text() == QLatin1String("OK"))
                    ok = button;
            if (ok)
                QTest::mouseClick(ok, Qt::LeftButton);
        });
        answer.start();
        MenuBar1* bar = MenuBar1::instance();
        QVERIFY(userinput::chooseByKeys(window, bar->menu(QStringLiteral("FileMenu")),
                                        bar->item(QStringLiteral("MenuResettaTolvane"))));
        // The recording dialogs are put back before the checks, so later boxes are recorded again
        // rather than shown.
        platform::setDialogs(&fx.dialogs);
        QVERIFY(startedMeanwhile);
        QCOMPARE(refusal, QStringLiteral("The gandryd service is running: stop it before resetting or uninstalling "
                                         "Tolvane."));
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(QFile::exists(home.workingDir() + QStringLiteral("/radurir")));
        QVERIFY(!window.isNull() && window->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(fx.app->Daemon().state() == DaemonService::State::Running, Patience);
        // The daemon started from the tray is stopped and its PIDs waited out, so it does not
        // outlive the test's temporary home.
        window->StopDaemon();
        QVERIFY(DaemonFixture::waitForNoPids(home.workingDir(), Patience));
        fx.tearDown();
    }

    // A working folder that is not the application's own folder is refused.
    void foreignFolderRefused()
    {
        TempHome home;
        DesktopFixture fx;
        fx.setUp(home);
        QVERIFY(writeFile(home.dataHome() + QStringLiteral("/keep"), "x"));
        // The working folder is pointed at the data home itself, not a folder of the program's
        // own; the reset must refuse with the generic error and keep the file.
        fx.app->WorkingMacDir = home.dataHome();
        fx.dialogs.answers = {0};
        fx.app->ResetTolvane();
        QVERIFY(QFile::exists(home.dataHome() + QStringLiteral("/keep")));
        QCOMPARE(fx.dialogs.messages.size(), 1);
        QVERIFY(fx.dialogs.messages.first().startsWith(QStringLiteral("An unexpected error occurred.\r")));
        fx.tearDown();
    }
};

// The moc output is included here because TestReset declares Q_OBJECT in this source file.
QTEST_MAIN(TestReset)
#include "tst_reset.moc"
