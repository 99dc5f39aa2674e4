/*
 * Reads the program's arguments into a Reading (help, all help, version, one desktop action, or
 * the first wrong word) while passing over Qt's own options, and builds the help, version and
 * error texts. Each text is English or Italian, depending on LocalizationModule::wantedLanguage,
 * which is asked on every call because these run before the application object exists. read is
 * called first; its request then decides which text the caller prints. The Qt option tables serve
 * both read, which skips those options, and helpAllText, which lists them.
 */
#include "core/CommandLine.h"

#include "core/LocalizationModule.h"
#include "core/ProgramVersion.h"

#include <QFileInfo>
#include <QLatin1String>

#include <initializer_list>

namespace CommandLine {

namespace {

// An exact, case-sensitive match against each of the given forms.
bool said(const QString& word, std::initializer_list<const char*> forms)
{
    for (const char* form : forms)
        if (word == QLatin1String(form))
            return true;
    return false;
}

// Qt's own options, which the application object takes out of the command
// line: with a value (-platform xcb, -platform=xcb) or without. Given with
// one dash or two.
const char* const QtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger",
                                      "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "display",
                                      "geometry", "style", "stylesheet", "title", "name", "visual", "ncols", "cmap",
                                      "fn", "font", "bg", "background", "fg", "foreground", "btn", "button", "im",
                                      "inputstyle"};
const char* const QtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

enum class QtOption { None, Flag, WithValue, WithValueJoined };

// Strips one or two leading dashes and cuts the name at '='. Example: "--platform=xcb" is
// WithValueJoined, "-platform" is WithValue (its value is the next word), and "-reverse=1" is
// None, because flags take no joined value. A lone "-" is None.
QtOption qtOption(const QString& word)
{
    if (!word.startsWith(QLatin1Char('-')) || word.size() < 2)
        return QtOption::None;
    QString name = word.mid(word.startsWith(QLatin1String("--")) ? 2 : 1);
    const qsizetype equals = name.indexOf(QLatin1Char('='));
    const bool joined = equals >= 0;
    if (joined)
        name.truncate(equals);
    for (const char* option : QtValueOptions)
        if (name == QLatin1String(option))
            return joined ? QtOption::WithValueJoined : QtOption::WithValue;
    if (!joined)
        for (const char* option : QtFlagOptions)
            if (name == QLatin1String(option))
                return QtOption::Flag;
    return QtOption::None;
}

// Case-sensitive: "serv" is no action.
bool isAction(const QString& command)
{
    return said(command, {"Serv", "Wind", "Log", "Plug"});
}

// Asked before the application object (and the texts' table) exists.
bool italian()
{
    // Any other wanted language gives the English texts.
    return LocalizationModule::wantedLanguage() == QLatin1String("IT");
}

} // namespace

// Starts at index 1 to skip the program itself; "--" ends the reading and the words after it are
// ignored. Help and version return at once, so a wrong word after them is never looked at, while a
// wrong word before them has already returned.
Reading read(const QStringList& arguments)
{
    Reading reading;
    // Returns a copy marked Wrong with its action cleared, so a wrong reading never carries an
    // action.
    auto wrong = [&reading](const QString& word, Mistake mistake) {
        reading.request = Request::Wrong;
        reading.wrong = word;
        reading.mistake = mistake;
        reading.action.clear();
        return reading;
    };
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& word = arguments.at(i);
        if (word == QLatin1String("--"))
            break;
        if (said(word, {"-h", "--help", "-?", "-help"})) {
            reading.request = Request::Help;
            return reading;
        }
        if (said(word, {"--help-all", "-help-all"})) {
            reading.request = Request::HelpAll;
            return reading;
        }
        if (said(word, {"-v", "--version", "-version"})) {
            reading.request = Request::Version;
            return reading;
        }
        // Both "--action Serv" and "--action=Serv" are accepted; mid(9) skips the nine characters
        // of "--action=", and "--action=" with nothing after it reaches isAction with an empty
        // command and is an unknown action.
        if (word == QLatin1String("--action") || word.startsWith(QLatin1String("--action="))) {
            QString command;
            if (word == QLatin1String("--action")) {
                if (++i >= arguments.size())
                    return wrong(word, Mistake::MissingAction);
                command = arguments.at(i);
            } else {
                command = word.mid(9);
            }
            if (!isAction(command))
                return wrong(command, Mistake::UnknownAction);
            // The actions toggle: two in one launch would be read as one
            // undoing the other, so a launch carries out one.
            if (!reading.action.isEmpty())
                return wrong(word, Mistake::SecondAction);
            reading.action = command;
            continue;
        }
        // A value option takes the next word whatever it is: in "-style --help", "--help" is the
        // style's value and no help is shown.
        switch (qtOption(word)) {
        case QtOption::WithValue:
            if (++i >= arguments.size())
                return wrong(word, Mistake::MissingValue);
            continue;
        case QtOption::WithValueJoined:
        case QtOption::Flag:
            continue;
        case QtOption::None:
            break;
        }
        // A dash followed by more is an unknown option; anything else, a lone "-" included, is a
        // stray word.
        return wrong(word, word.startsWith(QLatin1Char('-')) && word.size() > 1 ? Mistake::UnknownOption
                                                                                : Mistake::StrayWord);
    }
    return reading;
}

