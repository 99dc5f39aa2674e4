#include "DesktopWindows.h"
#include "Patience.h"

#include "core/Mnemonics.h"
#include "platform/Timer.h"
#include "ui/common/DeactivableControls.h"
#include "ui/common/MenuBar1.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

using namespace desktopwindows;

// The keyboard on a desktop without a tray host: shortcuts typed over a
// modal box, Return in an open pop-up list, and the window's show/hide
// command, which minimises where nothing could bring a hidden window back.
// (The drawers and the keyboard: DrawerKeys.h.)
class TestDesktopKeys : public QObject
{
    Q_OBJECT

    Program* m_program = nullptr;

    // The main window with its status loop running, the button offering a start.
    WindowCtrl* openMainWindow()
    {
        m_program->writePreferences(QPoint(150, 150));
        WindowCtrl* w = WindowCtrl::instance();
        if (!QTest::qWaitFor([&] { return w->BottoneControllo()->isEnabled(); }, Patience))
            qWarning("the status loop did not enable the main button");
        settledFrame(w);
        return w;
    }

    QString workingDir() const { return m_program->bed->workingDir(); }

private slots:
    void initTestCase()
    {
        // The session has no tray host.
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    }

    void init()
    {
        m_program = new Program;
        QVERIFY(m_program->isValid());
    }

    void cleanup()
    {
        delete m_program;
        m_program = nullptr;
    }

