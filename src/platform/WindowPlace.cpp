#include "platform/WindowPlace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <iterator>
#include <utility>

namespace platform {

namespace {

// The place a window was given where the window system places it.
constexpr char GivenPlace[] = "platform_givenPlace";

QString& activationToken()
{
    static QString token;
    return token;
}

// Set while a window is minimised on Wayland (see MinimisedWatch).
constexpr char MinimisedHere[] = "platform_minimised";

// A Wayland compositor never tells a client that its window is minimised,
// and Qt's state goes back to normal at the compositor's next word: what was
// asked (by the program, or by the decoration's button) is remembered until
// the window is active again.
class MinimisedWatch : public QObject
{
public:
    explicit MinimisedWatch(QWidget* window)
        : QObject(window)
    {
        setObjectName(QStringLiteral("platform_MinimisedWatch"));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = qobject_cast<QWidget*>(watched);
        if (window && event->type() == QEvent::WindowStateChange && window->isMinimized())
            window->setProperty(MinimisedHere, true);
        else if (window && event->type() == QEvent::WindowActivate)
            window->setProperty(MinimisedHere, false);
        return false;
    }
};

// How long a placed window is watched for the window manager's framing.
constexpr int SettleMilliseconds = 1500;

bool frameKnown(const QWidget* window)
{
    const QWindow* handle = window->windowHandle();
    return handle && handle->isExposed() && !handle->frameMargins().isNull();
}

// Whether a window manager frames the windows: then a frame is known only
// once it has put one around the window.
bool framedByWindowManager()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// The program's own framed windows and boxes; menus, tips and drawers place
// themselves, and a window without a frame may live inside another program's
// (the tray icon inside the tray).
bool keptOnScreen(const QObject* object)
{
    const auto* widget = qobject_cast<const QWidget*>(object);
    if (!widget || !widget->isWindow())
        return false;
    const Qt::WindowType type = widget->windowType();
    const Qt::WindowFlags flags = widget->windowFlags();
    return (type == Qt::Window || type == Qt::Dialog) && !flags.testFlag(Qt::FramelessWindowHint)
           && !flags.testFlag(Qt::BypassWindowManagerHint);
}

// Puts a placed window right once the window manager has framed it: until
// then Qt takes the client's corner for the frame's, and the window would
// stand lower or higher by the title bar. Ends when the frame stands at the
// point, or after a while (a window manager without frames).
class PlaceKeeper : public QObject
{
public:
    PlaceKeeper(QWidget* window, QPoint requested, QPoint target)
        : QObject(window)
        , m_window(window)
        , m_requested(requested)
        , m_target(target)
    {
        setObjectName(QStringLiteral("platform_PlaceKeeper"));
        window->installEventFilter(this);
        m_clock.start();
        m_timer.setInterval(25);
        connect(&m_timer, &QTimer::timeout, this, [this] { check(); });
        m_timer.start();
    }

    void retarget(QPoint requested, QPoint target)
    {
        m_requested = requested;
        m_target = target;
        m_clock.restart();
        m_corrections = 0;
        if (!m_timer.isActive())
            m_timer.start();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && (event->type() == QEvent::Show || event->type() == QEvent::Move))
            QTimer::singleShot(0, this, [this] { check(); });
        return false;
    }

private:
    void check()
    {
        if (!m_window || !m_window->isVisible() || m_window->isMinimized()) {
            if (m_clock.elapsed() > 10 * SettleMilliseconds)
                finish();
            return;
        }
        const bool known = frameKnown(m_window);
        const bool late = m_clock.elapsed() > SettleMilliseconds;
        if (!known && !late)
            return;
        // With the frame's real size the point may have to come further in.
        m_target = keepOnScreen(m_requested, m_window->frameGeometry().size(), availableAreas());
        if (framePosition(m_window) == m_target) {
            if (known || late)
                finish();
            return;
        }
        if (m_corrections++ > 5) {
            finish();
            return;
        }
        m_window->move(m_target);
    }

    void finish()
    {
        m_timer.stop();
        if (m_window)
            m_window->removeEventFilter(this);
        deleteLater();
    }

    QPointer<QWidget> m_window;
    QPoint m_requested;
    QPoint m_target;
    QElapsedTimer m_clock;
    QTimer m_timer;
    int m_corrections = 0;
};

} // namespace

