#include "app/App.h"
#include "core/LocalizationModule.h"
#include "core/Mnemonics.h"
#include "ui/common/MenuBar1.h"

#include "Patience.h"
#include "TempHome.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// A window in front that enables and disables like the update dialog.
class FrontLikeUpdateDialog : public MenuEnabler
{
public:
    void Event_EnableMenuItems() override
    {
        AppleAboutBox()->setEnabled(true);
        for (QAction* item : {MenuAvviaArrestaServer(), MenuFinestra(), MenuResoconto(), MenuCartellaPlugins(),
                              MenuMakeDonation()})
            item->setEnabled(false);
    }
};
// A window whose handler enables every item of the bar.
class EnablesEverything : public QWidget, public MenuEnabler
{
public:
    void Event_EnableMenuItems() override
    {
        for (const QString& name : MenuBar1::instance()->itemNames())
            MenuBar1::instance()->item(name)->setEnabled(true);
    }
};

// A modal window with its own enabling, as the update dialog has.
class ModalWithItsOwnRule : public QWidget, public FrontLikeUpdateDialog
{
};
} // namespace

class TestMenuBar : public QObject
{
    Q_OBJECT

    TempHome m_home;

private slots:
    void initTestCase()
    {
        LocalizationModule::setLanguage(QStringLiteral("EN"));
    }

    void menusItemsTextsAndShortcuts()
    {
        MenuBar1* bar = MenuBar1::instance();
        QCOMPARE(bar, MenuBar1::instance());
        QWidget window;
        QMenuBar* shown = bar->attachTo(&window);
        QStringList titles;
        for (QAction* menu : shown->actions())
            titles << Mnemonics::shown(menu->text());
        QCOMPARE(titles, (QStringList{"File", "Edit", "View"}));

        QCOMPARE(bar->itemNames(),
                 (QStringList{"FileMenu", "MenuAvviaArrestaServer", "MenuAggiornaServer", "MenuResettaTolvane",
                              "FileQuit", "EditMenu", "EditUndo", "UntitledMenu1", "EditCut", "EditCopy", "EditPaste",
                              "EditClear", "ViewMenu", "MenuOpzioni", "MenuFinestra", "MenuClientPosta",
                              "MenuResoconto", "MenuCartellaPlugins", "UntitledMenu0", "MenuMakeDonation",
                              "AppleAboutBox"}));
        const struct {
            const char* name;
            const char* text;
            const char* keys;
        } rows[] = {
            {"MenuAvviaArrestaServer", "Start/Stop gandryd service", "Ctrl+S"},
            {"MenuAggiornaServer", "Check For Updates...", "Ctrl+U"},
            {"MenuResettaTolvane", "Reset/Uninstall Tolvane...", ""},
            {"FileQuit", "Quit", "Ctrl+Q"},
            {"EditUndo", "Undo", "Ctrl+Z"},
            {"EditClear", "Clear", ""},
            {"MenuOpzioni", "Show/Hide Extra Options", "Ctrl+T"},
            {"MenuFinestra", "Show/Hide Window", "Ctrl+E"},
            {"MenuClientPosta", "Mail Client Settings", "F6"},
            {"MenuResoconto", "Show Log...", "Ctrl+L"},
            {"MenuCartellaPlugins", "Show Plug-ins Folder...", "Ctrl+P"},
            {"MenuMakeDonation", "Make donation...", "Ctrl+D"},
            {"AppleAboutBox", "About Tolvane...", ""},
        };
        for (const auto& row : rows) {
            QAction* item = bar->item(QLatin1String(row.name));
            QVERIFY2(item, row.name);
            // The words shown; the letter that chooses the item is only marked.
            QCOMPARE(Mnemonics::shown(item->text()), QString::fromUtf8(row.text));
            QVERIFY2(!Mnemonics::letter(item->text()).isNull(), row.name);
            QCOMPARE(item->shortcut(), QKeySequence(QLatin1String(row.keys)));
        }
        QVERIFY(bar->item(QStringLiteral("UntitledMenu0"))->isSeparator());
        QVERIFY(bar->item(QStringLiteral("UntitledMenu1"))->isSeparator());
        QCOMPARE(AppleAboutBox(), bar->item(QStringLiteral("AppleAboutBox")));
        QCOMPARE(MenuFinestra(), bar->item(QStringLiteral("MenuFinestra")));
    }

