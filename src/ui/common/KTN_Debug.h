#pragma once

#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

class DebugLog;

// The debug log's window: its text area shows the log (DebugLog) with every
// line recorded before the window was built, and follows it. The window is
// built hidden at the first call of instance(), not before: the log records
// without it. Its operations are the log's, start() also shows the window.
class KTN_Debug : public QWidget
{
    Q_OBJECT
public:
    // A window over the given log (nullptr: the program's).
    explicit KTN_Debug(DebugLog* log = nullptr, QWidget* parent = nullptr);

    // The window over the program's log, built hidden at the first call.
    static KTN_Debug* instance();
    // Whether that window has been built.
    static bool exists();

    void logMessage(const QString& message);
    void logMessage(const QString& message, bool withDateTime);
    void logMessage(const QString& message, bool withDateTime, const QString& tag);
    void enableLog();
    void disableLog();
    void start();   // debug mode on, and shows the window
    void stop();    // debug mode off; the window stays as it is
    void clearLog();

    bool enabled() const;
    void setDebugEnabled(bool on);
    bool isLogEnabled() const;

    // The whole log as the text area holds it.
    QString logText() const;

    QTextEdit* Log() const { return m_Log; }
    QCheckBox* CheckBoxAbilitaDebug() const { return m_CheckBoxAbilitaDebug; }
    QLabel* StaticText1() const { return m_StaticText1; }
    QLabel* StaticText2() const { return m_StaticText2; }
    QLabel* StaticText3() const { return m_StaticText3; }
    QLabel* StaticText4() const { return m_StaticText4; }
    QLineEdit* TextField1() const { return m_TextField1; }
    QLineEdit* TextField2() const { return m_TextField2; }
    QLineEdit* TextField3() const { return m_TextField3; }
    QLineEdit* TextField4() const { return m_TextField4; }
    QLabel* StaticText5() const { return m_StaticText5; }
    QCheckBox* CheckBoxAbilitaLog() const { return m_CheckBoxAbilitaLog; }
    QPushButton* BevelButton1() const { return m_BevelButton1; }

    void CheckBoxAbilitaDebug_Action();
    void CheckBoxAbilitaLog_Action();
    void BevelButton1_Action();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Layout();
    void CreateControls();
    void _CreateControls0();
    void showEntry(const QString& entry);
    void showSwitches();

    // Which window edges a control keeps its distance to.
    enum Anchor { AnchorLeftTop, AnchorTopRight, AnchorAllEdges };
    struct Placed {
        QWidget* control;
        QRect designed;
        Anchor anchor;
    };
    template <typename T>
    T* place(T* control, const char* name, QRect designed, Anchor anchor);
    void applyAnchors();

    DebugLog* m_log = nullptr;

    QTextEdit* m_Log = nullptr;
    QCheckBox* m_CheckBoxAbilitaDebug = nullptr;
    QLabel* m_StaticText1 = nullptr;
    QLabel* m_StaticText2 = nullptr;
    QLabel* m_StaticText3 = nullptr;
    QLabel* m_StaticText4 = nullptr;
    QLineEdit* m_TextField1 = nullptr;
    QLineEdit* m_TextField2 = nullptr;
    QLineEdit* m_TextField3 = nullptr;
    QLineEdit* m_TextField4 = nullptr;
    QLabel* m_StaticText5 = nullptr;
    QCheckBox* m_CheckBoxAbilitaLog = nullptr;
    QPushButton* m_BevelButton1 = nullptr;

    QList<Placed> m_placed;
    static constexpr QSize kDesignedSize{756, 416};
};
