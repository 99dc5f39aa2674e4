/*
 * Gives each window one WindowKeys child that filters the key presses reaching the window. of()
 * finds or makes it, and the setters store the main button, the controls that pass Return on, and
 * the Escape action. handle() sends Return and Enter to the button returnTarget() chooses, and
 * Escape or the close keys to the stored action.
 */
#include "platform/WindowKeys.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <algorithm>

namespace platform {

WindowKeys* WindowKeys::of(QWidget* window)
{
    if (!window)
        return nullptr;
    // Asking again for the same window returns the child already made, so setters from different
    // places act on one object.
    if (auto* keys = window->findChild<WindowKeys*>(QString(), Qt::FindDirectChildrenOnly))
        return keys;
    return new WindowKeys(window);
}

WindowKeys::WindowKeys(QWidget* window)
    : QObject(window)
    , m_window(window)
{
    // A key press that its control ignored travels up to the window, whose
    // filters see it there.
    window->installEventFilter(this);
}

void WindowKeys::setMainButton(QAbstractButton* button)
{
    // A QPushButton is also marked as the default button; other button kinds are only stored.
    m_mainButton = button;
    if (auto* push = qobject_cast<QPushButton*>(button))
        push->setDefault(true);
}

void WindowKeys::passReturnFrom(QWidget* control)
{
    // Null and repeated controls are not added. Entries are QPointers, so a destroyed control
    // turns null and never equals a focus widget.
    if (control && !m_passReturn.contains(control))
        m_passReturn.append(control);
}

void WindowKeys::setEscape(std::function<void()> escape, bool closeKey)
{
    m_escape = std::move(escape);
    m_closeKey = closeKey;
}

bool WindowKeys::isTextField(const QWidget* widget)
{
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
        return true;
    const auto* combo = qobject_cast<const QComboBox*>(widget);
    return combo && combo->isEditable();
}

QAbstractButton* WindowKeys::returnTarget(const QWidget* focus) const
{
    if (!focus)
        return nullptr;
    const bool passes = std::any_of(m_passReturn.cbegin(), m_passReturn.cend(),
                                    [focus](const QPointer<QWidget>& control) { return control == focus; });
    if (focus == m_mainButton || isTextField(focus) || passes)
        return m_mainButton;
    // A push button, or a tool button such as a disclosure triangle, does
    // what a press does; a check box's Return is not its Space.
    if (qobject_cast<const QPushButton*>(focus) || qobject_cast<const QToolButton*>(focus))
        return const_cast<QAbstractButton*>(static_cast<const QAbstractButton*>(focus));
    return nullptr;
}

bool WindowKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::KeyPress)
        return handle(static_cast<QKeyEvent*>(event));
    return QObject::eventFilter(watched, event);
}

bool WindowKeys::handle(QKeyEvent* key)
{
    // The keypad flag is dropped so the numeric pad's Enter counts as a plain Enter.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        QAbstractButton* target = returnTarget(m_window->focusWidget());
        // An auto-repeated Return is swallowed without clicking, so holding the key presses the
        // button once.
        if (target && target->isEnabled() && target->isVisible() && !key->isAutoRepeat())
            target->click();
        // Taken either way: nothing else in the window answers Return.
        key->accept();
        return true;
    }
    const bool escape = key->key() == Qt::Key_Escape && modifiers == Qt::NoModifier;
    // The close keys count only when setEscape() asked for them.
    const bool closeKey = m_closeKey
        && (key->matches(QKeySequence::Close)
            || (key->key() == Qt::Key_W && modifiers == Qt::ControlModifier));
    // With no Escape action set, these keys are not taken and the event goes on as usual.
    if ((escape || closeKey) && m_escape) {
        key->accept();
        if (!key->isAutoRepeat())
            m_escape();
        return true;
    }
    return false;
}

} // namespace platform
