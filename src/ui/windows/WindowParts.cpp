#include "ui/windows/WindowParts.h"

#include <QMouseEvent>
#include <QPalette>

namespace windowparts {

void setTypeSize(QWidget* widget, int size, bool bold, bool underline)
{
    QFont font = widget->font();
    font.setPixelSize(size);
    font.setBold(bold);
    font.setUnderline(underline);
    widget->setFont(font);
}

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

} // namespace windowparts

void PressLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && onMouseDown && onMouseDown()) {
        m_pressed = true;
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void PressLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pressed && event->button() == Qt::LeftButton) {
        m_pressed = false;
        event->accept();
        if (onMouseUp)
            onMouseUp();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}
