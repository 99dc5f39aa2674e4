#include "DesktopFixture.h"

#include "platform/Desktop.h"
#include "ui/common/DeactivableControls.h"

#include "DaemonFixture.h"
#include "FakeFileManager.h"
#include "TestFiles.h"

#include <QFile>
#include <QUrl>
#include <QtTest>

namespace {
using testfiles::writeFile;

// Decoded form, the one the recording desktop keeps for an opened folder.
QString fileUrl(const QString& path)
{
    return QUrl::fromLocalFile(path).toString();
}

QString encodedUrl(const QString& path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}
} // namespace

class TestReveal : public QObject
{
    Q_OBJECT

    TempHome m_home;
    DesktopFixture m_fx;
    // Held by pointer so cleanupTestCase can end the bus after the fixture is torn down.
    std::unique_ptr<PrivateSessionBus> m_bus;

private slots:
    void initTestCase()
    {
        // Before anything asks for the session bus: this test's own.
        m_bus = std::make_unique<PrivateSessionBus>();
        // When the bus did not start, the environment is left alone and fileManagerOverDBus skips.
        if (m_bus->isRunning())
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().toUtf8());
        m_fx.setUp(m_home);
    }
    void cleanupTestCase()
    {
        // The fixture goes first, while the bus it may use is still there.
        m_fx.tearDown();
        m_bus.reset();
    }
    void init()
    {
        m_fx.setUp(m_home);
        // Records are emptied so each test compares only the calls it made itself.
        m_fx.dialogs.messages.clear();
        m_fx.desktop.opened.clear();
        m_fx.desktop.revealed.clear();
    }

    // --- Missing items: the message in the user's language

    void missingItems_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("message");
        QTest::newRow("folder EN") << "EN" << 0 << "The plug-ins folder could not be found.";
        QTest::newRow("folder IT") << "IT" << 0 << "Impossibile localizzare la cartella dei plug-ins.";
        QTest::newRow("plug-in EN") << "EN" << 1 << "The plug-in file could not be found.";
        QTest::newRow("plug-in IT") << "IT" << 1 << "Impossibile localizzare il file del plug-in.";
        QTest::newRow("report EN") << "EN" << 2 << "The log file could not be found.";
        QTest::newRow("report IT") << "IT" << 2 << "Impossibile localizzare il file del resoconto.";
    }

    void missingItems()
    {
        QFETCH(QString, language);
        QFETCH(int, which);
        QFETCH(QString, message);
        LocalizationModule::setLanguage(language);
        // Emptying and making the working folder again leaves none of the three items in place.
        QDir(m_home.workingDir()).removeRecursively();
        QDir().mkpath(m_home.workingDir());   // the working folder, without src/lua/ or report
        if (which == 0)
            m_fx.app->MostraCartellaPlugins();
        else if (which == 1)
            m_fx.app->MostraFilePlugin(QStringLiteral("webmail.lua"));
        else
            m_fx.app->MostraFileResoconto(QStringLiteral("radurir.log"));
        QCOMPARE(m_fx.dialogs.messages, QStringList{message});
        QVERIFY(m_fx.desktop.opened.isEmpty());
        QVERIFY(m_fx.desktop.revealed.isEmpty());
        // Not reached when a comparison above fails, so a later test may start in another
        // language.
        LocalizationModule::setLanguage(QStringLiteral("EN"));
    }

    // --- Present items, through the recording desktop

    void presentItems()
    {
        const QString lua = m_home.workingDir() + QStringLiteral("/src/lua/");
        // A blank and an apostrophe in the name: the revealed list keeps the plain path, not a
        // URL.
        QVERIFY(writeFile(lua + QStringLiteral("my plug'in.lua"), "x"));
        QVERIFY(writeFile(m_home.workingDir() + QStringLiteral("/radurir.log"), "x"));

        m_fx.app->MostraCartellaPlugins();
        m_fx.app->MostraFilePlugin(QStringLiteral("my plug'in.lua"));
        m_fx.app->MostraFileResoconto(QStringLiteral("radurir.log"));
        QVERIFY(m_fx.dialogs.messages.isEmpty());
        // The folder is opened, the files are shown selected in theirs.
        QCOMPARE(m_fx.desktop.opened, QStringList{fileUrl(lua)});
        QCOMPARE(m_fx.desktop.revealed,
                 (QStringList{lua + QStringLiteral("my plug'in.lua"), m_home.workingDir() + QStringLiteral("/radurir.log")}));
    }

    // --- No file manager or browser: the user is told what could not be opened

    void failedOpeningIsTold_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("opening");
        QTest::newRow("EN") << "EN" << "The file manager could not show:";
        QTest::newRow("IT") << "IT" << "Impossibile mostrare nel file manager:";
    }

    void failedOpeningIsTold()
    {
        QFETCH(QString, language);
        QFETCH(QString, opening);
        LocalizationModule::setLanguage(language);
        const QString lua = m_home.workingDir() + QStringLiteral("/src/lua/");
        QVERIFY(writeFile(lua + QStringLiteral("a.lua"), "x"));
        // With answer false the recording desktop reports failure. It is set back before the
        // comparisons, because a failing QCOMPARE returns and would leave it false for later
        // tests.
        m_fx.desktop.answer = false;
        m_fx.app->MostraCartellaPlugins();
        m_fx.app->MostraFilePlugin(QStringLiteral("a.lua"));
        m_fx.desktop.answer = true;
        LocalizationModule::setLanguage(QStringLiteral("EN"));
        // Each message is the localized opening, a carriage return, then the path that could not
        // be shown.
        QCOMPARE(m_fx.dialogs.messages,
                 (QStringList{opening + QLatin1Char('\r') + lua,
                              opening + QLatin1Char('\r') + lua + QStringLiteral("a.lua")}));
        QCOMPARE(m_fx.dialogs.icons.last(), platform::Dialogs::Icon::Warning);
    }

    // --- The real desktop, against a file manager on a private session bus

    void fileManagerOverDBus()
    {
        if (!m_bus->isRunning())
            QSKIP(qPrintable(QStringLiteral("no private session bus: ") + m_bus->error()));
        FakeFileManager fileManager(m_bus->address());
        QVERIFY(fileManager.isRegistered());
        const QString lua = m_home.workingDir() + QStringLiteral("/src/lua/");
        QVERIFY(writeFile(lua + QStringLiteral("a b.lua"), "x"));
        QVERIFY(writeFile(m_home.workingDir() + QStringLiteral("/radurir.log"), "x"));

        // A null desktop selects the real one. The recorder is set back right after the three
        // calls.
        platform::setDesktop(nullptr);   // the real one, while the recorder lives
        m_fx.app->MostraCartellaPlugins();
        m_fx.app->MostraFilePlugin(QStringLiteral("a b.lua"));
        m_fx.app->MostraFileResoconto(QStringLiteral("radurir.log"));
        platform::setDesktop(&m_fx.desktop);

        // Each call is the method name, a blank and the encoded URL: ShowFolders for the folder,
        // ShowItems for each file.
        QCOMPARE(fileManager.calls(),
                 (QStringList{QStringLiteral("ShowFolders ") + encodedUrl(lua),
                              QStringLiteral("ShowItems ") + encodedUrl(lua + QStringLiteral("a b.lua")),
                              QStringLiteral("ShowItems ") + encodedUrl(m_home.workingDir() + QStringLiteral("/radurir.log"))}));
        QVERIFY(fileManager.calls().at(1).endsWith(QStringLiteral("/src/lua/a%20b.lua")));
        QVERIFY(m_fx.dialogs.messages.isEmpty());
    }

    // --- Plug-in file readers

    void plugInFileValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // The value is the text between the first two quotes after the first place the key
        // appears, ignoring case.
        QTest::newRow("plain") << "PLUGIN_NAME = \"Webmail\"\nPLUGIN_VERSION = \"1.2.3\"\n" << "PLUGIN_VERSION"
                               << "1.2.3";
        QTest::newRow("absent") << "PLUGIN_NAME = \"Webmail\"" << "PLUGIN_VERSION" << "";
        QTest::newRow("adjacent quotes") << "PLUGIN_VERSION = \"\"" << "PLUGIN_VERSION" << "";
        QTest::newRow("lower case") << "plugin_version = \"0.9\"" << "PLUGIN_VERSION" << "0.9";
        // The key first appears in the comment, so the quoted words there win over the assignment
        // below.
        QTest::newRow("first in a comment") << "-- PLUGIN_VERSION is \"the version\"\nPLUGIN_VERSION = \"2.0\""
                                            << "PLUGIN_VERSION" << "the version";
        // PLUGIN_REQUIRE_VERSION does not contain PLUGIN_VERSION, so the match is on the second
        // line.
        QTest::newRow("inside a longer key") << "PLUGIN_REQUIRE_VERSION = \"0.1\"\nPLUGIN_VERSION = \"2.0\""
                                             << "PLUGIN_VERSION" << "2.0";
        QTest::newRow("search starts at the key") << "\"x\" PLUGIN_NAME \"N\"" << "PLUGIN_NAME" << "N";
        // The search starts at the key, and here the key's own quote is the first quote. The value
        // is therefore the text up to the next quote: PLUGIN_NAME.
        QTest::newRow("quote starts the key") << "\"PLUGIN_NAME\" = \"N\"" << "\"PLUGIN_NAME" << "PLUGIN_NAME";
        QTest::newRow("one quote only") << "PLUGIN_VERSION = \"1.0" << "PLUGIN_VERSION" << "";
        QTest::newRow("no quote") << "PLUGIN_VERSION = 1.0" << "PLUGIN_VERSION" << "";
    }

    void plugInFileValue()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QCOMPARE(m_fx.app->GetPlugInFileValue(text, key), value);
    }

    void pluginXMLValue_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("value");
        const QString doc = QStringLiteral("<?xml version=\"1.0\"?><plugin><name>Web &amp; mail</name>"
                                           "<version>1.2</version><empty/><a><b>first</b><b>second</b></a></plugin>");
        // The entity is decoded in the value.
        QTest::newRow("text") << doc << "/plugin/name" << "Web & mail";
        QTest::newRow("first of many") << doc << "/plugin/a/b" << "first";
        // Only text is returned: an element whose children are elements gives an empty string.
        QTest::newRow("element child") << doc << "/plugin/a" << "";
        QTest::newRow("no child") << doc << "/plugin/empty" << "";
        QTest::newRow("selects nothing") << doc << "/plugin/none" << "";
        // A query that does not parse and XML that does not parse both give an empty string, as if
        // nothing were selected.
        QTest::newRow("bad query") << doc << "/plugin/[" << "";
        QTest::newRow("bad XML") << "<plugin><name>x</plugin>" << "/plugin/name" << "";
    }

    void pluginXMLValue()
    {
        QFETCH(QString, xml);
        QFETCH(QString, query);
        QFETCH(QString, value);
        QCOMPARE(m_fx.app->GetPluginXMLValue(xml, query), value);
    }

    // --- Module fetch

    // A stand-in updater that shows the words it was given.
    void moduleFetchWords_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("proxy");   // 0 none, 1 address, 2 address and credentials, 3 credentials only
        QTest::addColumn<QStringList>("words");
        // The words every call ends with. The module name comes last as a single word.
        const QStringList tail{"-e", "updater.lua", "php", "fetch_module"};
        QTest::newRow("plain") << "webmail" << 0 << tail + QStringList{"webmail"};
        QTest::newRow("blank in the name") << "web mail" << 0 << tail + QStringList{"web mail"};
        QTest::newRow("shell code in the name") << "x; touch pwned $(touch pwned2) `touch pwned3` 'q'" << 0
                                                << tail + QStringList{"x; touch pwned $(touch pwned2) `touch pwned3` 'q'"};
        // Address and port are joined with a colon into the word after -P.
        QTest::newRow("proxy") << "webmail" << 1 << QStringList{"-P", "proxy host;x:8080"} + tail + QStringList{"webmail"};
        QTest::newRow("proxy and credentials")
            << "webmail" << 2 << QStringList{"-P", "proxy host;x:8080", "-A", "me:p$ss 'w'"} + tail + QStringList{"webmail"};
        // Row 3 checks authentication but not the proxy, and no proxy or credentials words are
        // passed.
        QTest::newRow("credentials without proxy") << "webmail" << 3 << tail + QStringList{"webmail"};
    }

    void moduleFetchWords()
    {
        QFETCH(QString, name);
        QFETCH(int, proxy);
        QFETCH(QStringList, words);
        // The script stands in for the updater: a version line, then each argument in brackets, so
        // the output shows exactly how the arguments were split.
        QVERIFY(writeFile(m_home.workingDir() + QStringLiteral("/radurir"),
                          "#!/bin/sh\necho 'MODULE_VERSION = \"1.0\"'\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n"));
        QFile::setPermissions(m_home.workingDir() + QStringLiteral("/radurir"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        WindowCtrl* window = m_fx.window();
        window->CheckProxy()->setChecked(proxy == 1 || proxy == 2);
        window->CheckProxyAuth()->setChecked(proxy >= 2);
        window->FieldProxyAddress()->setText(QStringLiteral("proxy host;x"));
        window->FieldProxyPort()->setText(QStringLiteral("8080"));
        window->FieldProxyUsername()->setText(QStringLiteral("me"));
        window->FieldProxyPassword()->setText(QStringLiteral("p$ss 'w'"));

        const QString output = m_fx.app->GetModule(name);
        QStringList expected{QStringLiteral("MODULE_VERSION = \"1.0\"")};
        for (const QString& word : words)
            expected << QLatin1Char('[') + word + QLatin1Char(']');
        // Every expected line, the last included, ends with a newline.
        QCOMPARE(output, expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        for (const char* trace : {"pwned", "pwned2", "pwned3"})
            QVERIFY(!QFile::exists(m_home.workingDir() + QLatin1Char('/') + QLatin1String(trace)));
        // The window outlives each row, so the boxes are cleared for the next one.
        window->CheckProxy()->setChecked(false);
        window->CheckProxyAuth()->setChecked(false);
    }

    // The stand-in daemon's own updater, from its catalog.
    void moduleFetchFromTheCatalog_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("catalogText");
        QTest::addColumn<bool>("found");
        // An empty catalogText adds no file, so only the copied common.text_utils module is in the
        // catalog.
        QTest::newRow("module") << "common.text_utils" << QString() << true;
        QTest::newRow("lower-case key") << "lower" << "plugin_version = \"1.0\"\n" << true;
        QTest::newRow("no version key") << "noversion" << "-- nothing here\n" << false;
        QTest::newRow("not in the catalog") << "absent" << QString() << false;
        // A name that climbs out of the modules folder gives empty output.
        QTest::newRow("refused name") << "../common.text_utils" << QString() << false;
    }

    void moduleFetchFromTheCatalog()
    {
        QFETCH(QString, name);
        QFETCH(QString, catalogText);
        QFETCH(bool, found);
        DaemonFixture daemon;
        QVERIFY(daemon.installInto(m_home.workingDir()));
        const QString catalog = m_home.home() + QStringLiteral("/catalog");
        // A fresh catalog for each row, so a file written by one row is gone in the next.
        QDir(catalog).removeRecursively();
        QDir().mkpath(catalog + QStringLiteral("/modules"));
        QFile::copy(DaemonFixture::builtCatalog() + QStringLiteral("/modules/common.text_utils.lua"),
                    catalog + QStringLiteral("/modules/common.text_utils.lua"));
        if (!catalogText.isEmpty())
            QVERIFY(writeFile(catalog + QStringLiteral("/modules/") + name + QStringLiteral(".lua"), catalogText.toUtf8()));
        qputenv("RADURIR_CATALOG", catalog.toUtf8());
        const QString output = m_fx.app->GetModule(name);
        qunsetenv("RADURIR_CATALOG");
        if (found)
            QVERIFY2(output.contains(QStringLiteral("VERSION = \"1.0"), Qt::CaseInsensitive), qPrintable(output));
        else
            QCOMPARE(output, QString());
    }
};

QTEST_MAIN(TestReveal)
#include "tst_reveal.moc"