bool placesWindows()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QPoint framePosition(const QWidget* window)
{
    if (!window)
        return {};
    // The compositor's place is not known to its clients: the place the
    // program was given stays the window's.
    if (!placesWindows())
        return window->property(GivenPlace).toPoint();
    return window->frameGeometry().topLeft();
}

QRect areaOf(const QRect& frame, const QList<QRect>& availableAreas)
{
    QRect target;
    qint64 best = 0;
    for (const QRect& area : availableAreas) {
        const QRect shared = frame.intersected(area);
        const qint64 overlap = shared.isEmpty() ? 0 : qint64(shared.width()) * shared.height();
        if (overlap > best) {
            best = overlap;
            target = area;
        }
    }
    if (best > 0)
        return target;
    qint64 nearest = -1;
    for (const QRect& area : availableAreas) {
        const qint64 dx = qMax(0, qMax(area.left() - frame.right(), frame.left() - area.right()));
        const qint64 dy = qMax(0, qMax(area.top() - frame.bottom(), frame.top() - area.bottom()));
        const qint64 distance = dx * dx + dy * dy;
        if (nearest < 0 || distance < nearest) {
            nearest = distance;
            target = area;
        }
    }
    return target;
}

QRect fitInside(const QRect& frame, const QRect& area, QSize smallest)
{
    if (area.isEmpty())
        return frame;
    const int width = qMax(qMin(frame.width(), area.width()), qMin(smallest.width(), frame.width()));
    const int height = qMax(qMin(frame.height(), area.height()), qMin(smallest.height(), frame.height()));
    // The far edges first, then the near ones: what does not fit hangs over
    // the right and bottom edges, never over the title bar's.
    const int x = qMax(area.left(), qMin(frame.left(), area.left() + area.width() - width));
    const int y = qMax(area.top(), qMin(frame.top(), area.top() + area.height() - height));
    return {x, y, width, height};
}

QPoint keepOnScreen(QPoint frameTopLeft, QSize frameSize, const QList<QRect>& availableAreas)
{
    const QSize size = frameSize.isValid() ? frameSize : QSize(1, 1);
    const QRect frame(frameTopLeft, size);
    return fitInside(frame, areaOf(frame, availableAreas), size).topLeft();
}

ScreenKeeper::ScreenKeeper(QObject* parent)
    : QObject(parent)
{
    // A window manager tells a window's frame without an event to the
    // window: what is pending is looked at until it stands framed.
    m_look.setInterval(25);
    connect(&m_look, &QTimer::timeout, this, &ScreenKeeper::lookAtPending);
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

ScreenKeeper::~ScreenKeeper()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool ScreenKeeper::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Shown, or grown by the program (the options unfolded): looked at once
    // it stands framed. A move alone is the user's or the window manager's.
    if ((type != QEvent::Show && type != QEvent::Resize) || m_correcting)
        return false;
    // A Wayland compositor keeps the windows on its screens itself.
    if (!keptOnScreen(watched) || !placesWindows())
        return false;
    auto* window = static_cast<QWidget*>(watched);
    auto known = std::find_if(m_pending.begin(), m_pending.end(),
                              [window](const Pending& pending) { return pending.window == window; });
    if (known == m_pending.end()) {
        m_pending.append({window, {}, 0});
        known = std::prev(m_pending.end());
    }
    known->since.start();
    known->corrections = 0;
    if (!m_look.isActive())
        m_look.start();
    QTimer::singleShot(0, this, &ScreenKeeper::lookAtPending);
    return false;
}

void ScreenKeeper::lookAtPending()
{
    // A check may show or resize a window, which adds to the list: the
    // list is walked by index.
    for (qsizetype i = 0; i < m_pending.size();) {
        if (check(m_pending[i]))
            m_pending.removeAt(i);
        else
            ++i;
    }
    if (m_pending.isEmpty())
        m_look.stop();
}

