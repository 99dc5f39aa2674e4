/*
 * Test doubles that install themselves in the platform's slots for dialogs, modal windows, the
 * desktop and the application's commands, each when constructed. Each call is recorded into public
 * lists that a test reads afterwards, and answers come from fields the test sets beforehand. On
 * destruction the first three clear their slot, while the commands double puts back whatever was
 * installed before it.
 */
#include "PlatformDoubles.h"

#include <QWidget>

RecordingDialogs::RecordingDialogs()
{
    platform::setDialogs(this);
}

RecordingDialogs::~RecordingDialogs()
{
    platform::setDialogs(nullptr);
}

void RecordingDialogs::MsgBox(const QString& text, Icon icon)
{
    messages << text;
    icons << icon;
    // whileShown runs only after the text is recorded, so a callback that inspects messages
    // already sees this one.
    if (whileShown)
        whileShown();
}

void RecordingDialogs::TextBox(const QString&, const QString& text)
{
    messages << text;
    textBoxes << text;
    if (whileShown)
        whileShown();
}

int RecordingDialogs::Ask(const QString& text, const QString& explanation, const QStringList& buttons)
{
    questions << Question{text, explanation, buttons};
    // Ask and Confirm draw from one queue in question order: with answers {1, 0}, the first
    // question gets button 1 and the second gets 0.
    return answers.isEmpty() ? 0 : answers.takeFirst();
}

int RecordingDialogs::Confirm(const QString& text, const QString& explanation, const QStringList& buttons,
                              int defaultButton)
{
    questions << Question{text, explanation, buttons, defaultButton};
    return answers.isEmpty() ? 0 : answers.takeFirst();
}

RecordingModal::RecordingModal()
{
    platform::setModal(this);
}

RecordingModal::~RecordingModal()
{
    platform::setModal(nullptr);
}

void RecordingModal::ShowModal(QWidget* window)
{
    if (!window)
        return;
    // The class name comes from the meta-object, so a QWidget subclass with Q_OBJECT is listed
    // under its own name.
    shown << QString::fromLatin1(window->metaObject()->className());
    // With a script, hiding or closing the window is left to the script.
    if (script)
        script(window);
    else
        window->hide();
}

RecordingDesktop::RecordingDesktop()
{
    platform::setDesktop(this);
}

RecordingDesktop::~RecordingDesktop()
{
    platform::setDesktop(nullptr);
}

bool RecordingDesktop::OpenURL(const QString& url)
{
    opened << url;
    return answer;
}

bool RecordingDesktop::Reveal(const QString& path)
{
    revealed << path;
    return answer;
}

RecordingAppCommands::RecordingAppCommands()
    : m_previous(appCommands())
{
    setAppCommands(this);
}

RecordingAppCommands::~RecordingAppCommands()
{
    // It restores only if nothing replaced this double meanwhile, so nested doubles that unwind in
    // reverse order end on the original.
    if (appCommands() == this)
        setAppCommands(m_previous);
}
