#include "core/DaemonCommands.h"
#include "core/Paths.h"
#include "platform/FollowedProcess.h"
#include "platform/Launch.h"
#include "platform/ProcessList.h"
#include "platform/Shell.h"
#include "platform/ShellQuote.h"

#include "DaemonFixture.h"
#include "Patience.h"
#include "TempHome.h"

#include <QtTest>

#include <csignal>
#include <memory>

using namespace DaemonCommands;

namespace {
// The identity text that counts as unset: rows 4 and 9 tick identity and still get no -u word.
const QString Placeholder = QStringLiteral("(a random browser)");

// Default Options whose identity text equals the placeholder, so ticking identity alone adds
// nothing to the line.
Options allOff()
{
    Options o;
    o.identityPlaceholder = Placeholder;
    o.identityText = Placeholder;
    return o;
}

// The words /bin/sh makes of a parameter line.
QStringList wordsOf(const QString& parameters)
{
    // The loop prints each word followed by a NUL, so words holding blanks or quotes stay apart.
    platform::Shell shell;
    shell.Execute(QStringLiteral("for w in ") + parameters + QStringLiteral(" ''; do printf '%s\\0' \"$w\"; done"));
    // For " -p '2000'" the output is -p, 2000 and an empty word, each followed by a NUL; the split
    // gives -p, 2000 and two empty strings, and the two removals below leave -p and 2000.
    QStringList words = shell.Result().split(QChar(0));
    words.removeLast();   // after the last NUL
    words.removeLast();   // the '' that keeps an empty line valid
    return words;
}
} // namespace

class TestDaemonCommands : public QObject
{
    Q_OBJECT
private slots:
    // The build's language tables: the random-browser text of every language.
    void initTestCase() { Paths::setExecutableDir(TempHome::binDir()); }

    // caseNo selects the Options set up in parameterLine's switch, words lists what the shell must
    // see, and a null line means only the words are compared.
    void parameterLine_data()
    {
        QTest::addColumn<int>("caseNo");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("line");
        QTest::newRow("nothing ticked") << 0 << QStringList{} << QString();
        // Each value is single-quoted after one blank; -w takes no value and is followed by its
        // own blank, which gives the two blanks before -P.
        QTest::newRow("every option") << 1
            << QStringList{"-b", "127.0.0.1", "-p", "2001", "-t", "7", "-u", "My Browser/1.0", "-w", "-P",
                           "proxy.lan:3128", "-A", "me:secret"}
            << " -b '127.0.0.1' -p '2001' -t '7' -u 'My Browser/1.0' -w  -P 'proxy.lan:3128' -A 'me:secret'";
        // When the custom line is in use it replaces the boxes: the ticked port 2001 is gone, and
        // its double-quoted "A B" becomes one word.
        QTest::newRow("custom wins over the boxes") << 2 << QStringList{"-p", "2500", "-u", "A B"} << QString();
        // The custom line is in use but empty, so no words come out, even though a port is ticked.
        QTest::newRow("custom empty") << 3 << QStringList{} << QString();
        QTest::newRow("identity left at placeholder") << 4 << QStringList{"-p", "2000"} << " -p '2000'";
        // Credentials with the proxy left off produce nothing.
        QTest::newRow("auth without proxy") << 5 << QStringList{} << QString();
        // Row 0 gives -v and row 1 gives -w, as in case 1; row -1, below, falls back to -w.
        QTest::newRow("standard format row") << 6 << QStringList{"-v"} << " -v ";
        QTest::newRow("format with no row") << 7 << QStringList{"-w"} << " -w ";
        // Each hostile value arrives as one unchanged word: address and port are joined by a colon
        // into "$(touch x):`id`", and the shell runs none of it.
        QTest::newRow("hostile values") << 8
            << QStringList{"-b", "1.2.3.4; touch x", "-u", "a\"b'c", "-P", "$(touch x):`id`", "-A",
                           "u v:a b;$(touch x)\"'"}
            << QString();
        QTest::newRow("identity at the other language's placeholder") << 9 << QStringList{} << QString();
    }

