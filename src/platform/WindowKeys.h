#pragma once

#include <QAbstractButton>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QKeyEvent;
class QWidget;

namespace platform {

// What Return, Enter, Escape and Ctrl+W do in one window once the focused
// control has let them pass, as in a dialog:
// - Return and Enter press the window's main button when the focus is on it
//   or in a text field, or on a control that lets them through to it (a
//   list whose row has nothing to tick); on another push button they press
//   that button; anywhere else (a check box, the tabs, a list) they do nothing;
// - Escape, and Ctrl+W for a window that closes with it, run the window's
//   closing.
// Keys a control takes itself (a list's arrows, a box's Space, an open
// pop-up's Return) never get here.
class WindowKeys : public QObject
{
    Q_OBJECT
public:
    // The keys of window, made on first use and owned by it.
    static WindowKeys* of(QWidget* window);

    // The button that Return presses from a text field (none by default).
    void setMainButton(QAbstractButton* button);
    QAbstractButton* mainButton() const { return m_mainButton; }

    // A control whose Return, where it does not use it itself, presses the
    // main button as a text field's does.
    void passReturnFrom(QWidget* control);

    // What Escape does; with closeKey, Ctrl+W (the desktop's close-window
    // keys) does the same. Nothing by default.
    void setEscape(std::function<void()> escape, bool closeKey = false);

    // What a Return or Enter that reached the window presses, nullptr for
    // nothing: the rule above, for the control that has the focus.
    QAbstractButton* returnTarget(const QWidget* focus) const;

    // Whether the focus widget takes typed text (Return there means "done").
    static bool isTextField(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WindowKeys(QWidget* window);
    bool handle(QKeyEvent* key);

    QWidget* m_window;
    QPointer<QAbstractButton> m_mainButton;
    QList<QPointer<QWidget>> m_passReturn;
    std::function<void()> m_escape;
    bool m_closeKey = false;
};

} // namespace platform
