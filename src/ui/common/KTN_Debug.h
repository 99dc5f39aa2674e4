#pragma once

#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

// The program's debug log: a hidden window whose text area is the log. Lines
// are kept in memory only. A message is taken while both the debug mode
// (enabled()) and logging (isLogEnabled()) are on; the switches' own notices
// ("Log enabled", "Debug stopped"...) are written whatever the switches.
// Columns (date-time, tag, message) are tab-separated; every entry ends in "\n".
class KTN_Debug : public QWidget
{
    Q_OBJECT
public:
    explicit KTN_Debug(QWidget* parent = nullptr);

    // The program's one log window, made hidden at the first call.
    static KTN_Debug* instance();

    void logMessage(const QString& message);
    void logMessage(const QString& message, bool withDateTime);
    void logMessage(const QString& message, bool withDateTime, const QString& tag);
    void enableLog();
    void disableLog();
    void start();   // debug mode on, and shows the window
    void stop();    // debug mode off; the window stays as it is
    void clearLog();

    bool enabled() const { return m_enabled; }
    void setDebugEnabled(bool on) { m_enabled = on; }
    bool isLogEnabled() const { return m_logEnabled; }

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
    void logWrite(const QString& text);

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

    bool m_logEnabled = false;
    QString m_columnSeparator;
    QString m_lineSeparator;
    bool m_enabled = false;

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
