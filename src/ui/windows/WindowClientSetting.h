#pragma once

#include "core/DaemonCommands.h"
#include "platform/Drawer.h"

#include "ui/windows/WindowParts.h"

#include <QString>


class QGroupBox;
class QLabel;
class QScrollArea;

// The mail-client settings drawer: how to set up the mail client for the
// running daemon (user name, server address, port). It hangs from the main
// window's bottom edge: ShowWithin(mainWindow, 1). Its values are worked out
// once, when it is made, from the daemon's options (the daemon service's
// value); closing it destroys it.
class WindowClientSetting : public platform::Drawer
{
    Q_OBJECT
public:
    // The open drawer, or a new one with its texts worked out (not shown).
    static WindowClientSetting* instance();
    static bool exists();

    ~WindowClientSetting() override;

    // --- Controls
    QGroupBox* GroupBox1() const { return m_GroupBox1; }
    QLabel* StaticText2() const { return m_StaticText2; }
    QLabel* StaticText3() const { return m_StaticText3; }
    QLabel* FieldClientIndirizzo() const { return m_FieldClientIndirizzo; }
    QLabel* FieldClientPorta() const { return m_FieldClientPorta; }
    QLabel* StaticText4() const { return m_StaticText4; }
    QLabel* StaticText1() const { return m_StaticText1; }
    QLabel* StaticText6() const { return m_StaticText6; }
    QLabel* StaticText5() const { return m_StaticText5; }
    PressLabel* Canvas1() const { return m_Canvas1; }

    // --- Handlers
    void StaticText2_Open();
    void StaticText3_Open();
    void FieldClientIndirizzo_Open();
    void FieldClientPorta_Open();
    void StaticText4_Open();
    void StaticText1_Open();
    void StaticText6_Open();
    void StaticText5_Open();
    bool Canvas1_MouseDown();
    void Canvas1_MouseUp();

    // The value of option -x (x = "b" or "p") in a custom parameter line;
    // *found tells whether the line has the option at all.
    static QString OptionValue(const QString& line, const QString& letter, bool* found = nullptr);
    // The server address and the port a mail client must use.
    static QString ServerAddress(const DaemonCommands::Options& values);
    static QString ServerPort(const DaemonCommands::Options& values);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void putAway() override;
    // A key moves in onto the user name, wherever the user left the drawer.
    QWidget* firstStop() const override;

private:
    explicit WindowClientSetting(const DaemonCommands::Options& values);
    void Layout();
    void CreateControls();
    void _CreateControls0();
    void arrangeForReading();

    DaemonCommands::Options m_values;

    QWidget* m_body = nullptr;   // the designed content, scrolled when the drawer is shortened
    QScrollArea* m_scroll = nullptr;

    QGroupBox* m_GroupBox1 = nullptr;
    QLabel* m_StaticText2 = nullptr;
    QLabel* m_StaticText3 = nullptr;
    QLabel* m_FieldClientIndirizzo = nullptr;
    QLabel* m_FieldClientPorta = nullptr;
    QLabel* m_StaticText4 = nullptr;
    QLabel* m_StaticText1 = nullptr;
    QLabel* m_StaticText6 = nullptr;
    QLabel* m_StaticText5 = nullptr;
    PressLabel* m_Canvas1 = nullptr;
};
