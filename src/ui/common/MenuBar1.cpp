/*
 * Builds the program's single set of File, Edit and View menus as named QActions, keeps their
 * enabled states in step with the window in front, and makes their shortcuts work in every window
 * of the program. instance() creates the object and runs Constructor(), which fills the menus,
 * adds mnemonics, and hooks focus changes and an application-wide event filter. Refresh() first
 * applies each item's AutoEnable flag and then lets the chosen MenuEnabler adjust the states.
 * choose() and each action's triggered signal both end in run(), which calls the handler bound by
 * bind() under the item's name, or Quit() for FileQuit.
 */
#include "ui/common/MenuBar1.h"

#include "platform/Drawer.h"

#include "core/LocalizationModule.h"
#include "core/Mnemonics.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QWindow>

namespace {
// The quit handler lives in a function-local static so that the static setQuitHandler() and Quit()
// can share it without an object; it stays empty until setQuitHandler() is called.
std::function<void()>& quitHandler()
{
    static std::function<void()> handler;
    return handler;
}
} // namespace

// The QPointer becomes null when the bar is deleted along with its QCoreApplication parent, so a
// later call builds and fills a fresh bar instead of returning a dangling pointer.
MenuBar1* MenuBar1::instance()
{
    static QPointer<MenuBar1> bar;
    if (!bar) {
        bar = new MenuBar1;
        bar->Constructor();
    }
    return bar;
}

// Parenting the bar to the application object ties its life to the application's; when there is no
// application yet, the bar has no parent.
MenuBar1::MenuBar1()
{
    if (QCoreApplication::instance())
        setParent(QCoreApplication::instance());
}

// The QMenus are created without a parent, so the bar deletes them itself, and their actions go
// with them.
MenuBar1::~MenuBar1()
{
    qDeleteAll(m_menus);
}

// The three menus must exist before giveMnemonics(), which reads their titles and item texts; the
// filter on qApp sees the key events of every widget in the program.
void MenuBar1::Constructor()
{
    Untitled1();
    Untitled2();
    Untitled3();
    giveMnemonics();
    // Enabling follows the window in front (not every field's focus: the main
    // window's refresh probes the daemon).
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { Refresh(); });
    qApp->installEventFilter(this);
}

// Registers one row under a name, separators included, so m_order mirrors every menu row. The
// AutoEnable flag is both stored and applied as the starting state. Example: the shortcut "Cmd+Q"
// becomes Ctrl+Q with ApplicationShortcut context, which is what itemForKeys() later matches. A
// name added twice overwrites the hash entries but appears twice in m_order.
QAction* MenuBar1::addItem(QMenu* menu, const QString& name, bool autoEnable, const QString& text,
                           const QString& shortcut)
{
    QAction* action = nullptr;
    if (text == QLatin1String("-")) {
        action = menu->addSeparator();
    } else {
        action = menu->addAction(text);
        if (!shortcut.isEmpty()) {
            // The designed "Cmd+X" shortcuts use Ctrl here.
            QString keys = shortcut;
            keys.replace(QStringLiteral("Cmd+"), QStringLiteral("Ctrl+"));
            action->setShortcut(QKeySequence(keys));
            action->setShortcutContext(Qt::ApplicationShortcut);
        }
    }
    action->setObjectName(name);
    action->setEnabled(autoEnable);
    m_items.insert(name, action);
    m_order << name;
    m_autoEnable.insert(name, autoEnable);
    // Capturing the name rather than the action routes a click through run(), and so through
    // bindings made later with bind().
    connect(action, &QAction::triggered, this, [this, name] { run(name); });
    return action;
}

// Each menu's own row is recorded under the menu's object name with AutoEnable false; Refresh()
// recognizes these rows by the "Menu" suffix plus a menu() lookup and never changes them. Opening
// a menu refreshes its items first.
void MenuBar1::Untitled1()
{
    auto* file = new QMenu(LocalizationModule::LabelFileMenu());
    file->setObjectName(QStringLiteral("FileMenu"));
    m_menus << file;
    m_items.insert(QStringLiteral("FileMenu"), file->menuAction());
    m_order << QStringLiteral("FileMenu");
    m_autoEnable.insert(QStringLiteral("FileMenu"), false);
    connect(file, &QMenu::aboutToShow, this, [this] { Refresh(); });

    addItem(file, QStringLiteral("MenuAvviaArrestaServer"), true, LocalizationModule::labelMenuAvviaArrestaServer(),
            QStringLiteral("Cmd+S"));
    addItem(file, QStringLiteral("MenuAggiornaServer"), false, LocalizationModule::LabelMenuAggiornaServer(),
            QStringLiteral("Cmd+U"));
    addItem(file, QStringLiteral("MenuResettaTolvane"), false, LocalizationModule::LabelMenuResettaTolvane(),
            QString());
    QAction* quit = addItem(file, QStringLiteral("FileQuit"), true, LocalizationModule::LabelFileQuit(),
                            QStringLiteral("Cmd+Q"));
    // QuitRole lets Qt move this row into a platform's application menu where one exists.
    quit->setMenuRole(QAction::QuitRole);
}

