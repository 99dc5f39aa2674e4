#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>

class QEvent;
class QWidget;

namespace platform {

// Whether the window system lets the program place its windows: X does; on
// Wayland the compositor alone places them (a place the program was given
// is kept, for the preferences, but not applied).
bool placesWindows();

// A window's place is its frame's top-left corner: the point saved and the
// point restored, whatever the window manager's frame adds around the client.
// Where the window system places windows, the point given to placeWindow().
QPoint framePosition(const QWidget* window);

// The available area a frame belongs to: the one it overlaps most, else the
// nearest one; an empty rectangle when there is none.
QRect areaOf(const QRect& frame, const QList<QRect>& availableAreas);

// A frame brought inside an area with the least move. A frame larger than the
// area is shortened to it, down to its smallest size; what still does not fit
// keeps the frame's top-left corner (its title bar) inside the area.
QRect fitInside(const QRect& frame, const QRect& area, QSize smallest);

// The frame's top-left corner for a frame of that size, brought wholly inside
// the available area it belongs to (a place saved on a larger screen, or a
// window grown past the screen's edge).
QPoint keepOnScreen(QPoint frameTopLeft, QSize frameSize, const QList<QRect>& availableAreas);

// The available areas of the screens now, the primary first.
QList<QRect> availableAreas();

// Puts the window's frame at that point (kept on screen). A window not yet
// shown takes the point as its frame's place when it is shown; a window whose
// frame the window manager has not settled yet is put right once it has.
void placeWindow(QWidget* window, QPoint frameTopLeft);

// Keeps the program's windows and boxes inside the screen's available area:
// each one that is shown or grows is moved in (and shortened where it may
// be) once the window manager has framed it. A window the user moves keeps
// the place the user gives it. Watches while it lives.
class ScreenKeeper : public QObject
{
public:
    explicit ScreenKeeper(QObject* parent = nullptr);
    ~ScreenKeeper() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A window shown or grown lately, looked at until it stands inside.
    struct Pending {
        QPointer<QWidget> window;
        QElapsedTimer since;
        int corrections = 0;
    };
    void lookAtPending();
    // Whether the window is done with: inside, gone, or left as it is.
    bool check(Pending& pending);
    QList<Pending> m_pending;
    QTimer m_look;
    bool m_correcting = false;   // its own resize is not the program growing a window
};

// Takes the window off the screen as the user asked: hidden where the
// program's own tray icon can bring it back (shown again at the place it
// had), minimised to the task bar otherwise.
void hideOrMinimize(QWidget* window, bool trayIconShown);

// Brings a hidden or minimised window back and to the front. On Wayland,
// where a client cannot un-minimise its window, a minimised one is mapped
// anew; the compositor is asked to activate it with the token a later launch
// handed over (xdg-activation), if any.
void bringBack(QWidget* window);

// The activation token that came with the request being carried out (a
// later launch's XDG_ACTIVATION_TOKEN); empty when none. Used by bringBack()
// and by bringing a shown window to the front.
void setActivationToken(const QString& token);
// Asks for the window's activation, with that token when there is one.
void activate(QWidget* window);

// Follows whether the window is minimised where the window system does not
// say (Wayland); isShown() then knows. Nothing to do on X.
void followMinimised(QWidget* window);

// Whether the window is on the screen for the user: shown and not minimised.
// Menus offer to show a window that is not.
bool isShown(const QWidget* window);

} // namespace platform
