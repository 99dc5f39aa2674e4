#include "Patience.h"
#include "PlatformDoubles.h"
#include "PluginsFixture.h"

#include "core/LocalizationModule.h"
#include "ui/plugins/PluginDescription.h"
#include "ui/plugins/WindowPlugInInfo.h"

#include <QLabel>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>

namespace {

const QString Line029 = QStringLiteral("radurir 0.2.9 (stand-in build)");

// Each run of text as "b16#000000:text" (b for bold).
QStringList runs(const QTextEdit* edit)
{
    QStringList result;
    // Walks every block and every fragment in document order, so the list follows reading order.
    // Anything from Bold up counts as bold, and arg(double) prints 16.0 as 16. A bold 16-point
    // black fragment "Name: " therefore becomes "b16#000000:Name: ".
    for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            result << QStringLiteral("%1%2%3:%4")
                          .arg(format.fontWeight() >= QFont::Bold ? QStringLiteral("b") : QString())
                          .arg(format.fontPointSize())
                          .arg(format.foreground().color().name(), it.fragment().text());
        }
    }
    return result;
}

QString shownText()
{
    // Reads the drawer without creating it: when existing() gives null, a placeholder that no
    // expected text contains is returned, so a missing drawer fails a comparison instead of
    // crashing.
    WindowPlugInInfo* drawer = WindowPlugInInfo::existing();
    return drawer ? drawer->EditFieldInfo()->toPlainText() : QStringLiteral("(no drawer)");
}

// The exact plain text expected for mailbox_example.lua in English: one blank spacer line between
// sections, one "> " line per author and domain, and "name: text" per parameter.
const char* MailboxEnglish =
    "Name: Mailbox Example\n"
    "\n"
    "Versione: 1.0.0\n"
    "\n"
    "Required Gandry version: 0.2.0\n"
    "\n"
    "License: MIT\n"
    "URL: http://plugins.example.org/tolvane/mailbox_example.lua\n"
    "Home page: http://plugins.example.org/tolvane/\n"
    "\n"
    "Authors:\n"
    "> Tolvane developers [dev@tolvane.example.org]\n"
    "\n"
    "Domains:\n"
    "> mailbox.example.com\n"
    "> mailbox.example.net\n"
    "\n"
    "Description:\n"
    "Reads the invented Mailbox Example web-mail.\n"
    "A sample plug-in for trying Tolvane.\n"
    "\n"
    "Parameters:\n"
    "folder: The web-mail folder to read (default: Inbox).\n"
    "purge: Delete the messages on the server after reading them.\n";

} // namespace