// The Edit items start disabled. After they are added, the four that have shortcuts are switched
// to WidgetShortcut, which also keeps itemForKeys() and eventFilter() from taking those keys away
// from text fields.
void MenuBar1::Untitled2()
{
    auto* edit = new QMenu(LocalizationModule::LabelEditMenu());
    edit->setObjectName(QStringLiteral("EditMenu"));
    m_menus << edit;
    m_items.insert(QStringLiteral("EditMenu"), edit->menuAction());
    m_order << QStringLiteral("EditMenu");
    m_autoEnable.insert(QStringLiteral("EditMenu"), false);
    connect(edit, &QMenu::aboutToShow, this, [this] { Refresh(); });

    addItem(edit, QStringLiteral("EditUndo"), false, LocalizationModule::LabelEditUndo(), QStringLiteral("Cmd+Z"));
    // The "-" text makes addItem() insert a separator; its name is still recorded in m_items and
    // m_order.
    addItem(edit, QStringLiteral("UntitledMenu1"), false, QStringLiteral("-"), QString());
    addItem(edit, QStringLiteral("EditCut"), false, LocalizationModule::LabelEditCut(), QStringLiteral("Cmd+X"));
    addItem(edit, QStringLiteral("EditCopy"), false, LocalizationModule::LabelEditCopy(), QStringLiteral("Cmd+C"));
    addItem(edit, QStringLiteral("EditPaste"), false, LocalizationModule::LabelEditPaste(), QStringLiteral("Cmd+V"));
    addItem(edit, QStringLiteral("EditClear"), false, LocalizationModule::LabelEditClear(), QString());
    // The edit shortcuts belong to the focused text field, not to the bar.
    for (const char* name : {"EditUndo", "EditCut", "EditCopy", "EditPaste"})
        m_items.value(QLatin1String(name))->setShortcutContext(Qt::WidgetShortcut);
}

void MenuBar1::Untitled3()
{
    auto* view = new QMenu(LocalizationModule::LabelViewMenu());
    view->setObjectName(QStringLiteral("ViewMenu"));
    m_menus << view;
    m_items.insert(QStringLiteral("ViewMenu"), view->menuAction());
    m_order << QStringLiteral("ViewMenu");
    m_autoEnable.insert(QStringLiteral("ViewMenu"), false);
    connect(view, &QMenu::aboutToShow, this, [this] { Refresh(); });

    addItem(view, QStringLiteral("MenuOpzioni"), true, LocalizationModule::LabelMenuOpzioni(), QStringLiteral("Cmd+T"));
    addItem(view, QStringLiteral("MenuFinestra"), true, LocalizationModule::LabelMenuFinestra(),
            QStringLiteral("Cmd+E"));
    // Into the mail-client settings drawer and back (F6 moves between a
    // window's panes on Linux desktops); enabled while the drawer is out.
    addItem(view, QStringLiteral("MenuClientPosta"), false, LocalizationModule::LabelMenuClientPosta(),
            QStringLiteral("F6"));
    addItem(view, QStringLiteral("MenuResoconto"), true, LocalizationModule::LabelMenuResoconto(),
            QStringLiteral("Cmd+L"));
    addItem(view, QStringLiteral("MenuCartellaPlugins"), true, LocalizationModule::LabelMenuCartellaPlugin(),
            QStringLiteral("Cmd+P"));
    addItem(view, QStringLiteral("UntitledMenu0"), true, QStringLiteral("-"), QString());
    addItem(view, QStringLiteral("MenuMakeDonation"), true, LocalizationModule::LabelMakeDonation(),
            QStringLiteral("Cmd+D"));
    // The application's own menu where the desktop has one; here it stays in View.
    QAction* about = addItem(view, QStringLiteral("AppleAboutBox"), false, LocalizationModule::LabelAppleAboutBox(),
                             QString());
    // With AboutRole, Qt can move the row to an application menu; its AutoEnable is false, so only
    // a window's handler enables it.
    about->setMenuRole(QAction::AboutRole);
}

