#pragma once

#include "core/Mnemonics.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>
#include <QWindow>
#include <QtTest>

// A user's hand on the controls: a mouse click where a control is drawn, an
// entry chosen from a menu with the pointer. Only what a user sees can be
// reached: a control that is hidden or disabled is not clicked (the calls
// answer false), as no hand could click it.
namespace userinput {

// Where a click lands: a check box's square, any other control's middle.
inline QPoint pointOf(QWidget* control)
{
    if (qobject_cast<QCheckBox*>(control) || qobject_cast<QRadioButton*>(control)) {
        QStyleOptionButton option;
        option.initFrom(control);
        const QStyle::SubElement square = qobject_cast<QCheckBox*>(control) ? QStyle::SE_CheckBoxIndicator
                                                                           : QStyle::SE_RadioButtonIndicator;
        return control->style()->subElementRect(square, &option, control).center();
    }
    return control->rect().center();
}

// How long a helper waits for a window to come up or take the keyboard: a
// bound for a test that would otherwise hang, not a time anything is
// expected to take (a window that is there is seen at once).
inline constexpr int WindowWait = 30000;

// Whether the widget's window is on screen, or has the keyboard. The widget
// is held by a QPointer and asked again at each look: the program may delete
// it while the helper waits (a menu made anew), and a helper never reads an
// object that went away; it says so instead.
inline bool waitForWindow(const QPointer<QWidget>& widget, bool active, const char* what)
{
    const bool reached = QTest::qWaitFor(
        [&] {
            if (!widget)
                return true;
            QWidget* window = widget->window();
            QWindow* handle = window->windowHandle();
            if (!handle || !handle->isExposed())
                return false;
            return !active || handle->isActive() || QApplication::activeWindow() == window;
        },
        WindowWait);
    if (!widget) {
        qWarning("%s went away while the test waited for it to %s", what, active ? "take the keyboard" : "show");
        return false;
    }
    if (!reached)
        qWarning("%s did not %s", what, active ? "take the keyboard" : "show");
    return reached;
}

// A left click at a point of the widget: pressed, then released, the widget
// looked at again between the two. False (with a warning) when it went away
// when it was pressed.
inline bool clickAt(QWidget* widget, QPoint where, Qt::KeyboardModifiers modifiers = {})
{
    const QPointer<QWidget> held = widget;
    QTest::mousePress(widget, Qt::LeftButton, modifiers, where);
    if (!held) {
        qWarning("the control went away when it was pressed, before the button was released");
        return false;
    }
    QTest::mouseRelease(widget, Qt::LeftButton, modifiers, where);
    return true;
}

// A left click on the control, as the mouse gives it, where it is drawn.
inline bool clickOn(QWidget* control, Qt::KeyboardModifiers modifiers = {})
{
    if (!control || !control->isVisible() || !control->isEnabled())
        return false;
    return clickAt(control, pointOf(control), modifiers);
}

// The same, the control's window first put on screen where a test made it
// without showing it (the program shows it, modally or not).
inline bool clickInShownWindow(QWidget* control)
{
    if (!control)
        return false;
    const QPointer<QWidget> held = control;
    if (!control->window()->isVisible()) {
        control->window()->show();
        if (!waitForWindow(held, false, "the control's window"))
            return false;
    }
    return clickOn(held);
}

// Opens the menu where the pointer is (as a click on a tray icon opens its
// menu) and clicks the entry where the menu draws it. The program may make
// the menu anew while it opens: then nothing is clicked and the answer is
// false (with a warning), and the caller may look the menu up again.
inline bool chooseFrom(QMenu* menu, QAction* entry)
{
    if (!menu || !entry || !menu->actions().contains(entry))
        return false;
    const QPointer<QMenu> shown = menu;
    const QPointer<QAction> held = entry;
    menu->popup(QPoint(40, 40));
    if (!waitForWindow(QPointer<QWidget>(shown), false, "the menu"))
        return false;
    if (!held || !shown->actions().contains(held)) {
        qWarning("the menu's entry went away while the menu opened");
        shown->hide();
        return false;
    }
    const QRect where = shown->actionGeometry(held);
    if (where.isEmpty() || !held->isEnabled() || !held->isVisible()) {
        shown->hide();
        return false;
    }
    QTest::mouseMove(shown, where.center());
    if (!shown) {
        qWarning("the menu went away when the pointer moved onto its entry");
        return false;
    }
    return clickAt(shown, where.center());
}

// A row of a pop-up menu (a combo box) chosen as a hand does: a click opens
// the list, Home and Down go to the row, Return takes it.
inline bool chooseRow(QComboBox* popup, int row)
{
    if (!popup || row < 0 || row >= popup->count() || !clickOn(popup))
        return false;
    QAbstractItemView* list = popup->view();
    if (!QTest::qWaitForWindowExposed(list->window()))
        return false;
    QTest::keyClick(list, Qt::Key_Home);
    for (int i = 0; i < row; ++i)
        QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    return !list->window()->isVisible();
}

// Keys typed where the keyboard is in the window, brought to the front.
inline bool typeIn(QWidget* window, int key, Qt::KeyboardModifiers modifiers = {})
{
    if (!window || !window->isVisible())
        return false;
    const QPointer<QWidget> held = window;
    window->activateWindow();
    if (!waitForWindow(held, true, "the window"))
        return false;
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : held.data();
    QTest::keyClick(focus, Qt::Key(key), modifiers);
    return true;
}

// The key of the letter marked in a menu's or an entry's text.
inline Qt::Key letterOf(const QString& text)
{
    return Qt::Key(Mnemonics::letter(text).toUpper().unicode());
}

// An entry of a window's menu bar chosen from the keyboard: Alt and the
// menu's letter open it, the entry's letter chooses it.
inline bool chooseByKeys(QWidget* window, QMenu* menu, QAction* entry)
{
    if (!menu || !entry)
        return false;
    const QPointer<QMenu> held = menu;
    const Qt::Key letter = letterOf(entry->text());
    if (!typeIn(window, letterOf(menu->title()), Qt::AltModifier))
        return false;
    if (!QTest::qWaitFor([&held] { return !held || QApplication::activePopupWidget() == held; }, WindowWait)
        || !held) {
        qWarning(held ? "the menu did not open" : "the menu went away while it opened");
        return false;
    }
    QTest::keyClick(held, letter);
    return true;
}

} // namespace userinput
