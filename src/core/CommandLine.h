#pragma once

#include <QString>
#include <QStringList>

// The program's command line, read whole before any window system is asked
// for: --help, --help-all and --version are answered on a terminal, and a
// wrong option or action is a usage error, also where no display can be
// reached. Qt's own options (-platform, -display, -style...) are left for
// the application object, which reads them.
namespace CommandLine {

enum class Request {
    Run,      // go on: start, or hand an action to the running program
    Help,     // print helpText() and end
    HelpAll,  // print helpAllText() and end
    Version,  // print versionText() and end
    Wrong     // print usageError() on standard error and end with UsageExitCode
};

inline constexpr int UsageExitCode = 2;

struct Reading {
    Request request = Request::Run;
    QString action;   // --action's command, when given
    QString wrong;    // Wrong: the word that is wrong, as typed
    bool wrongAction = false;   // Wrong: it is --action's command
};

// Reads the words after the program's name (arguments[0]), up to a "--".
// Help and version answer at their word, whatever follows; otherwise the
// first unknown option, an --action without its command, or a command that
// is none of Serv, Wind, Log, Plug is wrong. Words that are no option are
// let through, as the desktop may pass them.
Reading read(const QStringList& arguments);

// "Tolvane 2.9" and a line end.
QString versionText();

// The usage, as printed for --help, in the user's language; `program` is
// the name the program was started by (arguments[0]).
QString helpText(const QString& program);
// The same with Qt's own options.
QString helpAllText(const QString& program);

// What a wrong reading says on standard error, in the user's language.
QString usageError(const Reading& reading, const QString& program);

// What the program does, and what --action does, in the help texts.
QString description();
QString actionDescription();

} // namespace CommandLine