// Mnemonics::assign() receives all the titles of one level at once, and its result is read back by
// index, so it is expected to return one entry per input, in the same order. The menu titles form
// one group, and each menu's non-separator items form another.
void MenuBar1::giveMnemonics()
{
    // Alt and a letter open a menu, and in an open menu a letter chooses an
    // item, as on Linux desktops; the words shown stay as they are.
    QStringList titles;
    for (QMenu* m : std::as_const(m_menus))
        titles << m->title();
    titles = Mnemonics::assign(titles);
    for (qsizetype i = 0; i < m_menus.size(); ++i) {
        QMenu* m = m_menus.at(i);
        m->setTitle(titles.at(i));
        QList<QAction*> items;
        QStringList texts;
        for (QAction* action : m->actions()) {
            if (action->isSeparator())
                continue;
            items << action;
            texts << action->text();
        }
        texts = Mnemonics::assign(texts);
        for (qsizetype j = 0; j < items.size(); ++j)
            items.at(j)->setText(texts.at(j));
    }
}

QAction* MenuBar1::item(const QString& name) const
{
    return m_items.value(name, nullptr);
}

// This is a linear search by object name. An item whose name merely ends in "Menu" but is not a
// menu gives nullptr here, which is how Refresh() tells such items from the menus' own rows.
QMenu* MenuBar1::menu(const QString& name) const
{
    for (QMenu* m : m_menus)
        if (m->objectName() == name)
            return m;
    return nullptr;
}

QStringList MenuBar1::itemNames() const
{
    return m_order;
}

bool MenuBar1::autoEnable(const QString& name) const
{
    return m_autoEnable.value(name, false);
}

// A second bind() under the same name replaces the first. The owned flag records that an owner was
// given, so isBound() can tell a destroyed owner (a null QPointer) from a binding that never had
// one.
void MenuBar1::bind(const QString& name, std::function<bool()> handler, QObject* owner)
{
    m_bindings.insert(name, Binding{std::move(handler), owner, owner != nullptr});
}

// Returns false for an unknown name, an empty handler, or an owned binding whose owner is gone.
bool MenuBar1::isBound(const QString& name) const
{
    const auto it = m_bindings.constFind(name);
    return it != m_bindings.constEnd() && it->handler && (!it->owned || it->owner);
}

// Every bar made here shows the same QMenu objects, so a change to an item's enabled state appears
// in every window at once. The F10 shortcut belongs to the window, and its lambda runs in the
// bar's context, so it stops working when the bar is deleted.
QMenuBar* MenuBar1::attachTo(QWidget* window)
{
    auto* bar = new QMenuBar(window);
    for (QMenu* m : m_menus)
        bar->addMenu(m);
    // F10 opens the first menu, its first item chosen, as Linux desktops do.
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), window);
    connect(f10, &QShortcut::activated, bar, [bar] { openFirstMenu(bar); });
    return bar;
}

// Nothing happens for a hidden or empty bar, or when the first menu did not actually open.
// Separators, disabled rows and hidden rows are passed over when picking the item to highlight.
void MenuBar1::openFirstMenu(QMenuBar* bar)
{
    const QList<QAction*> menus = bar->actions();
    if (menus.isEmpty() || !bar->isVisible())
        return;
    // The menu refreshes its items as it opens.
    bar->setActiveAction(menus.first());
    QMenu* opened = menus.first()->menu();
    if (!opened || !opened->isVisible())
        return;
    for (QAction* action : opened->actions())
        if (!action->isSeparator() && action->isEnabled() && action->isVisible()) {
            opened->setActiveAction(action);
            break;
        }
}

// Picks the deciding window: an active modal widget overrides the one given, and the active window
// stands in when none is given.
void MenuBar1::Refresh(QWidget* front)
{
    // A modal box is in front of every other window of ours, whichever is
    // active: the program waits for it, and only it decides.
    if (QWidget* box = QApplication::activeModalWidget())
        front = box;
    else if (!front)
        front = QApplication::activeWindow();
    // dynamic_cast is used because MenuEnabler is a plain interface mixed into widgets, not a
    // QObject; the result is null for windows that do not implement it.
    MenuEnabler* enabler = dynamic_cast<MenuEnabler*>(front);
    if (!enabler && front && front->isModal()) {
        // A modal box without a handler of its own enables none of the
        // application's commands; quitting stays possible at any moment.
        for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
            // Keys ending in "Menu" that name a real menu are the menus' own rows and keep their
            // state; every other row, separators included, is disabled except FileQuit.
            if (it.key().endsWith(QLatin1String("Menu")) && menu(it.key()))
                continue;
            it.value()->setEnabled(it.key() == QLatin1String("FileQuit"));
        }
        return;
    }
    // A window of ours without a handler borrows its owner's (a drawer the
    // main window's); a box, modal or not, never does.
    if (!qobject_cast<QDialog*>(front))
        for (QWidget* w = front ? front->parentWidget() : nullptr; w && !enabler; w = w->parentWidget())
            enabler = dynamic_cast<MenuEnabler*>(w);
    // When no window of ours is in front, the registered application enabler decides. Because it
    // is held in a QPointer, a deleted window yields null, and the items then keep their
    // AutoEnable states.
    if (!front && m_applicationEnabler)
        enabler = dynamic_cast<MenuEnabler*>(m_applicationEnabler.data());
    // Hands over to the MenuEnabler overload, which also accepts a null enabler.
    Refresh(enabler);
}

