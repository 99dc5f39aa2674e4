/*
 * Checks that ShellQuote, ShellQuoteWords and ShellEscapePath turn text into shell words that
 * /bin/sh reads back unchanged, and that ShellSplit breaks a line into words the way the shell
 * would, without expanding anything. The helper runs a loop in a real shell through Shell and
 * collects the words it saw. Tests that could create files switch into a temporary folder and
 * restore m_startDir afterwards.
 */
#include "platform/Shell.h"
#include "platform/ShellQuote.h"

#include <QtTest>

using namespace platform;

class TestShellQuote : public QObject
{
    Q_OBJECT

    QString m_startDir = QDir::currentPath();

    // What /bin/sh makes of a command-line fragment: the words it sees.
    static QStringList wordsSeenBySh(const QString& fragment)
    {
        Shell shell;
        // The for loop lets sh split and expand the fragment, and printf prints each word ending
        // in a NUL, so blanks, quotes and newlines inside a word survive the trip back.
        shell.Execute(QStringLiteral("for w in ") + fragment + QStringLiteral("; do printf '%s\\0' \"$w\"; done"));
        QStringList words = shell.Result().split(QChar(0));
        // Splitting on NUL leaves an empty piece after the last terminator; removing it turns a
        // fragment with no words into an empty list.
        words.removeLast();
        return words;
    }

private slots:
    void hostileTextIsOneWord_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks") << QStringLiteral("a b  c");
        QTest::newRow("single quote") << QStringLiteral("it's");
        QTest::newRow("double quote") << QStringLiteral("say \"hi\"");
        // Text that would run a command, such as these touch lines, must reach sh as literal text;
        // the test checks afterwards that no file named pwned was created.
        QTest::newRow("semicolon") << QStringLiteral("x; touch pwned");
        QTest::newRow("command substitution") << QStringLiteral("$(touch pwned)");
        QTest::newRow("backticks") << QStringLiteral("`touch pwned`");
        QTest::newRow("variable") << QStringLiteral("$HOME ${PATH}");
        QTest::newRow("newline") << QStringLiteral("line1\nline2");
        QTest::newRow("glob") << QStringLiteral("*");
        QTest::newRow("backslash") << QStringLiteral("a\\b\\");
        QTest::newRow("redirections") << QStringLiteral("a>b<c|d&e");
        QTest::newRow("mixed") << QStringLiteral("a b;$(touch x)\"'");
        QTest::newRow("non-ASCII") << QStringLiteral("pässwörd €");
    }

    void hostileTextIsOneWord()
    {
        QFETCH(QString, text);
        QTemporaryDir dir;
        // Working in an empty temporary folder keeps any file a command creates in one known
        // place, and gives a glob nothing to match there.
        QVERIFY(QDir::setCurrent(dir.path()));
        QCOMPARE(wordsSeenBySh(ShellQuote(text)), QStringList{text});
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("pwned"))));
        QDir::setCurrent(m_startDir);
    }

    void splitLikeTheShell_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<bool>("ok");
        QTest::newRow("plain") << QStringLiteral(" -p 2001  -v ") << QStringList{"-p", "2001", "-v"} << true;
        QTest::newRow("quotes") << QStringLiteral("-u \"My Browser 1.0\" -A 'u:p w'")
                                << QStringList{"-u", "My Browser 1.0", "-A", "u:p w"} << true;
        QTest::newRow("backslash") << QStringLiteral("a\\ b c\\\"d") << QStringList{"a b", "c\"d"} << true;
        QTest::newRow("adjacent") << QStringLiteral("x'y z'\"w\"") << QStringList{"xy zw"} << true;
        QTest::newRow("empty quotes") << QStringLiteral("'' a") << QStringList{"", "a"} << true;
        QTest::newRow("no expansion") << QStringLiteral("$(id) `id` $HOME;ls")
                                      << QStringList{"$(id)", "`id`", "$HOME;ls"} << true;
        // An unclosed quote still yields the words read up to the end, but sets the parse flag to
        // false.
        QTest::newRow("open quote") << QStringLiteral("-u 'abc") << QStringList{"-u", "abc"} << false;
        QTest::newRow("empty") << QString() << QStringList{} << true;
    }

    void splitLikeTheShell()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, words);
        QFETCH(bool, ok);
        bool parsed = false;
        QCOMPARE(ShellSplit(line, &parsed), words);
        QCOMPARE(parsed, ok);
    }

    void quotedWordsPassParametersOnly()
    {
        QTemporaryDir dir;
        QVERIFY(QDir::setCurrent(dir.path()));
        const QString line = QStringLiteral("-p 2001 -u \"a b\" ;touch pwned $(touch pwned2)");
        QCOMPARE(wordsSeenBySh(ShellQuoteWords(line)),
                 (QStringList{"-p", "2001", "-u", "a b", ";touch", "pwned", "$(touch", "pwned2)"}));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("pwned"))));
        QDir::setCurrent(m_startDir);
    }

    void escapedPathIsOneWord_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << QStringLiteral("/home/me/.local/share/Tolvane/");
        QTest::newRow("blank and quotes") << QStringLiteral("/tmp/my \"odd\" it's/Tolvane/");
        QTest::newRow("specials") << QStringLiteral("/tmp/a;b&c|d$(e)`f`*?[x]{y}~!#<>/");
        QTest::newRow("newline") << QStringLiteral("/tmp/a\nb/");
        QTest::newRow("non-ASCII") << QStringLiteral("/tmp/café/");
    }

    void escapedPathIsOneWord()
    {
        // A failed check returns from a test before it restores the folder, so this test sets the
        // starting folder first.
        QDir::setCurrent(m_startDir);
        QFETCH(QString, path);
        QCOMPARE(wordsSeenBySh(ShellEscapePath(path)), QStringList{path});
    }
};

QTEST_GUILESS_MAIN(TestShellQuote)
#include "tst_shellquote.moc"
