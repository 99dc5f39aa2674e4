#pragma once

#include <QString>

// The application's commands that windows call. The application object
// implements them and installs itself; a window never reaches above its
// own layer for them.
class AppCommands
{
public:
    virtual ~AppCommands() = default;

    // The preferences file, to and from the main window's controls.
    virtual void LeggiPreferenze() = 0;
    virtual void RegistraPreferenze() = 0;
    // The update dialog, and the main window's rebuild after a new daemon.
    virtual void CheckUpdate() = 0;
    // Deletes the working folder after asking, then quits.
    virtual void ResetTolvane() = 0;
    // The status-bar item: its menu rebuilt, or the item taken away.
    virtual void CreaMenuStato() = 0;
    virtual void CloseStatusItem() = 0;
    // Whether the program's own icon is in a tray now, from where a hidden
    // main window can be shown again.
    virtual bool StatusItemShown() const = 0;
    // Shows a file or folder of the working folder in the file manager.
    virtual void MostraCartellaPlugins() = 0;
    virtual void MostraFilePlugin(const QString& fileName) = 0;
    virtual void MostraFileResoconto(const QString& fileName) = 0;
};

// The application's commands; nullptr while no application object is there
// (a window made on its own, in a test).
AppCommands* appCommands();
// Installs the commands (not owned); nullptr takes them away.
void setAppCommands(AppCommands* commands);
