#include "ui/common/Accessibility.h"

#include "platform/Drawer.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QLineEdit>
#include <QList>
#include <QPainter>
#include <QEvent>
#include <QPalette>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QStringList>
#include <QWidget>

namespace accessibility {

namespace {

// A drop-down list as a screen reader should hear it: named by its label,
// its chosen row as its value. (Qt's own names it by its value on Linux.)
class LabelledComboBox : public QAccessibleWidget
{
public:
    explicit LabelledComboBox(QComboBox* combo)
        : QAccessibleWidget(combo, QAccessible::ComboBox)
    {
    }

    static QAccessibleInterface* create(const QString& className, QObject* object)
    {
        if (className == QLatin1String("QComboBox") && object && object->isWidgetType())
            return new LabelledComboBox(static_cast<QComboBox*>(object));
        return nullptr;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Value)
            return QAccessibleWidget::text(t);   // the name set on it, else its buddy label's
        return combo()->isEditable() && combo()->lineEdit() ? combo()->lineEdit()->text() : combo()->currentText();
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = combo()->view() && combo()->view()->isVisible();
        s.editable = combo()->isEditable();
        return s;
    }

    // The list it drops down, and its field when it takes typing.
    int childCount() const override { return (combo()->view() ? 1 : 0) + (fieldOf() ? 1 : 0); }

    QAccessibleInterface* child(int index) const override
    {
        if (index == 0 && combo()->view())
            return QAccessible::queryAccessibleInterface(combo()->view());
        if (index == childCount() - 1 && fieldOf())
            return QAccessible::queryAccessibleInterface(fieldOf());
        return nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface* mine = this->child(i); mine && child && mine->object() == child->object())
                return i;
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        QLineEdit* field = fieldOf();
        if (field && field->isVisible() && QRect(field->mapToGlobal(QPoint(0, 0)), field->size()).contains(x, y))
            return QAccessible::queryAccessibleInterface(field);
        return nullptr;
    }

    QStringList actionNames() const override
    {
        return {QAccessibleActionInterface::showMenuAction(), QAccessibleActionInterface::pressAction()};
    }

    void doAction(const QString& actionName) override
    {
        if (actionName != QAccessibleActionInterface::showMenuAction()
            && actionName != QAccessibleActionInterface::pressAction())
            return;
        if (combo()->view() && combo()->view()->isVisible())
            combo()->hidePopup();
        else
            combo()->showPopup();
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
    QLineEdit* fieldOf() const { return combo()->isEditable() ? combo()->lineEdit() : nullptr; }
};

// The focus told by one ring round the control that has it, wherever it
// came from (Tab, a click, a shortcut, a window's opening): a ring of the
// highlight colour just outside the control, so it hides none of it and a
// window's default button, whose outline is inside, reads apart from it.
// One ring serves the whole program, as one control at a time has the
// keyboard; it lies under that control, in its parent, or, where the parent
// has no room round the control (a box's row of buttons, drawn tight round
// them), over the widgets of the nearest ancestor that has, so it is whole.
class FocusRing : public QWidget
{
public:
    static constexpr int Width = FocusWidth;

    explicit FocusRing(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoChildEventsForParent);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("FocusRing"));
    }

    static void follow(QWidget* control)
    {
        // Goes with the widget it was last placed in; made again then.
        static QPointer<FocusRing> ring;
        if (!control) {
            if (ring)
                ring->setTarget(nullptr);
            return;
        }
        if (!ring)
            ring = new FocusRing(control->parentWidget());
        ring->setTarget(control);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_watched.contains(watched)) {
            switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::ParentChange:
            case QEvent::ZOrderChange:
                place();
                break;
            default:
                break;
            }
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        drawFocusRing(&painter, rect(), m_target ? m_target->palette() : palette(), Width);
    }

