#pragma once

#include <QColor>
#include <QLabel>

#include <functional>
#include <initializer_list>

// Small pieces the auxiliary windows share.
namespace windowparts {

// The windows are laid out in pixels for type sizes given in points of a
// 72 dpi screen; one pixel per point keeps every text inside its box.
void setTypeSize(QWidget* widget, int size, bool bold = false, bool underline = false);

// Colour of a control's text.
void setTextColor(QWidget* widget, const QColor& color);

// A window or control designed with fixed dark texts keeps the light
// background they were chosen for, whatever the desktop's palette: its
// background, fields and buttons light, their texts dark.
void useLightColours(QWidget* widget);

// The name a screen reader gives a control that shows no text of its own,
// taken from the caption that stands for it ("Answer on the port:" names its
// field "Answer on the port"): without a closing colon or ellipsis.
QString nameOf(const QString& caption);
void nameBy(QWidget* control, const QString& caption);

// Tab goes through the controls in this order (reading order: line by line
// from the top, each line from the left), whatever order they were made in.
void setTabOrder(std::initializer_list<QWidget*> controls);

} // namespace windowparts

// A static text or picture that reports a press and the matching release.
// When onMouseDown answers true the press is taken, so the release is
// reported wherever the button comes up (also outside the label). Tab
// reaches it as it does a button, and Space or Return press and release it.
class PressLabel : public QLabel
{
public:
    explicit PressLabel(QWidget* parent = nullptr);
    explicit PressLabel(const QString& text, QWidget* parent = nullptr);

    std::function<bool()> onMouseDown;
    std::function<void()> onMouseUp;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_pressed = false;
};
