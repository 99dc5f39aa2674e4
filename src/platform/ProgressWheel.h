#pragma once

#include <QTimer>
#include <QWidget>

namespace platform {

// A small busy indicator: spokes that turn while the wheel is shown. It
// spins only while visible, so a hidden wheel costs nothing.
class ProgressWheel : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressWheel(QWidget* parent = nullptr);

    bool isSpinning() const { return m_timer.isActive(); }
    // The spoke drawn darkest, 0 to Spokes - 1; it moves on at every step.
    int step() const { return m_step; }

    static constexpr int Spokes = 12;
    static constexpr int StepMs = 80;

    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void advance();

    QTimer m_timer;
    int m_step = 0;
};

} // namespace platform
