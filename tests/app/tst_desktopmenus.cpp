/*
 * Tests the desktop menus. It covers the DesktopMenus model, which lists status-bar and dock
 * entries for each service state, window visibility and language. It also covers the App code that
 * turns that model into a tray icon with a QMenu, rebuilds it, dispatches its commands and removes
 * it. Each test runs against a DesktopFixture that init() sets up in the shared TempHome and
 * cleanup() tears down. Choices are driven through the fixture's choose() and entry() helpers, the
 * dock listener's command and request entry points, and keys typed into the main window. Results
 * are read from window state, the fixture's recorders and live-object counts.
 */
#include "DesktopFixture.h"
#include "Patience.h"

#include "core/DesktopMenus.h"
#include "platform/MaskedPicture.h"
#include "ui/common/MenuBar1.h"
#include "ui/common/Pictures.h"
#include "ui/windows/WindowClientSetting.h"
#include "ui/windows/WindowDonate.h"
#include "ui/windows/WindowLog.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QtTest>

namespace {
// Window name passed to every DesktopMenus builder; the expected show/hide texts below embed it.
const QString Name = QStringLiteral("Tolvane");

// Keeps only each entry's text, in order, so a whole menu compares with one QCOMPARE; separators
// contribute their empty text.
QStringList textsOf(const QList<DesktopMenus::Entry>& entries)
{
    QStringList list;
    for (const DesktopMenus::Entry& entry : entries)
        list << entry.text;
    return list;
}

// Renders at the 22x22 tray size and normalises to ARGB32, so icons built by different routes
// compare pixel by pixel rather than by identity.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(22, 22).toImage().convertToFormat(QImage::Format_ARGB32);
}
} // namespace

class TestDesktopMenus : public QObject
{
    Q_OBJECT

    TempHome m_home;
    // Set up again by init() before each test function and each data row, so the app, its status
    // item and its dock listener start fresh every time.
    DesktopFixture m_fx;

private slots:
    void init() { m_fx.setUp(m_home); }
    void cleanup()
    {
        m_fx.tearDown();
        // The recorders outlive tearDown, so they are emptied here; several tests assert they
        // start empty.
        m_fx.dialogs.messages.clear();
        m_fx.desktop.opened.clear();
        m_fx.desktop.revealed.clear();
    }

    // --- What the menus show, for every state, visibility and language

    void menuTexts_data()
    {
        using Shown = DesktopMenus::Shown;
        // Each row gives the inputs (language, state, visibility) and the expected texts: state
        // line, start/stop, show/hide, then log and plug-ins, which depend only on the language.
        QTest::addColumn<QString>("language");
        QTest::addColumn<Shown>("shown");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("startStop");
        QTest::addColumn<QString>("showHide");
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("plugins");

        // Log and plug-ins texts per language, shared by every row of that language.
        const QString en[] = {"Show Log...", "Show Plug-ins Folder..."};
        const QString it[] = {"Mostra resoconto...", "Mostra la cartella dei plug-in..."};
        QTest::newRow("EN running visible") << "EN" << Shown::Running << true << "radurir service: running"
                                            << "Stop gandryd service" << "Hide Tolvane Window" << en[0] << en[1];
        QTest::newRow("EN running hidden") << "EN" << Shown::Running << false << "radurir service: running"
                                           << "Stop gandryd service" << "Show Tolvane Window" << en[0] << en[1];
        QTest::newRow("EN stopped visible") << "EN" << Shown::Stopped << true << "radurir service: not running"
                                            << "Start gandryd service" << "Hide Tolvane Window" << en[0] << en[1];
        QTest::newRow("EN stopped hidden") << "EN" << Shown::Stopped << false << "radurir service: not running"
                                           << "Start gandryd service" << "Show Tolvane Window" << en[0] << en[1];
        // A start under way: not running yet, and its stop is offered.
        QTest::newRow("EN starting") << "EN" << Shown::Starting << true << "radurir service: starting"
                                     << "Stop gandryd service" << "Hide Tolvane Window" << en[0] << en[1];
        QTest::newRow("IT running visible") << "IT" << Shown::Running << true << "Servizio gandryd: attivo"
                                            << "Arresta il servizio gandryd" << "Nascondi Finestra Tolvane" << it[0]
                                            << it[1];
        QTest::newRow("IT running hidden") << "IT" << Shown::Running << false << "Servizio gandryd: attivo"
                                           << "Arresta il servizio gandryd" << "Mostra Finestra Tolvane" << it[0]
                                           << it[1];
        QTest::newRow("IT stopped visible") << "IT" << Shown::Stopped << true << "Servizio gandryd: disattivo"
                                            << "Avvia il servizio gandryd" << "Nascondi Finestra Tolvane" << it[0]
                                            << it[1];
        QTest::newRow("IT stopped hidden") << "IT" << Shown::Stopped << false << "Servizio gandryd: disattivo"
                                           << "Avvia il servizio gandryd" << "Mostra Finestra Tolvane" << it[0]
                                           << it[1];
        // The Italian starting row uses a hidden window, so Starting is also checked together with
        // the Show text.
        QTest::newRow("IT starting") << "IT" << Shown::Starting << false << "Servizio gandryd: in avvio"
                                     << "Arresta il servizio gandryd" << "Mostra Finestra Tolvane" << it[0] << it[1];
    }

