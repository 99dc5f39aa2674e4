#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace platform {

// Message boxes and confirmations. The program asks through dialogs(); tests
// install a double that records the questions and answers them. Every text
// is shown as plain text, whatever characters it holds, and as it was
// written: what would act on a terminal or turn the text round is left out
// (OutsideText::shown).
class Dialogs
{
public:
    // The picture a message box carries: what kind of news it brings.
    enum class Icon { Information, Warning, Critical };

    virtual ~Dialogs() = default;

    // A message with an OK button; returns when it is closed.
    virtual void MsgBox(const QString& text, Icon icon = Icon::Information) = 0;

    // An informative message that does not hold the program up: it returns at
    // once and the box, modal like every box, stays until the user closes it.
    // Notices come one at a time, each once no other window waits for the
    // user; one told again while it is up (or waits) is not shown twice. It
    // takes the keyboard only when a window of the program has it. The
    // default is MsgBox.
    virtual void Notice(const QString& text, Icon icon = Icon::Warning);

    // A long text kept as it is (a command's listing): a scrollable box in a
    // fixed-width font. The default is MsgBox.
    virtual void TextBox(const QString& title, const QString& text);

    // A question with a main text, an explanation and buttons (the first is
    // the default, the last the cancel button). Returns the index of the
    // button pressed, or -1 when the box was closed otherwise.
    virtual int Ask(const QString& text, const QString& explanation, const QStringList& buttons) = 0;

    // Ask, with the button that Return presses chosen by index (the last
    // button still answers Escape): a destructive question defaults to its
    // cancel button. The default asks through Ask.
    virtual int Confirm(const QString& text, const QString& explanation, const QStringList& buttons,
                        int defaultButton);
};

Dialogs& dialogs();
// Waits, the program's events going on, while a notice is up: a box or a
// modal window shown next comes after it, not over it.
void waitForNotices();

// Whether the program waits for the user now: a box or a modal window is up,
// or waits its turn to be. What comes from outside meanwhile (a desktop
// action, a second launch's request) waits until the user has answered.
bool waitingForUser();

// Counts as the program waiting for the user while it lives: held by whatever
// shows a box or a modal window, from before its turn comes until it closes.
class UserWait
{
public:
    UserWait();
    ~UserWait();
    UserWait(const UserWait&) = delete;
    UserWait& operator=(const UserWait&) = delete;
};

// Installs another implementation (not owned); nullptr restores the real one.
void setDialogs(Dialogs* dialogs);

// Turns the program's texts, which may use a carriage return as the line
// break, into what a widget shows.
QString displayText(const QString& text);

// A box's text with places where a long word (an address, a path, a token)
// may break across lines: a zero-width space after "/", ".", "?", "&", "=",
// "_" and "-" inside words too long for a line, and after every tenth
// character of a stretch without one. withoutBreaks() takes them out again,
// so what is copied from a box, and what screen readers read of it, is the
// text as it was given.
QString breakableText(const QString& text);
QString withoutBreaks(const QString& text);

} // namespace platform
