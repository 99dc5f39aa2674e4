#pragma once

#include <QWidget>

class QCheckBox;
class QCloseEvent;
class QLabel;
class QPushButton;
class QShowEvent;

namespace platform {
class Timer;
}

// The donation reminder, shown modally. When App::UseDonationTimer is set as
// it opens, it counts down from 10: its later button stays disabled for the
// first five seconds and it closes itself after eleven. Its box sets
// App::DisableDonationWindow. Closing it destroys it.
class WindowDonate : public QWidget
{
    Q_OBJECT
public:
    // The open reminder, or a new one. A new one opens (reads the flags and
    // starts its countdown) when it is first shown, not when it is made: one
    // that waits its turn behind another box is whole when the user sees it.
    static WindowDonate* instance();
    static bool exists();

    ~WindowDonate() override;

    // --- Controls
    QLabel* LabelStato() const { return m_LabelStato; }
    QLabel* Canvas1() const { return m_Canvas1; }
    QLabel* Canvas2() const { return m_Canvas2; }
    QLabel* Canvas3() const { return m_Canvas3; }
    QLabel* Canvas4() const { return m_Canvas4; }
    QLabel* Canvas5() const { return m_Canvas5; }
    QCheckBox* CheckAlreadyDonated() const { return m_CheckAlreadyDonated; }
    QPushButton* ButtonDonate() const { return m_ButtonDonate; }
    QPushButton* ButtonLater() const { return m_ButtonLater; }
    platform::Timer* TimerChiusura() const { return m_TimerChiusura; }
    QLabel* FieldTime() const { return m_FieldTime; }

    // --- Handlers
    void LabelStato_Open();
    void CheckAlreadyDonated_Open();
    void CheckAlreadyDonated_Action();
    void ButtonDonate_Open();
    void ButtonDonate_Action();
    void ButtonLater_Open();
    void ButtonLater_Action();
    void TimerChiusura_Action();
    void Event_Open();

protected:
    // While the countdown holds the later button, the user cannot close the
    // reminder otherwise (the window manager's close, Alt+F4); Escape presses
    // the later button once it is enabled.
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    WindowDonate();
    void Layout();
    void CreateControls();
    void _CreateControls0();

    QLabel* m_LabelStato = nullptr;
    QLabel* m_Canvas1 = nullptr;
    QLabel* m_Canvas2 = nullptr;
    QLabel* m_Canvas3 = nullptr;
    QLabel* m_Canvas4 = nullptr;
    QLabel* m_Canvas5 = nullptr;
    QCheckBox* m_CheckAlreadyDonated = nullptr;
    QPushButton* m_ButtonDonate = nullptr;
    QPushButton* m_ButtonLater = nullptr;
    platform::Timer* m_TimerChiusura = nullptr;
    QLabel* m_FieldTime = nullptr;
    bool m_opened = false;
};