class TestPluginDescription : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Removes RADURIR_VERSION before any test, so no value inherited from the environment
        // reaches the daemons the tests start.
        qunsetenv("RADURIR_VERSION");
    }

    void init()
    {
        // Every test starts in English; languages() overrides this for its own run only.
        LocalizationModule::setLanguage(QStringLiteral("EN"));
    }

    void cleanup()
    {
        // Closes the shared drawer, then delivers pending deferred deletions so widgets released
        // with deleteLater are gone before the next test checks that no drawer exists.
        WindowPlugInInfo::closeIfOpen();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void fullDescription()
    {
        PluginsFixture f;
        QVERIFY(f.installDaemon());
        PluginsWindow w([&] { return f.daemonVersionLine(); });
        w.window->show();
        QVERIFY(w.fill());
        w.select("mailbox_example.lua");
        // The click starts the question without waiting for it, so the test polls describing()
        // until the answer has been handled.
        QTRY_VERIFY_WITH_TIMEOUT(!w.tab->describing(), Patience);

        WindowPlugInInfo* drawer = WindowPlugInInfo::existing();
        QVERIFY(drawer);
        QVERIFY(drawer->isVisible());
        QCOMPARE(drawer->owner(), w.window.get());
        QCOMPARE(drawer->edge(), int(platform::Drawer::Right));
        QCOMPARE(drawer->LabelPluginFileName()->text(), QStringLiteral("mailbox_example.lua"));
        // Each of the daemon name and the file name is wrapped in single quotes. WorkingUNIXDir
        // already holds the escaped path with its trailing slash.
        QCOMPARE(w.tab->lastCommand(),
                 QStringLiteral("cd ") + f.app.WorkingUNIXDir + QStringLiteral(";./'radurir' -x 'mailbox_example.lua'"));
        // The stand-in prints its banner before the XML; the banner is not shown.
        QCOMPARE(shownText(), QString::fromUtf8(MailboxEnglish));
        // A new description must be shown from its top, not at an earlier scroll position.
        QCOMPARE(drawer->EditFieldInfo()->verticalScrollBar()->value(), 0);

        const QStringList formats = runs(drawer->EditFieldInfo());
        // Sizes differ by kind of line: the name heading and value are 16; ordinary headings are
        // 11 with values at 12; the required-version heading is 10 with its value at 11.
        QCOMPARE(formats.mid(0, 6), (QStringList{"b16#000000:Name: ", "16#000000:Mailbox Example",
                                                 "b11#000000:Versione: ", "12#000000:1.0.0",
                                                 "b10#000000:Required Gandry version: ", "11#000000:0.2.0"}));
        QVERIFY(formats.contains("b11#000000:Authors:"));
        QVERIFY(formats.contains("b11#000000:> "));
        QVERIFY(formats.contains("10#000000:Tolvane developers [dev@tolvane.example.org]"));
        QVERIFY(formats.contains("b11#000000:folder: "));
        // Blank spacer blocks carry their own size, which sets the gap: block 1, between name and
        // version, is 2 points, and block 3 is 10.
        QCOMPARE(drawer->EditFieldInfo()->document()->findBlockByNumber(1).charFormat().fontPointSize(), 2.0);
        QCOMPARE(drawer->EditFieldInfo()->document()->findBlockByNumber(3).charFormat().fontPointSize(), 10.0);
    }

    void requiredVersionByFlag_data()
    {
        // An empty flag keeps the list's own compatibility flag. Any other flag is applied through
        // setCompatible before the click: "1" marks the row compatible, anything else
        // incompatible.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("flag");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("compatible") << "mailbox_example.lua" << ""
                                    << QStringList{"b10#000000:Required Gandry version: ", "11#000000:0.2.0"};
        // For an incompatible plug-in the heading, the version and an added warning line all turn
        // red (#ff0000).
        QTest::newRow("incompatible")
            << "future_portal.lua" << ""
            << QStringList{"b10#ff0000:Required Gandry version: ",
                           "11#ff0000:9.0.0",
                           "11#ff0000:Warning: this plug-in requires a more recent Gandry version and could not be used."};
        // The list's flag decides, whatever the description asks for.
        QTest::newRow("flag says compatible") << "future_portal.lua" << "1"
                                              << QStringList{"b10#000000:Required Gandry version: ", "11#000000:9.0.0"};
    }

    void requiredVersionByFlag()
    {
        QFETCH(QString, file);
        QFETCH(QString, flag);
        QFETCH(QStringList, expected);
        PluginsFixture f;
        QVERIFY(f.installDaemon());
        PluginsWindow w([] { return Line029; });
        w.window->show();
        QVERIFY(w.fill());
        // setCompatible takes every row out of the model and appends them back with the new flag,
        // so it must run after fill and before the click.
        if (!flag.isEmpty())
            w.setCompatible(file, flag == QLatin1String("1"));
        w.select(file);
        QTRY_VERIFY_WITH_TIMEOUT(!w.tab->describing(), Patience);
        const QStringList formats = runs(WindowPlugInInfo::existing()->EditFieldInfo());
        // The expected runs are found by their first entry and compared as one consecutive slice;
        // on failure every run is printed, separated by " / ".
        const qsizetype at = formats.indexOf(expected.first());
        QVERIFY2(at >= 0, qPrintable(formats.join(" / ")));
        QCOMPARE(formats.mid(at, expected.size()), expected);
        // Two expected runs means a compatible case, where no warning may appear anywhere in the
        // text.
        if (expected.size() == 2)
            QVERIFY(!shownText().contains("Warning"));
    }

    void emptyContainers()
    {
        // webmail_demo.lua has two authors and no parameters, so the text must stop after the
        // description and its one blank line.
        PluginsFixture f;
        QVERIFY(f.installDaemon());
        PluginsWindow w([] { return Line029; });
        w.window->show();
        QVERIFY(w.fill());
        w.select("webmail_demo.lua");
        QTRY_VERIFY_WITH_TIMEOUT(!w.tab->describing(), Patience);
        // Two authors, no parameters: no heading for them, and no spacer after.
        QVERIFY(shownText().endsWith("Authors:\n"
                                     "> Tolvane developers [dev@tolvane.example.org]\n"
                                     "> Demo Mail team [team@webmail-demo.example.net]\n"
                                     "\n"
                                     "Domains:\n"
                                     "> webmail-demo.example.net\n"
                                     "\n"
                                     "Description:\n"
                                     "Reads the invented Webmail Demo service.\n"
                                     "\n"));
    }

    void hostileDescriptionsAreCutShort_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        // Builds oversized inputs: a word of 1 << 20 = 1048576 bytes and 20000 authors, domains
        // and parameters each. Long text is cut to MaxTextLength characters plus an ellipsis
        // (U+2026). Lists keep their first 100 entries, 0 to 99, then one "> …" line counting the
        // 20000 − 100 = 19900 left out.
        const QByteArray word(1 << 20, 'w');
        QByteArray authors, domains, parameters;
        for (int i = 0; i < 20000; ++i) {
            authors += "<author><name>A" + QByteArray::number(i) + "</name><contact>c</contact></author>";
            domains += "<domain>d" + QByteArray::number(i) + ".example</domain>";
            parameters += "<parameter name=\"p" + QByteArray::number(i) + "\"><descriptions>"
                          "<description lang=\"en\">x</description></descriptions></parameter>";
        }
        QTest::newRow("a 1 MB word") << "<descriptions><description lang=\"en\">" + word + "</description></descriptions>"
                                     << QString(PluginDescription::MaxTextLength, QLatin1Char('w')) + QChar(0x2026);
        QTest::newRow("a 1 MB name") << "<name>" + word + "</name>"
                                     << QString(PluginDescription::MaxTextLength, QLatin1Char('w')) + QChar(0x2026);
        QTest::newRow("20 000 authors") << "<authors>" + authors + "</authors>"
                                        << "> A99 [c]\n> " + QString(QChar(0x2026)) + " (+19900)\n";
        QTest::newRow("20 000 domains") << "<domains>" + domains + "</domains>"
                                        << "> d99.example\n> " + QString(QChar(0x2026)) + " (+19900)\n";
        QTest::newRow("20 000 parameters") << "<parameters>" + parameters + "</parameters>"
                                           << "p99: x\n> " + QString(QChar(0x2026)) + " (+19900)\n";
    }

    void hostileDescriptionsAreCutShort()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        // Parsing and writing need no daemon. The body is wrapped in the XML declaration and
        // plugin root, which notADescription shows are both required, and both selector arguments
        // ask for lang="en".
        const PluginDescription d = PluginDescription::parse(
            QString::fromUtf8("<?xml version=\"1.0\"?><plugin>" + body + "</plugin>"), QStringLiteral("@lang=\"en\""),
            QStringLiteral("@lang=\"en\""));
        QVERIFY(d.valid);
        // Fills the drawer made by instance(); cleanup closes it afterwards.
        d.writeTo(WindowPlugInInfo::instance(), true);
        const QString text = WindowPlugInInfo::instance()->EditFieldInfo()->toPlainText();
        // Staying under 20000 characters holds only if every cut applies; on failure the last 200
        // characters are printed.
        QVERIFY(text.size() < 20000);
        QVERIFY2(text.contains(shown), qPrintable(text.right(200)));
    }

    void languages_data()
    {
        // Italian shows its own translation where the description file has one. future_portal.lua
        // has English only, so the Italian heading frames the English text.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("parameter");
        QTest::newRow("Italian")
            << "IT" << "mailbox_example.lua"
            << "Descrizione:\nLegge la posta web fittizia Mailbox Example.\nUn plug-in d'esempio per provare Tolvane.\n"
            << "folder: La cartella della posta web da leggere (predefinita: Inbox).\n";
        QTest::newRow("Italian falls back to English")
            << "IT" << "future_portal.lua"
            << "Descrizione:\nReads the invented Future Portal mail.\nIt needs a daemon that does not exist yet.\n"
            << "region: The portal's region code.\n";
        QTest::newRow("English") << "EN" << "future_portal.lua"
                                 << "Description:\nReads the invented Future Portal mail.\nIt needs a daemon that does not exist yet.\n"
                                 << "region: The portal's region code.\n";
    }

    void languages()
    {
        QFETCH(QString, language);
        QFETCH(QString, file);
        QFETCH(QString, description);
        QFETCH(QString, parameter);
        PluginsFixture f;
        // Overrides the English that init set; init restores it before the next row.
        LocalizationModule::setLanguage(language);
        QVERIFY(f.installDaemon());
        PluginsWindow w([] { return Line029; });
        w.window->show();
        QVERIFY(w.fill());
        w.select(file);
        QTRY_VERIFY_WITH_TIMEOUT(!w.tab->describing(), Patience);
        QVERIFY2(shownText().contains(description), qPrintable(shownText()));
        QVERIFY2(shownText().contains(parameter), qPrintable(shownText()));
    }

    void sparseDescription()
    {
        PluginsFixture f;
        // Installs without the samples, so only the written file is listed.
        QVERIFY(f.installDaemon(QString(), false));
        QVERIFY(f.write("sparse.lua", "PLUGIN_VERSION = \"1\"\n"));
        QVERIFY(f.write("sparse.lua.xml",
                        "<?xml version=\"1.0\"?>\n<plugin>\n  <name>Sparse</name>\n  <version/>\n"
                        "  <authors><author><name>Solo</name></author><author/></authors>\n"
                        "  <domains><domain/></domains>\n"
                        "  <descriptions>\n    <description lang=\"fr\">Bonjour</description>\n  </descriptions>\n"
                        "  <parameters>\n    <parameter name=\"p\"/>\n"
                        "    <parameter name=\"q\"><descriptions><description lang=\"en\">first\n"
                        "&lt;br/&gt;second\n</description></descriptions></parameter>\n"
                        "    <parameter/>\n  </parameters>\n</plugin>\n"));
        PluginsWindow w([] { return Line029; });
        w.window->show();
        QVERIFY(w.fill());
        w.select("sparse.lua");
        QTRY_VERIFY_WITH_TIMEOUT(!w.tab->describing(), Patience);
        // Every missing value shows as N/A. An author without a contact shows [N/A], and a
        // description only in French shows N/A in English. A parameter without a name shows "N/A:
        // N/A". The escaped br in q's text becomes one line break, with the line feeds around it
        // dropped.
        QCOMPARE(shownText(), QStringLiteral("Name: Sparse\n\nVersione: N/A\n\nRequired Gandry version: N/A\n\n"
                                             "License: N/A\nURL: N/A\nHome page: N/A\n\n"
                                             "Authors:\n> Solo [N/A]\n> N/A [N/A]\n\n"
                                             "Domains:\n> N/A\n\n"
                                             "Description:\nN/A\n\n"
                                             "Parameters:\np: N/A\nq: first\nsecond\nN/A: N/A\n"));
    }

    void notADescription_data()
    {
        // Each row must end in the same fallback message: no .xml file, unbalanced tags, a root
        // other than plugin, and a missing XML declaration.
        QTest::addColumn<QByteArray>("xml");   // empty: no description file at all
        QTest::newRow("no XML") << QByteArray();
        QTest::newRow("malformed") << QByteArray("<?xml version=\"1.0\"?>\n<plugin><name>x</plugin>\n");
        QTest::newRow("other root") << QByteArray("<?xml version=\"1.0\"?>\n<html><name>x</name></html>\n");
        QTest::newRow("no declaration") << QByteArray("<plugin><name>x</name></plugin>\n");
    }

    void notADescription()
    {
        QFETCH(QByteArray, xml);
        PluginsFixture f;
        QVERIFY(f.installDaemon(QString(), false));
        QVERIFY(f.write("bad.lua", "PLUGIN_VERSION = \"1\"\n"));
        // An empty row leaves the .lua file with no description file next to it.
        if (!xml.isEmpty())
            QVERIFY(f.write("bad.lua.xml", xml));
        PluginsWindow w([] { return Line029; });
        w.window->show();
        QVERIFY(w.fill());
        w.select("bad.lua");
        QTRY_VERIFY_WITH_TIMEOUT(!w.tab->describing(), Patience);
        QVERIFY(WindowPlugInInfo::existing() && WindowPlugInInfo::existing()->isVisible());
        QCOMPARE(WindowPlugInInfo::existing()->LabelPluginFileName()->text(), QStringLiteral("bad.lua"));
        QCOMPARE(shownText(), QStringLiteral("Unable to parse the plug-in!!!"));
    }

    void fileNameIsOneArgument()
    {
        PluginsFixture f;
        QVERIFY(f.installDaemon(QString(), false));
        // The name holds a single quote, double quotes, $( ), backticks and a semicolon.
        const QString name = QStringLiteral("it's \"odd\" $(touch pwned) `touch pwned2` ; x.lua");
        QVERIFY(f.write(name, "PLUGIN_NAME = \"Odd\"\nPLUGIN_VERSION = \"1\"\n"));
        QVERIFY(f.write(name + ".xml", "<?xml version=\"1.0\"?><plugin><name>Odd one</name></plugin>"));
        PluginsWindow w([] { return Line029; });
        w.window->show();
        QVERIFY(w.fill());
        QVERIFY(w.row(name) >= 0);
        w.select(name);
        QTRY_VERIFY_WITH_TIMEOUT(!w.tab->describing(), Patience);
        QVERIFY2(shownText().startsWith("Name: Odd one\n"), qPrintable(shownText()));
        QCOMPARE(WindowPlugInInfo::existing()->LabelPluginFileName()->text(), name);
        // No pwned or pwned2 file may appear in the working, plug-in or current directory, which
        // holds only if the name reached the daemon as one quoted argument and no part of it was
        // run.
        for (const QString& dir : {f.workingDir, f.pluginsDir(), QDir::currentPath()}) {
            QVERIFY(!QFile::exists(dir + "/pwned"));
            QVERIFY(!QFile::exists(dir + "/pwned2"));
        }
    }

    void selectionEdgeCases()
    {
        PluginsFixture f;
        QVERIFY(f.installDaemon());
        // Messages the tab reports during the test are read back from dialogs.messages.
        RecordingDialogs dialogs;
        PluginsWindow w([] { return Line029; });
        w.window->show();
        QVERIFY(w.fill());
        w.select("mailbox_example.lua");
        QTRY_VERIFY_WITH_TIMEOUT(!w.tab->describing(), Patience);
        QVERIFY(WindowPlugInInfo::existing());
        const QString command = w.tab->lastCommand();

        // No selection: the drawer closes and the daemon is not asked.
        w.list->clearSelection();
        QVERIFY(!WindowPlugInInfo::existing());
        QCOMPARE(w.tab->lastCommand(), command);

        // A file that lost its marker: nothing at all.
        QVERIFY(f.write("webmail_demo.lua", "-- emptied\n"));
        w.select("webmail_demo.lua");
        QTRY_VERIFY_WITH_TIMEOUT(!w.tab->describing(), Patience);
        QVERIFY(!WindowPlugInInfo::existing());
        QVERIFY(dialogs.messages.isEmpty());

        // A file gone since the list was filled: told, the drawer untouched.
        w.select("mailbox_example.lua");
        QTRY_VERIFY_WITH_TIMEOUT(!w.tab->describing(), Patience);
        // Removed after the list was filled, so its row is still there to click.
        QVERIFY(QFile::remove(f.pluginsDir() + "/future_portal.lua"));
        w.select("future_portal.lua");
        QTRY_VERIFY_WITH_TIMEOUT(!w.tab->describing(), Patience);
        QCOMPARE(dialogs.messages, QStringList{"Unable to find the plug-in file."});
        // The failed choice leaves the previous description in place: same file label, same text.
        QCOMPARE(WindowPlugInInfo::existing()->LabelPluginFileName()->text(), QStringLiteral("mailbox_example.lua"));
        QVERIFY(shownText().startsWith("Name: Mailbox Example\n"));

        // Two choices in a row: only the latest one's answer is shown.
        QVERIFY(f.write("late.lua", "PLUGIN_NAME = \"Late\"\nPLUGIN_VERSION = \"1.0\"\n"));
        // Refilling lists late.lua. The two clicks follow each other without waiting, so the first
        // answer may arrive after the second question was asked.
        QVERIFY(w.fill());
        w.select("mailbox_example.lua");
        w.select("late.lua");
        QTRY_VERIFY_WITH_TIMEOUT(!w.tab->describing(), Patience);
        // An extra 200 ms gives a late answer time to arrive and overwrite the drawer if the tab
        // did not drop it.
        QTest::qWait(200);
        QCOMPARE(WindowPlugInInfo::existing()->LabelPluginFileName()->text(), QStringLiteral("late.lua"));
        QVERIFY(!shownText().startsWith("Name: Mailbox Example\n"));
    }

    void slowDaemonTimesOut()
    {
        PluginsFixture f;
        QVERIFY(QDir().mkpath(f.pluginsDir()));
        QVERIFY(f.write("a.lua", "PLUGIN_VERSION = \"1\"\n"));
        QFile script(f.workingDir + "/slowdaemon");
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Prints a version line, then sleeps 30 s, far longer than the 500 ms the tab is given
        // below.
        script.write("#!/bin/sh\necho 'slowdaemon 0.2.9'\nsleep 30\n");
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        f.app.DaemonBinaryName = QStringLiteral("slowdaemon");
        // Placed again after the rename, as the fixture's constructor does after setting the name.
        f.app.placeDaemon();

        PluginsWindow w([] { return Line029; });
        // The tab's own default of 2000 ms, recorded before PluginsWindow replaced it with the
        // fixture's patience; 500 ms keeps this test short.
        QCOMPARE(w.designedDescriptionTimeOut, 2000);
        w.tab->DescriptionTimeOut = 500;
        w.window->show();
        QVERIFY(w.fill());
        w.select("a.lua");
        // Nothing waits: the drawer follows once the question has been given up.
        QVERIFY(w.tab->describing());
        QVERIFY(!WindowPlugInInfo::existing());
        QTRY_VERIFY_WITH_TIMEOUT(!w.tab->describing(), Patience);
        // The drawer tells why there is no description.
        QCOMPARE(shownText(), QStringLiteral("Unable to parse the plug-in!!!\n(slowdaemon did not answer)"));
    }

    void cleaning_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // clean turns each br tag, in either letter case, into a line feed and drops the line
        // feeds already in the text, so "one\n<br/>\ntwo\n" gives "one\ntwo".
        QTest::newRow("br") << "one<br/>two" << "one\ntwo";
        QTest::newRow("line feeds dropped") << "one\n<br/>\ntwo\n" << "one\ntwo";
        QTest::newRow("upper case") << "one<BR/>two" << "one\ntwo";
        QTest::newRow("plain") << "one two" << "one two";
    }

    void cleaning()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(PluginDescription::clean(text), shown);
    }
};

// QTEST_MAIN supplies main(). The moc include adds the meta-object code that Q_OBJECT needs for
// the private slots to run as tests.
QTEST_MAIN(TestPluginDescription)
#include "tst_plugindescription.moc"