    void parameterLine()
    {
        QFETCH(int, caseNo);
        QFETCH(QStringList, words);
        QFETCH(QString, line);
        Options o = allOff();
        switch (caseNo) {
        case 1:
            // The comma operator ticks the box and sets its text in one statement.
            o.address = true, o.addressText = "127.0.0.1";
            o.port = true, o.portText = "2001";
            o.maxConnections = true, o.maxConnectionsText = "7";
            o.identity = true, o.identityText = "My Browser/1.0";
            o.logFormat = true, o.logFormatRow = 1;
            // Positional fields in the order enabled, address, port, authenticate, username,
            // password, as the expected -P and -A words show.
            o.proxy = {true, "proxy.lan", "3128", true, "me", "secret"};
            break;
        case 2:
            o.port = true, o.portText = "2001";
            o.customParam = true, o.customLine = " -p 2500  -u \"A B\" ";
            break;
        case 3:
            o.port = true, o.portText = "2001";
            o.customParam = true;
            break;
        case 4:
            o.identity = true;
            o.port = true, o.portText = "2000";
            break;
        case 5:
            o.proxy.authenticate = true, o.proxy.username = "me", o.proxy.password = "pw";
            break;
        case 6:
            o.logFormat = true, o.logFormatRow = 0;
            break;
        case 7:
            o.logFormat = true, o.logFormatRow = -1;
            break;
        case 8:
            o.address = true, o.addressText = "1.2.3.4; touch x";
            o.identity = true, o.identityText = "a\"b'c";
            o.proxy = {true, "$(touch x)", "`id`", true, "u v", "a b;$(touch x)\"'"};
            break;
        case 9:
            o.identity = true, o.identityText = QStringLiteral("(un browser a caso)");
            break;
        }
        const QString parameters = DaemonCommands::parameterLine(o);
        // A null expected line skips the exact comparison; the shell's words are compared for
        // every row.
        if (!line.isNull())
            QCOMPARE(parameters, line);
        QCOMPARE(wordsOf(parameters), words);
    }

