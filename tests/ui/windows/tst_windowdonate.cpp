/*
 * Tests for the donation reminder window. open() sets UseDonationTimer and then shows the
 * singleton. With the countdown on, showing starts TimerChiusura in multiple mode at 1000 ms with
 * 10 on screen. In that state the Later button stays disabled and user closes are refused until
 * the fifth tick, and the eleventh tick closes the window, which then deletes itself. Most tests
 * switch the timer off and call TimerChiusura_Action by hand, so each second is a step they
 * control. cleanup deletes any window left so the next test starts without one.
 */
#include "Patience.h"
#include "PlatformDoubles.h"
#include "TempHome.h"
#include "UserInput.h"

#include "core/AppBase.h"
#include "core/LocalizationModule.h"
#include "platform/Timer.h"
#include "ui/windows/WindowDonate.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpontaneKeyEvent>
#include <QtTest>

#include <memory>

class TestWindowDonate : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    std::unique_ptr<AppBase> app;

    // The reminder as the main window's opening shows it (with the countdown)
    // or as the menu command does (without): it opens as it is shown.
    WindowDonate* open(bool countdown)
    {
        // The flag is read when the window is shown, not when it is made, so it must be set before
        // show().
        app->UseDonationTimer = countdown;
        WindowDonate* w = WindowDonate::instance();
        w->show();
        return w;
    }

    // isHidden reflects an explicit hide of the field and does not depend on the window being on
    // screen.
    static bool numberShown(WindowDonate* w) { return !w->FieldTime()->isHidden(); }

