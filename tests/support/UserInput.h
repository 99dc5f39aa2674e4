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

// A left click on the control, as the mouse gives it.
inline bool clickOn(QWidget* control, Qt::KeyboardModifiers modifiers = {})
{
    if (!control || !control->isVisible() || !control->isEnabled())
        return false;
    QTest::mouseClick(control, Qt::LeftButton, modifiers, pointOf(control));
    return true;
}

// The same, the control's window first put on screen where a test made it
// without showing it (the program shows it, modally or not).
inline bool clickInShownWindow(QWidget* control)
{
    if (!control)
        return false;
    QWidget* window = control->window();
    if (!window->isVisible()) {
        window->show();
        if (!QTest::qWaitForWindowExposed(window))
            return false;
    }
    return clickOn(control);
}

// Opens the menu where the pointer is (as a click on a tray icon opens its
// menu) and clicks the entry where the menu draws it.
inline bool chooseFrom(QMenu* menu, QAction* entry)
{
    if (!menu || !entry || !menu->actions().contains(entry))
        return false;
    const QPointer<QMenu> shown = menu;
    menu->popup(QPoint(40, 40));
    if (!QTest::qWaitForWindowExposed(menu) || !shown)
        return false;
    const QRect where = menu->actionGeometry(entry);
    if (where.isEmpty() || !entry->isEnabled() || !entry->isVisible()) {
        menu->hide();
        return false;
    }
    QTest::mouseMove(menu, where.center());
    QTest::mouseClick(menu, Qt::LeftButton, {}, where.center());
    return true;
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
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return false;
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : window;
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
    if (!menu || !entry || !typeIn(window, letterOf(menu->title()), Qt::AltModifier))
        return false;
    if (!QTest::qWaitFor([menu] { return QApplication::activePopupWidget() == menu; }, 5000))
        return false;
    QTest::keyClick(menu, letterOf(entry->text()));
    return true;
}

} // namespace userinput
