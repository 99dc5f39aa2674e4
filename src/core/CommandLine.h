#pragma once

#include <QString>
#include <QStringList>

// What the program's command line asks for before any window system is
// involved: --help and --version are answered on a terminal, also where no
// display can be reached; everything else (--action, Qt's own options) is
// read once the application object exists.
namespace CommandLine {

enum class Request {
    Run,     // go on: start, or hand an action to the running program
    Help,    // print helpText() and end
    Version  // print versionText() and end
};

// The first of -h, --help, -?, -v, --version among the words after the
// program's name (arguments[0]), up to a "--"; the word that follows
// --action is its value, never an option.
Request early(const QStringList& arguments);

// "Tolvane 2.9" and a line end.
QString versionText();

// The usage, as printed for --help; `program` is the name the program was
// started by (arguments[0]).
QString helpText(const QString& program);

// What the program does, and what --action does, in the help texts
// (--help-all's included).
QString description();
QString actionDescription();

} // namespace CommandLine
