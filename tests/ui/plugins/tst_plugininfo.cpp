/*
 * Tests the plug-in info drawer, a single shared window reached through instance(), existing() and
 * closeIfOpen(), whose AddInfo calls append a bold label and a plain value to a read-only text
 * area. Each test starts in English and ends by closing the drawer and running deferred deletions,
 * so the next instance() builds a new window. The tests check the text and the format of each run,
 * the layout as the drawer is resized, that closing discards what was shown, and that the reveal
 * button passes the shown file name to the application.
 */
#include "PlatformDoubles.h"
#include "TempHome.h"

#include "core/AppBase.h"
#include "core/LocalizationModule.h"
#include "ui/plugins/WindowPlugInInfo.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

namespace {

// Each run of text as "b16#000000:text" (b for bold).
QStringList runs(const QTextEdit* edit)
{
    // Each fragment is one run of identical character format. For example, a bold 16-point black
    // run "Name: " becomes "b16#000000:Name: ".
    QStringList result;
    for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            result << QStringLiteral("%1%2%3:%4")
                          .arg(format.fontWeight() >= QFont::Bold ? QStringLiteral("b") : QString())
                          .arg(format.fontPointSize())
                          .arg(format.foreground().color().name(), fragment.text());
        }
    }
    return result;
}

} // namespace