bool ScreenKeeper::check(Pending& pending)
{
    QWidget* window = pending.window;
    if (!window || !window->isVisible() || window->isMinimized())
        return true;
    // A window manager that never frames it does not keep it waiting.
    const bool late = pending.since.elapsed() > SettleMilliseconds;
    if (framedByWindowManager() && !frameKnown(window) && !late)
        return false;
    const QRect frame = window->frameGeometry();
    const QSize decoration = frame.size() - window->size();
    const QRect target = fitInside(frame, areaOf(frame, availableAreas()), window->minimumSize() + decoration);
    if (target == frame)
        return true;
    // A window manager that keeps it where it is is not fought.
    if (pending.corrections++ >= 5)
        return true;
    m_correcting = true;
    if (target.size() != frame.size())
        window->resize(target.size() - decoration);
    window->move(target.topLeft());
    m_correcting = false;
    // Looked at again: the window manager may not have taken it.
    return false;
}

QList<QRect> availableAreas()
{
    QList<QRect> areas;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        areas << primary->availableGeometry();
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            areas << screen->availableGeometry();
    return areas;
}

void placeWindow(QWidget* window, QPoint frameTopLeft)
{
    if (!window)
        return;
    if (!placesWindows()) {
        window->setProperty(GivenPlace, frameTopLeft);
        return;
    }
    const QPoint target = keepOnScreen(frameTopLeft, window->frameGeometry().size(), availableAreas());
    window->move(target);
    // Offscreen and other frameless platforms place exactly at once.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return;
    if (auto* keeper = window->findChild<PlaceKeeper*>(QStringLiteral("platform_PlaceKeeper"),
                                                        Qt::FindDirectChildrenOnly))
        keeper->retarget(frameTopLeft, target);
    else
        new PlaceKeeper(window, frameTopLeft, target);
}

void followMinimised(QWidget* window)
{
    if (!window || placesWindows())
        return;
    if (!window->findChild<MinimisedWatch*>(QStringLiteral("platform_MinimisedWatch"), Qt::FindDirectChildrenOnly))
        new MinimisedWatch(window);
}

bool isShown(const QWidget* window)
{
    return window && window->isVisible() && !window->isMinimized() && !window->property(MinimisedHere).toBool();
}

void hideOrMinimize(QWidget* window, bool trayIconShown)
{
    if (!window)
        return;
    if (trayIconShown) {
        // Shown again, it comes back where it stands now: a window the
        // program never placed (a first start) would be placed afresh by the
        // window manager, wherever the user had moved it.
        const bool shown = window->isVisible() && !window->isMinimized();
        const QPoint place = framePosition(window);
        window->hide();
        // The place is the program's from now on (a move to the point the
        // window already has would change nothing).
        if (QWindow* handle = window->windowHandle(); shown && handle && placesWindows())
            handle->setFramePosition(place);
        return;
    }
    // Without our icon in a tray nothing could bring a hidden window back
    // (a tray host alone shows nothing of ours): the task bar keeps a
    // minimised one. A window designed without a minimise button gets
    // the window manager's leave to minimise it.
    if (!window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint)) {
        window->overrideWindowFlags(window->windowFlags() | Qt::WindowMinimizeButtonHint);
        if (QWindow* handle = window->windowHandle())
            handle->setFlags(window->windowFlags());
    }
    window->showMinimized();
    if (!placesWindows()) {
        followMinimised(window);
        window->setProperty(MinimisedHere, true);
    }
}

void setActivationToken(const QString& token)
{
    activationToken() = token;
}

void activate(QWidget* window)
{
    if (!window)
        return;
    const QString token = std::exchange(activationToken(), QString());
    if (token.isEmpty() || placesWindows()) {
        window->activateWindow();
        return;
    }
    // Qt's Wayland plug-in takes the token from the environment at the
    // request; it leaves with it, so the daemon and the browser never see it.
    qputenv("XDG_ACTIVATION_TOKEN", token.toLatin1());
    window->activateWindow();
    qunsetenv("XDG_ACTIVATION_TOKEN");
}

void bringBack(QWidget* window)
{
    if (!window)
        return;
    if (!placesWindows() && window->isVisible()
        && (window->isMinimized() || window->property(MinimisedHere).toBool())) {
        // No Wayland request un-minimises a window: mapped anew, it is back.
        window->setProperty(MinimisedHere, false);
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->hide();
        window->show();
    } else {
        window->showNormal();
    }
    window->raise();
    activate(window);
}

} // namespace platform
