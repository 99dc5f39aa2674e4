/*
 * Tests for the mail client settings drawer, which shows the address and port a mail client should
 * use, worked out from the daemon's options. Each test stores DaemonCommands::Options in the
 * daemon service's settings through setOptions and then gets the drawer from
 * WindowClientSetting::instance(). The drawer works out its values when it is made, so options
 * must be set before the first instance() call. Other checks cover the texts in each language,
 * what a screen reader reads and in which order, copying values, hanging below an owner window and
 * the donation card. cleanup deletes any drawer left, then the app and home, and resets the
 * language.
 */
#include "Patience.h"
#include "PlatformDoubles.h"
#include "TempHome.h"

#include "core/AppBase.h"
#include "core/DaemonService.h"
#include "core/LocalizationModule.h"
#include "ui/control/WindowCtrl.h"
#include "ui/windows/WindowClientSetting.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

// Registering the type lets Options serve as a QTest data column in serverAndPort_data.
Q_DECLARE_METATYPE(DaemonCommands::Options)

class TestWindowClientSetting : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    std::unique_ptr<AppBase> app;
    DaemonCommands::Options values;

    static DaemonCommands::Options fields(const QString& address, const QString& port, bool boxes = true)
    {
        DaemonCommands::Options v;
        v.addressText = address;
        v.portText = port;
        v.address = boxes;
        v.port = boxes;
        return v;
    }

    // The fields get values that no custom row expects, so each result shows it came from the line
    // or from the daemon's defaults, never from the fields.
    static DaemonCommands::Options custom(const QString& line)
    {
        DaemonCommands::Options v = fields(QStringLiteral("192.168.9.9"), QStringLiteral("9999"));
        v.customParam = true;
        v.customLine = line;
        return v;
    }

    // The settings are a value: they are copied out, changed and stored back. Changing the copy
    // alone would leave the service untouched.
    void setOptions(const DaemonCommands::Options& options)
    {
        DaemonSettings settings = app->Daemon().settings();
        settings.options = options;
        app->Daemon().setSettings(settings);
    }