    // Linux desktops open menus from the keyboard: F10 the first menu, Alt
    // and a title's letter that menu; in an open menu an item's letter
    // chooses it, and the arrows move between the menus.
    void keyboardOpensMenus()
    {
        MenuBar1* bar = MenuBar1::instance();
        QObject owner;
        int abouts = 0;
        int resets = 0;
        bar->bind(QStringLiteral("AppleAboutBox"), [&] { ++abouts; return true; }, &owner);
        bar->bind(QStringLiteral("MenuResettaTolvane"), [&] { ++resets; return true; }, &owner);

        EnablesEverything window;
        auto* column = new QVBoxLayout(&window);
        column->setMenuBar(bar->attachTo(&window));
        auto* field = new QLineEdit(&window);
        column->addWidget(field);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, Patience));
        window.activateWindow();
        field->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), Patience);
        QMenu* file = bar->menu(QStringLiteral("FileMenu"));
        QMenu* view = bar->menu(QStringLiteral("ViewMenu"));
        auto keyFor = [](const QString& text) { return Qt::Key(Mnemonics::letter(text).toUpper().unicode()); };

        // F10: the first menu, its first item chosen.
        QTest::keyClick(field, Qt::Key_F10);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activePopupWidget(), file, Patience);
        QCOMPARE(file->activeAction(), MenuAvviaArrestaServer());
        // The arrows go on to the next menu; Escape puts the menus away.
        QTest::keyClick(file, Qt::Key_Right);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activePopupWidget(), bar->menu(QStringLiteral("EditMenu")), Patience);
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activePopupWidget(), Patience);
        // The bar keeps the keyboard until a second Escape gives it back.
        if (QApplication::focusWidget() != field)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), field, Patience);

        // Alt and the View menu's letter, then the about item's letter.
        QTest::keyClick(field, keyFor(view->title()), Qt::AltModifier);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activePopupWidget(), view, Patience);
        QTest::keyClick(view, keyFor(AppleAboutBox()->text()));
        QTRY_COMPARE_WITH_TIMEOUT(abouts, 1, Patience);
        QTRY_VERIFY_WITH_TIMEOUT(!view->isVisible(), Patience);

        // Alt and the File menu's letter, then Reset's.
        QTest::keyClick(field, keyFor(file->title()), Qt::AltModifier);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activePopupWidget(), file, Patience);
        QTest::keyClick(file, keyFor(bar->item(QStringLiteral("MenuResettaTolvane"))->text()));
        QTRY_COMPARE_WITH_TIMEOUT(resets, 1, Patience);
        QCOMPARE(abouts, 1);
        // The field kept what it had: no letter reached it.
        QCOMPARE(field->text(), QString());
    }

    void enablingFollowsTheWindowInFront()
    {
        MenuBar1* bar = MenuBar1::instance();
        const QStringList autoOn{"MenuAvviaArrestaServer", "FileQuit", "MenuOpzioni", "MenuFinestra",
                                 "MenuResoconto", "MenuCartellaPlugins", "MenuMakeDonation"};
        const QStringList autoOff{"MenuAggiornaServer", "MenuResettaTolvane", "MenuClientPosta", "AppleAboutBox",
                                  "EditUndo", "EditCut", "EditCopy", "EditPaste", "EditClear"};

        bar->Refresh(static_cast<MenuEnabler*>(nullptr));
        for (const QString& name : autoOn)
            QVERIFY2(bar->item(name)->isEnabled(), qPrintable(name));
        for (const QString& name : autoOff)
            QVERIFY2(!bar->item(name)->isEnabled(), qPrintable(name));

        FrontLikeUpdateDialog dialog;
        bar->Refresh(&dialog);
        QVERIFY(AppleAboutBox()->isEnabled());
        for (const char* name : {"MenuAvviaArrestaServer", "MenuFinestra", "MenuClientPosta", "MenuResoconto",
                                 "MenuCartellaPlugins", "MenuMakeDonation"})
            QVERIFY2(!bar->item(QLatin1String(name))->isEnabled(), name);
        QVERIFY(bar->item(QStringLiteral("MenuOpzioni"))->isEnabled());
        QVERIFY(bar->item(QStringLiteral("FileQuit"))->isEnabled());
    }

    // The shortcuts are the application's: typed in any window of the program
    // (here one without a menu bar, the main window absent), they run the
    // command once; the Edit keys stay with the focused field.
    void shortcutsWorkInEveryWindow()
    {
        MenuBar1* bar = MenuBar1::instance();
        QObject owner;
        int reports = 0;
        int windows = 0;
        bar->bind(QStringLiteral("MenuResoconto"), [&] { ++reports; return true; }, &owner);
        bar->bind(QStringLiteral("MenuFinestra"), [&] { ++windows; return true; }, &owner);

        QWidget viewer;
        auto* field = new QLineEdit(&viewer);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer, Patience));
        viewer.activateWindow();
        field->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(viewer.isActiveWindow(), Patience);

        QTest::keyClick(field, Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(reports, 1);
        QTest::keyClick(field, Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(windows, 1);
        // Plain letters and the Edit keys go to the field.
        QTest::keyClick(field, Qt::Key_L);
        QCOMPARE(field->text(), QStringLiteral("l"));
        QCOMPARE(bar->itemForKeys(QKeySequence(QStringLiteral("Ctrl+C"))), QString());
        QCOMPARE(bar->itemForKeys(QKeySequence(QStringLiteral("Ctrl+S"))), QStringLiteral("MenuAvviaArrestaServer"));
        QCOMPARE(reports, 1);

        // A window of ours without an enabling handler in front: the
        // AutoEnable states, whatever the main window would say.
        bar->Refresh(&viewer);
        QVERIFY(!bar->item(QStringLiteral("AppleAboutBox"))->isEnabled());
        QVERIFY(!bar->item(QStringLiteral("MenuAggiornaServer"))->isEnabled());
        QVERIFY(bar->item(QStringLiteral("MenuAvviaArrestaServer"))->isEnabled());
    }

    void chooseRunsBoundHandlerOnlyWhenEnabled()
    {
        MenuBar1* bar = MenuBar1::instance();
        int runs = 0;
        {
            QObject owner;
            bar->bind(QStringLiteral("MenuOpzioni"), [&] { ++runs; return true; }, &owner);
            QVERIFY(bar->choose(QStringLiteral("MenuOpzioni")));
            QCOMPARE(runs, 1);
            // auto-enable off and nobody in front to enable it
            bar->bind(QStringLiteral("MenuAggiornaServer"), [&] { ++runs; return true; }, &owner);
            QVERIFY(!bar->choose(QStringLiteral("MenuAggiornaServer")));
            QCOMPARE(runs, 1);
        }
        // the owner is gone, and so is its binding
        QVERIFY(!bar->isBound(QStringLiteral("MenuOpzioni")));
        QVERIFY(!bar->choose(QStringLiteral("MenuOpzioni")));
        QCOMPARE(runs, 1);

        bool quitAsked = false;
        MenuBar1::setQuitHandler([&] { quitAsked = true; });
        QVERIFY(bar->choose(QStringLiteral("FileQuit")));
        QVERIFY(quitAsked);
        MenuBar1::setQuitHandler(nullptr);
    }

    // A box takes nothing from the window it stands over. A modal one, in
    // front whatever window is named, enables Quit only; a window with a
    // handler of its own decides also when shown modally.
    void boxesDoNotBorrowTheirWindowsEnabling()
    {
        MenuBar1* bar = MenuBar1::instance();
        EnablesEverything owner;
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Tolvane"), QStringLiteral("?"),
                                    QMessageBox::Ok, &owner);
        box->setModal(false);   // a notice
        bar->Refresh(box);
        QVERIFY(!AppleAboutBox()->isEnabled());
        QVERIFY(MenuAvviaArrestaServer()->isEnabled());

        box->setWindowModality(Qt::ApplicationModal);
        box->show();
        QCOMPARE(QApplication::activeModalWidget(), box);
        bar->Refresh(static_cast<QWidget*>(&owner));
        for (const QString& name : bar->itemNames()) {
            if (!bar->menu(name))
                QVERIFY2(bar->item(name)->isEnabled() == (name == QLatin1String("FileQuit")), qPrintable(name));
        }
        QObject binder;
        int starts = 0;
        bar->bind(QStringLiteral("MenuAvviaArrestaServer"), [&] { ++starts; return true; }, &binder);
        QVERIFY(!bar->choose(QStringLiteral("MenuAvviaArrestaServer"), &owner));
        QCOMPARE(starts, 0);
        bool quitAsked = false;
        MenuBar1::setQuitHandler([&] { quitAsked = true; });
        QVERIFY(bar->choose(QStringLiteral("FileQuit"), &owner));
        QVERIFY(quitAsked);
        MenuBar1::setQuitHandler(nullptr);
        delete box;

        ModalWithItsOwnRule dialog;
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        bar->Refresh(static_cast<QWidget*>(&owner));
        QVERIFY(AppleAboutBox()->isEnabled());
        QVERIFY(!MenuAvviaArrestaServer()->isEnabled());
        QVERIFY(bar->item(QStringLiteral("MenuOpzioni"))->isEnabled());
        dialog.hide();

        // No box: the owner's rule again.
        bar->Refresh(static_cast<QWidget*>(&owner));
        QVERIFY(AppleAboutBox()->isEnabled());
        QVERIFY(bar->item(QStringLiteral("MenuResettaTolvane"))->isEnabled());
    }
};

QTEST_MAIN(TestMenuBar)
#include "tst_menubar.moc"
