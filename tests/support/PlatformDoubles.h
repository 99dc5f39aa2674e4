#pragma once

#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "platform/Modal.h"
#include "ui/common/AppCommands.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Records every message and question and answers questions from a queue
// (default answer: 0, the first button). Installed while it lives.
class RecordingDialogs : public platform::Dialogs
{
public:
    RecordingDialogs();
    ~RecordingDialogs() override;

    struct Question {
        QString text;
        QString explanation;
        QStringList buttons;
        int defaultButton = 0;
    };

    void MsgBox(const QString& text, Icon icon = Icon::Information) override;
    void TextBox(const QString& title, const QString& text) override;
    int Ask(const QString& text, const QString& explanation, const QStringList& buttons) override;
    int Confirm(const QString& text, const QString& explanation, const QStringList& buttons,
                int defaultButton) override;

    QStringList messages;          // message boxes and text boxes, in order
    QList<Icon> icons;             // the icon of each message box
    QStringList textBoxes;         // the texts shown in a text box
    QList<Question> questions;
    QList<int> answers;   // taken from the front, one per question
    // Runs while a message box or a text box is up, as the user or the tray could.
    std::function<void()> whileShown;
};

// Records the windows shown modally; runs an optional script on each (which
// may drive and close it), then hides the window and returns.
class RecordingModal : public platform::ModalRunner
{
public:
    RecordingModal();
    ~RecordingModal() override;

    void ShowModal(QWidget* window) override;

    QStringList shown;   // class names of the windows
    std::function<void(QWidget*)> script;
};

// Records the addresses opened and the paths revealed.
class RecordingDesktop : public platform::Desktop
{
public:
    RecordingDesktop();
    ~RecordingDesktop() override;

    bool OpenURL(const QString& url) override;
    bool Reveal(const QString& path) override;
    bool TrayAvailable() override { return tray; }

    QStringList opened;
    QStringList revealed;
    bool answer = true;
    bool tray = true;   // a system tray is there
};

// Stands in for the application object's commands in window tests: records
// each request ("MostraFilePlugin x.lua") and does nothing. Installed while
// it lives.
class RecordingAppCommands : public AppCommands
{
public:
    RecordingAppCommands();
    ~RecordingAppCommands() override;

    void LeggiPreferenze() override { calls << QStringLiteral("LeggiPreferenze"); }
    void RegistraPreferenze() override { calls << QStringLiteral("RegistraPreferenze"); }
    void CheckUpdate() override { calls << QStringLiteral("CheckUpdate"); }
    void ResetTolvane() override { calls << QStringLiteral("ResetTolvane"); }
    void CreaMenuStato() override { calls << QStringLiteral("CreaMenuStato"); }
    void CloseStatusItem() override { calls << QStringLiteral("CloseStatusItem"); }
    bool StatusItemShown() const override { return trayIconShown; }
    void MostraCartellaPlugins() override { calls << QStringLiteral("MostraCartellaPlugins"); }
    void MostraFilePlugin(const QString& fileName) override { calls << QStringLiteral("MostraFilePlugin ") + fileName; }
    void MostraFileResoconto(const QString& fileName) override
    {
        calls << QStringLiteral("MostraFileResoconto ") + fileName;
    }

    QStringList calls;
    bool trayIconShown = false;   // what StatusItemShown answers

private:
    AppCommands* m_previous = nullptr;
};