private slots:
    void init()
    {
        home = std::make_unique<TempHome>();
        LocalizationModule::setLanguage(QStringLiteral("EN"));
        app = std::make_unique<AppBase>();
        app->DonationURL = QStringLiteral("https://tolvane.example/donate?lang=EN&item=Tolvane");
    }

    void cleanup()
    {
        if (WindowDonate::exists())
            delete WindowDonate::instance();
        app.reset();
        home.reset();
        LocalizationModule::setLanguage(QString());
    }

    void countdownTickByTick()
    {
        QPointer<WindowDonate> w = open(true);
        QCOMPARE(w->TimerChiusura()->Mode(), int(platform::Timer::ModeMultiple));
        QCOMPARE(w->TimerChiusura()->Period(), 1000);
        // With the timer off, only the loop below advances the count. TimerChiusura_Action still
        // updates the window when called directly.
        w->TimerChiusura()->setMode(platform::Timer::ModeOff); // the test ticks it
        QVERIFY(numberShown(w));
        QCOMPARE(w->FieldTime()->text(), QStringLiteral("10"));
        QVERIFY(!w->ButtonLater()->isEnabled());

        const QStringList shown{"9", "8", "7", "6", "5", "4", "3", "2", "1", "0"};
        // Tick n shows 10-n, so tick 5 shows "5" and enables Later. After tick 10 the field shows
        // "0" and the window still exists.
        for (int tick = 1; tick <= 10; ++tick) {
            w->TimerChiusura_Action();
            QCOMPARE(w->FieldTime()->text(), shown.at(tick - 1));
            // Enabled from "5" on, five seconds after opening.
            QCOMPARE(w->ButtonLater()->isEnabled(), tick >= 5);
        }
        QVERIFY(!w.isNull());
        // The eleventh call closes the window, and the QPointer becomes null once it is deleted.
        w->TimerChiusura_Action(); // the eleventh second
        QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), Patience);
    }

    // Made, it waits as designed, whatever time passes (it may wait its turn
    // behind another box); it opens, and counts down from 10, when shown.
    void countdownStartsWhenShown()
    {
        app->UseDonationTimer = true;
        QPointer<WindowDonate> w = WindowDonate::instance();
        // The window is made but not shown, so the timer is off, no number shows and Later is
        // enabled.
        QCOMPARE(w->TimerChiusura()->Mode(), int(platform::Timer::ModeOff));
        QVERIFY(!numberShown(w));
        QVERIFY(w->ButtonLater()->isEnabled());
        // The flags are read as it opens, not as it is made.
        app->DisableDonationWindow = true;
        w->show();
        QCOMPARE(w->TimerChiusura()->Mode(), int(platform::Timer::ModeMultiple));
        QCOMPARE(w->TimerChiusura()->Period(), 1000);
        QCOMPARE(w->FieldTime()->text(), QStringLiteral("10"));
        QVERIFY(numberShown(w));
        QVERIFY(!w->ButtonLater()->isEnabled());
        QVERIFY(w->CheckAlreadyDonated()->isChecked());
        // Hidden and shown again (as a modal showing does), it does not start over.
        w->TimerChiusura()->setMode(platform::Timer::ModeOff);
        w->TimerChiusura_Action();
        w->hide();
        w->show();
        QCOMPARE(w->FieldTime()->text(), QStringLiteral("9"));
        QCOMPARE(w->TimerChiusura()->Mode(), int(platform::Timer::ModeOff));
    }

    void countdownRunsOnItsOwn()
    {
        RecordingModal modal;
        // The window deletes itself once closed: look at it through a guarded pointer.
        modal.script = [](QWidget* window) {
            const QPointer<QWidget> shown(window);
            QTRY_VERIFY_WITH_TIMEOUT(!shown || !shown->isVisible(), Patience);
        };
        QPointer<WindowDonate> w = open(true);
        w->show();
        QCOMPARE(w->TimerChiusura()->Period(), 1000);
        QStringList shown;
        // This connection is made after the window's own, so Qt runs it second and records the
        // field as already updated. The first entry is therefore "9".
        connect(w->TimerChiusura(), &platform::Timer::Action, this, [&] {
            if (w)
                shown << w->FieldTime()->text();
        });
        platform::modal().ShowModal(w);
        QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), Patience);
        // Closed by its own timer at its eleventh tick, not before.
        QCOMPARE(shown, (QStringList{"9", "8", "7", "6", "5", "4", "3", "2", "1", "0", "0"}));
    }

    void laterClosesOnceEnabled()
    {
        QPointer<WindowDonate> w = open(true);
        w->TimerChiusura()->setMode(platform::Timer::ModeOff);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w, Patience));
        // The button is still disabled, so the click changes nothing and the window stays.
        QTest::mouseClick(w->ButtonLater(), Qt::LeftButton); // disabled: nothing happens
        QVERIFY(!w.isNull());
        for (int tick = 0; tick < 5; ++tick)
            w->TimerChiusura_Action();
        QVERIFY(w->ButtonLater()->isEnabled());
        QVERIFY(userinput::clickInShownWindow(w->ButtonLater()));
        QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), Patience);
    }

    // Before the countdown lets go, the user's close (the window manager's
    // button, Alt+F4) and Escape do nothing; afterwards both close it.
    void userCannotCloseItDuringTheCountdown()
    {
        QPointer<WindowDonate> w = open(true);
        w->TimerChiusura()->setMode(platform::Timer::ModeOff);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w, Patience));
        auto userClose = [&] {
            // The close event is marked spontaneous so the window treats it as a user's close
            // rather than a call to close(). Its acceptance tells whether the window would close.
            QCloseEvent close;
            QSpontaneKeyEvent::setSpontaneous(&close);
            QApplication::instance()->notify(w, &close);
            return close.isAccepted();
        };
        QVERIFY(!userClose());
        // Escape typed where the keyboard is.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w, Patience));
        QVERIFY(w->focusWidget());
        // During the countdown, Escape on the focused control leaves the window open.
        QTest::keyClick(w->focusWidget(), Qt::Key_Escape);
        QVERIFY(w->isVisible());
        for (int tick = 0; tick < 5; ++tick)
            w->TimerChiusura_Action();
        // After five ticks, both the user's close and Escape are accepted.
        QVERIFY(userClose());
        QTest::keyClick(w->focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), Patience);
    }

    void fromTheMenuNoCountdown()
    {
        // Without the countdown, no number shows, the timer stays off and Later closes the window
        // at once.
        QPointer<WindowDonate> w = open(false);
        QVERIFY(!numberShown(w));
        QVERIFY(w->ButtonLater()->isEnabled());
        QCOMPARE(w->TimerChiusura()->Mode(), int(platform::Timer::ModeOff));
        QVERIFY(userinput::clickInShownWindow(w->ButtonLater()));
        QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), Patience);
    }

    void alreadyDonatedBoxSetsTheFlag()
    {
        // The box starts from the flag, and each click flips the flag. The window stays open
        // throughout.
        app->DisableDonationWindow = true;
        WindowDonate* w = open(false);
        QVERIFY(w->CheckAlreadyDonated()->isChecked());
        QVERIFY(userinput::clickInShownWindow(w->CheckAlreadyDonated()));
        QCOMPARE(app->DisableDonationWindow, false);
        QVERIFY(userinput::clickInShownWindow(w->CheckAlreadyDonated()));
        QCOMPARE(app->DisableDonationWindow, true);
        QVERIFY(userinput::clickInShownWindow(w->CheckAlreadyDonated()));
        QCOMPARE(app->DisableDonationWindow, false);
        QVERIFY(WindowDonate::exists());
    }

    void donateOpensThePageEachTime()
    {
        RecordingDesktop desktop;
        WindowDonate* w = open(true);
        w->TimerChiusura()->setMode(platform::Timer::ModeOff);
        // One tick makes the count "9". Two Donate clicks open the address twice, and the next
        // tick showing "8" proves the clicks neither stopped nor reset the countdown.
        w->TimerChiusura_Action();
        QVERIFY(userinput::clickInShownWindow(w->ButtonDonate()));
        QVERIFY(userinput::clickInShownWindow(w->ButtonDonate()));
        QCOMPARE(desktop.opened, QStringList(2, app->DonationURL));
        // The countdown goes on.
        w->TimerChiusura_Action();
        QCOMPARE(w->FieldTime()->text(), QStringLiteral("8"));
    }

    void aNewReminderStartsOver()
    {
        QPointer<WindowDonate> w = open(true);
        w->TimerChiusura()->setMode(platform::Timer::ModeOff);
        w->TimerChiusura_Action();
        w->TimerChiusura_Action();
        // Asked again while open: the same reminder, its countdown untouched.
        QCOMPARE(open(false), w.data());
        QCOMPARE(w->FieldTime()->text(), QStringLiteral("8"));
        w->close();
        QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), Patience);
        WindowDonate* again = open(true);
        QCOMPARE(again->FieldTime()->text(), QStringLiteral("10"));
        QVERIFY(!again->ButtonLater()->isEnabled());
    }

    void texts_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("texts"); // box, donate, later, explanation
        QTest::newRow("IT") << "IT"
                            << QStringList{
                                   QString::fromUtf8("Ho già donato!"), "Fai una donazione...",
                                   QString::fromUtf8("Forse più tardi"),
                                   QString::fromUtf8(
                                       "Tolvane è distribuito in forma donationware.\n\n"
                                       "- Cosa significa?\n"
                                       "Tolvane è gratuito perché non siete obbligati a pagare nessun compenso per "
                                       "utilizzarlo ed ottenete un’applicazione completa in tutte le sue "
                                       "funzionalità.\n\n"
                                       "- Ma allora cosa centra il contributo opzionale?\n"
                                       "Se ritenete che il software sia per voi particolarmente significativo, "
                                       "potete inviare un piccolo contributo all'autore utilizzando l’indirizzo "
                                       "postale riportato alla fine del file \"Leggimi\" o cliccando sul tasto "
                                       "\"Fai una donazione...\".\n\n"
                                       "Contribuirai a mantenere Tolvane gratuito ;-)")};
        const QStringList english{
            "I've already donated!", "Make a donation...", "Maybe later",
            QString::fromUtf8("Tolvane is a freeware with optional contribution (donation-ware).\n\n"
                              "- What’s this means?\n"
                              "Tolvane is freeware because you can use it for free and you get a fully functional "
                              "application.\n\n"
                              "- Ok, but what’s about the optional contribution?\n"
                              "Tolvane development has required much time and resources. Thus, if you like this "
                              "software, feel free to send a little contribution at the postal address showed at "
                              "the end of the 'ReadMe' file or by clicking the 'Make a donation...' button.\n\n"
                              "You’ll contribute to keep Tolvane free ;-)")};
        QTest::newRow("EN") << "EN" << english;
        // ES has no texts of its own and falls back to the English list.
        QTest::newRow("another language") << "ES" << english;
    }

    void texts()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, texts);
        LocalizationModule::setLanguage(language);
        WindowDonate* w = open(false);
        const QStringList shown{w->CheckAlreadyDonated()->text(), w->ButtonDonate()->text(),
                                w->ButtonLater()->text(), w->LabelStato()->text()};
        QCOMPARE(shown, texts);
        // The title is the same English string in every language row.
        QCOMPARE(w->windowTitle(), QStringLiteral("Donation window..."));
    }
};

QTEST_MAIN(TestWindowDonate)
#include "tst_windowdonate.moc"
