/*
 * Adapts looks designed for a light palette to a dark desktop, and makes a label work as a
 * pressable control. isDark decides by the window colour's lightness, and readable, rowColours,
 * pictureIcon and useDesignedGround each branch on it, keeping the designed colours only in a
 * light palette. PressLabel routes a mouse press through onMouseDown, and the matching release
 * through onMouseUp. Keys and a screen reader's press action both go through press(). The
 * accessibility factory is installed once, when the first PressLabel is constructed.
 */
#include "ui/windows/WindowParts.h"

#include "platform/MaskedPicture.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QPalette>

namespace windowparts {

// Pixel size replaces any point size the font had; bold and underline are always set, so the
// defaults clear them.
void setTypeSize(QWidget* widget, int size, bool bold, bool underline)
{
    QFont font = widget->font();
    font.setPixelSize(size);
    font.setBold(bold);
    font.setUnderline(underline);
    widget->setFont(font);
}

// A null widget falls back to a default QPalette; lightness runs 0 to 255, so a window colour of
// 127 counts as dark and 128 as light.
bool isDark(const QWidget* widget)
{
    const QPalette palette = widget ? widget->palette() : QPalette();
    return palette.color(QPalette::Active, QPalette::Window).lightness() < 128;
}

QColor readable(const QWidget* widget, const QColor& designed)
{
    // In a dark palette, a colour with HSL saturation under 60 counts as grey, and lightness under
    // 100 makes it dark.
    if (!isDark(widget))
        return designed;
    // Black and dark greys read as the palette's text; lighter greys read already.
    if (designed.hslSaturation() < 60)
        return designed.lightness() < 100
            ? (widget ? widget->palette() : QPalette()).color(QPalette::Active, QPalette::WindowText)
            : designed;
    // A coloured text keeps its hue, saturation and alpha, and its lightness is raised to at least
    // 175: a red at 120 becomes 175, one at 200 stays.
    QColor light = designed.toHsl();
    light.setHsl(light.hslHue(), light.hslSaturation(), qMax(light.lightness(), 175), light.alpha());
    return light.toRgb();
}

void setTextColor(QWidget* widget, const QColor& color)
{
    // Both roles take the colour, so labels (WindowText) and text views or fields (Text) read
    // alike.
    const QColor shown = readable(widget, color);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, shown);
    palette.setColor(QPalette::Text, shown);
    widget->setPalette(palette);
}

RowColours rowColours(const QWidget* list, int row, bool selected, bool active)
{
    // Row parity picks the stripe: even rows get light blue or AlternateBase, odd rows white or
    // Base.
    const bool even = row % 2 == 0;
    if (!isDark(list)) {
        if (selected)
            return {active ? QColor(100, 100, 255) : QColor(180, 180, 180),
                    active ? QColor(255, 255, 255) : QColor(0, 0, 0), QColor(225, 225, 225)};
        return {even ? QColor(232, 235, 255) : QColor(255, 255, 255), QColor(0, 0, 0), QColor(225, 225, 225)};
    }
    const QPalette palette = list ? list->palette() : QPalette();
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    // The rule is derived from the base: a very dark base (lightness under 60) is lightened to
    // twice its value, any other is darkened by 130%.
    const QColor rule = base.lightness() < 60 ? base.lighter(200) : base.darker(130);
    if (selected) {
        const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
        // An inactive selection dims the highlight and shows the plain text colour instead of
        // HighlightedText.
        return {active ? highlight : highlight.darker(170),
                palette.color(QPalette::Active, active ? QPalette::HighlightedText : QPalette::Text), rule};
    }
    return {palette.color(QPalette::Active, even ? QPalette::AlternateBase : QPalette::Base),
            palette.color(QPalette::Active, QPalette::Text), rule};
}

QIcon pictureIcon(const QWidget* button, const QPixmap& picture)
{
    if (!isDark(button))
        return QIcon(picture);
    // The button must not be null on this path; the outline takes the button text colour, which is
    // light in a dark palette.
    const QColor outline = button->palette().color(QPalette::Active, QPalette::ButtonText);
    return QIcon(QPixmap::fromImage(platform::withOutline(picture.toImage(), outline)));
}

void useDesignedGround(QWidget* widget)
{
    if (isDark(widget))
        return;
    QPalette palette = widget->palette();
    // The desktop's own ground where it is light already, so nothing changes
    // in a light palette.
    const QColor current = palette.color(QPalette::Active, QPalette::Window);
    // A window colour of lightness 200 or more is kept; a darker one becomes the designed 236
    // grey.
    const QColor window = current.lightness() >= 200 ? current : QColor(236, 236, 236);
    const QColor text(0, 0, 0);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::Button, window);
        palette.setColor(group, QPalette::Base, QColor(255, 255, 255));
        palette.setColor(group, QPalette::AlternateBase, QColor(246, 246, 246));
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Light, QColor(255, 255, 255));
        palette.setColor(group, QPalette::Midlight, QColor(246, 246, 246));
        palette.setColor(group, QPalette::Mid, QColor(184, 184, 184));
        palette.setColor(group, QPalette::Dark, QColor(160, 160, 160));
        palette.setColor(group, QPalette::Shadow, QColor(118, 118, 118));
    }
    // Disabled fields share the window ground, so they look flat, and every disabled text turns
    // mid grey (150).
    palette.setColor(QPalette::Disabled, QPalette::Window, window);
    palette.setColor(QPalette::Disabled, QPalette::Button, window);
    palette.setColor(QPalette::Disabled, QPalette::Base, window);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(QPalette::Disabled, role, QColor(150, 150, 150));
    widget->setPalette(palette);
    // Without auto-fill the Window colour set above would not be painted behind the widget.
    widget->setAutoFillBackground(true);
}

