#include "platform/Drawer.h"

#include "platform/WindowKeys.h"
#include "platform/WindowPlace.h"

#include <QEvent>

namespace platform {

namespace {
// A drawer stands a little inside its owner's edge, as drawers do.
constexpr int Inset = 12;
} // namespace

Drawer::Drawer(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    // Showing a drawer leaves the keyboard where it is (the list whose
    // arrows choose what the drawer shows); it takes the keyboard only when
    // asked to.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Escape and Ctrl+W put the drawer away; the keyboard goes back to the
    // window it hangs from.
    WindowKeys::of(this)->setEscape(
        [this] {
            if (m_owner && m_owner->isVisible())
                m_owner->activateWindow();
            close();
        },
        true);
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
        setParent(owner, Qt::Tool | Qt::FramelessWindowHint);
        if (wasVisible)
            hide();
        owner->installEventFilter(this);
    }
    m_edge = edge == Right ? Right : Bottom;
    m_hiddenWithOwner = false;
    follow();
    show();
}

QPoint Drawer::attachedPosition() const
{
    if (!m_owner)
        return pos();
    const QSize size = isVisible() ? frameGeometry().size() : this->size();
    return placeFor(m_owner->frameGeometry(), size, m_edge, availableAreas());
}

QPoint Drawer::placeFor(const QRect& frame, QSize size, int edge, const QList<QRect>& areas)
{
    QPoint place = edge == Right ? QPoint(frame.right() + 1, frame.top() + Inset)
                                 : QPoint(frame.left() + Inset, frame.bottom() + 1);
    if (areas.isEmpty())
        return place;
    // The owner's screen: the one it overlaps most.
    QRect area = areas.first();
    qint64 best = -1;
    for (const QRect& candidate : areas) {
        const QRect shared = frame.intersected(candidate);
        const qint64 overlap = shared.isEmpty() ? 0 : qint64(shared.width()) * shared.height();
        if (overlap > best) {
            best = overlap;
            area = candidate;
        }
    }
    if (edge == Right) {
        const bool roomRight = place.x() + size.width() <= area.left() + area.width();
        const QPoint left(frame.left() - size.width(), place.y());
        if (!roomRight && left.x() >= area.left())
            place = left;
        place.setY(qMax(area.top(), qMin(place.y(), area.top() + area.height() - size.height())));
    } else {
        const bool roomBelow = place.y() + size.height() <= area.top() + area.height();
        const QPoint above(place.x(), frame.top() - size.height());
        if (!roomBelow && above.y() >= area.top())
            place = above;
        place.setX(qMax(area.left(), qMin(place.x(), area.left() + area.width() - size.width())));
    }
    return place;
}

void Drawer::follow()
{
    move(attachedPosition());
}

bool Drawer::eventFilter(QObject* watched, QEvent* event)
{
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