    // Every command line the program gives the daemon comes from one builder:
    // the working folder as its escaped shell path, every other value one
    // quoted word.
    void commandLines_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("proxy");      // 0 none, 1 address, 2 with credentials, 3 hostile
        QTest::addColumn<QString>("value");  // parameters, file or module name
        QTest::addColumn<QString>("line");
        // The working folder is given already escaped and ending in a slash; the builders paste it
        // unchanged, backslash included.
        const QString W = QStringLiteral("/home/me/My\\ Tolvane/");
        // exec and nohup hand the launched process over to the daemon, which is why the last test
        // finds the launch's own pid; output and errors are appended to radurir.log.
        QTest::newRow("start") << "launch" << 0 << " -p '2001'"
                               << "cd " + W + " ;exec nohup ./'radurir'  -p '2001' >> 'radurir.log' 2>&1";
        QTest::newRow("start, no parameters") << "launch" << 0 << ""
                                              << "cd " + W + " ;exec nohup ./'radurir'  >> 'radurir.log' 2>&1";
        // Version and help run the file by its full path without a cd.
        QTest::newRow("version") << "version" << 0 << "" << W + "'radurir' -V";
        QTest::newRow("help") << "help" << 0 << "" << W + "'radurir' -h";
        QTest::newRow("description") << "description" << 0 << "mailbox.lua"
                                     << "cd " + W + ";./'radurir' -x 'mailbox.lua'";
        // An apostrophe ends the quote, is escaped as \', and the quote reopens, so the whole name
        // stays one word and nothing after the semicolon runs.
        QTest::newRow("description, hostile name") << "description" << 0 << "it's; rm -rf ~ $(id).lua"
                                                   << "cd " + W + ";./'radurir' -x 'it'\\''s; rm -rf ~ $(id).lua'";
        // The updater argument is pasted as given, unquoted, and the command word follows it.
        QTest::newRow("updater") << "updater" << 0 << "fetch_modules_metadata"
                                 << "cd " + W + ";./'radurir' -e updater.lua php fetch_modules_metadata";
        // Proxy words come after the daemon's name and before -e.
        QTest::newRow("updater, proxy") << "updater" << 1 << "fetch_modules_metadata"
                                        << "cd " + W + ";./'radurir'  -P 'proxy.lan:3128' -e updater.lua php "
                                                       "fetch_modules_metadata";
        // updaterModuleArgument appends the quoted module name to the command word; the password
        // with a blank stays inside one quoted -A word.
        QTest::newRow("updater, module") << "updater module" << 2 << "a b"
                                         << "cd " + W + ";./'radurir'  -P 'proxy.lan:3128' -A 'me:se cret' "
                                                        "-e updater.lua php fetch_module 'a b'";
        // Hostile proxy values are quoted the same way, e.g. u'v becomes 'u'\''v:p;w'.
        QTest::newRow("updater, hostile proxy") << "updater" << 3 << "fetch_modules_metadata"
                                                << "cd " + W + ";./'radurir'  -P '$(id):`id`' -A 'u'\\''v:p;w' "
                                                               "-e updater.lua php fetch_modules_metadata";
        // moduleFetchCommand gives the same line as updaterCommand fed with updaterModuleArgument,
        // and x;y stays quoted.
        QTest::newRow("module fetch") << "module fetch" << 0 << "x;y"
                                      << "cd " + W + ";./'radurir'  -e updater.lua php fetch_module 'x;y'";
        QTest::newRow("module fetch, proxy") << "module fetch" << 2 << "m"
                                             << "cd " + W + ";./'radurir'  -P 'proxy.lan:3128' -A 'me:se cret' "
                                                            "-e updater.lua php fetch_module 'm'";
    }

    void commandLines()
    {
        QFETCH(QString, kind);
        QFETCH(int, proxy);
        QFETCH(QString, value);
        QFETCH(QString, line);
        const QString W = QStringLiteral("/home/me/My\\ Tolvane/");
        const QString B = QStringLiteral("radurir");
        const QString updater = QStringLiteral("-e updater.lua php");
        ProxySettings p;
        // Rows 1 and 2 share the address; only row 2 turns authentication on.
        if (proxy == 1 || proxy == 2)
            p = {true, "proxy.lan", "3128", proxy == 2, "me", "se cret"};
        else if (proxy == 3)
            p = {true, "$(id)", "`id`", true, "u'v", "p;w"};
        QString built;
        if (kind == "launch")
            built = launchCommand(W, B, value);
        else if (kind == "version")
            built = versionCommand(W, B);
        else if (kind == "help")
            built = helpCommand(W, B);
        else if (kind == "description")
            built = descriptionCommand(W, B, value);
        else if (kind == "updater")
            built = updaterCommand(W, B, p, updater, value);
        else if (kind == "updater module")
            built = updaterCommand(W, B, p, updater, updaterModuleArgument(QStringLiteral("fetch_module"), value));
        else if (kind == "module fetch")
            built = moduleFetchCommand(W, B, p, updater, QStringLiteral("fetch_module"), value);
        QCOMPARE(built, line);
    }

    // A custom line whose quote is never closed, or a proxy without its
    // address or port, cannot be passed as meant.
    void missingParameter_data()
    {
        QTest::addColumn<bool>("custom");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("proxy");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("missing");
        using M = DaemonCommands::Missing;
        QTest::newRow("empty") << true << "" << false << "" << "" << int(M::Nothing);
        QTest::newRow("closed quotes") << true << "-u 'a b' -x \"c d\"" << false << "" << "" << int(M::Nothing);
        // A backslash-escaped quote outside any quote does not open one.
        QTest::newRow("escaped quote") << true << "-u it\\'s" << false << "" << "" << int(M::Nothing);
        QTest::newRow("open single quote") << true << "-u 'half" << false << "" << "" << int(M::ClosingQuote);
        QTest::newRow("open double quote") << true << "-u \"half" << false << "" << "" << int(M::ClosingQuote);
        // An apostrophe inside double quotes is plain text, so nothing is left open.
        QTest::newRow("quote inside the other kind") << true << "-u \"it's\"" << false << "" << "" << int(M::Nothing);
        // An unclosed quote is not reported while the custom line is off.
        QTest::newRow("custom line not used") << false << "-u 'half" << false << "" << "" << int(M::Nothing);
        QTest::newRow("proxy whole") << false << "" << true << "p.lan" << "3128" << int(M::Nothing);
        // A blank address counts as missing.
        QTest::newRow("proxy without address") << false << "" << true << " " << "3128" << int(M::ProxyAddress);
        QTest::newRow("proxy without port") << false << "" << true << "p.lan" << "" << int(M::ProxyPort);
        QTest::newRow("proxy without either") << false << "" << true << "" << "" << int(M::ProxyAddressAndPort);
        QTest::newRow("proxy off, fields empty") << false << "" << false << "" << "" << int(M::Nothing);
        // While the custom line is in use, the proxy's empty fields are not reported.
        QTest::newRow("custom line in place of the proxy") << true << "-p 1" << true << "" << "" << int(M::Nothing);
    }

    void missingParameter()
    {
        QFETCH(bool, custom);
        QFETCH(QString, line);
        QFETCH(bool, proxy);
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(int, missing);
        DaemonCommands::Options o;
        o.customParam = custom;
        o.customLine = line;
        o.proxy.enabled = proxy;
        o.proxy.address = address;
        o.proxy.port = port;
        QCOMPARE(int(DaemonCommands::missingParameter(o)), missing);
        // parametersComplete must agree with missingParameter returning Nothing on every row.
        QCOMPARE(DaemonCommands::parametersComplete(o), missing == int(DaemonCommands::Missing::Nothing));
    }

    void versionWord_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("word");
        // The result is the second word separated by blanks or tabs of any number, after leading
        // blanks are skipped; "radurir\t1.2.0-3 build" gives 1.2.0-3, and fewer than two words
        // give an empty string.
        QTest::newRow("banner") << "radurir 0.2.9 (stand-in build)" << "0.2.9";
        QTest::newRow("two blanks") << "radurir  1.2.0" << "1.2.0";
        QTest::newRow("a tab") << "radurir\t1.2.0-3 build" << "1.2.0-3";
        QTest::newRow("leading blanks") << "  radurir 0.3.0" << "0.3.0";
        QTest::newRow("one word") << "radurir" << "";
        QTest::newRow("empty") << "" << "";
    }

    void versionWord()
    {
        QFETCH(QString, line);
        QFETCH(QString, word);
        QCOMPARE(DaemonCommands::versionWord(line), word);
    }

    // What a "-V" question got, told apart: only a banner or plainly no
    // banner decide anything; what was cut short by us or by a kill is no
    // answer.
    void judgeVersionReply_data()
    {
        using A = DaemonCommands::VersionAnswer;
        // A banner decides even with a failing exit or after the time-out; output that is not a
        // banner counts only when the process ended by itself and said something.
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("errors");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("timedOut");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<int>("answer");
        QTest::newRow("banner") << "radurir 0.3.0 (build)\n" << "" << 0 << false << false << int(A::Banner);
        QTest::newRow("banner, failing exit") << "radurir 0.3.0\n" << "warning" << 1 << false << false << int(A::Banner);
        QTest::newRow("banner, then ended by the time-out") << "radurir 0.3.0\n" << "" << -1 << true << false << int(A::Banner);
        QTest::newRow("time-out, nothing said") << "" << "" << -1 << true << false << int(A::NoAnswer);
        // A start line cut short by the time-out is no answer, not a wrong banner.
        QTest::newRow("time-out after a start line") << "loading...\n" << "" << -1 << true << false << int(A::NoAnswer);
        QTest::newRow("ended by a quit") << "" << "" << -1 << false << true << int(A::NoAnswer);
        QTest::newRow("could not run") << "" << "" << -1 << false << false << int(A::NoAnswer);
        // 137 and 139 are the shell's codes for a process ended by a signal (128 plus the signal
        // number), so their error text gives no answer; exit 1 or 2 with a message gives
        // NotABanner.
        QTest::newRow("killed from outside") << "" << "Killed" << 137 << false << false << int(A::NoAnswer);
        QTest::newRow("error on standard error") << "" << "Error: cannot read ./accounts.conf" << 1 << false << false
                                                 << int(A::NotABanner);
        QTest::newRow("error on standard output") << "Error: no such option\n" << "" << 2 << false << false
                                                  << int(A::NotABanner);
        QTest::newRow("exec format error") << "" << "sh: 1: ./radurir: Exec format error" << 2 << false << false
                                           << int(A::NotABanner);
        // An exit with nothing on either stream, whatever its code, is no answer.
        QTest::newRow("ended without a word") << "" << "" << 0 << false << false << int(A::NoAnswer);
        QTest::newRow("failed without a word") << "" << "" << 1 << false << false << int(A::NoAnswer);
        QTest::newRow("crashed, the shell telling") << "" << "Segmentation fault" << 139 << false << false
                                                    << int(A::NoAnswer);
        QTest::newRow("second word no version") << "radurir version unknown\n" << "" << 0 << false << false
                                                << int(A::NotABanner);
    }

    void judgeVersionReply()
    {
        QFETCH(QString, output);
        QFETCH(QString, errors);
        QFETCH(int, exitCode);
        QFETCH(bool, timedOut);
        QFETCH(bool, stopped);
        QFETCH(int, answer);
        DaemonCommands::VersionReply reply;
        reply.output = output;
        reply.errors = errors;
        reply.exitCode = exitCode;
        reply.timedOut = timedOut;
        reply.stopped = stopped;
        QCOMPARE(int(DaemonCommands::judgeVersionReply(reply)), answer);
    }

    // What a box quotes of a "-V" reply that is no banner: its first lines,
    // output before errors, readable and bounded.
    void versionReplyWords_data()
    {
        // Lines are joined with a carriage return, output lines before error lines, blank lines
        // dropped.
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("errors");
        QTest::addColumn<QString>("words");
        QTest::newRow("nothing") << "" << "" << "";
        QTest::newRow("name alone") << "radurir\n" << "" << "radurir";
        QTest::newRow("the shell's words") << "" << "sh: 1: ./radurir: Exec format error\n"
                                           << "sh: 1: ./radurir: Exec format error";
        QTest::newRow("output, then errors, blank lines left out")
            << "Usage:\n\n  radurir [options]\n" << "  \nbad option\n" << "Usage:\rradurir [options]\rbad option";
        QTest::newRow("at most four lines") << "1\n2\n3\n4\n5\n" << "6" << "1\r2\r3\r4";
        // An escape sequence is removed whole, a tab becomes one blank, and the line ending is
        // dropped.
        QTest::newRow("escape sequences removed whole, a tab a blank") << "\x1b[31mred\x1b[0m\tdone\r\n" << ""
                                                                        << "red done";
        // The title sequence, up to its BEL, and the U+202E direction override are both removed.
        QTest::newRow("a title sequence and a direction override") << "\x1b]0;owned\x07radurir: \u202Egnorw\n" << ""
                                                                   << "radurir: gnorw";
        // A 300-character line becomes 239 characters and an ellipsis, 240 in all.
        QTest::newRow("a long line cut") << QString(300, QLatin1Char('x')) << ""
                                         << QString(239, QLatin1Char('x')) + QChar(0x2026);
    }

    void versionReplyWords()
    {
        QFETCH(QString, output);
        QFETCH(QString, errors);
        QFETCH(QString, words);
        DaemonCommands::VersionReply reply;
        reply.output = output;
        reply.errors = errors;
        QCOMPARE(DaemonCommands::versionReplyWords(reply), words);
    }

    // The title's daemon part says which: the banner, that the question is
    // under way, that it was not answered, or that no version came; never
    // empty, never longer than its bound.
    void titleText_data()
    {
        using T = DaemonCommands::TitleAnswer;
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("banner") << int(T::Answered) << "radurir 0.2.9 (stand-in build)" << "EN"
                                << "radurir 0.2.9 (stand-in build)";
        QTest::newRow("asking") << int(T::Asking) << "" << "EN" << "(asking radurir for its version…)";
        QTest::newRow("asking, IT") << int(T::Asking) << "" << "IT" << "(richiesta della versione a radurir…)";
        QTest::newRow("silent") << int(T::Silent) << "" << "EN" << "(radurir did not answer)";
        QTest::newRow("silent, IT") << int(T::Silent) << "" << "IT" << "(radurir non risponde)";
        QTest::newRow("cannot run") << int(T::CannotRun) << "" << "EN" << "(radurir cannot be run)";
        QTest::newRow("cannot run, IT") << int(T::CannotRun) << "" << "IT" << "(radurir non può essere avviato)";
        QTest::newRow("not installed") << int(T::NotInstalled) << "" << "EN" << "(radurir is not installed)";
        QTest::newRow("not installed, IT") << int(T::NotInstalled) << "" << "IT" << "(radurir non è installato)";
        QTest::newRow("answered nothing") << int(T::Answered) << "" << "EN" << "(radurir gave no version)";
        // A reply of blanks only counts as no version.
        QTest::newRow("answered blanks, IT") << int(T::Answered) << "  \t" << "IT" << "(radurir non ha indicato la versione)";
        QTest::newRow("name alone") << int(T::Answered) << "radurir" << "EN" << "(radurir gave no version: radurir)";
        QTest::newRow("an error") << int(T::Answered) << "sh: 1: ./radurir: Exec format error" << "EN"
                                  << "(radurir gave no version: sh: 1: ./radurir: Exec format error)";
        // 12 characters of "radurir 1.0 ", 87 y and the ellipsis come to 100 characters.
        QTest::newRow("an absurd banner") << int(T::Answered) << "radurir 1.0 " + QString(65536, QLatin1Char('y'))
                                          << "EN" << "radurir 1.0 " + QString(87, QLatin1Char('y')) + QChar(0x2026);
        // The 26-character prefix, 72 z, the ellipsis and the closing parenthesis also come to 100
        // characters.
        QTest::newRow("an absurd error") << int(T::Answered) << QString(65536, QLatin1Char('z')) << "EN"
                                         << "(radurir gave no version: " + QString(72, QLatin1Char('z')) + QChar(0x2026)
                                                + ")";
        // The BEL and the trailing ESC are dropped.
        QTest::newRow("control characters") << int(T::Answered) << "radurir\x07 0.3.0\x1b" << "EN" << "radurir 0.3.0";
    }

    void titleText()
    {
        QFETCH(int, answer);
        QFETCH(QString, line);
        QFETCH(QString, language);
        QFETCH(QString, text);
        const QString shown =
            DaemonCommands::titleText(QStringLiteral("radurir"), DaemonCommands::TitleAnswer(answer), line, language);
        QCOMPARE(shown, text);
        // Every row must also be non-empty and within TitleLineLimit.
        QVERIFY(!shown.isEmpty() && shown.size() <= DaemonCommands::TitleLineLimit);
    }

    void probe_data()
    {
        // The working folder is this test's own temporary folder (see probe()).
        // "pid|cwd|word word ...|fourth|fifth", cwd "W" for ours (a word may begin with "W/" too); fourth "Z"
        // for a zombie, else what it runs (below); fifth, where it was started (its environment's PWD)
        QTest::addColumn<QStringList>("rows");
        // The pid expected from pidFromProcesses, or -1 when no row is the daemon.
        QTest::addColumn<int>("pid");
        QTest::newRow("nothing") << QStringList{} << -1;
        QTest::newRow("daemon") << QStringList{"4242|W|./radurir -p 2001"} << 4242;
        QTest::newRow("full path") << QStringList{"4242|W|/home/me/.local/share/Tolvane/radurir"} << 4242;
        // With two daemons in our folder, the first in the list is chosen.
        QTest::newRow("first of two") << QStringList{"4242|W|./radurir", "4300|W|./radurir -p 2002"} << 4242;
        QTest::newRow("viewer of the report") << QStringList{"777|W|less radurir.log"} << -1;
        QTest::newRow("viewer then daemon") << QStringList{"777|W|tail -f radurir.log", "4242|W|./radurir"} << 4242;
        // A run with the updater argument is not the daemon, even with proxy words before it.
        QTest::newRow("updater") << QStringList{"888|W|./radurir -e updater.lua php fetch_module x"} << -1;
        QTest::newRow("updater with proxy")
            << QStringList{"888|W|./radurir -P h:1 -A u:p -e updater.lua php fetch_modules_metadata"} << -1;
        // Runs asking -x, -V or -h are questions, not the daemon.
        QTest::newRow("questions to it")
            << QStringList{"701|W|./radurir -x mailbox.lua", "702|W|/home/me/Tolvane/radurir -V", "703|W|./radurir -h"}
            << -1;
        QTest::newRow("a question, then the daemon")
            << QStringList{"701|W|./radurir -x a.lua", "4242|W|./radurir -p 2001 -v"} << 4242;
        QTest::newRow("grep for it") << QStringList{"999|W|grep radurir"} << -1;
        QTest::newRow("zombie") << QStringList{"999|W|./radurir|Z"} << -1;
        // Pids 0 and 1 are never chosen, whatever they are named.
        QTest::newRow("process 0 and 1") << QStringList{"0|W|radurir", "1|W|radurir"} << -1;
        // The name must match whole; radurir-helper is not radurir.
        QTest::newRow("other program with the name inside") << QStringList{"555|W|./radurir-helper"} << -1;
        QTest::newRow("same name, another folder") << QStringList{"4242|/tmp|./radurir"} << -1;
        QTest::newRow("another folder, then ours") << QStringList{"4242|/tmp|./radurir", "4300|W|./radurir"} << 4300;
        // With the folder unreadable and no executable known, nothing shows the process is ours.
        QTest::newRow("folder unreadable") << QStringList{"4242||./radurir"} << -1;
        // A folder removed under its process reads " (deleted)" ("WD": ours so).
        QTest::newRow("ours, removed and made again") << QStringList{"4242|WD|./radurir"} << 4242;
        QTest::newRow("another folder, removed") << QStringList{"4242|/tmp (deleted)|./radurir"} << -1;
        // What it runs, where that can be read ("E": the working folder's
        // daemon file; "ED": that file, replaced or removed since), decides
        // wherever it runs: a daemon that detached into "/" is ours.
        QTest::newRow("ours, detached into /") << QStringList{"4242|/|./radurir|E"} << 4242;
        QTest::newRow("ours, its folder unreadable") << QStringList{"4242||./radurir|E"} << 4242;
        QTest::newRow("ours, its file replaced since") << QStringList{"4242|/|./radurir|ED"} << 4242;
        QTest::newRow("ours, asked a question from /") << QStringList{"701|/|./radurir -V|E"} << -1;
        QTest::newRow("ours, an updater run from /")
            << QStringList{"888|/|./radurir -e updater.lua php fetch_module x|E"} << -1;
        // Named as the daemon and running in ours, whatever file: a copy
        // kept elsewhere; elsewhere, it is not ours.
        QTest::newRow("a copy kept elsewhere, running in ours") << QStringList{"4242|W|./radurir|/tmp/radurir"} << 4242;
        QTest::newRow("a copy kept elsewhere, running there") << QStringList{"4242|/tmp|./radurir|/tmp/radurir"} << -1;
        QTest::newRow("named like it, elsewhere") << QStringList{"4242|/tmp|./radurir|/usr/bin/python3"} << -1;
        // The daemon's file as a script its interpreter runs (the kernel
        // names the process after the script), by its path from where it
        // runs or where it was started, or in full.
        QTest::newRow("a script, detached into /")
            << QStringList{"4242|/|/usr/bin/python3 ./radurir -p 2001|/usr/bin/python3|W"} << 4242;
        QTest::newRow("a script by its full path, from /")
            << QStringList{"4242|/|/usr/bin/python3 -u W/radurir|/usr/bin/python3|"} << 4242;
        QTest::newRow("a script in ours") << QStringList{"4242|W|/bin/sh ./radurir -p 2001|/usr/bin/dash|"} << 4242;
        QTest::newRow("another folder's script, detached into /")
            << QStringList{"4242|/|/usr/bin/python3 ./radurir|/usr/bin/python3|/tmp"} << -1;
        QTest::newRow("a script asked a question")
            << QStringList{"701|/|/usr/bin/python3 ./radurir -V|/usr/bin/python3|W"} << -1;
        QTest::newRow("a viewer of the daemon's file, in ours") << QStringList{"777|W|less ./radurir|/usr/bin/less|W"}
                                                                  << -1;
    }

    void probe()
    {
        QFETCH(QStringList, rows);
        QFETCH(int, pid);
        // Each row gets a fresh working folder; rows are compared against its canonical path, with
        // links resolved.
        QTemporaryDir working;
        QList<platform::ProcessInfo> processes;
        for (const QString& row : rows) {
            // parts.value() reads the optional fourth and fifth fields as empty strings when a row
            // is shorter.
            const QStringList parts = row.split(QLatin1Char('|'));
            platform::ProcessInfo process;
            process.pid = parts.at(0).toLongLong();
            const QString ours = QFileInfo(working.path()).canonicalFilePath();
            process.workingDir = parts.at(1) == QLatin1String("W")    ? ours
                                 : parts.at(1) == QLatin1String("WD") ? ours + QStringLiteral(" (deleted)")
                                                                      : parts.at(1);
            // Words starting with W/ become paths inside the working folder.
            for (const QString& word : parts.at(2).split(QLatin1Char(' ')))
                process.arguments << (word.startsWith(QLatin1String("W/")) ? ours + word.mid(1) : word);
            // As the kernel names it: after the script an interpreter runs.
            const bool interpreter = process.arguments.first().startsWith(QLatin1String("/usr/bin/"))
                || process.arguments.first().startsWith(QLatin1String("/bin/"));
            // For "/usr/bin/python3 -u W/radurir" the second word starts with a dash, so the third
            // one names the process.
            const QString named = interpreter && process.arguments.size() > 1
                ? process.arguments.at(process.arguments.at(1).startsWith(QLatin1Char('-')) ? 2 : 1)
                : process.arguments.first();
            // The last path segment cut to 15 characters, the length at which the kernel keeps a
            // process name.
            process.name = named.section(QLatin1Char('/'), -1).left(15);
            process.startFolder = parts.value(4) == QLatin1String("W") ? ours : parts.value(4);
            const QString fourth = parts.value(3);
            process.zombie = fourth == QLatin1String("Z");
            const QString daemonFile = ours + QStringLiteral("/radurir");
            // The fourth field sets the executable only for E, ED or an absolute path; Z marks a
            // zombie instead.
            if (fourth == QLatin1String("E"))
                process.executable = daemonFile;
            else if (fourth == QLatin1String("ED"))
                process.executable = daemonFile + QStringLiteral(" (deleted)");
            else if (fourth.startsWith(QLatin1Char('/')))
                process.executable = fourth;
            processes << process;
        }
        // The working folder is passed as given, not canonical, along with the daemon file name
        // and the updater argument that marks updater runs.
        QCOMPARE(pidFromProcesses(processes, QStringLiteral("radurir"), QStringLiteral("-e updater.lua php"),
                                  working.path()),
                 pid);
    }

    void launchProbeAndStopTheStandIn()
    {
        QTemporaryDir home;
        // A folder name with a blank, double quotes and an apostrophe puts the escaped path to the
        // test.
        const QString dir = home.filePath(QStringLiteral("my \"odd\" it's dir"));
        DaemonFixture daemon;
        QVERIFY(daemon.installInto(dir));
        // Escaped path plus a trailing slash, the form the command builders expect.
        const QString w = platform::ShellEscapePath(dir) + QLatin1Char('/');

        Options o = allOff();
        o.address = true, o.addressText = "127.0.0.1";
        // A free port keeps this daemon from meeting another listener.
        o.port = true, o.portText = QString::number(DaemonFixture::freePort());
        // The password holds a blank, a semicolon, a command substitution and both quote kinds.
        o.proxy = {true, "proxy.lan", "3128", true, "me", "a b;$(touch x)\"'"};
        // The process launched becomes the daemon: the one the program follows.
        const std::unique_ptr<platform::Launch> launch = platform::Launch::start(
            launchCommand(w, QStringLiteral("radurir"), DaemonCommands::parameterLine(o)), dir);
        QVERIFY(launch);
        const QList<qint64> pids = DaemonFixture::waitForPids(dir);
        // Exactly one process runs from the folder, and it holds the pid the launch started.
        QCOMPARE(pids, QList<qint64>{launch->pid()});
        QCOMPARE(DaemonFixture::cmdlineOf(pids.first()),
                 (QStringList{"./radurir", "-b", "127.0.0.1", "-p", o.portText, "-P", "proxy.lan:3128", "-A",
                              "me:a b;$(touch x)\"'"}));
        // No file x, so the $(touch x) in the password never ran.
        QVERIFY(!QFile::exists(QDir(dir).filePath(QStringLiteral("x"))));
        // Waits until the daemon listens before the process list and the log are read.
        QVERIFY(DaemonFixture::waitForPort(o.portText.toUShort()));

        // The process list finds exactly ours, whatever else runs on this machine.
        QCOMPARE(pidFromProcesses(platform::userProcesses(QStringLiteral("radurir")), QStringLiteral("radurir"),
                                  QStringLiteral("-e updater.lua php"), dir),
                 int(pids.first()));

        // signalAll reports how many processes it signalled; at least the daemon must be one.
        QVERIFY(launch->signalAll(SIGTERM) >= 1);
        QVERIFY(launch->waitForEnd(Patience));
        // The daemon ended by handling SIGTERM and exiting with 0, not by being killed.
        QVERIFY(launch->end() && !launch->end()->signalled);
        QCOMPARE(launch->end()->code, 0);
        QVERIFY(DaemonFixture::waitForNoPids(dir));
        // The report written by the launch line's >> redirection.
        QFile log(QDir(dir).filePath(QStringLiteral("radurir.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray report = log.readAll();
        QVERIFY(report.contains("listening on 127.0.0.1:" + o.portText.toUtf8()));
        // The report names the proxy, never its credentials.
        QVERIFY(report.contains("HTTP proxy: proxy.lan:3128 (with credentials)"));
        QVERIFY(!report.contains("a b;"));

        platform::Shell version;
        version.Execute(versionCommand(w, QStringLiteral("radurir")));
        // versionLine picks the banner from the shell output, and versionWord must match the
        // version the fixture was built with.
        QCOMPARE(DaemonCommands::versionWord(versionLine(version.Result())), DaemonFixture::builtVersion());
    }
};

QTEST_GUILESS_MAIN(TestDaemonCommands)
#include "tst_daemoncommands.moc"
