#pragma once

#include "core/ReportFollower.h"

#include <QList>
#include <QRect>
#include <QByteArray>
#include <QWidget>

#include <memory>
#include <vector>

class BackgroundJob;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class ReportView;

namespace platform {
class Shell;
class Timer;
} // namespace platform

// The report viewer: follows the daemon's report file in the working folder,
// showing its size and its last 100 to 100,000 lines, refreshed about every
// two seconds while the window is open. It can clear the file and reveal it.
class WindowLog : public QWidget
{
    Q_OBJECT
public:
    // The open viewer, or a new one, opened and shown.
    static WindowLog* instance();
    // Whether a viewer is open (does not make one).
    static bool exists();

    ~WindowLog() override;

    // Shows the viewer and brings it to the front; the refresh cycle goes on.
    void Show();

    // --- Controls
    ReportView* FieldLog() const { return m_FieldLog; }
    platform::Timer* TimerResoconto() const { return m_TimerResoconto; }
    QCheckBox* AutoScroll() const { return m_AutoScroll; }
    QPushButton* BottoneCancellaResoconto() const { return m_BottoneCancellaResoconto; }
    QComboBox* PopupMenuLinee() const { return m_PopupMenuLinee; }
    QLabel* StaticText1() const { return m_StaticText1; }
    QPushButton* BottoneMostraLog() const { return m_BottoneMostraLog; }
    QLabel* StaticText2() const { return m_StaticText2; }
    QGroupBox* GroupBox1() const { return m_GroupBox1; }
    QLabel* LabelLogFileName() const { return m_LabelLogFileName; }

    // --- Handlers
    void TimerResoconto_Action();
    void BottoneCancellaResoconto_Action();
    void PopupMenuLinee_Open();
    void PopupMenuLinee_Change();
    void BottoneMostraLog_Action();
    void Event_Open();

    // Whether a refresh is reading the report (on a thread of its own).
    bool isRefreshing() const;

    // The report file as a path and the number of lines chosen in the pop-up.
    static QString ReportFilePath();
    int ChosenLineCount() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

    platform::Shell* LogShell = nullptr;

private:
    WindowLog();
    void Layout();
    void CreateControls();
    void _CreateControls0();
    struct Reading {
        ReportFollower::Result result;
        std::vector<qsizetype> lineStarts;   // of a whole new text
    };
    void refreshed(Reading& reading);
    void applyText(Reading& reading);

    // The window edges a control follows when the window is resized.
    enum Lock { LockLeftTop = 0, LockRight = 1, LockBottom = 2, LockAll = 4 };
    template <typename T>
    T* place(T* control, const char* name, QRect designed, int locks);
    void followEdges();

    struct Placed {
        QWidget* control;
        QRect designed;
        int locks;
    };
    QList<Placed> m_placed;

    // Shared with the reading thread, which may outlive the window: a
    // reading stuck in the file system is left behind, never waited for.
    std::shared_ptr<ReportFollower> m_follower = std::make_shared<ReportFollower>();
    BackgroundJob* m_reading = nullptr;
    // A count was chosen while a refresh read with the one before.
    bool m_refreshAgain = false;
    // What the text area gave back at the last whole new text: the next one
    // is read into it, so a refresh of 100,000 lines needs no new memory.
    QByteArray m_spareText;
    std::vector<qsizetype> m_spareStarts;

    ReportView* m_FieldLog = nullptr;
    platform::Timer* m_TimerResoconto = nullptr;
    QCheckBox* m_AutoScroll = nullptr;
    QPushButton* m_BottoneCancellaResoconto = nullptr;
    QComboBox* m_PopupMenuLinee = nullptr;
    QLabel* m_StaticText1 = nullptr;
    QPushButton* m_BottoneMostraLog = nullptr;
    QLabel* m_StaticText2 = nullptr;
    QGroupBox* m_GroupBox1 = nullptr;
    QLabel* m_LabelLogFileName = nullptr;

    static constexpr QSize DesignedSize{398, 330};
};
