#include "core/CommandLine.h"

#include "core/ProgramVersion.h"

#include <QFileInfo>
#include <QLatin1String>

namespace CommandLine {

Request early(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& word = arguments.at(i);
        if (word == QLatin1String("--"))
            break;
        if (word == QLatin1String("--action")) {
            ++i;   // its command, whatever it reads
            continue;
        }
        if (word == QLatin1String("-h") || word == QLatin1String("--help") || word == QLatin1String("-?"))
            return Request::Help;
        if (word == QLatin1String("-v") || word == QLatin1String("--version"))
            return Request::Version;
    }
    return Request::Run;
}

QString versionText()
{
    return QLatin1String(ProgramName) + QLatin1Char(' ') + QLatin1String(ProgramVersion) + QLatin1Char('\n');
}

QString description()
{
    return QStringLiteral("Installs, starts, stops and watches the radurir mail gateway.");
}

QString actionDescription()
{
    return QStringLiteral(
        "Carries out one of the desktop entry's actions in the running program (started first when none "
        "runs): Serv starts or stops the gandryd service, Wind shows or hides the window, Log shows the log, "
        "Plug shows the plug-ins folder.");
}

namespace {
// Words in lines of at most `width` characters, each after the first
// indented by `indent` blanks (one word longer than that stands alone).
QString wrapped(const QString& text, int indent, int width)
{
    QString out;
    int column = indent;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (column > indent && column + 1 + word.size() > width) {
            out += QLatin1Char('\n') + QString(indent, QLatin1Char(' '));
            column = indent;
        } else if (column > indent) {
            out += QLatin1Char(' ');
            ++column;
        }
        out += word;
        column += int(word.size());
    }
    return out;
}
} // namespace

QString helpText(const QString& program)
{
    const QString name = QFileInfo(program).fileName();
    return QStringLiteral("Usage: %1 [options]\n"
                          "%2\n"
                          "\n"
                          "Options:\n"
                          "  -h, --help          Displays this help.\n"
                          "  --help-all          Displays this help with Qt's own options.\n"
                          "  -v, --version       Displays the program's name and version.\n"
                          "  --action <command>  %3\n")
        .arg(name.isEmpty() ? QStringLiteral("tolvane") : name, description(), wrapped(actionDescription(), 22, 79));
}

} // namespace CommandLine