void MenuBar1::setApplicationEnabler(QWidget* window)
{
    m_applicationEnabler = window;
}

// Resets every non-menu row to its AutoEnable flag before calling the handler, so no state
// survives from the previous window in front, and the handler only changes what differs. Example:
// MenuResettaTolvane is disabled here and stays disabled unless the handler enables it.
void MenuBar1::Refresh(MenuEnabler* front)
{
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
        if (it.key().endsWith(QLatin1String("Menu")) && menu(it.key()))
            continue;   // the menus' own rows stay usable
        it.value()->setEnabled(m_autoEnable.value(it.key()));
    }
    if (front)
        front->Event_EnableMenuItems();
}

// Refreshing before the check means the decision uses the states the menu would show now. Example:
// with a modal box without a handler in front, only FileQuit stays enabled, so
// choose("MenuOpzioni") returns false without calling its handler. FileQuit runs even without a
// binding, and the bound handler's bool result is ignored.
bool MenuBar1::choose(const QString& name, QWidget* front)
{
    QAction* action = item(name);
    if (!action)
        return false;
    Refresh(front);
    if (!action->isEnabled())
        return false;
    if (name == QLatin1String("FileQuit")) {
        run(name);
        return true;
    }
    if (!isBound(name))
        return false;
    m_bindings.value(name).handler();
    return true;
}

// Walks m_order, so if two items share a shortcut the earlier row wins. Only ApplicationShortcut
// items are considered, which leaves out the Edit items and the separators.
QString MenuBar1::itemForKeys(const QKeySequence& keys) const
{
    if (keys.isEmpty())
        return QString();
    for (const QString& name : m_order) {
        const QAction* action = m_items.value(name);
        if (action && action->shortcutContext() == Qt::ApplicationShortcut && action->shortcut() == keys)
            return name;
    }
    return QString();
}

// Only key events that reach widgets are examined. The keypad modifier is dropped, so keypad keys
// match the same sequences as the main keyboard.
bool MenuBar1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const QString name = itemForKeys(
        QKeySequence(QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key()))));
    if (name.isEmpty())
        return false;
    // Taken here, so no window's own shortcut map runs it a second time.
    event->accept();
    // A matching ShortcutOverride is only accepted and swallowed, which keeps the focused widget
    // and Qt's shortcut map from claiming the keys. The command runs on the KeyPress that follows,
    // and only once, because auto-repeats are swallowed without running anything.
    if (event->type() == QEvent::KeyPress && !key->isAutoRepeat()) {
        // The active window, or failing that the target widget's own window, is the window that
        // the refresh inside choose() judges by.
        QWidget* front = QApplication::activeWindow();
        if (!front)
            front = widget->window();
        // An open menu closes first; a drawer that holds the keyboard as a
        // pop-up (on Wayland) stays.
        if (QWidget* popup = QApplication::activePopupWidget(); popup && !qobject_cast<platform::Drawer*>(popup))
            popup->close();
        // The result is ignored, so a disabled or unbound item still consumes the keys.
        choose(name, front);
    }
    return true;
}

// This is reached from a row's triggered signal without a prior refresh; an unbound item does
// nothing.
void MenuBar1::run(const QString& name)
{
    if (name == QLatin1String("FileQuit")) {
        Quit();
        return;
    }
    if (isBound(name))
        m_bindings.value(name).handler();
}

// With no handler set, quitting ends the application's event loop directly.
void MenuBar1::Quit()
{
    if (quitHandler())
        quitHandler()();
    else
        QCoreApplication::quit();
}

void MenuBar1::setQuitHandler(std::function<void()> handler)
{
    quitHandler() = std::move(handler);
}

// Each of these helpers calls instance(), so using one builds the bar if it does not exist yet;
// each returns nullptr only if its name has no row.
QAction* AppleAboutBox()
{
    return MenuBar1::instance()->item(QStringLiteral("AppleAboutBox"));
}

QAction* MenuMakeDonation()
{
    return MenuBar1::instance()->item(QStringLiteral("MenuMakeDonation"));
}

QAction* MenuCartellaPlugins()
{
    return MenuBar1::instance()->item(QStringLiteral("MenuCartellaPlugins"));
}

QAction* MenuResoconto()
{
    return MenuBar1::instance()->item(QStringLiteral("MenuResoconto"));
}

QAction* MenuFinestra()
{
    return MenuBar1::instance()->item(QStringLiteral("MenuFinestra"));
}

QAction* MenuAvviaArrestaServer()
{
    return MenuBar1::instance()->item(QStringLiteral("MenuAvviaArrestaServer"));
}
