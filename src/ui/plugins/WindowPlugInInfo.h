#pragma once

#include "platform/Drawer.h"

#include <QColor>
#include <QString>

class QGroupBox;
class QLabel;
class QPushButton;
class QTextEdit;

// The drawer on the main window's right edge that shows a plug-in's
// description as styled lines, with the plug-in's file name and a button
// that reveals the file. One at a time; closing it discards it, so the next
// instance() starts empty.
class WindowPlugInInfo : public platform::Drawer
{
    Q_OBJECT
public:
    // The open drawer, or a new empty one (not yet shown).
    static WindowPlugInInfo* instance();
    // The open drawer, nullptr when there is none (makes none).
    static WindowPlugInInfo* existing();
    // Closes (and so discards) the drawer when there is one.
    static void closeIfOpen();

    ~WindowPlugInInfo() override;

    QGroupBox* GroupBox1() const { return m_GroupBox1; }
    QLabel* LabelPluginFileName() const { return m_LabelPluginFileName; }
    QTextEdit* EditFieldInfo() const { return m_EditFieldInfo; }
    QPushButton* BottoneMostra() const { return m_BottoneMostra; }
    QLabel* StaticText1() const { return m_StaticText1; }

    // Reveals the shown plug-in file in the file manager.
    void BottoneMostra_Action();

    // Appends, at the caret, the label in bold at labelSize in labelColor and
    // then the value in plain text at valueSize. Adds no line end of its own.
    void AddInfo(const QString& label, const QString& value, int labelSize, int valueSize);
    void AddInfo(const QString& label, const QString& value, int labelSize, int valueSize,
                 const QColor& labelColor);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    WindowPlugInInfo();
    void layoutControls();

    QGroupBox* m_GroupBox1 = nullptr;
    QLabel* m_LabelPluginFileName = nullptr;
    QTextEdit* m_EditFieldInfo = nullptr;
    QPushButton* m_BottoneMostra = nullptr;
    QLabel* m_StaticText1 = nullptr;
};
