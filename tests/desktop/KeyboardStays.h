#pragma once

// Nothing the program does on its own takes the keyboard from the program
// the user types into, under the window manager the test's main() chose.

#include "DesktopWindows.h"
#include "Patience.h"

#include "core/DaemonService.h"
#include "core/DaemonWatch.h"
#include "core/DesktopMenus.h"

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSystemTrayIcon>

#include <csignal>

using namespace desktopwindows;

namespace keyboardstays {

// Another program the user types into: a window of its own on the display,
// started by the test and ended by its id.
class OtherProgram
{
public:
    ~OtherProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool start()
    {
        m_process.start(QStringLiteral("xmessage"),
                        {QStringLiteral("-title"), QStringLiteral("Another program"), QStringLiteral("typing here")});
        if (!m_process.waitForStarted(Patience))
            return false;
        return XSession::waitFor([this] {
            m_window = XSession::output("xdotool search --onlyvisible --name '^Another program$'").trimmed().split('\n').value(0);
            return !m_window.isEmpty();
        });
    }

    // The user brings it forward and types into it.
    bool activate() const
    {
        XSession::output("timeout 10 xdotool windowactivate --sync " + m_window);
        return XSession::waitFor([this] { return hasTheKeyboard(); });
    }

    // It is the active window for the window manager, and the X input focus
    // is in it.
    bool hasTheKeyboard() const
    {
        const QByteArray active = XSession::output("xprop -root _NET_ACTIVE_WINDOW");
        const bool isActive = active.contains("0x") && active.mid(active.indexOf("0x")).trimmed().toULongLong(nullptr, 16)
            == m_window.toULongLong();
        const qulonglong focus = XSession::output("xdotool getwindowfocus").trimmed().toULongLong();
        const QByteArray tree = XSession::output("xwininfo -children -id " + m_window);
        const bool focusInside = focus == m_window.toULongLong()
            || tree.contains("0x" + QByteArray::number(focus, 16) + ' ');
        return isActive && focusInside;
    }

private:
    QProcess m_process;
    QByteArray m_window;
};

} // namespace keyboardstays

// Nothing the program does on its own (a daemon found or ended, a crash-safe
// restart, a box about a restart that failed) takes the keyboard from the
// program the user types into: the main window is brought up and redrawn, not
// activated.
class TestDesktopKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), Patience);
    }

    void theKeyboardStaysWithAnotherProgram()
    {
        Program program;
        QVERIFY(program.isValid());
        const QString folder = program.bed->workingDir();
        program.writePreferences(QPoint(150, 150));
        WindowCtrl* w = WindowCtrl::instance();
        DaemonWatch& watch = program.app->Daemon().watch();
        QTRY_VERIFY_WITH_TIMEOUT(watch.shown() == DaemonWatch::Shown::Stopped, Patience);
        settledFrame(w);
        // The status menu on: each change of state rebuilds it and brings the
        // main window up.
        w->CheckVisualizzaMenu()->setChecked(true);

        keyboardstays::OtherProgram other;
        QVERIFY(other.start());
        QVERIFY(other.activate());
        QTRY_VERIFY_WITH_TIMEOUT(!w->isActiveWindow(), Patience);
        // Two runs of the loop at least, from the moment a change is shown.
        const auto twoRunsLater = [&] { QTest::qWait(2 * DaemonWatch::Period + 300); };

        // A daemon comes up, started from a shell.
        DaemonFixture daemons;
        QCOMPARE(daemons.runIn(folder).size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(watch.shown(), DaemonWatch::Shown::Running, Patience);
        twoRunsLater();
        QCOMPARE(w->BottoneControllo()->text(), LocalizationModule::LabelBottoneControlloON());
        QVERIFY2(other.hasTheKeyboard(), "a daemon found took the keyboard");
        QVERIFY(!w->isActiveWindow());

        // It ends by itself.
        for (qint64 pid : DaemonFixture::servicePidsRunningFrom(folder))
            ::kill(pid_t(pid), SIGTERM);
        QVERIFY(DaemonFixture::waitForNoPids(folder));
        QTRY_COMPARE_WITH_TIMEOUT(watch.shown(), DaemonWatch::Shown::Stopped, Patience);
        twoRunsLater();
        QVERIFY2(other.hasTheKeyboard(), "a daemon ended took the keyboard");
        QVERIFY(!w->isActiveWindow());

        // Crash-safe, and a daemon that cannot start: restarted round after
        // round, its failure told in one box, which leaves the keyboard where
        // it is.
        qputenv("RADURIR_FAIL_AT_START", "1");
        program.app->Daemon().RetryDelay = 200;
        w->CheckRiavvioAuto()->setChecked(true);
        QMessageBox* told = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible())
                        told = box;
                return told != nullptr;
            }(),
            Patience);
        QVERIFY(QTest::qWaitForWindowExposed(told, Patience));
        QVERIFY(told->text().contains(QStringLiteral("The service did not start.")));
        twoRunsLater();
        twoRunsLater();
        int boxes = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(top) && top->isVisible())
                ++boxes;
        QCOMPARE(boxes, 1);
        QVERIFY2(other.hasTheKeyboard(), "a failed restart took the keyboard");
        QVERIFY(!told->isActiveWindow());
        QVERIFY(!w->isActiveWindow());

        // The user comes to the program: the box is in front of it, modal as
        // every box, with the keyboard, and Return answers it.
        const QPointer<QMessageBox> box(told);
        XSession::output("timeout 10 xdotool windowactivate --sync " + idOf(w));
        QTRY_VERIFY_WITH_TIMEOUT(box && box->isVisible() && box->isModal() && box->isActiveWindow(), Patience);
        type("Return");
        QTRY_VERIFY_WITH_TIMEOUT(!box || !box->isVisible(), Patience);

        w->CheckRiavvioAuto()->setChecked(false);
        qunsetenv("RADURIR_FAIL_AT_START");
    }
};