// ProgramName and ProgramVersion come from ProgramVersion.h as C strings, read as Latin-1.
QString versionText()
{
    return QLatin1String(ProgramName) + QLatin1Char(' ') + QLatin1String(ProgramVersion) + QLatin1Char('\n');
}

QString description()
{
    // This and actionDescription feed the %2 and %3 slots of helpText.
    return italian() ? QString::fromUtf8("Installa, avvia, arresta e controlla il gateway di posta radurir.")
                     : QStringLiteral("Installs, starts, stops and watches the radurir mail gateway.");
}

QString actionDescription()
{
    return italian()
        ? QString::fromUtf8("Esegue una delle azioni della voce del desktop nel programma in esecuzione (avviato "
                            "prima se non è in esecuzione): Serv avvia o arresta il servizio gandryd, Wind mostra "
                            "o nasconde la finestra, Log mostra il resoconto, Plug mostra la cartella dei plug-in. "
                            "Una sola azione per avvio: un secondo --action è un errore.")
        : QStringLiteral("Carries out one of the desktop entry's actions in the running program (started first "
                         "when none runs): Serv starts or stops the gandryd service, Wind shows or hides the "
                         "window, Log shows the log, Plug shows the plug-ins folder. One action per launch: a "
                         "second --action is an error.");
}

