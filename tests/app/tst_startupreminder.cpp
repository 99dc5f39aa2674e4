#include "app/App.h"
#include "app/Startup.h"
#include "core/DaemonService.h"
#include "core/DaemonWatch.h"
#include "core/InstallJournal.h"
#include "core/LocalizationModule.h"
#include "core/Paths.h"
#include "core/Preferences.h"
#include "platform/Dialogs.h"
#include "platform/Timer.h"
#include "ui/control/WindowCtrl.h"
#include "ui/windows/WindowDonate.h"

#include "DaemonFixture.h"
#include "FileModesHonoured.h"
#include "Patience.h"
#include "TempHome.h"
#include "TestFiles.h"
#include "UserInput.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

#include <memory>
#include <optional>

namespace {

// The notice up now, if any.
QMessageBox* noticeUp()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible())
            return box;
    return nullptr;
}

QString firstLine(const QMessageBox* box)
{
    return platform::withoutBreaks(box->text()).section(QLatin1Char('\n'), 0, 0);
}

// OK, clicked as the user does.
bool answer(QMessageBox* box)
{
    return box && userinput::clickOn(box->button(QMessageBox::Ok));
}

} // namespace

// The program's own start, as main() runs it, with the donation reminder on:
// whatever box the start shows first, the reminder waits its turn behind it,
// and comes whole once the user has answered it.
class TestStartupReminder : public QObject
{
    Q_OBJECT

private slots:
    void reminderComesWholeAfterTheBoxesBeforeIt_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("told");   // how the box before the reminder begins
        const QString refused = QStringLiteral("The preferences file was not read:");
        QTest::newRow("no tray") << "no tray" << "The status menu cannot be used.";
        QTest::newRow("settings cannot be saved") << "unsavable" << "The settings cannot be saved in the file:";
        QTest::newRow("settings file is a folder") << "folder" << refused;
        QTest::newRow("settings file is a pipe") << "pipe" << refused;
        QTest::newRow("settings file too big") << "big" << refused;
        QTest::newRow("installation recovered")
            << "recovered" << "An installation of the gandryd service had left files that the program cannot trust";
        QTest::newRow("installation failed") << "failed" << "The archive of the gandryd service could not be found:";
    }

    void reminderComesWholeAfterTheBoxesBeforeIt()
    {
        QFETCH(QString, setup);
        QFETCH(QString, told);
        if (QSystemTrayIcon::isSystemTrayAvailable())
            QSKIP("this session has a system tray");
        TempHome home;
        DaemonFixture daemons;
        LocalizationModule::setLanguage(QStringLiteral("EN"));
        const QString preferences = Paths::configHome() + QStringLiteral("/Preferenze Tolvane 2.9");
        Preferences::Values values;
        values.disableDonationWindow = false;
        values.notifyUpdates = false;
        QVERIFY(Preferences::Save(preferences, Preferences::Format(values).toUtf8()));
        std::optional<FileModesHonoured> modes;
        const QString exeDir = home.home() + QStringLiteral("/bin");
        if (setup == QLatin1String("unsavable")) {
            // The settings' folder takes no new file.
            QVERIFY(QFile::setPermissions(Paths::configHome(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            modes.emplace();
        } else if (setup == QLatin1String("folder")) {
            QVERIFY(QFile::remove(preferences));
            QVERIFY(QDir().mkpath(preferences));
        } else if (setup == QLatin1String("pipe")) {
            QVERIFY(QFile::remove(preferences));
            QCOMPARE(::mkfifo(QFile::encodeName(preferences).constData(), 0600), 0);
        } else if (setup == QLatin1String("big")) {
            QVERIFY(testfiles::writeFile(preferences, QByteArray(Preferences::MaxFileSize + 1, '\n')));
        } else if (setup == QLatin1String("recovered")) {
            // An installation's journal that cannot be trusted.
            QVERIFY(testfiles::writeFile(home.workingDir() + QLatin1Char('/') + InstallJournal::JournalName(), "tolvane install journal 1\nstate "));
        } else if (setup == QLatin1String("failed")) {
            // No daemon archive beside the program.
            QVERIFY(QDir().mkpath(exeDir));
            QVERIFY(QFile::link(TempHome::binDir() + QStringLiteral("/resources"), exeDir + QStringLiteral("/resources")));
            Paths::setExecutableDir(exeDir);
        }
        daemons.watch(home.workingDir());

        // The application's opening, as at start-up; what it tells comes first.
        Startup::_InitFileTypes();
        Startup::_NewAppInstance();
        Startup::_ApplicationAddMenuHandlers();
        App* app = App::instance();
        app->Event_Open();
        // Boxes told at the opening that are not this case's are answered
        // before the main window comes: the missing tray is told in every case
        // (with no window painted, a second after the opening).
        const bool toldAtOpening = setup != QLatin1String("folder") && setup != QLatin1String("pipe")
            && setup != QLatin1String("big");
        const QString trayText = LocalizationModule::MessaggioMenuStatoNonDisponibile();
        bool trayAnswered = false;
        QStringList answered;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         QMessageBox* box = noticeUp();
                         if (box && !firstLine(box).startsWith(told)) {
                             trayAnswered = trayAnswered || firstLine(box) == trayText;
                             answered << firstLine(box);
                             answer(box);
                             return false;
                         }
                         return toldAtOpening ? box != nullptr : trayAnswered;
                     }, Patience),
                 qPrintable(answered.join(QLatin1Char('|'))));

        // The main window's opening shows the reminder modally: it waits its
        // turn behind the notice. Held up past the reminder's countdown (every
        // tick its clock would give meanwhile), then answered with a click.
        // Driven step by step from the event loop, which the opening's waits
        // run.
        QPointer<WindowDonate> reminder;
        QString before;
        bool shownWhileWaiting = true;
        QString number;
        bool laterEnabled = true;
        int mode = -1;
        int period = -1;
        bool closedItself = false;
        enum { Waiting, Answering, Done } step = Waiting;
        QTimer driver;
        driver.setInterval(10);
        connect(&driver, &QTimer::timeout, this, [&] {
            switch (step) {
            case Waiting:
                if (!WindowDonate::exists() || !noticeUp())
                    return;
                reminder = WindowDonate::instance();
                before = firstLine(noticeUp());
                shownWhileWaiting = reminder->isVisible();
                for (int tick = 0; tick < 12 && reminder; ++tick) {
                    if (reminder->TimerChiusura()->isArmed())
                        reminder->TimerChiusura()->fire();
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                }
                step = Answering;
                return;
            case Answering:
                if (!reminder) {
                    step = Done;
                    return;
                }
                if (!reminder->isVisible()) {
                    answer(noticeUp());
                    return;
                }
                number = reminder->FieldTime()->isVisible() ? reminder->FieldTime()->text() : QString();
                laterEnabled = reminder->ButtonLater()->isEnabled();
                mode = reminder->TimerChiusura()->Mode();
                period = reminder->TimerChiusura()->Period();
                // Its whole countdown, to its own close.
                for (int tick = 0; tick < 11 && reminder; ++tick)
                    reminder->TimerChiusura()->fire();
                closedItself = !reminder || !reminder->isVisible();
                step = Done;
                return;
            case Done:
                return;
            }
        });
        // Should the start not go so, it is let go on after a while.
        QTimer failSafe;
        failSafe.setSingleShot(true);
        connect(&failSafe, &QTimer::timeout, this, [&] {
            while (QMessageBox* box = noticeUp())
                box->close();
            if (WindowDonate::exists())
                WindowDonate::instance()->close();
        });
        driver.start();
        failSafe.start(120000);
        Startup::_MakeDefaultView();
        driver.stop();
        failSafe.stop();

        QVERIFY2(before.startsWith(told), qPrintable(QStringLiteral("first: ") + before));
        QVERIFY(!shownWhileWaiting);
        QCOMPARE(number, QStringLiteral("10"));
        QVERIFY(!laterEnabled);
        QCOMPARE(mode, int(platform::Timer::ModeMultiple));
        QCOMPARE(period, 1000);
        QVERIFY(closedItself);
        QTRY_VERIFY_WITH_TIMEOUT(reminder.isNull(), Patience);

        // The program lives on: the opening went on after the reminder, and
        // the status loop shows the daemon's state.
        QPointer<WindowCtrl> window = WindowCtrl::instance();
        QVERIFY(window->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!app->Daemon().isInstalling(), Patience);
        QTRY_VERIFY_WITH_TIMEOUT(app->Daemon().watch().isWatching(), Patience);
        QTRY_COMPARE_WITH_TIMEOUT(window->LabelStato()->text(),
                                  platform::displayText(LocalizationModule::LabelStatoOFF()), Patience);

        // What was still to be told came after the reminder.
        while (QMessageBox* box = noticeUp()) {
            const QPointer<QMessageBox> shown(box);
            QVERIFY(answer(box));
            QTRY_VERIFY_WITH_TIMEOUT(!shown || !shown->isVisible(), Patience);
        }
        modes.reset();
        QFile::setPermissions(Paths::configHome(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        Paths::setExecutableDir(QString());
        app->ReopenWindow = true;   // put away without saving or quitting
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete app;
    }
};

QTEST_MAIN(TestStartupReminder)
#include "tst_startupreminder.moc"
