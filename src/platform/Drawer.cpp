#include "platform/Drawer.h"

#include "platform/WindowKeys.h"
#include "platform/WindowPlace.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

namespace {
// A drawer stands a little inside its owner's edge, as drawers do.
constexpr int Inset = 12;

// Where the program places windows (X), a drawer is a borderless tool
// window that follows its owner. On Wayland it is a pop-up of its owner
// (without a grab: it stays while the user works in the window), which the
// compositor keeps at its place beside the owner wherever that goes.
Qt::WindowFlags drawerFlags()
{
    return (placesWindows() ? Qt::Tool : Qt::ToolTip) | Qt::FramelessWindowHint;
}

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

xcb_connection_t* xcbConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The window's _NET_WM_STATE, as the window manager (or Qt, before it is
// mapped) has put it.
std::vector<xcb_atom_t> stateOf(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t state)
{
    std::vector<xcb_atom_t> atoms;
    const xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 1024);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr)) {
        if (reply->type == XCB_ATOM_ATOM && reply->format == 32) {
            const auto* held = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            atoms.assign(held, held + xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t)));
        }
        std::free(reply);
    }
    return atoms;
}

// A window manager that keeps a window just shown from taking the keyboard
// may mark it as asking for the user's attention instead (icewm does, when
// the window it hangs from is not the one in front), which gives it a
// task-bar button after all. A drawer asks for nothing: the mark is asked
// off again as soon as it comes.
class AttentionRefusal : public QObject, public QAbstractNativeEventFilter
{
public:
    static void watch()
    {
        QCoreApplication* application = QCoreApplication::instance();
        if (application && !application->findChild<QObject*>(Name, Qt::FindDirectChildrenOnly))
            new AttentionRefusal(application);
    }

    ~AttentionRefusal() override
    {
        if (QCoreApplication* application = QCoreApplication::instance())
            application->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t" || !m_connection)
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (change->atom != m_state || change->state != XCB_PROPERTY_NEW_VALUE)
            return false;
        const auto* drawer = qobject_cast<const Drawer*>(QWidget::find(WId(change->window)));
        if (!drawer || !drawer->isVisible())
            return false;
        const std::vector<xcb_atom_t> atoms = stateOf(m_connection, change->window, m_state);
        if (std::find(atoms.begin(), atoms.end(), m_attention) != atoms.end())
            askOff(change->window);
        return false;
    }

private:
    static constexpr char Name[] = "platform_DrawerAttention";

    explicit AttentionRefusal(QCoreApplication* application)
        : QObject(application)
        , m_connection(xcbConnection())
    {
        setObjectName(QLatin1String(Name));
        if (m_connection) {
            m_state = atomNamed(m_connection, "_NET_WM_STATE");
            m_attention = atomNamed(m_connection, "_NET_WM_STATE_DEMANDS_ATTENTION");
        }
        application->installNativeEventFilter(this);
    }

    // The window manager's own way: a request to its root window to take
    // the state away (action 0, from an application: 1).
    void askOff(xcb_window_t window)
    {
        const xcb_query_tree_cookie_t cookie = xcb_query_tree(m_connection, window);
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_connection, cookie, nullptr);
        if (!tree)
            return;
        const xcb_window_t root = tree->root;
        std::free(tree);
        xcb_client_message_event_t request{};
        request.response_type = XCB_CLIENT_MESSAGE;
        request.format = 32;
        request.window = window;
        request.type = m_state;
        request.data.data32[0] = 0;
        request.data.data32[1] = m_attention;
        request.data.data32[3] = 1;
        xcb_send_event(m_connection, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&request));
        xcb_flush(m_connection);
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_atom_t m_state = XCB_ATOM_NONE;
    xcb_atom_t m_attention = XCB_ATOM_NONE;
};

