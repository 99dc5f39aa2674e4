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

// What is wrong with a command line.
enum class Mistake {
    None,
    UnknownOption,   // an option neither the program's nor Qt's
    MissingValue,    // a Qt option without its value
    MissingAction,   // --action without its command
    UnknownAction,   // --action's command is none of Serv, Wind, Log, Plug
    SecondAction,    // --action given again: one action per launch
    StrayWord        // a word that is no option (an action without --action)
};

struct Reading {
    Request request = Request::Run;
    QString action;   // --action's command, when given
    QString wrong;    // Wrong: the word that is wrong, as typed
    Mistake mistake = Mistake::None;
};

// Reads the words after the program's name (arguments[0]), up to a "--".
// Help and version answer at their word, whatever follows; otherwise the
// first mistake is wrong: an unknown option, an --action without its
// command, a command that is none of Serv, Wind, Log, Plug, a second
// --action, or a word that is no option (the desktop entry passes none).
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

// A launch ends with this when no window can be shown and no running
// program took its request.
inline constexpr int NoDisplayExitCode = 1;

// What such a launch says on standard error, in the user's language:
// the platform the user named (`named`), else the displays that could not
// be reached, else that none is set.
QString noDisplayError(const QString& program, const QString& named, const QStringList& displays);

// What the program does, and what --action does, in the help texts.
QString description();
QString actionDescription();

} // namespace CommandLine