namespace {
// Words in lines of at most `width` characters, each after the first
// indented by `indent` blanks (one word longer than that stands alone).
QString wrapped(const QString& text, int indent, int width)
{
    // The column starts at indent because the first line follows text already indented by the
    // caller; no indent is added before the first word. A word that does not fit after another
    // starts a new line, and a word longer than the room stands alone.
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

QString programName(const QString& program)
{
    const QString name = QFileInfo(program).fileName();
    // An empty path, or one ending in a slash, has no file name, so a fixed name stands in.
    return name.isEmpty() ? QStringLiteral("tolvane") : name;
}

} // namespace

QString helpText(const QString& program)
{
    const bool it = italian();
    const QString text = it ? QString::fromUtf8("Uso: %1 [opzioni]\n"
                                                "%2\n"
                                                "\n"
                                                "Opzioni:\n"
                                                "  -h, --help          Mostra questo aiuto.\n"
                                                "  --help-all          Mostra questo aiuto con le opzioni di Qt.\n"
                                                "  -v, --version       Mostra il nome e la versione del programma.\n"
                                                "  --action <comando>  %3\n")
                            : QStringLiteral("Usage: %1 [options]\n"
                                             "%2\n"
                                             "\n"
                                             "Options:\n"
                                             "  -h, --help          Displays this help.\n"
                                             "  --help-all          Displays this help with Qt's own options.\n"
                                             "  -v, --version       Displays the program's name and version.\n"
                                             "  --action <command>  %3\n");
    // 22 is the width of "  --action <command>  " (and of the Italian "<comando>"), so the wrapped
    // description lines up under its first line within 79 columns.
    return text.arg(programName(program), description(), wrapped(actionDescription(), 22, 79));
}

QString helpAllText(const QString& program)
{
    // Each Qt option is shown with one dash, value options followed by a placeholder word.
    const QString value = italian() ? QStringLiteral("<valore>") : QStringLiteral("<value>");
    QStringList options;
    for (const char* option : QtValueOptions)
        options << QStringLiteral("-%1 %2").arg(QLatin1String(option), value);
    for (const char* option : QtFlagOptions)
        options << QStringLiteral("-%1").arg(QLatin1String(option));
    // An option and its value stay on one line.
    QString lines = QStringLiteral("  ");
    qsizetype column = 2;
    for (const QString& option : options) {
        // Two blanks separate options on a line; an option that would pass column 79 starts a new
        // line indented by two, unless it is the first on its line.
        if (column > 2 && column + 2 + option.size() > 79) {
            lines += QStringLiteral("\n  ");
            column = 2;
        } else if (column > 2) {
            lines += QStringLiteral("  ");
            column += 2;
        }
        lines += option;
        column += option.size();
    }
    const QString heading = italian() ? QStringLiteral("Opzioni di Qt (vedi la documentazione di Qt):")
                                      : QStringLiteral("Qt's own options (see Qt's documentation):");
    // The full help is the plain help followed by the Qt options under their own heading.
    return helpText(program) + QLatin1Char('\n') + heading + QLatin1Char('\n') + lines + QLatin1Char('\n');
}

QString usageError(const Reading& reading, const QString& program)
{
    const bool it = italian();
    QString what;
    // None reads as an unknown option, so the text always has a slot for the wrong word.
    switch (reading.mistake) {
    case Mistake::UnknownAction:
        what = it ? QString::fromUtf8("azione sconosciuta \"%1\" (attese: Serv, Wind, Log o Plug)")
                  : QStringLiteral("unknown action \"%1\" (expected Serv, Wind, Log or Plug)");
        break;
    case Mistake::MissingAction:
        what = it ? QString::fromUtf8("manca il comando dopo %1 (Serv, Wind, Log o Plug)")
                  : QStringLiteral("%1 needs a command (Serv, Wind, Log or Plug)");
        break;
    case Mistake::MissingValue:
        what = it ? QString::fromUtf8("manca il valore dopo %1") : QStringLiteral("%1 needs a value");
        break;
    case Mistake::SecondAction:
        what = it ? QString::fromUtf8("%1 una seconda volta: una sola azione per avvio")
                  : QStringLiteral("%1 given twice: one action per launch");
        break;
    case Mistake::StrayWord:
        // A bare action name ("Wind") gets a hint showing the --action form.
        if (isAction(reading.wrong))
            what = it ? QString::fromUtf8("parola inattesa \"%1\" (per eseguire l'azione: --action %1)")
                      : QStringLiteral("unexpected word \"%1\" (to carry out the action: --action %1)");
        else
            what = it ? QString::fromUtf8("parola inattesa \"%1\"") : QStringLiteral("unexpected word \"%1\"");
        break;
    case Mistake::UnknownOption:
    case Mistake::None:
        what = it ? QString::fromUtf8("opzione sconosciuta \"%1\"") : QStringLiteral("unknown option \"%1\"");
        break;
    }
    const QString name = programName(program);
    // The first line names the mistake, the second points at --help, both under the program's file
    // name.
    return name + QStringLiteral(": ") + what.arg(reading.wrong) + QLatin1Char('\n')
        + (it ? QString::fromUtf8("Per l'elenco delle opzioni: %1 --help\n")
              : QStringLiteral("For the list of options: %1 --help\n"))
              .arg(name);
}

// A named window system takes precedence over the display list; with neither, the message says no
// display is set.
QString noDisplayError(const QString& program, const QString& named, const QStringList& displays)
{
    const bool it = italian();
    const auto quoted = [](const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); };
    QString why;
    if (!named.isEmpty()) {
        why = (it ? QString::fromUtf8("il sistema di finestre %1 non si avvia")
                  : QStringLiteral("the window system %1 does not start"))
                  .arg(quoted(named));
    } else if (displays.size() == 1) {
        why = (it ? QString::fromUtf8("lo schermo %1 non risponde") : QStringLiteral("the display %1 does not answer"))
                  .arg(quoted(displays.first()));
    } else if (displays.size() > 1) {
        QStringList names;
        for (const QString& display : displays)
            names << quoted(display);
        // The last display is joined with "and", the others with commas: ["a", "b", "c"] gives
        // "a", "b" and "c", each in quotes.
        const QString last = names.takeLast();
        why = (it ? QString::fromUtf8("gli schermi %1 e %2 non rispondono")
                  : QStringLiteral("the displays %1 and %2 do not answer"))
                  .arg(names.join(QStringLiteral(", ")), last);
    } else {
        why = it ? QString::fromUtf8("nessuno schermo è impostato (DISPLAY e WAYLAND_DISPLAY sono vuoti)")
                 : QStringLiteral("no display is set (DISPLAY and WAYLAND_DISPLAY are empty)");
    }
    return programName(program) + QStringLiteral(": ")
        + (it ? QString::fromUtf8("nessuna finestra può essere mostrata: %1. Apri Tolvane in una sessione grafica.\n")
              : QStringLiteral("no window can be shown: %1. Open Tolvane in a desktop session.\n"))
              .arg(why);
}

} // namespace CommandLine