// On X a drawer is part of its owner's window, not one of its own: it asks
// task bars and pagers to leave it out (some window managers list a tool
// window that stands for its owner). Qt has no flag for it; the state is put
// on the unmapped window, where Qt keeps it beside its own as it maps it,
// and put again at every showing (a window manager clears it on a hide).
void leaveOutOfTaskBars(QWidget* drawer)
{
    xcb_connection_t* connection = xcbConnection();
    if (!connection)
        return;
    AttentionRefusal::watch();
    const auto window = xcb_window_t(drawer->winId());
    const xcb_atom_t state = atomNamed(connection, "_NET_WM_STATE");
    const xcb_atom_t wanted[] = {atomNamed(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 atomNamed(connection, "_NET_WM_STATE_SKIP_PAGER")};
    if (state == XCB_ATOM_NONE)
        return;
    std::vector<xcb_atom_t> atoms = stateOf(connection, window, state);
    for (const xcb_atom_t atom : wanted)
        if (atom != XCB_ATOM_NONE && std::find(atoms.begin(), atoms.end(), atom) == atoms.end())
            atoms.push_back(atom);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32, uint32_t(atoms.size()),
                        atoms.data());
    xcb_flush(connection);
}

bool onX()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// Whether the window manager may give the window the keyboard: the input
// field of its WM_HINTS. Asking not to be activated as it is mapped
// (_NET_WM_USER_TIME 0) is not enough for every window manager: icewm gives
// the keyboard to a window mapped while the window it hangs from is active.
// None gives it to a window that takes no input. Qt keeps the hints it
// writes itself (it reads them back before it changes a field of its own).
void setTakesInput(QWidget* window, bool input)
{
    xcb_connection_t* connection = xcbConnection();
    if (!connection)
        return;
    const auto id = xcb_window_t(window->winId());
    // Flags, input, initial state, icon pixmap, icon window, icon x and y,
    // icon mask, window group; the input field counts when flag 1 is set.
    std::array<uint32_t, 9> hints{};
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, uint32_t(hints.size()));
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr)) {
        if (reply->type == XCB_ATOM_WM_HINTS && reply->format == 32) {
            const auto* held = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            const int count = std::min(int(hints.size()), xcb_get_property_value_length(reply) / int(sizeof(uint32_t)));
            std::copy(held, held + count, hints.begin());
        }
        std::free(reply);
    }
    constexpr uint32_t InputHint = 1;
    hints[0] |= InputHint;
    hints[1] = input ? 1 : 0;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                        uint32_t(hints.size()), hints.data());
    xcb_flush(connection);
}
} // namespace

Drawer::Drawer(QWidget* parent)
    : QWidget(parent, drawerFlags())
{
    // Showing a drawer leaves the keyboard where it is (the list whose
    // arrows choose what the drawer shows); it takes the keyboard only when
    // the user moves into it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Escape and Ctrl+W: see putAway().
    WindowKeys::of(this)->setEscape([this] { putAway(); }, true);
}

Drawer::~Drawer()
{
    if (m_owner)
        m_owner->removeEventFilter(this);
}

void Drawer::ShowWithin(QWidget* owner, int edge)
{
    if (!owner)
        return;
    if (m_owner != owner) {
        if (m_owner)
            m_owner->removeEventFilter(this);
        m_owner = owner;
        // Stay above the owner and go with it.
        const bool wasVisible = isVisible();
        setParent(owner, drawerFlags());
        if (wasVisible)
            hide();
        owner->installEventFilter(this);
    }
    m_edge = edge == Right ? Right : Bottom;
    m_hiddenWithOwner = false;
    if (!m_designedSize.isValid())
        m_designedSize = size();
    follow();
    show();
}

void Drawer::takeKeyboard()
{
    if (!isVisible())
        return;
    // Set while the drawer has not the keyboard: it comes with it.
    if (QWidget* stop = firstStop(); stop && !hasKeyboard() && stop->isEnabled() && stop->isVisibleTo(this))
        stop->setFocus(Qt::TabFocusReason);
    enter();
}

void Drawer::enter()
{
    if (!isVisible())
        return;
    if (!placesWindows()) {
        holdKeys(true);
        return;
    }
    if (onX())
        setTakesInput(this, true);
    raise();
    activateWindow();
}

void Drawer::giveKeyboardBack()
{
    if (m_holdsKeys) {
        holdKeys(false);
        return;
    }
    if (m_owner && m_owner->isVisible())
        m_owner->activateWindow();
}

bool Drawer::hasKeyboard() const
{
    return m_holdsKeys || isActiveWindow();
}

