#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <QWindow>

namespace platform {

// A borderless window pinned to one edge of its owner window: it moves with
// the owner, hides when the owner hides and comes back when it is shown again.
// On Wayland, where no client places its windows, it is the owner's pop-up.
// Showing it never takes the keyboard; a click in it, or a key of the
// program's (takeKeyboard()), moves the user into it, and Escape back.
class Drawer : public QWidget
{
    Q_OBJECT
public:
    enum Edge { Bottom = 1, Right = 2 };

    explicit Drawer(QWidget* parent = nullptr);
    ~Drawer() override;

    // Attaches the drawer to the owner's edge (1 bottom, 2 right) and shows it.
    void ShowWithin(QWidget* owner, int edge);

    QWidget* owner() const { return m_owner; }
    int edge() const { return m_edge; }

    // The size the drawer has where the screen leaves it room (its size when
    // first shown, unless set).
    QSize designedSize() const;
    void setDesignedSize(QSize size);

    // Where the drawer stands, and how large, for the owner's current frame.
    QRect attachedGeometry() const;
    QPoint attachedPosition() const { return attachedGeometry().topLeft(); }

    // Where a drawer of that size stands beside an owner frame, and how large:
    // on its edge when it fits on the owner's screen, else on the opposite
    // edge when it fits there, else on the side with more room, shortened to
    // that room (not below its smallest size); slid along the edge, and
    // shortened along it where needed, to stay inside the available area.
    static QRect placeFor(const QRect& ownerFrame, QSize size, int edge, const QList<QRect>& availableAreas,
                          QSize smallest = QSize(0, 0));

    void setVisible(bool visible) override;

    // The user moves into the drawer by a key of the program: it takes the
    // keyboard, on its first stop when it has one (a click in it lands where
    // it is made). Until then, on every window manager, it leaves the
    // keyboard where it is.
    void takeKeyboard();
    // The keyboard goes back to the window the drawer hangs from, to the
    // control the user left there.
    void giveKeyboardBack();
    // Whether the keys the user types go to the drawer.
    bool hasKeyboard() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    // What Escape and Ctrl+W do: the keyboard goes back to the owner and the
    // drawer is put away. A drawer that others show and close only gives
    // the keyboard back.
    virtual void putAway();
    // Stands where attachedGeometry() says (after a change of designed size).
    void follow();
    // Where a key that moves the user in lands, whatever was left focused in
    // the drawer; nullptr: where the user left it.
    virtual QWidget* firstStop() const { return nullptr; }

private:
    // Where the drawer stands as the owner's Wayland pop-up.
    QPoint popupPosition() const;
    // Whether the owner's surface is on the screen: a Wayland pop-up hangs
    // from it, so it waits for it.
    bool ownerMapped() const;
    void showWhenOwnerMapped();
    // On Wayland: the keys typed in the owner go to the drawer, or no longer.
    void holdKeys(bool hold);
    void watchClicks();
    // The drawer takes the keyboard, on the control that has its focus.
    void enter();

    QPointer<QWidget> m_owner;
    int m_edge = Bottom;
    QSize m_designedSize;
    bool m_hiddenWithOwner = false;
    bool m_holdsKeys = false;   // on Wayland, the keys typed in the owner go to the drawer
    QPointer<QWindow> m_clicksFrom;   // the native window whose clicks move the user in
};

} // namespace platform
