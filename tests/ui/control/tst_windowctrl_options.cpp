/*
 * Drives the window's options panel through Qt Test, opening a fresh window via the fixture before
 * each test and closing it after. clickOn first shows the options and brings the owning tab to the
 * front, then clicks. Each test ticks and clears check boxes as a user would, or sets them from
 * code as the preferences do. It then checks which dependent controls are enabled, what fields
 * hold and which menu rows stay chosen, with expected enable states encoded as '1'/'0' strings by
 * enabledMap. The last two tests place the daemon under m_home's data folder and wait up to
 * Patience for the parameters message that RecordingDialogs captures.
 */
#include "Patience.h"
#include "WindowFixture.h"

#include "platform/Shell.h"
#include "platform/ShellQuote.h"
#include "ui/common/DeactivableControls.h"

#include "DaemonFixture.h"
#include "PlatformDoubles.h"
#include "TempHome.h"
#include "UserInput.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

namespace LM = LocalizationModule;

// QTest runs every slot under private slots in turn and feeds each test whose name ends in _data
// with one row at a time, calling init and cleanup around every row.
class TestWindowCtrlOptions : public QObject
{
    Q_OBJECT

    TempHome m_home;
    // Opens and closes the window and exposes the application object that the parameters tests
    // reconfigure.
    WindowFixture m_fixture;
    // Points at the window opened by init, so it is only valid between init and cleanup;
    // reportFormatRows replaces it mid-test.
    WindowCtrl* w = nullptr;

    // The proxy's dependants, in the order the table columns list them.
    QList<QWidget*> proxyControls() const
    {
        // The order here must match the enabled column of proxyEnableMatrix_data, so reordering
        // these controls breaks every row of that table.
        return {w->FieldProxyAddress(), w->FieldProxyPort(), w->LabelProxyPort(), w->CheckProxyAuth(),
                w->LabelProxyUsername(), w->FieldProxyUsername(), w->LabelProxyPassword(), w->FieldProxyPassword()};
    }

    // Builds one character per control in list order: with only the proxy ticked, proxyControls
    // yields "11110000", meaning address, port, port label and credentials box are on and the four
    // credential controls are off.
    static QString enabledMap(const QList<QWidget*>& controls)
    {
        QString map;
        for (QWidget* control : controls)
            map += control->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return map;
    }

    // Every control the custom line switches off while it is ticked.
    QList<QWidget*> replacedByCustomLine() const
    {
        // Twenty controls grouped by option as port 2, address 2, identity 3, connections 2,
        // format 2, proxy 4 and credentials 5, matching the spaced groups in
        // customLineOffGivesEachOptionBack_data; the port label comes before the port field here,
        // unlike in proxyControls.
        return {w->CheckPorta(), w->FieldPorta(), w->CheckIndirizzo(), w->FieldIndirizzo(),
                w->CheckIdentificazione(), w->FieldIdentificazione(), w->MenuIdentificazione(),
                w->CheckMaxConnessioni(), w->FieldMaxConnessioni(), w->CheckFormatoResoconto(),
                w->MenuFormatoResoconto(), w->CheckProxy(), w->FieldProxyAddress(), w->LabelProxyPort(),
                w->FieldProxyPort(), w->CheckProxyAuth(), w->LabelProxyUsername(), w->FieldProxyUsername(),
                w->LabelProxyPassword(), w->FieldProxyPassword()};
    }

    // Looks the check box up by object name, so the names in the data rows must match exactly;
    // findChild yields null when nothing matches.
    QCheckBox* box(const QString& name) const { return w->findChild<QCheckBox*>(name); }

    // A click where the control is drawn, the options shown and its tab in
    // front first.
    bool clickOn(QWidget* control) const
    {
        // Opens the options so the control can be drawn, since a hidden widget cannot receive the
        // simulated click.
        w->TriangoloOpzioni()->setChecked(true);
        QTabWidget* tabs = w->TabPanel1();
        // Brings to the front the tab whose page contains the control; if no page contains it, the
        // current tab is left as it was.
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i)->isAncestorOf(control))
                tabs->setCurrentIndex(i);
        return userinput::clickOn(control);
    }