void Drawer::holdKeys(bool hold)
{
    if (!isVisible() || m_holdsKeys == hold)
        return;
    // A Wayland compositor gives the keyboard to no pop-up but one that
    // grabs it, and it ends a grab, closing the pop-up, at the user's next
    // click anywhere else. The drawer stays the pop-up that takes nothing;
    // only the program's side of it becomes Qt's pop-up, to which Qt sends
    // the keys that come to the window it hangs from.
    setWindowFlags(hold ? (Qt::Popup | Qt::FramelessWindowHint) : drawerFlags());
    create();
    windowHandle()->setFlags(drawerFlags());
    follow();
    // Its first control takes the keys, as in a window that becomes active.
    if (hold && !focusWidget()) {
        for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
            if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(this)) {
                w->setFocus(Qt::TabFocusReason);
                break;
            }
    }
    QWidget::setVisible(true);
    watchClicks();
    m_holdsKeys = hold;
    if (hold)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

void Drawer::putAway()
{
    // One that holds the keys (Wayland) gives them back as it goes.
    if (!m_holdsKeys)
        giveKeyboardBack();
    close();
}

void Drawer::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Left, the drawer takes no keyboard again until the user comes back
    // (the window manager would give it to the drawer when another window
    // of ours closes).
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible() && onX())
        setTakesInput(this, false);
}

QSize Drawer::designedSize() const
{
    return m_designedSize.isValid() ? m_designedSize : size();
}

void Drawer::setDesignedSize(QSize size)
{
    m_designedSize = size;
}

QRect Drawer::attachedGeometry() const
{
    if (!m_owner)
        return geometry();
    return placeFor(m_owner->frameGeometry(), designedSize(), m_edge, availableAreas(), minimumSize());
}

namespace {

// One axis of a drawer's place: across the owner's edge (which side, how
// deep) or along it (slid, shortened, inside the area).
struct Span
{
    int start;
    int length;
};

// Across: after the owner's far side when it fits, else before its near
// side, else on the side with more room, shortened to it. Where neither side
// holds even its smallest size (an owner as tall as the screen, or taller),
// it lies over the owner's far part at the area's end: on the screen, and
// off the owner's title bar.
Span across(int ownerStart, int ownerEnd, int length, int areaStart, int areaEnd, int smallest)
{
    const int after = areaEnd - ownerEnd;
    const int before = ownerStart - areaStart;
    if (length <= after)
        return {ownerEnd, length};
    if (length <= before)
        return {ownerStart - length, length};
    const int least = qMax(1, qMin(smallest, length));
    if (after >= before && after >= least)
        return {ownerEnd, after};
    if (before > after && before >= least)
        return {ownerStart - before, before};
    const int over = qMin(least, areaEnd - areaStart);
    return {areaEnd - over, over};
}

// Along: slid back inside the area, shortened to it when longer.
Span along(int start, int length, int areaStart, int areaEnd, int smallest)
{
    const int fitting = qMax(qMin(length, areaEnd - areaStart), qMin(smallest, length));
    return {qMax(areaStart, qMin(start, areaEnd - fitting)), fitting};
}

} // namespace

QRect Drawer::placeFor(const QRect& frame, QSize size, int edge, const QList<QRect>& areas, QSize smallest)
{
    const QRect place = edge == Right ? QRect(QPoint(frame.right() + 1, frame.top() + Inset), size)
                                      : QRect(QPoint(frame.left() + Inset, frame.bottom() + 1), size);
    if (areas.isEmpty())
        return place;
    const QRect area = areaOf(frame, areas);
    const int areaRight = area.left() + area.width();
    const int areaBottom = area.top() + area.height();
    if (edge == Right) {
        const Span x = across(frame.left(), frame.left() + frame.width(), size.width(), area.left(), areaRight,
                              smallest.width());
        const Span y = along(place.top(), size.height(), area.top(), areaBottom, smallest.height());
        return {x.start, y.start, x.length, y.length};
    }
    const Span y = across(frame.top(), frame.top() + frame.height(), size.height(), area.top(), areaBottom,
                          smallest.height());
    const Span x = along(place.left(), size.width(), area.left(), areaRight, smallest.width());
    return {x.start, y.start, x.length, y.length};
}