private slots:
    void init()
    {
        home = std::make_unique<TempHome>();
        LocalizationModule::setLanguage(QStringLiteral("EN"));
        app = std::make_unique<AppBase>();
        app->DonationURL = QStringLiteral("https://tolvane.example/donate?lang=EN");
        values = fields(QStringLiteral("0.0.0.0"), QStringLiteral("2000"), false);
        setOptions(values);
        // The daemon's options as the main window's controls would give them.
        setOptions(values);
    }

    void cleanup()
    {
        if (WindowClientSetting::exists())
            delete WindowClientSetting::instance();
        app.reset();
        home.reset();
        LocalizationModule::setLanguage(QString());
    }

    void serverAndPort_data()
    {
        QTest::addColumn<DaemonCommands::Options>("given");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::newRow("defaults") << fields("0.0.0.0", "2000", false) << "127.0.0.1" << "2000";
        QTest::newRow("fields as they are") << fields("192.168.1.5", "2110") << "192.168.1.5" << "2110";
        QTest::newRow("empty fields") << fields("", "") << "" << "";
        QTest::newRow("port shown whatever its box") << fields("0.0.0.0", "3000", false) << "127.0.0.1" << "3000";
        DaemonCommands::Options notTicked = fields("10.1.1.1", "1100");
        notTicked.customLine = QStringLiteral("-b 10.0.0.2 -p 110");
        QTest::newRow("custom line not ticked is ignored") << notTicked << "10.1.1.1" << "1100";
        QTest::newRow("-v -b 10.0.0.2 -p 110") << custom("-v -b 10.0.0.2 -p 110") << "10.0.0.2" << "110";
        QTest::newRow("-p 120 -b 10.0.0.3") << custom("-p 120 -b 10.0.0.3") << "10.0.0.3" << "120";
        QTest::newRow("later -b wins over the first word")
            << custom("-b 10.0.0.4 -p 130 -b 10.0.0.5") << "10.0.0.5" << "130";
        QTest::newRow("0.0.0.0 in the line shown as is") << custom("-b 0.0.0.0 -p 110") << "0.0.0.0" << "110";
        QTest::newRow("-P is the proxy, not the port")
            << custom("-b 10.0.0.6 -P proxy:80 -p 140") << "10.0.0.6" << "140";
        QTest::newRow("two blanks after -p") << custom("-b 10.0.0.7 -p  150") << "10.0.0.7" << "";
        QTest::newRow("-p as the last word") << custom("-b 10.0.0.8 -p") << "10.0.0.8" << "";
        QTest::newRow("neither option: the daemon's defaults") << custom("-v -m 3") << "127.0.0.1" << "2000";
        QTest::newRow("empty line") << custom("") << "127.0.0.1" << "2000";
    }

    void serverAndPort()
    {
        QFETCH(DaemonCommands::Options, given);
        QFETCH(QString, address);
        QFETCH(QString, port);
        values = given;
        setOptions(values);
        WindowClientSetting* drawer = WindowClientSetting::instance();
        QCOMPARE(drawer->FieldClientIndirizzo()->text(), address);
        QCOMPARE(drawer->FieldClientPorta()->text(), port);
        // The options are a value of the daemon service: no main window was made to read them.
        QVERIFY(!WindowCtrl::exists());
    }

    // Values are worked out once, when the drawer is made. Changing the options and then hiding
    // and showing the same drawer still shows 10.9.9.9. Only after close has deleted it does a new
    // drawer show 10.8.8.8.
    void valuesAreWorkedOutWhenMade()
    {
        values = fields(QStringLiteral("10.9.9.9"), QStringLiteral("2300"));
        setOptions(values);
        QPointer<WindowClientSetting> drawer = WindowClientSetting::instance();
        values = fields(QStringLiteral("10.8.8.8"), QStringLiteral("2400"));
        setOptions(values);
        drawer->hide();
        drawer->show();
        QCOMPARE(WindowClientSetting::instance(), drawer.data());
        QCOMPARE(drawer->FieldClientIndirizzo()->text(), QStringLiteral("10.9.9.9"));

        drawer->close();
        QTRY_VERIFY_WITH_TIMEOUT(drawer.isNull(), Patience);
        QCOMPARE(WindowClientSetting::instance()->FieldClientIndirizzo()->text(), QStringLiteral("10.8.8.8"));
    }

    void texts_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("texts"); // StaticText1, 4, 5, 2, 3, 6
        QTest::newRow("IT") << "IT"
                            << QStringList{
                                   "Per scaricare la posta tramite Tolvane configura il tuo client di posta con le "
                                   "seguenti impostazioni per la Posta in Entrata (POP3):",
                                   "Nome utente:", "Il tuo indirizzo e-mail", "Server Posta in Entrata (POP3):",
                                   "Porta (impostazioni avanzate):",
                                   "Tolvane non ha effetti sulla Posta in Uscita (SMTP)."};
        const QStringList english{"To download your mail using Tolvane, you must configure your e-mail client with "
                                  "the following settings for Incoming Mail (POP3):",
                                  "User/account name:", "Your e-mail address", "Incoming e-mail server (POP3):",
                                  "Port (advanced setting):", "Tolvane has no effects on Outgoing Mail (SMTP)."};
        QTest::newRow("EN") << "EN" << english;
        // DE has no texts of its own and falls back to the English list.
        QTest::newRow("another language") << "DE" << english;
    }

    void texts()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, texts);
        LocalizationModule::setLanguage(language);
        WindowClientSetting* drawer = WindowClientSetting::instance();
        const QStringList shown{drawer->StaticText1()->text(), drawer->StaticText4()->text(),
                                drawer->StaticText5()->text(), drawer->StaticText2()->text(),
                                drawer->StaticText3()->text(), drawer->StaticText6()->text()};
        QCOMPARE(shown, texts);
        QCOMPARE(drawer->windowTitle(), QStringLiteral("Configurazione del client di posta"));
    }

    // What a screen reader reads, walking the drawer as it is shown: the
    // items in reading order, each value right after its caption and named
    // by it (the caption labels the value, the value is labelled by it), and
    // each value reached by the keyboard.
    void readingOrderWithLabels_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("read");   // "text" or "value <- caption"
        QTest::newRow("EN") << "EN"
                            << QStringList{"To download your mail using Tolvane, you must configure your e-mail client "
                                           "with the following settings for Incoming Mail (POP3):",
                                           "Make donation",
                                           "User/account name:",
                                           "Your e-mail address <- User/account name:",
                                           "Incoming e-mail server (POP3):",
                                           "127.0.0.1 <- Incoming e-mail server (POP3):",
                                           "Port (advanced setting):",
                                           "2000 <- Port (advanced setting):",
                                           "Tolvane has no effects on Outgoing Mail (SMTP)."};
        QTest::newRow("IT") << "IT"
                            << QStringList{"Per scaricare la posta tramite Tolvane configura il tuo client di posta "
                                           "con le seguenti impostazioni per la Posta in Entrata (POP3):",
                                           "Fai una donazione",
                                           "Nome utente:",
                                           "Il tuo indirizzo e-mail <- Nome utente:",
                                           "Server Posta in Entrata (POP3):",
                                           "127.0.0.1 <- Server Posta in Entrata (POP3):",
                                           "Porta (impostazioni avanzate):",
                                           "2000 <- Porta (impostazioni avanzate):",
                                           "Tolvane non ha effetti sulla Posta in Uscita (SMTP)."};
    }

    void readingOrderWithLabels()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, read);
        // The accessibility tree must be active before the drawer's interfaces can be walked.
        QAccessible::setActive(true);
        LocalizationModule::setLanguage(language);
        WindowClientSetting* drawer = WindowClientSetting::instance();
        drawer->show();
        QVERIFY(QTest::qWaitForWindowExposed(drawer, Patience));

        QStringList items;
        QList<QAccessibleInterface*> values;
        // The walk goes depth first and skips invisible items. Leaves with no name are dropped,
        // and unlabelled leaves are recorded by their name. A labelled leaf is recorded as "value
        // <- caption" and kept for the keyboard check. Its caption must, in turn, name this same
        // object as the one it labels.
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* item) {
            if (!item || item->state().invisible)
                return;
            if (item->childCount() == 0) {
                const QString name = item->text(QAccessible::Name);
                if (name.isEmpty())
                    return;
                const auto labels = item->relations(QAccessible::Label);
                if (labels.isEmpty()) {
                    items << name;
                    return;
                }
                // Only the first Label relation is used, so each value is expected to have a
                // single caption.
                items << name + QStringLiteral(" <- ") + labels.first().first->text(QAccessible::Name);
                values << item;
                // The caption tells it labels this value.
                const auto labelled = labels.first().first->relations(QAccessible::Labelled);
                QVERIFY(!labelled.isEmpty());
                QCOMPARE(labelled.first().first->object(), item->object());
                return;
            }
            for (int i = 0; i < item->childCount(); ++i)
                walk(item->child(i));
        };
        walk(QAccessible::queryAccessibleInterface(drawer));
        // The donation button is read second, right after the opening text, and each value
        // directly after its caption.
        QCOMPARE(items, read);

        // Each value takes the keyboard, Tab going from one to the next.
        drawer->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(drawer, Patience));
        // The first value must already have focus once the window is active. Each later value must
        // be reached by exactly one Tab, so no other control sits between two values in the Tab
        // order.
        for (QAccessibleInterface* value : std::as_const(values)) {
            QVERIFY(value->state().focusable);
            auto* label = qobject_cast<QLabel*>(value->object());
            QVERIFY(label && (label->textInteractionFlags() & Qt::TextSelectableByKeyboard));
            if (value != values.first())
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), label);
            QVERIFY(value->state().focused);
        }
        // English is restored for the tests that follow.
        LocalizationModule::setLanguage(QStringLiteral("EN"));
    }

    // A value is copied from the keyboard (selected with Shift and an arrow)
    // or whole from its menu, which speaks the user's language.
    void valuesAreCopied()
    {
        LocalizationModule::setLanguage(QStringLiteral("IT"));
        WindowClientSetting* drawer = WindowClientSetting::instance();
        drawer->show();
        drawer->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(drawer, Patience));
        QLabel* address = drawer->FieldClientIndirizzo();
        address->setFocus(Qt::TabFocusReason);
        QTest::keyClick(address, Qt::Key_Home);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(address, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(address, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("127"));

        // A right click on the port opens its menu; its one entry is chosen.
        QLabel* port = drawer->FieldClientPorta();
        QStringList entries;
        // This is queued before the right click so it runs from the event loop once the menu is
        // open. It waits for the popup, records the menu's entries and clicks the first one.
        QTimer::singleShot(0, this, [&entries] {
            QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMenu*>(QApplication::activePopupWidget()), Patience);
            auto* menu = static_cast<QMenu*>(QApplication::activePopupWidget());
            for (const QAction* entry : menu->actions())
                entries << entry->text();
            const QRect where = menu->actionGeometry(menu->actions().value(0));
            QTest::mouseClick(menu, Qt::LeftButton, {}, where.center());
        });
        // The click is sent to the window handle at the port's centre, mapped into drawer
        // coordinates, so it reaches the label the way a real click would.
        QTest::mouseClick(drawer->windowHandle(), Qt::RightButton, {},
                          port->mapTo(drawer, port->rect().center()));
        // The menu entry copies the whole value, "2000", and its only entry is the Italian
        // "Copia".
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QStringLiteral("2000"), Patience);
        QCOMPARE(entries, QStringList{QStringLiteral("Copia")});
        LocalizationModule::setLanguage(QStringLiteral("EN"));
    }

    void hangsFromTheMainWindowsBottomEdge()
    {
        QWidget owner;
        owner.setGeometry(100, 100, 404, 120);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner, Patience));
        WindowClientSetting* drawer = WindowClientSetting::instance();
        QVERIFY(!drawer->isVisible());
        drawer->ShowWithin(&owner, platform::Drawer::Bottom);
        QVERIFY(drawer->isVisible());
        // QRect::bottom() is the frame's last row, so the drawer's top sits one pixel below the
        // owner's frame.
        QCOMPARE(drawer->y(), owner.frameGeometry().bottom() + 1);

        // The drawer is hidden and shown along with its owner.
        owner.hide();
        QVERIFY(!drawer->isVisible());
        owner.show();
        QVERIFY(drawer->isVisible());
        delete drawer;
    }

    void theCardsOpenTheDonationPage()
    {
        RecordingDesktop desktop;
        WindowClientSetting* drawer = WindowClientSetting::instance();
        drawer->show();
        // The press alone opens nothing. Releasing at (200,-30), outside the card, still opens the
        // donation address from init, once.
        QTest::mousePress(drawer->Canvas1(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(desktop.opened.isEmpty());
        QTest::mouseRelease(drawer->Canvas1(), Qt::LeftButton, {}, QPoint(200, -30));
        QCOMPARE(desktop.opened, QStringList{app->DonationURL});
    }
};

QTEST_MAIN(TestWindowClientSetting)
#include "tst_windowclientsetting.moc"
