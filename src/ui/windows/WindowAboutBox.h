#pragma once

#include "ui/windows/WindowParts.h"

#include <QString>
#include <QWidget>


class QLabel;

// The about box: the program's picture, name and version, the author line,
// a link to the program's page, the installed daemon's version and a link to
// the engine project's site. Shown modally; closing it destroys it.
class WindowAboutBox : public QWidget
{
    Q_OBJECT
public:
    // The open about box, or a new one with its texts worked out.
    static WindowAboutBox* instance();
    static bool exists();

    ~WindowAboutBox() override;

    // --- Controls
    QLabel* Canvas1() const { return m_Canvas1; }
    QLabel* StaticText1() const { return m_StaticText1; }
    QLabel* StaticText2() const { return m_StaticText2; }
    QLabel* StaticText4() const { return m_StaticText4; }
    PressLabel* StaticText5() const { return m_StaticText5; }
    PressLabel* StaticText3() const { return m_StaticText3; }

    // --- Handlers
    void StaticText1_Open();
    void StaticText4_Open();
    void StaticText5_MouseUp();
    bool StaticText5_MouseDown();
    void StaticText3_MouseUp();
    bool StaticText3_MouseDown();

private:
    WindowAboutBox();
    void Layout();
    // The engine line with the daemon's version line (or its silence).
    void showEngineLine(const QString& versionLine, bool silent);
    void CreateControls();
    void _CreateControls0();

    QLabel* m_Canvas1 = nullptr;
    QLabel* m_StaticText1 = nullptr;
    QLabel* m_StaticText2 = nullptr;
    QLabel* m_StaticText4 = nullptr;
    PressLabel* m_StaticText5 = nullptr;
    PressLabel* m_StaticText3 = nullptr;
};