QPoint Drawer::popupPosition() const
{
    if (!m_owner)
        return pos();
    // Beside the owner's frame in the owner's own terms (the compositor
    // places the owner); the corner that anchors the pop-up lies on the
    // owner's edge, inside it, as the protocol asks.
    const QPoint place = placeFor(m_owner->frameGeometry(), size(), m_edge, {}).topLeft();
    return m_edge == Right ? place - QPoint(1, 0) : place - QPoint(0, 1);
}

bool Drawer::ownerMapped() const
{
    const QWindow* handle = m_owner ? m_owner->windowHandle() : nullptr;
    return handle && handle->isVisible() && isShown(m_owner);
}

void Drawer::setVisible(bool visible)
{
    // Put away or hidden with its owner, it comes back as the pop-up that
    // leaves the keyboard where it is.
    if (!visible && m_holdsKeys) {
        m_holdsKeys = false;
        qApp->removeEventFilter(this);
    }
    if (visible && !isVisible() && windowType() != (drawerFlags() & Qt::WindowType_Mask))
        setWindowFlags(drawerFlags());
    if (visible && m_owner && !placesWindows() && !ownerMapped()) {
        // Shown with its owner, once that is on the screen.
        m_hiddenWithOwner = true;
        QTimer::singleShot(0, this, [this] { showWhenOwnerMapped(); });
        return;
    }
    if (visible && !isVisible() && onX()) {
        leaveOutOfTaskBars(this);
        setTakesInput(this, false);
    }
    QWidget::setVisible(visible);
    if (visible)
        watchClicks();
}

void Drawer::watchClicks()
{
    // A click in the drawer is the user moving into it (see eventFilter()).
    if (windowHandle() && windowHandle() != m_clicksFrom) {
        m_clicksFrom = windowHandle();
        m_clicksFrom->installEventFilter(this);
    }
}

void Drawer::showWhenOwnerMapped()
{
    if (!m_hiddenWithOwner || !ownerMapped())
        return;
    m_hiddenWithOwner = false;
    follow();
    show();
}

void Drawer::follow()
{
    if (placesWindows()) {
        setGeometry(attachedGeometry());
        return;
    }
    const QPoint place = popupPosition();
    if (place == pos())
        return;
    // A Wayland pop-up takes its place as it is mapped.
    const bool shown = isVisible();
    if (shown)
        hide();
    move(place);
    if (shown)
        show();
}

bool Drawer::eventFilter(QObject* watched, QEvent* event)
{
    // While it holds the keys (Wayland), a click in another window of ours
    // or a box that comes up takes them back there, before Qt would close
    // its pop-up.
    if (m_holdsKeys && watched != windowHandle()) {
        const bool click = event->type() == QEvent::MouseButtonPress && qobject_cast<QWindow*>(watched);
        const auto* shown = event->type() == QEvent::Show ? qobject_cast<QWidget*>(watched) : nullptr;
        if (click || (shown && shown->isWindow() && shown->isModal()))
            holdKeys(false);
    }
    // A click in the drawer moves the user into it: at the press on X, as a
    // window manager gives a clicked window the keyboard; on Wayland once
    // the click is over, since the drawer is shown anew to hold the keys.
    if (watched == m_clicksFrom && !hasKeyboard()) {
        if (placesWindows() && event->type() == QEvent::MouseButtonPress)
            enter();
        else if (!placesWindows() && event->type() == QEvent::MouseButtonRelease)
            QTimer::singleShot(0, this, [this] { enter(); });
    }
    if (watched == m_owner) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            follow();
            break;
        case QEvent::Hide:
            if (isVisible()) {
                m_hiddenWithOwner = true;
                hide();
            }
            break;
        case QEvent::WindowStateChange:
            // The compositor does not take a minimised window's pop-ups
            // along: they go and come back with it.
            if (placesWindows())
                break;
            if (m_owner->isMinimized() && isVisible()) {
                m_hiddenWithOwner = true;
                hide();
            } else {
                QTimer::singleShot(0, this, [this] { showWhenOwnerMapped(); });
            }
            break;
        case QEvent::WindowActivate:
            // Brought back by the compositor.
            if (!placesWindows())
                QTimer::singleShot(0, this, [this] { showWhenOwnerMapped(); });
            break;
        case QEvent::Show:
            if (m_hiddenWithOwner) {
                m_hiddenWithOwner = false;
                follow();
                show();
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace platform