    void menuTexts()
    {
        QFETCH(QString, language);
        QFETCH(DesktopMenus::Shown, shown);
        QFETCH(bool, visible);
        QFETCH(QString, state);
        QFETCH(QString, startStop);
        QFETCH(QString, showHide);
        QFETCH(QString, log);
        QFETCH(QString, plugins);
        // Switched before building, because the model's texts follow the current language.
        LocalizationModule::setLanguage(language);

        const QList<DesktopMenus::Entry> status = DesktopMenus::statusMenu(shown, visible, Name);
        // The status menu is the state line, a separator, then the four commands; the dock menu
        // below has the same four commands without the first two.
        QCOMPARE(textsOf(status), (QStringList{state, QString(), startStop, showHide, log, plugins}));
        QList<int> tags;
        QList<bool> enabled;
        for (const DesktopMenus::Entry& entry : status) {
            tags << entry.tag;
            enabled << entry.enabled;
        }
        // Tags 1 to 4 name the commands; the state line and separator share tag 0, which the
        // handler ignores (see otherTagsDoNothing).
        QCOMPARE(tags, (QList<int>{0, 0, 1, 2, 3, 4}));
        // Only the first two entries are disabled, so the state can be read but not chosen.
        QCOMPARE(enabled, (QList<bool>{false, false, true, true, true, true}));
        QVERIFY(status.at(1).separator);

        const QList<DesktopMenus::Entry> dock = DesktopMenus::dockMenu(shown, visible, Name);
        QCOMPARE(textsOf(dock), (QStringList{startStop, showHide, log, plugins}));
        QStringList codes;
        for (const DesktopMenus::Entry& entry : dock)
            codes << entry.code;
        // Dock entries are told apart by these short codes rather than tags; the dock tests turn
        // them into numeric commands with OSTypeFromString.
        QCOMPARE(codes, (QStringList{"Serv", "Wind", "Log", "Plug"}));
    }

    // --- The status-bar item built by App::CreaMenuStato

