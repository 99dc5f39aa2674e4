/*
 * Checks Mnemonics. assign marks one access letter per text with '&', shown strips the markers
 * back to the original words, and letter reads the marked letter back. assign_data traces the
 * order of choice: word starts first, then letters inside a word. programMenus runs the program's
 * real menus, in both languages, through assign and letter.
 */
#include "core/LocalizationModule.h"
#include "core/Mnemonics.h"

#include "TempHome.h"

#include <QSet>
#include <QtTest>

// The letters that Alt and an open menu answer to: one per text, none twice
// in a menu, and the words shown unchanged.
class TestMnemonics : public QObject
{
    Q_OBJECT
private slots:
    void assign_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("marked");
        QTest::newRow("word starts") << QStringList{"File", "Edit", "View"} << QStringList{"&File", "&Edit", "&View"};
        // Show/Hide Extra Options takes S. The next three find S taken and move on to their next
        // word: H of Hide, L of Log and P of Plug-ins.
        QTest::newRow("taken first letters go to the next word")
            << QStringList{"Show/Hide Extra Options", "Show/Hide Window", "Show Log...", "Show Plug-ins Folder..."}
            << QStringList{"&Show/Hide Extra Options", "Show/&Hide Window", "Show &Log...", "Show &Plug-ins Folder..."};
        // Cut takes C. Copy has no other word, so the first free letter inside it, o, is marked.
        QTest::newRow("no free word start: a letter inside")
            << QStringList{"Cut", "Copy"} << QStringList{"&Cut", "C&opy"};
        // A and a count as the same letter, so with a taken and no other letter to use, A stays
        // unmarked.
        QTest::newRow("case does not make a letter free") << QStringList{"a b", "A"} << QStringList{"&a b", "A"};
        // Each ampersand of the text is doubled so it shows as itself, and the marker goes on the
        // first letter. & more marks m, and Tom && Jerry doubles both ampersands into four.
        QTest::newRow("an ampersand of the text stays one")
            << QStringList{"& more", "R&D tools", "Tom && Jerry"}
            << QStringList{"&& &more", "&R&&D tools", "&Tom &&&& Jerry"};
        QTest::newRow("separators and empty texts")
            << QStringList{"-", "", "Quit"} << QStringList{"-", "", "&Quit"};
        QTest::newRow("letters other than Latin") << QStringList{"Ölfeld", "Ärger"} << QStringList{"&Ölfeld", "&Ärger"};
        // The third text has only a and b, both already taken, so it comes back unchanged.
        QTest::newRow("nothing left") << QStringList{"ab", "ba", "ab"} << QStringList{"&ab", "&ba", "ab"};
    }

    void assign()
    {
        QFETCH(QStringList, texts);
        QFETCH(QStringList, marked);
        const QStringList result = Mnemonics::assign(texts);
        QCOMPARE(result, marked);
        // shown must give back every original text, which also checks that doubled ampersands turn
        // back into single ones.
        for (qsizetype i = 0; i < texts.size(); ++i)
            QCOMPARE(Mnemonics::shown(result.at(i)), texts.at(i));
    }

    void letter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("letter");
        // letter returns the marked letter in lower case, so &File gives f.
        QTest::newRow("first") << "&File" << "f";
        QTest::newRow("inside") << "C&opy" << "o";
        // A doubled ampersand is a literal one: in R&&&D the first two form that literal and the
        // third marks D. R&&D and a trailing & mark nothing, so letter returns a null QChar,
        // compared here as an empty string.
        QTest::newRow("after a doubled ampersand") << "R&&&D" << "d";
        QTest::newRow("doubled only") << "R&&D" << "";
        QTest::newRow("trailing") << "End&" << "";
        QTest::newRow("none") << "Quit" << "";
    }

    void letter()
    {
        QFETCH(QString, text);
        QFETCH(QString, letter);
        const QChar found = Mnemonics::letter(text);
        QCOMPARE(found.isNull() ? QString() : QString(found), letter);
    }

    // The program's own menus, in both languages: every title and every item
    // gets a letter, none twice within a menu.
    void programMenus_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("EN") << "EN";
        QTest::newRow("IT") << "IT";
    }

    void programMenus()
    {
        QFETCH(QString, language);
        namespace LM = LocalizationModule;
        TempHome home;   // the build's own resources
        LM::setLanguage(language);
        const QList<QStringList> menus{
            {LM::LabelFileMenu(), LM::LabelEditMenu(), LM::LabelViewMenu()},
            {LM::labelMenuAvviaArrestaServer(), LM::LabelMenuAggiornaServer(), LM::LabelMenuResettaTolvane(),
             LM::LabelFileQuit()},
            {LM::LabelEditUndo(), LM::LabelEditCut(), LM::LabelEditCopy(), LM::LabelEditPaste(), LM::LabelEditClear()},
            {LM::LabelMenuOpzioni(), LM::LabelMenuFinestra(), LM::LabelMenuClientPosta(), LM::LabelMenuResoconto(),
             LM::LabelMenuCartellaPlugin(), LM::LabelMakeDonation(), LM::LabelAppleAboutBox()},
        };
        // letters holds the lower-case letters from letter, so two items in a menu that differ
        // only in case still count as a repeat.
        for (const QStringList& menu : menus) {
            QSet<QChar> letters;
            for (const QString& marked : Mnemonics::assign(menu)) {
                const QChar letter = Mnemonics::letter(marked);
                QVERIFY2(!letter.isNull(), qPrintable(marked));
                QVERIFY2(!letters.contains(letter), qPrintable(marked));
                letters.insert(letter);
            }
        }
        LM::setLanguage(QStringLiteral("EN"));
    }
};

QTEST_GUILESS_MAIN(TestMnemonics)
#include "tst_mnemonics.moc"
