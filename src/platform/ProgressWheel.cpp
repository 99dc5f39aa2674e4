/*
 * Draws Spokes lines around the widget's centre: the one at m_step is in full WindowText colour
 * and the ones behind it fade. A timer runs only between show and hide, moving m_step every StepMs
 * and repainting.
 */
#include "platform/ProgressWheel.h"

#include <QPainter>

#include <algorithm>

namespace platform {

ProgressWheel::ProgressWheel(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_timer.setInterval(StepMs);
    connect(&m_timer, &QTimer::timeout, this, &ProgressWheel::advance);
}

void ProgressWheel::advance()
{
    m_step = (m_step + 1) % Spokes;
    update();
}

void ProgressWheel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void ProgressWheel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

void ProgressWheel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    QPen pen(palette().color(QPalette::WindowText));
    // Width follows the smaller side: 16 px gives 16/9 ≈ 1.78, and never less than 1.5.
    pen.setWidthF(std::max<qreal>(1.5, side / 9.0));
    pen.setCapStyle(Qt::RoundCap);
    QColor color = pen.color();
    for (int i = 0; i < Spokes; ++i) {
        // The current spoke is the darkest; the ones behind it fade out.
        const int age = (m_step - i + Spokes) % Spokes;
        // With 12 spokes, age 0 gets alpha 1.0 and age 11 gets 0.2, so even the faintest spoke
        // stays visible.
        color.setAlphaF(1.0 - 0.8 * age / (Spokes - 1));
        pen.setColor(color);
        painter.setPen(pen);
        painter.save();
        painter.rotate(360.0 * i / Spokes);
        // Each spoke runs from 22% to 44% of the smaller side, so it stays inside the inscribed
        // circle.
        painter.drawLine(QPointF(0, -side * 0.22), QPointF(0, -side * 0.44));
        painter.restore();
    }
}

} // namespace platform
