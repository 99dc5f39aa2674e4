#include "platform/Drawer.h"

#include <QEvent>

namespace platform {

namespace {
// A drawer stands a little inside its owner's edge, as drawers do.
constexpr int Inset = 12;
} // namespace

Drawer::Drawer(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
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
    const QRect frame = m_owner->frameGeometry();
    if (m_edge == Right)
        return QPoint(frame.right() + 1, frame.top() + Inset);
    return QPoint(frame.left() + Inset, frame.bottom() + 1);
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