private slots:
    // Runs before every row, so each row starts from a newly opened window with every option at
    // its default.
    void init() { w = m_fixture.open(); }
    void cleanup() { m_fixture.closeWindow(); }

    // fallback is the text the field must show once its box is cleared, whatever was typed before.
    void fieldOptionPutsItsDefaultBack_data()
    {
        QTest::addColumn<QString>("boxName");
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<QString>("fallback");
        QTest::newRow("port") << "CheckPorta" << "FieldPorta" << "2000";
        QTest::newRow("address") << "CheckIndirizzo" << "FieldIndirizzo" << "0.0.0.0";
        QTest::newRow("connections") << "CheckMaxConnessioni" << "FieldMaxConnessioni" << "5";
    }

    void fieldOptionPutsItsDefaultBack()
    {
        QFETCH(QString, boxName);
        QFETCH(QString, fieldName);
        QFETCH(QString, fallback);
        QCheckBox* option = box(boxName);
        auto* field = w->findChild<DeactivableEditField*>(fieldName);

        // The first click ticks the box and enables the field; the second clears it, disables the
        // field and replaces "typed" with the fallback.
        QVERIFY(clickOn(option));
        QVERIFY(field->isEnabled());
        field->setText(QStringLiteral("typed"));
        QVERIFY(clickOn(option));
        QVERIFY(!field->isEnabled());
        QCOMPARE(field->text(), fallback);
        // Assigned by code as the preferences do: the same rule runs.
        option->setChecked(true);
        // Ticking from code enables the field again but does not bring "typed" back; the fallback
        // stays.
        QVERIFY(field->isEnabled());
        QCOMPARE(field->text(), fallback);
    }

    void identityFollowsItsChooser()
    {
        QVERIFY(clickOn(w->CheckIdentificazione()));
        QVERIFY(w->FieldIdentificazione()->isEnabled());
        QVERIFY(w->MenuIdentificazione()->isEnabled());
        // Choosing row 1 writes that row's identity string into the field.
        w->MenuIdentificazione()->setCurrentIndex(1);
        QCOMPARE(w->FieldIdentificazione()->text(), QStringLiteral("Mozilla/4.0 (compatible; MSIE 5.23; Mac_PowerPC)"));
        // Typing does not touch the chooser.
        w->FieldIdentificazione()->setText(QStringLiteral("My Browser/1.0"));
        QCOMPARE(w->MenuIdentificazione()->currentIndex(), 1);

        // Clearing the box disables both the field and the chooser, moves the chooser back to row
        // 0 and puts row 0's identity text into the field.
        QVERIFY(clickOn(w->CheckIdentificazione()));
        QVERIFY(!w->FieldIdentificazione()->isEnabled());
        QVERIFY(!w->MenuIdentificazione()->isEnabled());
        QCOMPARE(w->MenuIdentificazione()->currentIndex(), 0);
        QCOMPARE(w->FieldIdentificazione()->text(), LM::ValueUnBrowserCasuale());

        // Row 0 already chosen and an identity typed: clearing still puts row 0 back.
        QVERIFY(clickOn(w->CheckIdentificazione()));
        w->FieldIdentificazione()->setText(QStringLiteral("My Browser/1.0"));
        QVERIFY(clickOn(w->CheckIdentificazione()));
        QCOMPARE(w->FieldIdentificazione()->text(), LM::ValueUnBrowserCasuale());
    }

    void proxyEnableMatrix_data()
    {
        QTest::addColumn<QStringList>("steps");   // boxes clicked in turn
        QTest::addColumn<QString>("enabled");     // address, port, port label, credentials box, user label, user, password label, password
        QTest::addColumn<bool>("credentialsTicked");
        // The row "proxy cleared keeps credentials ticked" shows that clearing the proxy leaves
        // the credentials box checked while disabling all eight dependants; re-ticking the proxy
        // then gives back "11111111".
        QTest::newRow("nothing ticked") << QStringList{} << "00000000" << false;
        QTest::newRow("proxy") << QStringList{"CheckProxy"} << "11110000" << false;
        QTest::newRow("proxy and credentials") << QStringList{"CheckProxy", "CheckProxyAuth"} << "11111111" << true;
        QTest::newRow("credentials cleared") << QStringList{"CheckProxy", "CheckProxyAuth", "CheckProxyAuth"}
                                             << "11110000" << false;
        QTest::newRow("proxy cleared keeps credentials ticked")
            << QStringList{"CheckProxy", "CheckProxyAuth", "CheckProxy"} << "00000000" << true;
        QTest::newRow("proxy back brings credentials back")
            << QStringList{"CheckProxy", "CheckProxyAuth", "CheckProxy", "CheckProxy"} << "11111111" << true;
    }

    void proxyEnableMatrix()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, enabled);
        QFETCH(bool, credentialsTicked);
        // Each click toggles its box, so a name that appears twice in steps ends with that box
        // cleared.
        for (const QString& step : steps)
            QVERIFY(clickOn(box(step)));
        QCOMPARE(enabledMap(proxyControls()), enabled);
        QCOMPARE(w->CheckProxyAuth()->isChecked(), credentialsTicked);
    }

    void customLineReplacesTheOptions()
    {
        // Non-default values are set first so the test can show that the custom line disables
        // these controls without changing their values.
        QVERIFY(clickOn(w->CheckPorta()));
        w->FieldPorta()->setText(QStringLiteral("2100"));
        QVERIFY(clickOn(w->CheckProxy()));
        w->FieldProxyAddress()->setText(QStringLiteral("proxy.example"));
        QVERIFY(clickOn(w->CheckFormatoResoconto()));
        w->MenuFormatoResoconto()->setCurrentIndex(1);

        QVERIFY(clickOn(w->CheckCustomParam()));
        // The message names whichever control is still enabled, so a failure points at it
        // directly.
        for (QWidget* control : replacedByCustomLine())
            QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
        QVERIFY(w->LabelComando()->isEnabled());
        QVERIFY(w->FieldCustomParam()->isEnabled());
        // Nothing else is touched, and no value changes.
        QVERIFY(w->BottoneParametri()->isEnabled());
        QVERIFY(w->StaticText1()->isEnabled());
        QVERIFY(w->CheckAvvioAuto()->isEnabled());
        QVERIFY(w->CheckPorta()->isChecked() && w->CheckProxy()->isChecked() && w->CheckFormatoResoconto()->isChecked());
        QCOMPARE(w->FieldPorta()->text(), QStringLiteral("2100"));
        QCOMPARE(w->FieldProxyAddress()->text(), QStringLiteral("proxy.example"));
        QCOMPARE(w->MenuFormatoResoconto()->currentIndex(), 1);
    }

    void customLineOffGivesEachOptionBack_data()
    {
        QTest::addColumn<QStringList>("steps");   // boxes clicked before the custom line goes on and off
        // The 20 controls in the order the line switches them off, grouped by
        // option: port, address, identity, connections, format, proxy, credentials.
        QTest::addColumn<QString>("enabled");
        // A leading 1 in each group means the option's own box stays enabled while its dependants
        // are off; in "port ticked" the port group becomes "11" because the ticked box enables its
        // field.
        QTest::newRow("nothing ticked") << QStringList{} << "10 10 100 10 10 1000 00000";
        QTest::newRow("port ticked, address cleared") << QStringList{"CheckPorta"} << "11 10 100 10 10 1000 00000";
        QTest::newRow("identity and format ticked") << QStringList{"CheckIdentificazione", "CheckFormatoResoconto"}
                                                    << "10 10 111 10 11 1000 00000";
        QTest::newRow("proxy and credentials") << QStringList{"CheckProxy", "CheckProxyAuth"}
                                               << "10 10 100 10 10 1111 11111";
        QTest::newRow("credentials ticked, proxy cleared") << QStringList{"CheckProxy", "CheckProxyAuth", "CheckProxy"}
                                                           << "10 10 100 10 10 1000 00000";
    }

    void customLineOffGivesEachOptionBack()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, enabled);
        for (const QString& step : steps)
            QVERIFY(clickOn(box(step)));
        // The port text is made to match the box state, 2100 when ticked and the 2000 default when
        // cleared, so the final comparison holds for every row.
        w->FieldPorta()->setText(w->CheckPorta()->isChecked() ? QStringLiteral("2100") : QStringLiteral("2000"));

        // Two clicks switch the custom line on and then off, and each option should then return to
        // the state its own box dictates.
        QVERIFY(clickOn(w->CheckCustomParam()));
        QVERIFY(clickOn(w->CheckCustomParam()));
        // The spaces only group the expected string for reading; remove strips them so it compares
        // against the twenty characters that enabledMap produces.
        QCOMPARE(enabledMap(replacedByCustomLine()), enabled.remove(QLatin1Char(' ')));
        QVERIFY(!w->LabelComando()->isEnabled());
        QVERIFY(!w->FieldCustomParam()->isEnabled());
        // A ticked box keeps its field's text; a cleared one holds its default.
        QCOMPARE(w->FieldPorta()->text(), w->CheckPorta()->isChecked() ? QStringLiteral("2100") : QStringLiteral("2000"));
        QCOMPARE(w->FieldIndirizzo()->text(), QStringLiteral("0.0.0.0"));
    }

    void customLineKeepsItsText()
    {
        QVERIFY(clickOn(w->CheckCustomParam()));
        w->FieldCustomParam()->setText(QStringLiteral("-p 2500 -v"));
        // Clearing the custom line disables its field but keeps the typed command.
        QVERIFY(clickOn(w->CheckCustomParam()));
        QCOMPARE(w->FieldCustomParam()->text(), QStringLiteral("-p 2500 -v"));
        QVERIFY(!w->FieldCustomParam()->isEnabled());
    }

    void excludingSwitches_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        // The second row swaps the two boxes, so the exclusion is checked in both directions.
        QTest::newRow("auto stop excludes quit after start") << "CheckArrestoAuto" << "CheckChiudiAppDopoAvvio";
        QTest::newRow("quit after start excludes auto stop") << "CheckChiudiAppDopoAvvio" << "CheckArrestoAuto";
    }

    void excludingSwitches()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QCheckBox* a = box(first);
        QCheckBox* b = box(second);
        // Ticking one box disables the other, and clearing it enables the other again.
        QVERIFY(clickOn(b));
        QVERIFY(b->isChecked());
        QVERIFY(!a->isEnabled());

        QVERIFY(clickOn(b));
        QVERIFY(a->isEnabled());
        a->setChecked(true);   // as the preferences would
        // Ticking a from code clears b as well as disabling it, so the two boxes are never both
        // on.
        QVERIFY(!b->isChecked());
        QVERIFY(!b->isEnabled());
        QVERIFY(a->isEnabled());

        // Clearing a by a click enables b again but does not tick it.
        QVERIFY(clickOn(a));
        QVERIFY(b->isEnabled());
        QVERIFY(!b->isChecked());
    }

    void reportFormatRows_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("detailed");
        QTest::newRow("English") << "EN" << "Detailed (-w)";
        QTest::newRow("Italian") << "IT" << "Dettagliato (-w)";
    }

    void reportFormatRows()
    {
        QFETCH(QString, language);
        QFETCH(QString, detailed);
        // Reopens the window in the row's language, because the menu rows are filled when the
        // window opens.
        m_fixture.closeWindow();
        w = m_fixture.open(language);
        DeactivablePopupMenu* format = w->MenuFormatoResoconto();
        // Only the detailed row's label is translated; the flags carried as item data stay -v and
        // -w in every language.
        QCOMPARE(format->count(), 2);
        QCOMPARE(format->itemText(0), QStringLiteral("Standard (-v)"));
        QCOMPARE(format->itemData(0).toString(), QStringLiteral("-v"));
        QCOMPARE(format->itemText(1), detailed);
        QCOMPARE(format->itemData(1).toString(), QStringLiteral("-w"));
        QCOMPARE(format->currentIndex(), 0);
        QVERIFY(!format->DeActivateCalled);

        // The box enables the rows; the choice stays what it was.
        format->setCurrentIndex(1);
        QVERIFY(clickOn(w->CheckFormatoResoconto()));
        QVERIFY(format->isEnabled());
        QCOMPARE(format->currentIndex(), 1);
        QVERIFY(clickOn(w->CheckFormatoResoconto()));
        QVERIFY(!format->isEnabled());
        QCOMPARE(format->currentIndex(), 1);
    }

    // The box's rule, run while the window is hidden (no hand reaches the
    // box then: the preferences' reading ticks it).
    void statusMenuSwitchShowsTheWindow()
    {
        // The first click ticks the box and the second clears it, so the window must be shown
        // again whichever state the box ends in.
        w->hide();
        w->CheckVisualizzaMenu()->click();
        QVERIFY(w->isVisible());
        w->hide();
        w->CheckVisualizzaMenu()->click();
        QVERIFY(w->isVisible());
    }

    void parametersListShowsTheDaemonAsCalledHere_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << "Tolvane";
        QTest::newRow("blanks") << "Application Support/Tolvane";
        // A quote, backslash, dollar sign and blanks in the path exercise ShellEscapePath; the
        // daemon must still be found and run.
        QTest::newRow("quote, backslash and dollar") << "it's a \\ $HOME folder/Tolvane";
    }

    void parametersListShowsTheDaemonAsCalledHere()
    {
        QFETCH(QString, folder);
        const QString dir = m_home.dataHome() + QLatin1Char('/') + folder;
        QVERIFY(QDir().mkpath(dir));
        DaemonFixture daemon;
        QVERIFY(daemon.installInto(dir));
        // The working directory is stored shell-escaped with a trailing slash, and placeDaemon
        // uses it together with DaemonBinaryName.
        m_fixture.app->WorkingUNIXDir = platform::ShellEscapePath(dir) + QLatin1Char('/');
        m_fixture.app->DaemonBinaryName = QStringLiteral("radurir");
        m_fixture.app->placeDaemon();
        // Created after the setup so that it records only what the parameters button produces.
        RecordingDialogs dialogs;

        // Asked in the background: the box follows the answer.
        QVERIFY(clickOn(w->BottoneParametri()));
        // No message exists straight after the click because the answer arrives in the background;
        // QTRY then polls until one appears or Patience runs out.
        QVERIFY(dialogs.messages.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.messages.size(), 1, Patience);

        // A listing in columns: the plain, fixed-width box.
        QCOMPARE(dialogs.textBoxes.size(), 1);
        QCOMPARE(dialogs.messages.size(), 1);
        const QString usage = dialogs.messages.first();
        // The daemon is named relative to its folder as ./radurir, and the next line checks that
        // the full folder path is not shown.
        QCOMPARE(usage.section(QLatin1Char('\n'), 0, 0), QStringLiteral("Usage: ./radurir [options]"));
        QVERIFY(!usage.contains(dir));
        QVERIFY(usage.contains(QStringLiteral("-p")));
    }

    void parametersListWithoutADaemonShowsWhatTheShellSaid()
    {
        // The folder named none is never created, so no daemon exists there and the message
        // carries whatever the shell reported instead of a usage listing.
        m_fixture.app->WorkingUNIXDir = platform::ShellEscapePath(m_home.dataHome() + QStringLiteral("/none")) + '/';
        m_fixture.app->DaemonBinaryName = QStringLiteral("radurir");
        m_fixture.app->placeDaemon();
        RecordingDialogs dialogs;
        QVERIFY(clickOn(w->BottoneParametri()));
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.messages.size(), 1, Patience);
        QVERIFY(!dialogs.messages.first().contains(QStringLiteral("Usage")));
    }
};

// QTEST_MAIN supplies main, and the moc include is needed because this Q_OBJECT class is defined
// in a .cpp file.
QTEST_MAIN(TestWindowCtrlOptions)
#include "tst_windowctrl_options.moc"
