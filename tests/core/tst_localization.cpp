/*
 * Checks the text table behind LocalizationModule: its fixed set of entries with English defaults,
 * and how a language code picks a tab-separated table under resources/localization. The code comes
 * from the override, the environment variable or the locale. The tests also cover how each table
 * line is parsed and which code the handlers read back. Tests that need a table point Paths at a
 * temporary folder holding one written by writeTable, or at the built resources through TempHome.
 * init and cleanup clear the environment variable, the override and the executable folder, so no
 * choice leaks from one test into the next.
 */
#include "TempHome.h"

#include "core/LocalizationModule.h"
#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace LM = LocalizationModule;

class TestLocalization : public QObject
{
    Q_OBJECT

private:
    // Resources with one language table of the test's own.
    static void writeTable(const QString& resourcesRoot, const QString& name, const QByteArray& content)
    {
        // mkpath creates the nested folders, which a fresh QTemporaryDir does not have.
        QDir().mkpath(resourcesRoot + QStringLiteral("/resources/localization"));
        QFile file(resourcesRoot + QStringLiteral("/resources/localization/") + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // Handlers pick their Italian text only on "IT", whatever its letter case.
    static bool choosesItalian() { return LM::isItalian(); }

private slots:
    void init()
    {
        // An empty override leaves the choice to the environment variable, as languageSelection
        // shows, so both are cleared before each test.
        qunsetenv("TOLVANE_LANG");
        LM::setLanguage(QString());
    }
    void cleanup()
    {
        qunsetenv("TOLVANE_LANG");
        // Clears the folder set by tests that load a table of their own.
        Paths::setExecutableDir(QString());
        LM::setLanguage(QString());
    }

    void gettersAreCompleteAndDefaultsWellFormed()
    {
        const auto all = LM::entries();
        // 68 is the number of entries, so adding or removing a getter changes it. The set size
        // below catches two entries that share a name.
        QCOMPARE(all.size(), size_t(68));
        QSet<QString> names;
        for (const LM::Entry& e : all) {
            const QString text = QString::fromUtf8(e.englishDefault);
            QVERIFY2(!text.isEmpty(), e.name);
            // Line feeds and tabs are barred from defaults. A carriage return is allowed as the
            // line break inside a text, as the LabelStatoON default shows.
            QVERIFY2(!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\t')), e.name);
            QVERIFY2(!text.startsWith(QLatin1Char(' ')), e.name);
            names.insert(QLatin1String(e.name));
        }
        QCOMPARE(names.size(), 68);
        // keyFor prefixes the entry name with "LocalizationModule." and keeps its case; table
        // lines use this form.
        QCOMPARE(LM::keyFor("labelMenuAvviaArrestaServer"),
                 QStringLiteral("LocalizationModule.labelMenuAvviaArrestaServer"));
    }

    // Each row names a code for which the temporary folder has no table. All three must fall back
    // to the English defaults and report EN as both the active language and AppLanguage.
    void noTableGivesEnglishDefaults_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("explicit EN") << "EN";
        QTest::newRow("Italian asked, no table present") << "IT";
        QTest::newRow("code without a table") << "DE";
    }
    void noTableGivesEnglishDefaults()
    {
        QFETCH(QString, language);
        QTemporaryDir empty;   // resources without any table
        Paths::setExecutableDir(empty.path());
        LM::setLanguage(language);

        for (const LM::Entry& e : LM::entries())
            QCOMPARE(e.get(), QString::fromUtf8(e.englishDefault));
        for (const LM::Entry& e : LM::programEntries())
            QCOMPARE(e.get(), QString::fromUtf8(e.englishDefault));
        // AppLanguage comes from a table; with none loaded it is EN, so choosesItalian is false.
        QCOMPARE(LM::AppLanguage(), QStringLiteral("EN"));
        QCOMPARE(LM::activeLanguage(), QStringLiteral("EN"));
        QVERIFY(!choosesItalian());

        // Texts whose exact shape the windows depend on.
        QCOMPARE(LM::LabelStatoON(),
                 QStringLiteral("radurir service is running.\r(to configure/update it click stop)"));
        QCOMPARE(LM::XML_LabelNomePlugin(), QStringLiteral("Name: "));
        QCOMPARE(LM::XML_LabelVersionePlugin(), QStringLiteral("Versione: "));
        QCOMPARE(LM::XML_LabelAutoriPlugin(), QStringLiteral("Authors:"));
        QCOMPARE(LM::XML_QueryLanguageAttribute(), QStringLiteral("@lang=\"en\""));
        // With English active, the default query attribute equals the active one; under Italian
        // they differ, as italianTable checks.
        QCOMPARE(LM::XML_QueryLanguageAttributeDefault(), LM::XML_QueryLanguageAttribute());
        QCOMPARE(LM::labelMenuAvviaArrestaServer(), QStringLiteral("Start/Stop gandryd service"));
    }

    void italianTable()
    {
        TempHome home;   // the build's own resources
        // Asking for "it" in lower case still loads it.tsv, and the code is reported upper-cased
        // as IT.
        LM::setLanguage(QStringLiteral("it"));
        QCOMPARE(LM::activeLanguage(), QStringLiteral("IT"));
        QCOMPARE(LM::AppLanguage(), QStringLiteral("IT"));
        QVERIFY(choosesItalian());

        QCOMPARE(LM::LabelBottoneControlloOFF(), QStringLiteral("Avvia il servizio gandryd"));
        QCOMPARE(LM::LabelStatoON(), QStringLiteral("Il servizio radurir è in esecuzione.\r"
                                                    "(per configurarlo o aggiornarlo premi arresta)"));
        QCOMPARE(LM::labelMenuAvviaArrestaServer(), QStringLiteral("Avvia/Arresta il servizio gandryd"));
        QCOMPARE(LM::XML_LabelNomePlugin(), QStringLiteral("Nome: "));
        QCOMPARE(LM::XML_QueryLanguageAttribute(), QStringLiteral("@lang=\"it\""));
        QCOMPARE(LM::XML_QueryLanguageAttributeDefault(), QStringLiteral("@lang=\"en\""));
        // Each of the three help texts must hold exactly one carriage return, so the Italian table
        // keeps their two-line shape.
        for (auto help : {LM::HelpCheckPorta, LM::HelpCheckIndirizzo, LM::HelpCheckIdentificazione})
            QCOMPARE(help().count(QLatin1Char('\r')), 1);
    }

    void italianTableCoversEveryKeyOnce()
    {
        // Reads the built Italian table directly, not through the module, to check its layout line
        // by line.
        QFile file(TempHome::binDir() + QStringLiteral("/resources/localization/it.tsv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList keys;
        // Blank lines and lines starting with '#' are skipped. Every other line needs a key before
        // its first tab and some text after it.
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            const int tab = line.indexOf('\t');
            QVERIFY2(tab > 0, line.constData());
            QVERIFY2(line.size() > tab + 1, line.constData());
            keys << QString::fromUtf8(line.left(tab));
        }
        QStringList expected;
        for (const LM::Entry& e : LM::entries())
            expected << LM::keyFor(e.name);
        for (const LM::Entry& e : LM::programEntries())
            expected << LM::keyFor(e.name);
        // Comparing ordered lists means the table must list every key once, in the order of
        // entries() followed by programEntries(). A missing, repeated or moved key fails here even
        // when every lookup would still succeed.
        QCOMPARE(keys, expected);
    }

    void otherCodeUsesItsTableButEnglishChoices_data()
    {
        QTest::addColumn<QByteArray>("appLanguageLine");
        QTest::addColumn<QString>("appLanguage");
        // One row gives the French table its own AppLanguage line and the other leaves it out.
        // Without that line AppLanguage is EN, even though FR is the active table.
        QTest::newRow("table gives its own code") << QByteArray("LocalizationModule.AppLanguage\tFR\n") << "FR";
        QTest::newRow("table gives no code") << QByteArray() << "EN";
    }
    void otherCodeUsesItsTableButEnglishChoices()
    {
        QFETCH(QByteArray, appLanguageLine);
        QFETCH(QString, appLanguage);
        QTemporaryDir root;
        // The table mixes CRLF and LF line ends, a comment line, a line with no tab and a blank
        // line. In the file, LabelStatoON holds a backslash-r escape, and LabelFileQuit holds the
        // escapes backslash-t, double backslash and backslash-n, plus the unknown backslash-q.
        writeTable(root.path(), QStringLiteral("fr.tsv"),
                   "# test table\r\n"
                   + appLanguageLine
                   + "LocalizationModule.LabelStatoON\tLigne une\\rligne deux\r\n"
                     "LocalizationModule.LabelFileQuit\tQuitter\\t\\\\\\n\\q\n"
                     "a line without a tab\n"
                     "\n"
                     "LocalizationModule.LabelEditCut\tCouper\n");
        Paths::setExecutableDir(root.path());
        LM::setLanguage(QStringLiteral("FR"));

        // ignoreMessage comes after setLanguage but before the first lookup. So the test requires
        // the table to be read, and the line with no tab to be reported, on that lookup; QtTest
        // fails a test whose expected message never arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("fr.tsv:\\d+: no key")));
        QCOMPARE(LM::AppLanguage(), appLanguage);
        QVERIFY(!choosesItalian());
        QCOMPARE(LM::activeLanguage(), QStringLiteral("FR"));
        // The escape becomes a real carriage return, and the carriage return of the CRLF line end
        // is not kept in the text.
        QCOMPARE(LM::LabelStatoON(), QStringLiteral("Ligne une\rligne deux"));
        // Backslash-t decodes to a tab, a double backslash to one backslash and backslash-n to a
        // line feed. Backslash-q, which is not an escape, stays as a backslash followed by q.
        QCOMPARE(LM::LabelFileQuit(), QStringLiteral("Quitter\t\\\n\\q"));
        QCOMPARE(LM::LabelEditCut(), QStringLiteral("Couper"));   // read past the bad line
        QCOMPARE(LM::LabelEditCopy(), QStringLiteral("Copy"));    // missing key: default
    }

    // The AppLanguage from the table is returned as written. Only a two-letter IT, in any case,
    // makes choosesItalian true; ITA starts with IT but does not.
    void italianCodeWithoutRegardToCase_data()
    {
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<bool>("italian");
        QTest::newRow("IT") << QByteArray("IT") << true;
        QTest::newRow("it") << QByteArray("it") << true;
        QTest::newRow("It") << QByteArray("It") << true;
        QTest::newRow("ITA") << QByteArray("ITA") << false;
        QTest::newRow("EN") << QByteArray("EN") << false;
    }
    void italianCodeWithoutRegardToCase()
    {
        QFETCH(QByteArray, code);
        QFETCH(bool, italian);
        QTemporaryDir root;
        writeTable(root.path(), QStringLiteral("xx.tsv"), "LocalizationModule.AppLanguage\t" + code + "\n");
        Paths::setExecutableDir(root.path());
        LM::setLanguage(QStringLiteral("xx"));
        QCOMPARE(LM::AppLanguage(), QString::fromLatin1(code));
        QCOMPARE(choosesItalian(), italian);
    }

    // Lookups match the key exactly. The line whose getter name differs only in the case of its
    // first letter is ignored, and so is the one with a lower-case prefix, so LabelEditCut keeps
    // its English default, Cut.
    void keyIsCaseSensitive()
    {
        QTemporaryDir root;
        writeTable(root.path(), QStringLiteral("xx.tsv"),
                   "LocalizationModule.LabelMenuAvviaArrestaServer\twrong case\n"
                   "LocalizationModule.labelMenuAvviaArrestaServer\tright case\n"
                   "localizationmodule.LabelEditCut\twrong case\n");
        Paths::setExecutableDir(root.path());
        LM::setLanguage(QStringLiteral("xx"));
        QCOMPARE(LM::labelMenuAvviaArrestaServer(), QStringLiteral("right case"));
        QCOMPARE(LM::LabelEditCut(), QStringLiteral("Cut"));
    }

    // The override given to setLanguage wins over TOLVANE_LANG, and an empty override leaves the
    // choice to the variable. A code with no table among the built resources, such as zz, ends as
    // EN.
    void languageSelection_data()
    {
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("override");
        QTest::addColumn<QString>("active");
        QTest::newRow("environment asks Italian") << "it" << "" << "IT";
        QTest::newRow("override beats environment") << "IT" << "EN" << "EN";
        QTest::newRow("override alone") << "" << "It" << "IT";
        QTest::newRow("unknown code in environment") << "zz" << "" << "EN";
    }
    void languageSelection()
    {
        QFETCH(QString, environment);
        QFETCH(QString, override);
        QFETCH(QString, active);
        TempHome home;
        if (!environment.isEmpty())
            qputenv("TOLVANE_LANG", environment.toUtf8());
        LM::setLanguage(override);
        QCOMPARE(LM::activeLanguage(), active);
        // Among the built resources only the Italian table gives a code other than EN for
        // AppLanguage in these rows, so AppLanguage follows the active code only for IT.
        QCOMPARE(LM::AppLanguage(), active == QLatin1String("IT") ? QStringLiteral("IT") : QStringLiteral("EN"));
    }

    void codeThatIsNotAFileNameIsRefused()
    {
        TempHome home;
        // A code holding path characters is refused rather than used to build a file name. The
        // warning containing "not valid" is expected at the first lookup, and English stays
        // active.
        LM::setLanguage(QStringLiteral("../localization/it"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not valid")));
        QCOMPARE(LM::activeLanguage(), QStringLiteral("EN"));
        QCOMPARE(LM::AppLanguage(), QStringLiteral("EN"));
    }

    // codeForLocale takes the locale's language, not its country, and upper-cases it, so it_CH
    // gives IT. The C locale gives EN.
    void codeForLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("code");
        QTest::newRow("Italian, Italy") << "it_IT" << "IT";
        QTest::newRow("Italian, Switzerland") << "it_CH" << "IT";
        QTest::newRow("English") << "en_US" << "EN";
        QTest::newRow("German") << "de_DE" << "DE";
        QTest::newRow("C locale") << "C" << "EN";
    }
    void codeForLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, code);
        QCOMPARE(LM::codeForLocale(QLocale(locale)), code);
    }
};

QTEST_MAIN(TestLocalization)
#include "tst_localization.moc"