class TestPlugInInfo : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        LocalizationModule::setLanguage(QStringLiteral("EN"));
    }

    void cleanup()
    {
        WindowPlugInInfo::closeIfOpen();
        // closeIfOpen leaves the old drawer to a deferred delete. Running it here keeps that
        // drawer from outliving the test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void addInfo()
    {
        WindowPlugInInfo* drawer = WindowPlugInInfo::instance();
        // The arguments are label, value, label point size, value point size and an optional
        // colour, which stays black when left out. The value's trailing newline becomes a block
        // break, not part of the "Foo" run.
        drawer->AddInfo("Name: ", "Foo\n", 16, 12);
        drawer->AddInfo("Needs: ", "9.0\n", 10, 11, QColor(255, 0, 0));
        // No line end of its own: two calls run on in one line.
        drawer->AddInfo("A: ", "1", 11, 10);
        drawer->AddInfo("B: ", "2\n", 11, 10);
        // An empty value adds no run, so only the bold label appears.
        drawer->AddInfo("Only label", "", 11, 10);
        QCOMPARE(drawer->EditFieldInfo()->toPlainText(), QStringLiteral("Name: Foo\nNeeds: 9.0\nA: 1B: 2\nOnly label"));
        QCOMPARE(runs(drawer->EditFieldInfo()),
                 (QStringList{"b16#000000:Name: ", "12#000000:Foo", "b10#ff0000:Needs: ", "11#ff0000:9.0",
                              "b11#000000:A: ", "10#000000:1", "b11#000000:B: ", "10#000000:2",
                              "b11#000000:Only label"}));
    }

    void spacerLineTakesItsSize()
    {
        WindowPlugInInfo* drawer = WindowPlugInInfo::instance();
        drawer->AddInfo("Name: ", "Foo\n", 16, 16);
        drawer->AddInfo("", "\n", 2, 2);
        drawer->AddInfo("Version: ", "1\n", 11, 12);
        const QTextBlock spacer = drawer->EditFieldInfo()->document()->findBlockByNumber(1);
        QVERIFY(spacer.text().isEmpty());
        // The blank line takes the value's size, 2 points, so it works as a thin gap. Block 1 is
        // the line after "Name: Foo".
        QCOMPARE(spacer.charFormat().fontPointSize(), 2.0);
    }

    void layout()
    {
        WindowPlugInInfo* drawer = WindowPlugInInfo::instance();
        // At the default 330 by 390, the text area is 320 wide. Widening the drawer by 100 widens
        // the area to 420, while its height stays 354.
        QCOMPARE(drawer->size(), QSize(330, 390));
        QCOMPARE(drawer->EditFieldInfo()->geometry(), QRect(9, 2, 320, 354));
        QVERIFY(drawer->EditFieldInfo()->isReadOnly());
        QCOMPARE(drawer->StaticText1()->text(), QStringLiteral("File:"));
        drawer->show();
        drawer->resize(430, 500);
        QCOMPARE(drawer->EditFieldInfo()->geometry(), QRect(9, 2, 420, 354));
        // The group box and the file name grow with the drawer.
        const int shift = drawer->StaticText1()->width() - 26;
        // The label's width depends on the font, so the group box and file name shrink by however
        // much wider than 26 it is. The right edge stays at 403.
        QCOMPARE(drawer->GroupBox1()->width(), 368 - shift);
        QCOMPARE(drawer->LabelPluginFileName()->width(), 354 - shift);
        QCOMPARE(drawer->GroupBox1()->geometry().right(), 36 + 368 - 1);
        // The button sits 1 pixel from the right edge (408 + 21 = 429) and below the text area,
        // which ends at 356.
        QCOMPARE(drawer->BottoneMostra()->geometry(), QRect(408, 363, 21, 21));

        // Shortened to fit a small screen: narrower and lower, the text area
        // gives up the room, the file's line and its button stay inside.
        drawer->resize(280, 300);
        // Taking 90 pixels off the height takes them from the text area (354 to 264), and the
        // button moves up from 363 to 273.
        QCOMPARE(drawer->EditFieldInfo()->geometry(), QRect(9, 2, 270, 264));
        QCOMPARE(drawer->BottoneMostra()->geometry(), QRect(258, 273, 21, 21));
        QCOMPARE(drawer->GroupBox1()->geometry().bottom(), 272 + 24 - 1);
        QVERIFY(drawer->rect().contains(drawer->StaticText1()->geometry()));
    }

    void closingDiscards()
    {
        WindowPlugInInfo* drawer = WindowPlugInInfo::instance();
        // instance() returns the same drawer until it is closed.
        QCOMPARE(WindowPlugInInfo::instance(), drawer);
        drawer->LabelPluginFileName()->setText("a.lua");
        drawer->AddInfo("Name: ", "A\n", 16, 16);
        WindowPlugInInfo::closeIfOpen();
        QVERIFY(!WindowPlugInInfo::existing());
        // A new one at once, even before the old one is deleted.
        WindowPlugInInfo* fresh = WindowPlugInInfo::instance();
        QVERIFY(fresh->LabelPluginFileName()->text().isEmpty());
        QVERIFY(fresh->EditFieldInfo()->toPlainText().isEmpty());
    }

    void fileNameIsPlainText()
    {
        WindowPlugInInfo* drawer = WindowPlugInInfo::instance();
        drawer->LabelPluginFileName()->setText("<b>x</b>.lua");
        // Markup in a file name is shown literally, not rendered.
        QCOMPARE(drawer->LabelPluginFileName()->textFormat(), Qt::PlainText);
    }

    void revealButton()
    {
        const QString name = QStringLiteral("my plug-in 'x'.lua");
        RecordingAppCommands commands;
        WindowPlugInInfo* drawer = WindowPlugInInfo::instance();
        QVERIFY(drawer->BottoneMostra()->focusPolicy() & Qt::TabFocus);   // Tab reaches every button
        QTest::mouseClick(drawer->BottoneMostra(), Qt::LeftButton);   // no file shown: nothing
        QVERIFY(commands.calls.isEmpty());

        // The application reveals the file, or says it is missing.
        drawer->LabelPluginFileName()->setText(name);
        QTest::mouseClick(drawer->BottoneMostra(), Qt::LeftButton);
        // The recorded command is its name, a space, then the file name as is, with its spaces and
        // quotes.
        QCOMPARE(commands.calls, QStringList{QStringLiteral("MostraFilePlugin ") + name});
    }
};

QTEST_MAIN(TestPlugInInfo)
#include "tst_plugininfo.moc"