    // Under a window manager: at the opening the keyboard comes onto the
    // main button once it is enabled (the daemon's state shown), never onto
    // the options triangle; Space there starts the service.
    void theKeyboardIsOnTheMainButtonAtTheOpening()
    {
        WindowCtrl* w = openMainWindow();
        QVERIFY(activate(w));
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(w->BottoneControllo()), Patience);
        type("space");
        QTRY_VERIFY_WITH_TIMEOUT(!DaemonFixture::servicePidsRunningFrom(workingDir()).isEmpty(), Patience);
        QVERIFY(!w->TriangoloOpzioni()->isChecked());
        w->StopDaemon();
        QVERIFY(DaemonFixture::waitForNoPids(workingDir(), Patience));
    }

    void shortcutsOverTheResetConfirmationDoNothing()
    {
        WindowCtrl* w = openMainWindow();
        QVERIFY(activate(w));

        // Typed while the confirmation waits: the service's, the window's and
        // the report's shortcuts; then the box is cancelled.
        QPointer<QMessageBox> box;
        bool typed = false;
        QTimer answer;
        answer.setInterval(50);
        connect(&answer, &QTimer::timeout, this, [&] {
            if (!(box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())))
                return;
            answer.stop();
            if (activate(box)) {
                for (const char* keys : {"ctrl+s", "ctrl+e", "ctrl+l", "ctrl+t"})
                    type(keys);
                typed = true;
                QTest::qWait(1500);
            }
            if (box)
                box->reject();
        });
        answer.start();
        // Reset chosen from the keyboard: Alt and the File menu's letter, then
        // the item's letter.
        MenuBar1* bar = MenuBar1::instance();
        QMenu* file = bar->menu(QStringLiteral("FileMenu"));
        const QByteArray openFile = "alt+" + QString(Mnemonics::letter(file->title())).toLatin1();
        type(openFile.constData());
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activePopupWidget(), file, Patience);
        const QByteArray reset = QString(Mnemonics::letter(bar->item(QStringLiteral("MenuResettaTolvane"))->text())).toLatin1();
        type(reset.constData());
        QTRY_VERIFY_WITH_TIMEOUT(typed && !box && !QApplication::activeModalWidget(), Patience);
        QVERIFY(DaemonFixture::servicePidsRunningFrom(workingDir()).isEmpty());
        QVERIFY(w->isVisible() && !w->isMinimized());
        QVERIFY(!WindowLog::exists());
        QVERIFY(!w->TriangoloOpzioni()->isChecked());
        // Cancelled: the working folder is all there.
        QVERIFY(QFileInfo::exists(workingDir() + QStringLiteral("/radurir")));
        // The box gone, the same shortcut works again.
        QVERIFY(activate(w));
        type("ctrl+t");
        QTRY_VERIFY_WITH_TIMEOUT(w->TriangoloOpzioni()->isChecked(), Patience);
    }

    void returnInAnOpenListChoosesTheEntryOnly_data()
    {
        QTest::addColumn<bool>("logFormat");
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("Identify as: Return") << false << QByteArray("Return");
        QTest::newRow("Identify as: Enter") << false << QByteArray("KP_Enter");
        QTest::newRow("log format: Return") << true << QByteArray("Return");
    }

    void returnInAnOpenListChoosesTheEntryOnly()
    {
        QFETCH(bool, logFormat);
        QFETCH(QByteArray, key);
        WindowCtrl* w = openMainWindow();
        w->TriangoloOpzioni()->setChecked(true);
        w->TabPanel1()->setCurrentIndex(1);
        (logFormat ? w->CheckFormatoResoconto() : w->CheckIdentificazione())->setChecked(true);
        DeactivablePopupMenu* list = logFormat ? w->MenuFormatoResoconto() : w->MenuIdentificazione();
        QVERIFY(list->isEnabled());
        QCOMPARE(list->currentIndex(), 0);
        QVERIFY(activate(w));
        // Opened by a click, as the user does.
        clickAt(list, list->rect().center());
        QTRY_VERIFY_WITH_TIMEOUT(list->view()->isVisible(), Patience);
        QTest::qWait(200);
        type("Down");
        type(key.constData());
        QTRY_VERIFY_WITH_TIMEOUT(!list->view()->isVisible(), Patience);
        QTRY_COMPARE_WITH_TIMEOUT(list->currentIndex(), 1, Patience);
        if (!logFormat)
            QCOMPARE(w->FieldIdentificazione()->text(), list->itemText(1));
        // Nothing pressed the main button.
        QTest::qWait(1500);
        QVERIFY(DaemonFixture::servicePidsRunningFrom(workingDir()).isEmpty());
        QCOMPARE(w->BottoneControllo()->text(), LocalizationModule::LabelBottoneControlloOFF());

        // With the list closed, Return on it is still not the main button's:
        // that answers Return typed in a text field.
        QVERIFY(activate(w));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));
        type(key.constData());
        QTest::qWait(1500);
        QVERIFY(DaemonFixture::servicePidsRunningFrom(workingDir()).isEmpty());
        QVERIFY(w->FieldPorta()->isEnabled());
        const QPoint field = w->FieldPorta()->mapToGlobal(w->FieldPorta()->rect().center());
        XSession::output(QByteArray("timeout 10 xdotool mousemove --sync ") + QByteArray::number(field.x()) + ' '
                         + QByteArray::number(field.y()) + " click 1");
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(w->FieldPorta()), Patience);
        type(key.constData());
        QTRY_VERIFY_WITH_TIMEOUT(!DaemonFixture::servicePidsRunningFrom(workingDir()).isEmpty(), Patience);
        w->StopDaemon();
        QTRY_VERIFY_WITH_TIMEOUT(DaemonFixture::servicePidsRunningFrom(workingDir()).isEmpty(), Patience);
    }

    void showHideMinimisesWithoutATray()
    {
        WindowCtrl* w = openMainWindow();
        // The status-bar menu is asked for, though no tray shows it: its
        // rebuilds must still leave the window where the user put it.
        w->CheckVisualizzaMenu()->setChecked(true);
        QVERIFY(activate(w));
        type("ctrl+e");
        QTRY_VERIFY_WITH_TIMEOUT(w->isMinimized() && minimisedForTheWindowManager(w), Patience);
        QVERIFY(w->isVisible());

        // A change of the daemon's state rebuilds the status-bar menu: the
        // window stays minimised.
        m_program->app->CreaMenuStato();
        QTest::qWait(1000);
        QVERIFY(w->isMinimized());

        // The user brings it back from the task bar.
        XSession::output("timeout 10 xdotool windowactivate --sync " + idOf(w));
        QTRY_VERIFY_WITH_TIMEOUT(!w->isMinimized() && w->isActiveWindow(), Patience);
        QVERIFY(near(settledFrame(w), QPoint(150, 150)));
    }
};

TOLVANE_DESKTOP_TEST_MAIN(TestDesktopKeys, false)
#include "tst_desktop_keys.moc"