QString nameOf(const QString& caption)
{
    QString name = caption.trimmed();
    // Chops repeatedly, so "More…" and "Wait..." lose every mark; the last trim turns "Port :"
    // into "Port".
    while (name.endsWith(QLatin1Char(':')) || name.endsWith(QLatin1Char('.')) || name.endsWith(QChar(0x2026)))
        name.chop(1);
    return name.trimmed();
}

void nameBy(QWidget* control, const QString& caption)
{
    control->setAccessibleName(nameOf(caption));
}

void setTabOrder(std::initializer_list<QWidget*> controls)
{
    // Links each control to the next; an empty list or a single control changes no order.
    QWidget* previous = nullptr;
    for (QWidget* control : controls) {
        if (previous)
            QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

} // namespace windowparts

namespace {

// A press label as a screen reader should find it: a button or a link (not
// a picture or a plain text), named in words, that its press action presses.
class PressLabelAccessible : public QAccessibleWidget
{
public:
    // The role is fixed from kind() when the interface is made, while state() reads kind() afresh
    // each time it is asked.
    explicit PressLabelAccessible(PressLabel* label)
        : QAccessibleWidget(label, label->kind() == PressLabel::Kind::Link ? QAccessible::Link : QAccessible::Button)
    {
    }

    static QAccessibleInterface* create(const QString& className, QObject* object)
    {
        // Returning null for any other class leaves that object to the other factories and the
        // default interfaces.
        if (className == QLatin1String("PressLabel") && object && object->isWidgetType())
            return new PressLabelAccessible(static_cast<PressLabel*>(object));
        return nullptr;
    }

    QString text(QAccessible::Text kind) const override
    {
        switch (kind) {
        case QAccessible::Name:
            // With no accessible name set, the visible text names it; the description likewise
            // falls back to the tooltip.
            return label()->accessibleName().isEmpty() ? label()->text() : label()->accessibleName();
        case QAccessible::Description:
            return label()->accessibleDescription().isEmpty() ? label()->toolTip() : label()->accessibleDescription();
        default:
            return QAccessibleWidget::text(kind);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.linked = label()->kind() == PressLabel::Kind::Link;
        return s;
    }

    QStringList actionNames() const override
    {
        // The press action comes first, ahead of the inherited ones.
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        if (action == pressAction()) {
            // On a disabled label the press action is swallowed, not passed to the base class.
            if (label()->isEnabled())
                label()->press();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

    QStringList keyBindingsForAction(const QString& action) const override
    {
        if (action == pressAction())
            return {QKeySequence(Qt::Key_Space).toString(QKeySequence::NativeText)};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    PressLabel* label() const { return static_cast<PressLabel*>(widget()); }
};

void installPressLabelAccessible()
{
    // The static initializer runs once, so however many labels are made the factory is installed a
    // single time.
    static const bool installed = [] {
        QAccessible::installFactory(&PressLabelAccessible::create);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

PressLabel::PressLabel(QWidget* parent)
    : QLabel(parent)
{
    setFocusPolicy(Qt::TabFocus);
    installPressLabelAccessible();
}

PressLabel::PressLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setFocusPolicy(Qt::TabFocus);
    installPressLabelAccessible();
}

void PressLabel::press()
{
    // The release follows only when onMouseDown accepts; with no onMouseDown set, nothing happens.
    if (onMouseDown && onMouseDown() && onMouseUp)
        onMouseUp();
}

void PressLabel::keyPressEvent(QKeyEvent* event)
{
    const bool pressKey = event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Only Space, Return or Enter with no modifier is a press; the keypad modifier is allowed so
    // keypad Enter counts.
    if (!pressKey || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QLabel::keyPressEvent(event);
        return;
    }
    event->accept();
    // A held key is accepted but presses only once.
    if (event->isAutoRepeat())
        return;
    press();
}

void PressLabel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    // The focus as the style draws it around a control reached by the keyboard.
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    // Marks the focus as keyboard-given, so styles that draw the frame only then draw it here.
    focus.state |= QStyle::State_KeyboardFocusChange;
    focus.backgroundColor = palette().color(backgroundRole());
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
}

void PressLabel::mousePressEvent(QMouseEvent* event)
{
    // The taken press is remembered in m_pressed; Qt's implicit grab sends the release here even
    // when the pointer is outside.
    if (event->button() == Qt::LeftButton && onMouseDown && onMouseDown()) {
        m_pressed = true;
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void PressLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // A release without a taken left press goes to QLabel, so onMouseUp never fires twice for one
    // press.
    if (m_pressed && event->button() == Qt::LeftButton) {
        m_pressed = false;
        event->accept();
        if (onMouseUp)
            onMouseUp();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}
