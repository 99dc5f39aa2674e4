#pragma once

#include <QColor>
#include <QIcon>
#include <QLabel>

#include <functional>
#include <initializer_list>

// Small pieces the auxiliary windows share.
namespace windowparts {

// The windows are laid out in pixels for type sizes given in points of a
// 72 dpi screen; one pixel per point keeps every text inside its box.
void setTypeSize(QWidget* widget, int size, bool bold = false, bool underline = false);

// Whether the desktop's palette, as the widget has it, is a dark one (light
// texts on dark grounds).
bool isDark(const QWidget* widget);

// A designed colour as it reads on the widget's ground: unchanged in a light
// palette; in a dark one a black or grey text takes the palette's text
// colour and a coloured one (a red warning, a blue link) is made light
// enough to read.
QColor readable(const QWidget* widget, const QColor& designed);

// Colour of a control's text, as readable() makes it.
void setTextColor(QWidget* widget, const QColor& color);

// A window or control designed with fixed dark texts on a light ground keeps
// that ground in a light palette, whatever its shade there; in a dark
// palette it takes the desktop's colours, so no light slab stands in a dark
// desktop (its texts follow through setTextColor).
void useDesignedGround(QWidget* widget);

// The colours of a row of the designed striped lists (the plug-in list, the
// update list): as drawn in a light palette (light blue and white stripes, a
// blue selection, a light rule under each row, dark text); in a dark one the
// palette's bases, highlight and text, so the list is no light slab.
struct RowColours {
    QColor ground;
    QColor text;
    QColor rule;
};
RowColours rowColours(const QWidget* list, int row, bool selected, bool active);

// A button's picture as it reads on the button: a dark glyph (the
// magnifier's handle) gets a light outline on a dark button.
QIcon pictureIcon(const QWidget* button, const QPixmap& picture);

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
// A screen reader finds it as what it is, a button or a link, named by its
// accessible name (else its text) and pressed by its press action.
class PressLabel : public QLabel
{
    Q_OBJECT
public:
    enum class Kind { Button, Link };

    explicit PressLabel(QWidget* parent = nullptr);
    explicit PressLabel(const QString& text, QWidget* parent = nullptr);

    std::function<bool()> onMouseDown;
    std::function<void()> onMouseUp;

    Kind kind() const { return m_kind; }
    void setKind(Kind kind) { m_kind = kind; }
    // A press and its release, as Space or a screen reader's press makes them.
    void press();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_pressed = false;
    Kind m_kind = Kind::Button;
};
