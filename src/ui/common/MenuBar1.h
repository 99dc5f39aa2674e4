#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QKeySequence;
class QMenu;
class QMenuBar;
class QWidget;

// A window whose menu-refresh handler decides which items are enabled while
// it is in front.
class MenuEnabler
{
public:
    virtual ~MenuEnabler() = default;
    virtual void Event_EnableMenuItems() = 0;
};

// The one menu bar: File, Edit and View with their items, found by name.
// Windows show it through a QMenuBar made by attachTo(); handlers are bound
// by item name.
class MenuBar1 : public QObject
{
    Q_OBJECT
public:
    // The global accessor: the first call builds the bar.
    static MenuBar1* instance();
    ~MenuBar1() override;

    // Items by name, menus' own rows included ("FileMenu", "EditMenu", "ViewMenu");
    // nullptr when there is none.
    QAction* item(const QString& name) const;
    QMenu* menu(const QString& name) const;
    QStringList itemNames() const;   // in menu order
    bool autoEnable(const QString& name) const;

    // Binds a handler to an item. With an owner, the binding lasts as long as
    // the owner does.
    void bind(const QString& name, std::function<bool()> handler, QObject* owner = nullptr);
    bool isBound(const QString& name) const;

    // A menu bar widget for a window, showing the three menus; F10 in the
    // window opens the first one.
    QMenuBar* attachTo(QWidget* window);
    // Opens a bar's first menu with its first enabled item chosen.
    static void openFirstMenu(QMenuBar* bar);

    // Sets every item's enabled state: its AutoEnable flag, then the handler of
    // the window in front (the active window unless one is given; a modal box
    // whenever one is up). A modal box without a handler enables only Quit; a
    // window of ours without a handler borrows its owner's (a box never does)
    // or leaves the AutoEnable states; with no window of ours in front the
    // application's enabler (the main window) decides.
    void Refresh(QWidget* front = nullptr);
    void Refresh(MenuEnabler* front);

    // The window whose handler enables the items while no window of ours
    // is in front (the main window); released with the window.
    void setApplicationEnabler(QWidget* window);

    // Chooses an item as the user would: refreshes for the window in front
    // (the active one unless given), then runs its handler when the item is
    // enabled. Answers whether a handler ran.
    bool choose(const QString& name, QWidget* front = nullptr);

    // The item whose shortcut these keys are, among the application's
    // commands (not the Edit items, which belong to the focused field).
    QString itemForKeys(const QKeySequence& keys) const;

    void Untitled1();
    void Untitled2();
    void Untitled3();

    // Quitting goes through this (the main window's close, once it exists).
    static void setQuitHandler(std::function<void()> handler);
    // Quits as the Quit item does.
    static void Quit();

protected:
    // The shortcuts are the application's: they work in every window of the
    // program, the main window hidden or not.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MenuBar1();
    void Constructor();
    void giveMnemonics();
    QAction* addItem(QMenu* menu, const QString& name, bool autoEnable, const QString& text, const QString& shortcut);
    void run(const QString& name);

    QList<QMenu*> m_menus;
    QHash<QString, QAction*> m_items;
    QStringList m_order;
    QHash<QString, bool> m_autoEnable;
    struct Binding {
        std::function<bool()> handler;
        QPointer<QObject> owner;
        bool owned = false;
    };
    QHash<QString, Binding> m_bindings;
    QPointer<QWidget> m_applicationEnabler;
};

// The six menu items the update window enables and disables.
QAction* AppleAboutBox();
QAction* MenuMakeDonation();
QAction* MenuCartellaPlugins();
QAction* MenuResoconto();
QAction* MenuFinestra();
QAction* MenuAvviaArrestaServer();