    void itemBuiltFromTheModel_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("visible");
        QTest::newRow("EN visible") << "EN" << true;
        QTest::newRow("EN hidden") << "EN" << false;
        QTest::newRow("IT visible") << "IT" << true;
        QTest::newRow("IT hidden") << "IT" << false;
    }

    void itemBuiltFromTheModel()
    {
        QFETCH(QString, language);
        QFETCH(bool, visible);
        LocalizationModule::setLanguage(language);
        WindowCtrl* window = m_fx.window();
        QVERIFY(m_fx.stateShown());
        window->setVisible(visible);
        // The item has no platform handle before the option is on, so the checks below prove that
        // turning it on creates one.
        QVERIFY(m_fx.app->StatusItem->Handle() == 0);
        m_fx.showStatusMenu(true);   // the box's rule builds the item, and shows the window
        // Set again because turning the option on showed the window; CreaMenuStato then rebuilds
        // the menu for the visibility under test.
        window->setVisible(visible);
        m_fx.app->CreaMenuStato();

        StatusBarItem* item = m_fx.app->StatusItem;
        QVERIFY(item->Handle() != 0);
        QVERIFY(item->HighlightMode);
        QVERIFY(item->trayIcon()->isVisible());
        QMenu* menu = item->Menu();
        QVERIFY(menu);
        // The tray icon's context menu is the item's own menu object.
        QCOMPARE(item->trayIcon()->contextMenu(), menu);

        // The daemon is not installed here: the stopped state.
        const bool running = window->GetPID() != -1;
        QVERIFY(!running);
        // Each action must match the model entry at the same index in text, tag, enabled state and
        // separator flag, and carry no shortcut.
        const QList<DesktopMenus::Entry> model = DesktopMenus::statusMenu(DesktopMenus::Shown::Stopped, visible, Name);
        QCOMPARE(menu->actions().size(), model.size());
        for (int i = 0; i < model.size(); ++i) {
            auto* entry = qobject_cast<StatusMenuItem*>(menu->actions().at(i));
            QVERIFY(entry);
            QCOMPARE(entry->text(), model.at(i).text);
            QCOMPARE(entry->tag(), model.at(i).tag);
            QCOMPARE(entry->isEnabled(), model.at(i).enabled);
            QCOMPARE(entry->isSeparator(), model.at(i).separator);
            QVERIFY(entry->shortcut().isEmpty());
        }

        // The "off" picture, through its mask, with a light outline for dark panels.
        const QImage expected = platform::withOutline(
            platform::maskedPicture(Pictures::statusitem_image_off(), Pictures::statusitem_image_off_mask(),
                                    QSize(22, 22)),
            Qt::white);
        // The expected icon goes through the same mask-and-outline steps, and both sides are
        // compared as 22x22 ARGB32 images.
        QCOMPARE(iconImage(item->image()), iconImage(QIcon(QPixmap::fromImage(expected))));
    }

    void boxPlacesAndRemovesTheItem()
    {
        StatusBarItem* item = m_fx.app->StatusItem;
        m_fx.app->CreaMenuStato();   // option off: nothing reaches the tray
        QCOMPARE(item->Handle(), quintptr(0));
        QVERIFY(!item->Menu());

        m_fx.showStatusMenu(true);
        QVERIFY(item->Handle() != 0);
        QVERIFY(item->trayIcon()->isVisible());
        QVERIFY(item->Menu());

        // Turning the option off drops the handle, the menu and the icon's context menu, and hides
        // the icon.
        m_fx.showStatusMenu(false);
        QCOMPARE(item->Handle(), quintptr(0));
        QVERIFY(!item->Menu());
        QVERIFY(!item->trayIcon()->isVisible());
        QVERIFY(!item->trayIcon()->contextMenu());
        m_fx.app->CreaMenuStato();   // a status change while off
        // CreaMenuStato does nothing while the option is off, so a state change cannot bring the
        // icon back.
        QCOMPARE(item->Handle(), quintptr(0));

        m_fx.showStatusMenu(true);   // back again
        QVERIFY(item->Handle() != 0);
        QVERIFY(item->trayIcon()->isVisible());
    }

    void quittingRemovesTheItem()
    {
        StatusBarItem* item = m_fx.app->StatusItem;
        m_fx.app->Event_Close();   // never placed: nothing to do
        QCOMPARE(item->Handle(), quintptr(0));

        m_fx.showStatusMenu(true);
        QVERIFY(item->trayIcon()->isVisible());
        // Closing once the item is placed hides the icon and drops its menu and handle.
        m_fx.app->Event_Close();
        QCOMPARE(item->Handle(), quintptr(0));
        QVERIFY(!item->trayIcon()->isVisible());
        QVERIFY(!item->Menu());
    }

    void rebuildsDoNotGrowTheEntries()
    {
        m_fx.showStatusMenu(true);
        // Deferred deletions are flushed first, so the count holds only the current menu's
        // entries: six, one per status-model entry.
        m_fx.releaseDeleted();
        const int live = StatusMenuItem::liveCount();
        QCOMPARE(live, 6);
        // A hundred rebuilds with flushes between them must leave the count unchanged, so each
        // rebuild frees the entries it replaces.
        for (int i = 0; i < 100; ++i) {
            m_fx.app->CreaMenuStato();
            m_fx.releaseDeleted();   // as the event loop does between rebuilds
        }
        m_fx.releaseDeleted();
        QCOMPARE(StatusMenuItem::liveCount(), live);
        // The record keeps its first, empty element and the entries alive.
        QVERIFY(m_fx.app->StatusItemMenuitems.first().isNull());
        // At most the leading empty element plus two menus of six entries may remain recorded.
        QVERIFY(m_fx.app->StatusItemMenuitems.size() <= 1 + 2 * 6);
    }

    // --- Choosing status-menu entries

    void windowEntryTogglesAndRebuilds()
    {
        WindowCtrl* window = m_fx.window();
        m_fx.showStatusMenu(true);
        QVERIFY(window->isVisible());
        // The fixture's entry() and choose() go by tag, so 2 is the show/hide command and 4 the
        // plug-ins command.
        QCOMPARE(m_fx.entry(2)->text(), QStringLiteral("Hide Tolvane Window"));

        // Choosing it toggles the window and rebuilds the menu, so the same tag then reads Show.
        QVERIFY(m_fx.choose(2));
        QVERIFY(!window->isVisible());
        QCOMPARE(m_fx.entry(2)->text(), QStringLiteral("Show Tolvane Window"));
        m_fx.releaseDeleted();   // the menu chosen from is released only now

        QVERIFY(m_fx.choose(2));
        QVERIFY(window->isVisible());
        QCOMPARE(m_fx.entry(2)->text(), QStringLiteral("Hide Tolvane Window"));
    }

    void pluginsEntryOpensTheFolderOrSaysItIsMissing()
    {
        m_fx.showStatusMenu(true);
        QVERIFY(m_fx.choose(4));
        // With no src/lua folder under the working directory, the command shows one message and
        // opens nothing.
        QCOMPARE(m_fx.dialogs.messages, QStringList{"The plug-ins folder could not be found."});
        QVERIFY(m_fx.desktop.opened.isEmpty());

        // Once the folder exists, it is opened as a file URL ending in a slash, and no further
        // message appears.
        QDir().mkpath(m_home.workingDir() + QStringLiteral("/src/lua"));
        QVERIFY(m_fx.choose(4));
        QCOMPARE(m_fx.desktop.opened,
                 QStringList{QUrl::fromLocalFile(m_home.workingDir() + QStringLiteral("/src/lua/")).toString()});
        QCOMPARE(m_fx.dialogs.messages.size(), 1);
        // TempHome is shared by all tests, so the folder is removed for later tests to find it
        // missing again.
        QDir(m_home.workingDir() + QStringLiteral("/src")).removeRecursively();
    }

    void otherTagsDoNothing()
    {
        WindowCtrl* window = m_fx.window();
        m_fx.showStatusMenu(true);
        QMenu* menu = m_fx.app->StatusItem->Menu();
        // The state line cannot be chosen.
        QVERIFY(!menu->actions().first()->isEnabled());
        // Detached entries with tag 0, tags past the last command and a negative tag are
        // triggered; the checks after the loop show that none of them hides the window, rebuilds
        // the menu, shows a message or opens anything.
        for (int tag : {0, 5, -1, 99}) {
            StatusMenuItem stray(QStringLiteral("stray"));
            stray.setTag(tag);
            stray.trigger();
        }
        QVERIFY(window->isVisible());
        // An unchanged menu pointer shows that no rebuild happened.
        QCOMPARE(m_fx.app->StatusItem->Menu(), menu);
        QVERIFY(m_fx.dialogs.messages.isEmpty());
        QVERIFY(m_fx.desktop.opened.isEmpty());
    }

    // --- The dock-tile menu

    void dockMenuBuiltOnRequest()
    {
        DockMenuListener* dock = m_fx.app->aevents;
        // The returned handle is the menu's address as an integer.
        const quintptr handle = dock->Event_ApplicationGetDockTileMenu();
        QVERIFY(handle != 0);
        QMenu* menu = dock->dockmenu;
        QCOMPARE(reinterpret_cast<quintptr>(menu), handle);
        QCOMPARE(menu->title(), QStringLiteral("Dockmenu"));
        // The title and menuID property are fixed values that the test pins.
        QCOMPARE(menu->property("menuID").toInt(), 123456);
        // The service is not running here and the window is visible, so the texts are those of the
        // stopped, visible model.
        QCOMPARE(DesktopFixture::texts(menu), textsOf(DesktopMenus::dockMenu(DesktopMenus::Shown::Stopped, true, Name)));
        QList<quint32> ids;
        for (QAction* item : menu->actions()) {
            QVERIFY(item->isEnabled());
            ids << item->data().toUInt();
        }
        // Each action keeps its command as a numeric id in data(); these are the four expected
        // values, in menu order.
        QCOMPARE(ids, (QList<quint32>{0x53657276u, 0x57696e64u, 0x4c6f6720u, 0x506c7567u}));

        // A new request replaces the menu and follows the window.
        QPointer<QMenu> previous = menu;
        m_fx.window()->hide();
        // A new request deletes the old menu, which the QPointer going null shows, and the new
        // menu offers Show because the window is now hidden.
        dock->Event_ApplicationGetDockTileMenu();
        QVERIFY(previous.isNull());
        QCOMPARE(dock->dockmenu->actions().at(1)->text(), QStringLiteral("Show Tolvane Window"));
    }

    void dockCommandsDispatched()
    {
        DockMenuListener* dock = m_fx.app->aevents;
        WindowCtrl* window = m_fx.window();
        m_fx.showStatusMenu(true);
        QDir().mkpath(m_home.workingDir() + QStringLiteral("/src/lua"));
        const quint32 wind = OSTypeFromString(QStringLiteral("Wind"));

        delete dock->dockmenu;   // nothing asked for the menu yet
        // With no dock menu, even a known command returns false and leaves the window as it was.
        QVERIFY(!dock->Event_ProcessCommand(0, wind, 0, 0));
        QVERIFY(window->isVisible());

        dock->Event_ApplicationGetDockTileMenu();
        // Once a request has built the menu, the same command toggles the window and reports it as
        // handled.
        QVERIFY(dock->Event_ProcessCommand(0, wind, 0, 0));
        QVERIFY(!window->isVisible());
        // The status-bar menu was rebuilt, and the dock menu offers the opposite.
        QCOMPARE(m_fx.entry(2)->text(), QStringLiteral("Show Tolvane Window"));
        dock->Event_ApplicationGetDockTileMenu();
        QCOMPARE(dock->dockmenu->actions().at(1)->text(), QStringLiteral("Show Tolvane Window"));

        // Opens the plug-ins folder created above, so no message is shown.
        QVERIFY(dock->Event_ProcessCommand(0, OSTypeFromString(QStringLiteral("Plug")), 0, 0));
        QCOMPARE(m_fx.desktop.opened.size(), 1);

        // Unknown codes change nothing.
        for (quint32 code : {0u, OSTypeFromString(QStringLiteral("Lo")), OSTypeFromString(QStringLiteral("wind")),
                             0xffffffffu}) {
            // Each is rejected: zero, a shorter code, a code differing only in case, and all bits
            // set.
            QVERIFY(!dock->Event_ProcessCommand(0, code, 0, 0));
        }
        QVERIFY(!window->isVisible());
        QCOMPARE(m_fx.desktop.opened.size(), 1);
        QVERIFY(m_fx.dialogs.messages.isEmpty());
        QDir(m_home.workingDir() + QStringLiteral("/src")).removeRecursively();
    }

    void requestsFromAnotherLaunch()
    {
        DockMenuListener* dock = m_fx.app->aevents;
        WindowCtrl* window = m_fx.window();
        window->hide();
        // A plain second launch shows and raises the window.
        QVERIFY(dock->HandleRequest(QStringLiteral("raise")));
        QVERIFY(window->isVisible());
        QVERIFY(dock->HandleRequest(QStringLiteral("raise")));
        QVERIFY(window->isVisible());

        delete dock->dockmenu;
        QVERIFY(dock->HandleRequest(QStringLiteral("Wind")));   // builds the menu as opening it would
        // No icon of ours in a tray: minimised, where the task bar keeps it.
        QVERIFY(window->isMinimized());
        // A request must match a known code exactly; empty, wrong case, trailing space, extra text
        // and an unlisted code are refused, and the window stays minimised.
        for (const char* bad : {"", "wind", "Wind ", "Serv;rm", "Dock"})
            QVERIFY2(!dock->HandleRequest(QLatin1String(bad)), bad);
        QVERIFY(window->isMinimized());
        // A second launch brings a minimised window back too.
        QVERIFY(dock->HandleRequest(QStringLiteral("raise")));
        QVERIFY(window->isVisible() && !window->isMinimized());
    }

    void pictureThroughItsMask()
    {
        // A red 16x16 picture under a mask that is black at (0,0), mid-grey at (1,0) and white
        // elsewhere, drawn onto a 22x22 canvas.
        QPixmap picture(16, 16);
        picture.fill(Qt::red);
        QImage maskImage(16, 16, QImage::Format_RGB32);
        maskImage.fill(Qt::white);
        maskImage.setPixel(0, 0, qRgb(0, 0, 0));
        maskImage.setPixel(1, 0, qRgb(128, 128, 128));
        const QPixmap mask = QPixmap::fromImage(maskImage);

        const QImage image = platform::maskedPicture(&picture, &mask, QSize(22, 22));
        QCOMPARE(image.size(), QSize(22, 22));
        QCOMPARE(image.pixelColor(0, 0), QColor(255, 0, 0, 255));   // black: shows
        // Grey 128 gives alpha 127, consistent with alpha being 255 minus the mask level: 255 -
        // 128 = 127.
        QCOMPARE(image.pixelColor(1, 0).alpha(), 127);               // grey: half
        QCOMPARE(image.pixelColor(5, 5).alpha(), 0);                 // white: transparent
        QCOMPARE(image.pixelColor(20, 20).alpha(), 0);               // beyond the picture
        // Without a mask the picture is fully opaque; without a picture nothing is drawn, even
        // where the mask is black.
        QCOMPARE(platform::maskedPicture(&picture, nullptr, QSize(22, 22)).pixelColor(5, 5).alpha(), 255);
        QCOMPARE(platform::maskedPicture(nullptr, &mask, QSize(22, 22)).pixelColor(0, 0).alpha(), 0);
    }

    // --- The application's own menu commands and the report entries

    bool typeInMainWindow(int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        // Sends the key, with Ctrl by default, to the main window through the userinput helper and
        // returns what the helper reports.
        return userinput::typeIn(m_fx.window(), key, modifiers);
    }

    // The menu bar's commands, from their keys: the View menu opened with Alt
    // and its letter, the others by their shortcuts.
    void applicationCommands()
    {
        App* app = m_fx.app;
        // Switched on so the test can see the donate command turn it off.
        app->UseDonationTimer = true;
        // Starts true, so the check below fails unless the donate window actually opened and read
        // the timer flag.
        bool countdownAsked = true;
        app->DisableDonationWindow = true;   // no reminder from a main window opened meanwhile
        m_fx.modal.shown.clear();
        // Closes each modal window as it opens; for the donate window it records whether the timer
        // was still on at that moment.
        m_fx.modal.script = [&countdownAsked, app](QWidget* window) {
            if (qobject_cast<WindowDonate*>(window))
                countdownAsked = app->UseDonationTimer;
            window->close();
        };
        MenuBar1* bar = MenuBar1::instance();
        QVERIFY(userinput::chooseByKeys(m_fx.window(), bar->menu(QStringLiteral("ViewMenu")),
                                        bar->item(QStringLiteral("AppleAboutBox"))));
        QTRY_COMPARE_WITH_TIMEOUT(m_fx.modal.shown, QStringList{"WindowAboutBox"}, Patience);
        QVERIFY(typeInMainWindow(Qt::Key_D));
        QTRY_COMPARE_WITH_TIMEOUT(m_fx.modal.shown, (QStringList{"WindowAboutBox", "WindowDonate"}), Patience);
        // The timer was already off when the donate window opened, and it stays off.
        QVERIFY(!countdownAsked);
        QVERIFY(!app->UseDonationTimer);
        m_fx.modal.script = nullptr;

        QVERIFY(!WindowLog::exists());
        QVERIFY(typeInMainWindow(Qt::Key_L));
        QVERIFY(WindowLog::exists());
        QVERIFY(WindowLog::instance()->isVisible());
        WindowLog::instance()->close();
        m_fx.releaseDeleted();

        QVERIFY(typeInMainWindow(Qt::Key_P));   // missing folder: told
        QCOMPARE(m_fx.dialogs.messages.size(), 1);
        // A tray host, but not our icon in it: minimised, and offered back
        // by the desktop's menu, whose command brings it back.
        QVERIFY(typeInMainWindow(Qt::Key_E));
        QVERIFY(m_fx.window()->isVisible() && m_fx.window()->isMinimized());
        // The dock menu is rebuilt so that its show/hide entry reflects the minimised window.
        app->aevents->Event_ApplicationGetDockTileMenu();
        QCOMPARE(app->aevents->dockmenu->actions().at(1)->text(), QStringLiteral("Show Tolvane Window"));
        QVERIFY(app->aevents->HandleRequest(QStringLiteral("Wind")));
        QVERIFY(m_fx.window()->isVisible() && !m_fx.window()->isMinimized());
        // Our icon in the tray: hidden, and shown again from its menu.
        m_fx.showStatusMenu(true);
        QVERIFY(typeInMainWindow(Qt::Key_E));
        QVERIFY(!m_fx.window()->isVisible());
        QVERIFY(m_fx.choose(2));
        QVERIFY(m_fx.window()->isVisible());
        m_fx.releaseDeleted();
        // Minimised by the user: the menus offer to show it, and the command
        // brings it back.
        m_fx.window()->showMinimized();
        // A minimised window counts as not shown, so the entry offers Show.
        QCOMPARE(m_fx.entry(2)->text(), QStringLiteral("Show Tolvane Window"));
        QVERIFY(m_fx.choose(2));
        QVERIFY(m_fx.window()->isVisible() && !m_fx.window()->isMinimized());
        QCOMPARE(m_fx.entry(2)->text(), QStringLiteral("Hide Tolvane Window"));
        m_fx.showStatusMenu(false);
        // Stopped daemon: the drawer is not brought out.
        QVERIFY(!WindowClientSetting::exists() || !WindowClientSetting::instance()->isVisible());
    }

    // What the handlers answer the menu bar: the commands that open a window
    // leave the choice to others, the window's toggle takes it.
    void handlersAnswer()
    {
        App* app = m_fx.app;
        app->DisableDonationWindow = true;
        m_fx.modal.script = [](QWidget* window) { window->close(); };
        // The about, donate, report and plug-ins handlers return false; only the window toggle
        // returns true.
        QCOMPARE(app->_AppleAboutBox_Action(), false);
        QCOMPARE(app->_MenuMakeDonation_Action(), false);
        QCOMPARE(app->_MenuResoconto_Action(), false);
        QCOMPARE(app->_MenuCartellaPlugins_Action(), false);   // missing folder: told, still false
        QCOMPARE(app->_MenuFinestra_Action(), true);
        m_fx.modal.script = nullptr;
        // The report handler left the log window open; it is closed and deleted so later tests
        // start without it.
        WindowLog::instance()->close();
        m_fx.releaseDeleted();
    }

    void reportFromBothMenus()
    {
        m_fx.showStatusMenu(true);
        QVERIFY(m_fx.choose(3));
        QVERIFY(WindowLog::exists() && WindowLog::instance()->isVisible());
        WindowLog::instance()->close();
        m_fx.releaseDeleted();
        // Closing plus the flushed deletion destroys the log window, so the dock request below
        // must create it anew.
        QVERIFY(!WindowLog::exists());
        // The dock's Log request opens the same window as status tag 3.
        QVERIFY(m_fx.app->aevents->HandleRequest(QStringLiteral("Log")));
        QVERIFY(WindowLog::exists() && WindowLog::instance()->isVisible());
        WindowLog::instance()->close();
        m_fx.releaseDeleted();
    }

    void codesOfTheTexts()
    {
        // A three-character text gives the same code as that text padded with a trailing space,
        // while a different fourth character gives a different code.
        QCOMPARE(OSTypeFromString(QStringLiteral("Serv")), 0x53657276u);
        QCOMPARE(OSTypeFromString(QStringLiteral("Log")), OSTypeFromString(QStringLiteral("Log ")));
        QVERIFY(OSTypeFromString(QStringLiteral("Log")) != OSTypeFromString(QStringLiteral("Logs")));
    }
};

// QTEST_MAIN creates the application and runs each private slot in turn, with init and cleanup
// around each one.
QTEST_MAIN(TestDesktopMenus)
#include "tst_desktopmenus.moc"