private:
    void setTarget(QWidget* control)
    {
        if (m_target == control)
            return;
        if (m_target)
            disconnect(m_target, &QObject::destroyed, this, nullptr);
        m_target = control;
        if (m_target)
            connect(m_target, &QObject::destroyed, this, &QWidget::hide);
        place();
    }

    // Watches the control and the widgets between it and the ring's parent,
    // whose moves move the control on the screen.
    void watch(QWidget* host)
    {
        for (const QPointer<QObject>& watched : std::as_const(m_watched))
            if (watched)
                watched->removeEventFilter(this);
        m_watched.clear();
        for (QWidget* w = m_target; w && w != host; w = w->parentWidget()) {
            w->installEventFilter(this);
            m_watched.append(w);
        }
    }

    void place()
    {
        QWidget* host = m_target ? m_target->parentWidget() : nullptr;
        if (!host || !m_target->isVisible()) {
            watch(nullptr);
            hide();
            return;
        }
        // Up to a scrolled area's view at most: what it cuts off is out of sight.
        QRect ring = m_target->geometry().adjusted(-Width, -Width, Width, Width);
        while (!host->rect().contains(ring) && !host->isWindow() && host->parentWidget()
               && !isScrolledView(host)) {
            ring.translate(host->pos());
            host = host->parentWidget();
        }
        watch(host);
        if (parentWidget() != host)
            setParent(host);
        setGeometry(ring);
        setMask(QRegion(rect()) - QRegion(rect().adjusted(Width, Width, -Width, -Width)));
        if (host == m_target->parentWidget())
            stackUnder(m_target);
        else
            raise();
        show();
        update();
    }

    static bool isScrolledView(const QWidget* widget)
    {
        const auto* area = qobject_cast<const QAbstractScrollArea*>(widget->parentWidget());
        return area && area->viewport() == widget;
    }

    QPointer<QWidget> m_target;
    QList<QPointer<QObject>> m_watched;
};

// Which controls get the ring: those the keyboard reached in a window of the
// program (not a window itself, nor a pop-up's list; a drawer is one while
// it holds the keys on Wayland).
bool takesTheRing(const QWidget* widget)
{
    return widget && !widget->isWindow() && widget->focusPolicy() != Qt::NoFocus
        && (widget->window()->windowType() != Qt::Popup || qobject_cast<const platform::Drawer*>(widget->window()));
}

} // namespace

namespace {
std::function<void(QAccessibleEvent*)>& listener()
{
    static std::function<void(QAccessibleEvent*)> heard;
    return heard;
}
} // namespace

bool listening()
{
    return QAccessible::isActive() || listener();
}

void tell(QAccessibleEvent* event)
{
    if (listener())
        listener()(event);
    QAccessible::updateAccessibility(event);
}

void setListener(std::function<void(QAccessibleEvent*)> heard)
{
    listener() = std::move(heard);
}

void install()
{
    static bool installed = false;
    if (installed || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    installed = true;
    QAccessible::installFactory(&LabelledComboBox::create);
    QObject::connect(qApp, &QApplication::focusChanged, qApp,
                     [](QWidget*, QWidget* now) { FocusRing::follow(takesTheRing(now) ? now : nullptr); });
    FocusRing::follow(takesTheRing(QApplication::focusWidget()) ? QApplication::focusWidget() : nullptr);
}

void setReadingOrder(std::initializer_list<QWidget*> parts)
{
    // A raised widget goes last among its parent's children.
    for (QWidget* part : parts)
        if (part)
            part->raise();
}

void drawFocusRing(QPainter* painter, const QRect& rect, const QPalette& palette, int width)
{
    drawFocusRing(painter, rect, palette.color(QPalette::Active, QPalette::Highlight), width);
}

void drawFocusRing(QPainter* painter, const QRect& rect, const QColor& colour, int width)
{
    if (rect.width() <= 2 * width || rect.height() <= 2 * width)
        return;
    painter->save();
    painter->fillRect(QRect(rect.left(), rect.top(), rect.width(), width), colour);
    painter->fillRect(QRect(rect.left(), rect.bottom() - width + 1, rect.width(), width), colour);
    painter->fillRect(QRect(rect.left(), rect.top() + width, width, rect.height() - 2 * width), colour);
    painter->fillRect(QRect(rect.right() - width + 1, rect.top() + width, width, rect.height() - 2 * width), colour);
    painter->restore();
}

} // namespace accessibility
