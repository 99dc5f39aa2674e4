/*
 * Tests the update dialog by raising its engine's signals directly, in the order the engine would,
 * while FakeEngineCommands records each command the dialog asks for, so no real check or download
 * runs. Most tests build a Dialog fixture; its member order makes the fake commands exist before
 * WindowUpdate::instance() opens the dialog, which at once asks for StartUpdateCheck. Tests also
 * write engine fields such as UpdateStage and the ModulesArray_ maps, then read list cells, status
 * text, main button caption and state, progress bar, waiting wheel and the three
 * NewXVersionAvailable strings. Several tests show the window to drive tooltips, accessibility,
 * mouse and keys, and cleanup puts the language back to English after each.
 */
#include "FakeEngineCommands.h"
#include "Patience.h"
#include "PlatformDoubles.h"
#include "UpdaterTestBed.h"
#include "UserInput.h"

#include "core/AppBase.h"
#include "core/LocalizationModule.h"
#include "core/NetworkErrors.h"
#include "platform/Dialogs.h"
#include "platform/ProgressWheel.h"
#include "ui/common/MenuBar1.h"
#include "ui/update/UpdateList.h"
#include "platform/HttpClient.h"
#include "ui/update/WindowUpdate.h"
#include "update/GD_Updater.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QToolTip>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QHeaderView>
#include <QScreen>
#include <QTextDocument>
#include <QtTest>

#include <utility>

// The update dialog driven by events raised directly on its engine.
class TestWindowUpdate : public QObject
{
    Q_OBJECT

    struct Dialog
    {
        // Declared first, so it is built before the fake engine and the dialog; destroyed in
        // reverse order after ~Dialog's body has already deleted the dialog.
        UpdaterTestBed bed;
        // Its constructor installs itself as the dialog's engine commands, which must happen
        // before the Dialog body calls instance(), or the opening StartUpdateCheck would not be
        // recorded.
        FakeEngineCommands engine;
        RecordingDesktop desktop;
        // A QPointer becomes null when the dialog is deleted elsewhere (for example after Cancel
        // or Close), so the delete in ~Dialog then does nothing.
        QPointer<WindowUpdate> w;
        Dialog()
        {
            // Set before the dialog opens; checksFindNothingAndGoOn later expects 0.1.5 in the
            // daemon row's installed column, read from this line.
            bed.host().versionLine = QStringLiteral("radurir 0.1.5 (test)");
            // Opening the dialog records StartUpdateCheck on the fake engine, as
            // opensInItsInitialState checks.
            w = WindowUpdate::instance();
        }
        // Runs before the members are destroyed, so the fake commands and the test bed still exist
        // while the dialog is torn down.
        ~Dialog() { delete w; }
        // The dialog's own engine; every signal the tests emit on it reaches the dialog's slots.
        GD_Updater* e() const { return w->UpdaterEngine(); }
        UpdateList* list() const { return w->ListBoxUpdate(); }
        // Row 0 is the application, row 1 the daemon, row 2 the plug-ins' heading, and plug-ins
        // follow from row 3, as the tests below expect.
        QString cell(int row, int column) const { return list()->Cell(row, column); }

        // The application and daemon checks answering "0", the plug-in check started.
        void throughDaemonCheck() { enginesteps::throughDaemonCheck(e()); }
        // A module row from the engine's data (one that cannot be updated says why).
        void module(const QString& name, const QString& local, bool canUpdate, const QString& why = QString())
        {
            // canUpdate true passes an empty reason, which plugIn turns into can_update "true"; a
            // reason given together with canUpdate true is dropped.
            enginesteps::plugIn(e(), name, local, canUpdate ? QString() : why);
        }
    };

    // The words of the tooltip a cell shows now, as they read (without the
    // places where they may break); empty when it shows none.
    static QString tooltipOf(UpdateList* list, int row, int column)
    {
        // Hide any earlier tooltip first: if it stayed up, the isVisible check at the end would
        // read it as this cell's.
        QToolTip::hideText();
        // On a time-out a marker text is returned instead of an empty string, so the caller's
        // compare fails with a readable message rather than passing as no tooltip.
        if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, Patience))
            return QStringLiteral("(the last tooltip stayed)");
        // The cell's rectangle is in viewport coordinates; its centre is the point the help event
        // asks about.
        const QRect cell = list->visualItemRect(list->item(row, column));
        // A QHelpEvent carries both the local position and the global one, which QToolTip uses to
        // place the tip on the screen.
        QHelpEvent help(QEvent::ToolTip, cell.center(), list->viewport()->mapToGlobal(cell.center()));
        // sendEvent delivers the event at once, so the tooltip (if any) is already shown when the
        // next line checks it.
        QCoreApplication::sendEvent(list->viewport(), &help);
        return QToolTip::isVisible() ? wordsOf(QToolTip::text()) : QString();
    }

    // Tooltips may be rich text, so they are compared by their words rather than their markup.
    static QString wordsOf(const QString& tooltip)
    {
        // QTextDocument parses the HTML, turning entities back into characters and dropping tags,
        // before toPlainText reads it.
        QTextDocument document;
        document.setHtml(tooltip);
        return platform::withoutBreaks(document.toPlainText());
    }

    // The tooltip on the screen now.
    static QWidget* shownTooltip()
    {
        // QTipLabel is the class name of Qt's tooltip window; inherits() matches it by its
        // meta-object name, since the class is not public API.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->inherits("QTipLabel") && window->isVisible())
                return window;
        // No visible tooltip window: the caller's QVERIFY(tip) then fails.
        return nullptr;
    }

private slots:
    // QtTest calls cleanup after every test function and after every data row, so a row that
    // switched to Italian cannot leak its language into the next.
    void cleanup()
    {
        LocalizationModule::setLanguage(QStringLiteral("EN"));
    }

    // Builds its parts by hand instead of using Dialog, because ReopenWindow must be set before
    // the dialog opens.
    void opensInItsInitialState()
    {
        UpdaterTestBed bed;
        // Set true here so that the check below shows opening the dialog clears it.
        bed.app()->ReopenWindow = true;
        FakeEngineCommands engine;
        QPointer<WindowUpdate> w = WindowUpdate::instance();
        // A second instance() call gives back the same window rather than opening another.
        QCOMPARE(WindowUpdate::instance(), w.data());
        // Opening asks for exactly one thing, the start of the check.
        QCOMPARE(engine.calls, QStringList{QStringLiteral("StartUpdateCheck")});
        QVERIFY(!bed.app()->ReopenWindow);
        QVERIFY(w->NewAppVersionAvailable.isEmpty());
        QVERIFY(w->NewEngineVersionAvailable.isEmpty() && w->NewModulesVersionAvailable.isEmpty());
        QVERIFY(!w->BottoneOK()->isEnabled());
        QCOMPARE(w->BottoneOK()->text(), QStringLiteral("Update"));
        QCOMPARE(w->BottoneAnnulla()->text(), QStringLiteral("Cancel"));
        QCOMPARE(w->StatusText(), QStringLiteral("Checking for new updates..."));
        // A QProgressBar with maximum 0 shows busy, with no known amount of work.
        QCOMPARE(w->ProgressUpdateBar()->maximum(), 0);
        QVERIFY(!w->SimboloAttesa()->isVisibleTo(w));
        QCOMPARE(w->ListBoxUpdate()->ListCount(), 0);
        QCOMPARE(w->ListBoxUpdate()->horizontalHeaderItem(3)->text(), QStringLiteral("Update"));
        QVERIFY(w->ListBoxUpdate()->isColumnHidden(UpdateList::ColKey));
        QCOMPARE(w->windowTitle(), QStringLiteral("Aggiornamento software..."));

        // Closing resets the engine once and destroys the dialog; the next one is new.
        QVERIFY(userinput::clickInShownWindow(w->BottoneAnnulla()));
        // The fake engine's ResetUpdateProcess emits UpdateProcessStopped at once, as the real
        // engine does; reset must still be asked for only once.
        QCOMPARE(engine.calls.count(QStringLiteral("ResetUpdateProcess")), 1);
        // The dialog is not gone at once, so QTRY waits while events run until the QPointer reads
        // null.
        QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), Patience);
        QVERIFY(!WindowUpdate::exists());
    }

    // Application and daemon both answer "0": the dialog moves on by itself to the plug-in check,
    // and finally to Close.
    void checksFindNothingAndGoOn()
    {
        Dialog d;
        d.throughDaemonCheck();
        // The dialog issues each next check as the previous one ends: engine after the
        // application, plug-ins after the engine.
        QCOMPARE(d.engine.calls, (QStringList{QStringLiteral("StartUpdateCheck"), QStringLiteral("CheckUpdate_Engine"),
                                              QStringLiteral("CheckUpdate_Modules")}));
        QCOMPARE(d.cell(0, 1), QStringLiteral("Tolvane application"));
        QCOMPARE(d.cell(0, 2), QStringLiteral("2.9"));
        QCOMPARE(d.cell(0, 3), QStringLiteral("-"));
        QCOMPARE(d.cell(0, 5), QStringLiteral("icona_ok"));
        QCOMPARE(d.cell(1, 1), QStringLiteral("Gandry engine (gandryd service)"));
        QCOMPARE(d.cell(1, 2), QStringLiteral("0.1.5"));
        QCOMPARE(d.cell(1, 5), QStringLiteral("icona_ok"));
        QCOMPARE(d.cell(2, 1), QStringLiteral("Modules & Plug-ins:"));
        // The heading shows that the plug-in check is still going until modules_check_done
        // arrives.
        QCOMPARE(d.cell(2, 3), QStringLiteral("(checking...)"));
        QVERIFY(d.list()->CellIsPlain(0) && d.list()->CellIsPlain(1) && d.list()->CellIsPlain(2));
        // Status lines are separated by "\r"; LabelStato later shows them with "\n", as
        // longStatusTextIsCutWithTheWholeInItsTooltip expects.
        QCOMPARE(d.w->StatusText(), QStringLiteral("\rChecking modules and plug-ins version..."));
        QVERIFY(!d.w->BottoneOK()->isEnabled());
        // The dialog keeps each check's raw answer; "0" means nothing newer.
        QCOMPARE(d.w->NewAppVersionAvailable, QStringLiteral("0"));
        QCOMPARE(d.w->NewEngineVersionAvailable, QStringLiteral("0"));

        // Metadata fetching alone leaves the status line as it was; only the running report below
        // adds a line.
        emit d.e()->modules_check_fetching_metadata(d.e(), QStringLiteral("Downloading modules metadata..."));
        // Item 2 of 3: the status gains "(2/3) a", the bar's maximum becomes 3 and its value 2 - 1
        // = 1, as the next lines check.
        emit d.e()->modules_check_running(d.e(), QStringLiteral("a"), 2, 3, QStringLiteral("a"));
        QCOMPARE(d.w->StatusText(), QStringLiteral("\rChecking modules and plug-ins version...\r(2/3) a"));
        QCOMPARE(d.w->ProgressUpdateBar()->maximum(), 3);
        QCOMPARE(d.w->ProgressUpdateBar()->value(), 1);
        // An answer of "0" lists no plug-in to update.
        emit d.e()->modules_check_done(d.e(), QStringLiteral("0"), QString());
        QCOMPARE(d.cell(2, 1), QStringLiteral("Modules & Plug-ins"));
        QCOMPARE(d.cell(2, 2), QStringLiteral("OK"));
        QCOMPARE(d.cell(2, 5), QStringLiteral("icona_ok"));
        QCOMPARE(d.w->StatusText(), QStringLiteral("\rAll software is already updated at the latest available version."));
        QCOMPARE(d.w->BottoneOK()->text(), QStringLiteral("Close"));
        QVERIFY(d.w->BottoneOK()->isEnabled());
        // Once everything is checked, the bar is hidden rather than left at its last value.
        QVERIFY(d.w->ProgressUpdateBar()->isHidden());
    }

    // A daemon that did not answer its version: nothing is offered in its
    // place, the row says why, and the plug-ins are checked.
    void aDaemonThatDidNotAnswerIsOfferedNothing()
    {
        // The host is changed after the dialog has opened; the row still reports no answer, so the
        // version is read during the checks, not when the dialog opens.
        Dialog d;
        d.bed.host().versionLine.clear();
        d.bed.host().silent = true;
        enginesteps::throughDaemonCheck(d.e());
        QCOMPARE(d.cell(1, 2), QStringLiteral("(radurir did not answer)"));
        QCOMPARE(d.cell(1, 5), QStringLiteral("icona_cannotupdate"));
        // Longer than its column: its tooltip and a screen reader give it whole.
        d.w->show();
        // Tooltips and accessible text depend on real geometry, so the window must be shown and
        // exposed first.
        QVERIFY(QTest::qWaitForWindowExposed(d.w, Patience));
        UpdateList* list = d.list();
        // Accessibility must be active for queryAccessibleInterface to return interfaces that
        // report the cells' text.
        QAccessible::setActive(true);
        QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(list)->tableInterface();
        // The screen reader gets the whole text even where the column is too narrow to show it.
        QCOMPARE(table->cellAt(1, UpdateList::ColInstalled)->text(QAccessible::Name),
                 QStringLiteral("(radurir did not answer)"));
        QCOMPARE(tooltipOf(list, 1, UpdateList::ColInstalled), QStringLiteral("(radurir did not answer)"));
        // A text that fits has none; a name keeps its own.
        QCOMPARE(tooltipOf(list, 0, UpdateList::ColInstalled), QString());
        QCOMPARE(tooltipOf(list, 1, UpdateList::ColName), d.cell(1, 1));
        QToolTip::hideText();
        // No box and no tick: there is nothing of the daemon to install.
        QVERIFY(d.list()->CellIsPlain(1) && !d.list()->CellCheck(1));
        QVERIFY(d.engine.calls.contains(QStringLiteral("CheckUpdate_Modules")));
        // The daemon's result stays "0", so the main button will not try to update it.
        QCOMPARE(d.w->NewEngineVersionAvailable, QStringLiteral("0"));
        // The end does not claim that everything is up to date.
        emit d.e()->modules_check_done(d.e(), QStringLiteral("0"), QString());
        QCOMPARE(d.w->StatusText(), QStringLiteral("\rThe installed Gandry engine did not answer its version, so no "
                                                   "update of it is offered now (try again later); everything else is "
                                                   "at the latest available version."));
    }

    // Each row stops the check at the application or the daemon; the dialog's button then offers
    // the way on and the plug-ins are never checked.
    void checkHalts_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("app");
        // Also drives checkHalts: with this empty the test emits no daemon-check signals, so the
        // list holds only row 0.
        QTest::addColumn<QString>("daemon");      // empty: the daemon check is not reached
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("available");   // column 3 of the last row
        QTest::addColumn<QString>("key");
        // The raw answer the dialog keeps; for a newer application it is the whole
        // "version->address" string, not only the version.
        QTest::addColumn<QString>("appResult");
        QTest::addColumn<QString>("daemonResult");
        QTest::newRow("application off") << "EN" << "-1" << "" << "Continue..."
            << "\rThe on-line update service for Tolvane is currently unavailable. Please try again later."
            << "(inactive)" << "icona_cannotupdate" << "-1" << "";
        // An answer with a newer version and a download address; the status here starts without
        // the "\r" that the other rows begin with.
        QTest::newRow("newer application") << "EN" << "3.0->http://x->y" << "" << "Download"
            << "A new version (3.0) of whole Tolvane application is available.\rClick the Download button to be redirected to the web site."
            << "3.0" << "icona_newversion" << "3.0->http://x->y" << "";
        QTest::newRow("newer application, IT") << "IT" << "3.0->http://x" << "" << "Download"
            << "E' disponibile una nuova versione (3.0) dell'intera applicazione Tolvane.\rClicca sul bottone Download per essere reindirizzato al sito web."
            << "3.0" << "icona_newversion" << "3.0->http://x" << "";
        QTest::newRow("daemon off") << "EN" << "0" << "-1" << "Continue..."
            << "\rThe on-line update service for Gandry engine is currently unavailable. Please try again later."
            << "(inactive)" << "icona_cannotupdate" << "0" << "-1";
        QTest::newRow("newer daemon") << "EN" << "0" << "0.2.0" << "Update..."
            << "\rA new version (0.2.0) of radurir service is available.\rClick the Update button to download and install it."
            << "0.2.0" << "icona_newversion" << "0" << "0.2.0";
        QTest::newRow("newer daemon, IT") << "IT" << "0" << "0.2.0" << "Aggiorna..."
            << "\rE' disponibile la versione 0.2.0 del servizio radurir.\rClicca su Aggiorna per scaricarla ed installarla."
            << "0.2.0" << "icona_newversion" << "0" << "0.2.0";
    }

    // Emits the application answer and, when given, the daemon answer, then checks the row and the
    // button where the dialog halts.
    void checkHalts()
    {
        QFETCH(QString, lang);
        QFETCH(QString, app);
        QFETCH(QString, daemon);
        QFETCH(QString, caption);
        QFETCH(QString, status);
        QFETCH(QString, available);
        QFETCH(QString, key);
        QFETCH(QString, appResult);
        QFETCH(QString, daemonResult);
        // Set before the dialog is built, so its captions and texts come out in that language.
        LocalizationModule::setLanguage(lang);
        Dialog d;
        emit d.e()->application_check_starting(d.e(), QString());
        emit d.e()->application_check_done(d.e(), app, QString());
        if (!daemon.isEmpty()) {
            emit d.e()->engine_check_starting(d.e(), QString());
            emit d.e()->engine_check_done(d.e(), daemon, QString());
        }
        // 0 when the application check halted, 1 when the daemon check did: the last row added is
        // the one that stopped the process.
        const int last = d.list()->LastIndex();
        QCOMPARE(last, daemon.isEmpty() ? 0 : 1);
        QCOMPARE(d.w->BottoneOK()->text(), caption);
        QVERIFY(d.w->BottoneOK()->isEnabled());
        QCOMPARE(d.w->StatusText(), status);
        QCOMPARE(d.cell(last, 3), available);
        QCOMPARE(d.cell(last, 5), key);
        QVERIFY(d.list()->CellIsPlain(last));
        // Only a row offering a new version gets a tick; inactive rows stay unticked.
        QCOMPARE(d.list()->CellCheck(last), key == QLatin1String("icona_newversion"));
        QVERIFY(d.w->ProgressUpdateBar()->isHidden());
        QCOMPARE(d.w->NewAppVersionAvailable, appResult);
        QCOMPARE(d.w->NewEngineVersionAvailable, daemonResult);
        // A halted check never goes on to the plug-ins.
        QVERIFY(!d.engine.calls.contains(QStringLiteral("CheckUpdate_Modules")));
    }

    // The dialog's three results are set by hand and the main button is clicked once; each row
    // gives what that click does.
    void mainButton_data()
    {
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("daemon");
        QTest::addColumn<QString>("modules");
        QTest::addColumn<QString>("call");        // the engine operation asked for, if any
        QTest::addColumn<QString>("opened");      // the address handed to the browser, if any
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("appAfter");
        QTest::addColumn<QString>("daemonAfter");
        // An inactive or failed application check is stepped over: the click asks for the engine
        // check and the application result becomes "0".
        QTest::newRow("application off") << "-1" << "" << "" << "CheckUpdate_Engine" << "" << false << "0" << "";
        QTest::newRow("application error") << "-2" << "x" << "" << "CheckUpdate_Engine" << "" << false << "0" << "x";
        // The address up to the line end is what reaches the browser, and the dialog then closes.
        QTest::newRow("download page") << "3.0->https://example.org/get\r\n" << "" << ""
                                       << "" << "https://example.org/get" << true << "3.0->https://example.org/get\r\n" << "";
        // Only the part between the first and the second arrow is opened.
        QTest::newRow("two arrows") << "3.0->http://a.example/p->http://b.example" << "" << ""
                                    << "" << "http://a.example/p" << true << "3.0->http://a.example/p->http://b.example" << "";
        // An address that is not a web address is not opened; both results become "0" and the
        // dialog stays.
        QTest::newRow("file address refused") << "3.0->file:///etc/passwd" << "" << "" << "" << "" << false << "0" << "0";
        QTest::newRow("command refused") << "3.0->open -a Calculator" << "" << "" << "" << "" << false << "0" << "0";
        // An inactive or failed daemon check moves on to the plug-in check.
        QTest::newRow("daemon off") << "0" << "-1" << "x" << "CheckUpdate_Modules" << "" << false << "0" << "0";
        QTest::newRow("daemon error") << "0" << "-2" << "x" << "CheckUpdate_Modules" << "" << false << "0" << "0";
        // With nothing left to offer, the click closes.
        QTest::newRow("all done") << "0" << "0" << "0" << "" << "" << true << "0" << "0";
    }

    void mainButton()
    {
        QFETCH(QString, app);
        QFETCH(QString, daemon);
        QFETCH(QString, modules);
        QFETCH(QString, call);
        QFETCH(QString, opened);
        QFETCH(bool, closes);
        QFETCH(QString, appAfter);
        QFETCH(QString, daemonAfter);
        Dialog d;
        // The dialog opens with this button disabled; it is enabled here so the click can reach
        // it.
        d.w->BottoneOK()->setEnabled(true);
        d.w->NewAppVersionAvailable = app;
        d.w->NewEngineVersionAvailable = daemon;
        d.w->NewModulesVersionAvailable = modules;
        // Drops the opening StartUpdateCheck, so only what this click asks for is compared.
        d.engine.calls.clear();
        QVERIFY(userinput::clickInShownWindow(d.w->BottoneOK()));
        if (!call.isEmpty()) {
            // The click asks for that single engine operation and disables the button until the
            // engine answers.
            QCOMPARE(d.engine.calls, QStringList{call});
            QVERIFY(!d.w->BottoneOK()->isEnabled());
        }
        // RecordingDesktop collects every address handed to the browser; an empty expected address
        // means none.
        QCOMPARE(d.desktop.opened, opened.isEmpty() ? QStringList() : QStringList{opened});
        // Closing is seen through the reset it asks the engine for.
        QCOMPARE(d.engine.calls.contains(QStringLiteral("ResetUpdateProcess")), closes);
        if (!closes) {
            // The results only matter while the dialog stays open.
            QCOMPARE(d.w->NewAppVersionAvailable, appAfter);
            QCOMPARE(d.w->NewEngineVersionAvailable, daemonAfter);
        }
        // Neither an engine call nor a close: the rows whose download address was refused.
        if (call.isEmpty() && !closes) {
            // A download page that is no web address: said so, and the way on is Close.
            QVERIFY(d.w->StatusText().contains(QStringLiteral("not valid")));
            QCOMPARE(d.w->BottoneOK()->text(), QStringLiteral("Close"));
            // The second click, now on Close, closes the dialog.
            QVERIFY(userinput::clickInShownWindow(d.w->BottoneOK()));
            QVERIFY(d.engine.calls.contains(QStringLiteral("ResetUpdateProcess")));
        }
    }

    // Three plug-ins come in rows 3 to 5: alpha installable, beta not, gamma installable.
    void modulesAreListedTickedAndInstalled()
    {
        Dialog d;
        d.throughDaemonCheck();
        emit d.e()->modules_check_running(d.e(), QStringLiteral("alpha"), 1, 3, QStringLiteral("alpha"));
        // A local version of "0.0.0" is shown as not installed.
        d.module(QStringLiteral("alpha"), QStringLiteral("0.0.0"), true);
        d.module(QStringLiteral("beta"), QStringLiteral("1.0.0"), false, QStringLiteral("needs 0.2"));
        d.module(QStringLiteral("gamma"), QStringLiteral("1.1.0"), true);
        QCOMPARE(d.cell(3, 1), QStringLiteral("alpha"));
        QCOMPARE(d.cell(3, 2), QStringLiteral("(not installed)"));
        QCOMPARE(d.cell(3, 3), QStringLiteral("2.0.0"));
        // An installable plug-in starts ticked and keeps a box.
        QVERIFY(d.list()->CellCheck(3) && !d.list()->CellIsPlain(3));
        // A plug-in that cannot be updated shows its reason after its name, has no box and no
        // tick.
        QCOMPARE(d.cell(4, 1), QStringLiteral("beta (needs 0.2)"));
        QCOMPARE(d.cell(4, 5), QStringLiteral("icona_cannotupdate"));
        QVERIFY(d.list()->CellIsPlain(4) && !d.list()->CellCheck(4));

        // Ticks do not touch the button while the check runs.
        d.e()->UpdateStage = QStringLiteral("modules_check_running");
        d.list()->clickBox(5);
        QVERIFY(!d.list()->CellCheck(5));
        QVERIFY(!d.w->BottoneOK()->isEnabled());
        // Ticks gamma again, so both installable plug-ins are ticked before the check ends.
        d.list()->clickBox(5);

        d.e()->UpdateStage = QStringLiteral("idle");
        // The list names each plug-in followed by "\r"; the dialog keeps it as its modules result.
        emit d.e()->modules_check_done(d.e(), QStringLiteral("alpha\rbeta\rgamma\r"), QString());
        // The heading's "(checking...)" is cleared once the check is done.
        QCOMPARE(d.cell(2, 3), QString());
        QCOMPARE(d.w->BottoneOK()->text(), QStringLiteral("Update..."));
        QVERIFY(d.w->BottoneOK()->isEnabled());
        QCOMPARE(d.w->NewModulesVersionAvailable, QStringLiteral("alpha\rbeta\rgamma\r"));
        QCOMPARE(d.w->StatusText(), QStringLiteral("\rSome updates are availables.\rSelect the desired updates and "
                                                   "click the Update buton to download end install them."));

        // Once idle the ticks decide the button.
        d.list()->clickBox(3);
        QVERIFY(d.w->BottoneOK()->isEnabled());
        // With no tick left there is nothing to install, and the button turns off.
        d.list()->clickBox(5);
        QVERIFY(!d.w->BottoneOK()->isEnabled());
        d.list()->clickBox(5);
        QVERIFY(d.w->BottoneOK()->isEnabled());
        // Plain cells never toggle.
        d.list()->clickBox(4);
        // beta was plain, so the click leaves it unticked.
        QVERIFY(!d.list()->CellCheck(4));

        d.engine.calls.clear();
        QVERIFY(userinput::clickInShownWindow(d.w->BottoneOK()));
        QCOMPARE(d.engine.calls, QStringList{QStringLiteral("DownloadUpdate_Modules")});
        // Only ticked rows go into the list: alpha was unticked and beta cannot be installed, so
        // it is "gamma\r".
        QCOMPARE(d.engine.moduleList, QStringLiteral("gamma\r"));
        // The button stays disabled while the download runs.
        QVERIFY(!d.w->BottoneOK()->isEnabled());
    }

    // The only plug-in offered cannot be installed: nothing is offered, and Close is the way on.
    void modulesThatCannotBeInstalled()
    {
        Dialog d;
        d.throughDaemonCheck();
        d.module(QStringLiteral("beta"), QStringLiteral(""), false, QStringLiteral("Error while parsing module metadada"));
        emit d.e()->modules_check_done(d.e(), QStringLiteral("beta\r"), QString());
        // An empty local version leaves the installed cell empty, unlike "0.0.0".
        QCOMPARE(d.cell(3, 2), QString());
        // The modules result becomes "0" even though the engine listed beta.
        QCOMPARE(d.w->NewModulesVersionAvailable, QStringLiteral("0"));
        QCOMPARE(d.w->BottoneOK()->text(), QStringLiteral("Close"));
        // This status starts without a leading "\r".
        QVERIFY(d.w->StatusText().startsWith(QStringLiteral("Some updates are available but they can't be installed now.\r")));
    }

    // A plug-in's name and the updater's reason why it cannot be updated are
    // shown as written, on one line, in the cell, its tooltip and what a
    // screen reader reads: nothing in them acts on the row.
    void outsideTextIsShownAsWritten_data()
    {
        // Each row pairs a raw plug-in name and reason with what the row must show and what the
        // status' accessible text must end with.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("shown");   // the name and the reason as the row shows them
        QTest::addColumn<QString>("reason");
        QTest::newRow("escapes and a direction override in the reason")
            << "beta" << "\x1b[31mneeds\x1b[0m \u202Eradurir 9\u202C first" << "beta (needs radurir 9 first)"
            << "needs radurir 9 first";
        QTest::newRow("a title sequence and a bell in the reason")
            << "beta" << "\x1b]0;owned\x07not \x07now" << "beta (not now)" << "not now";
        // Two NULs in a row yield one space, as between "radurir" and "9".
        QTest::newRow("NULs between words in the reason")
            << "beta" << QString("needs") + QChar(0) + "radurir" + QChar(0) + QChar(0) + "9" << "beta (needs radurir 9)"
            << "needs radurir 9";
        // A name with a control character is refused: its reason becomes the refusal message, and
        // the line end shows as a space.
        QTest::newRow("a line end and a C1 control in the name")
            << "evil\nna\u0080me" << "Module name refused: the name holds a control character"
            << "evil name (Module name refused: the name holds a control character)"
            << "Module name refused: the name holds a control character";
        QTest::newRow("a direction override in the name")
            << "\u202Eabc" << "Module name refused: the name holds a control character"
            << "abc (Module name refused: the name holds a control character)"
            << "Module name refused: the name holds a control character";
    }

    // Adds one plug-in that cannot be updated and reads its row's cell, tooltip and accessible
    // texts.
    void outsideTextIsShownAsWritten()
    {
        QFETCH(QString, name);
        QFETCH(QString, why);
        QFETCH(QString, shown);
        QFETCH(QString, reason);
        Dialog d;
        d.throughDaemonCheck();
        d.module(name, QStringLiteral("1.0.0"), false, why);
        // The plug-in just added is the last row.
        const int row = d.list()->LastIndex();
        QCOMPARE(d.cell(row, UpdateList::ColName), shown);
        QCOMPARE(wordsOf(d.list()->item(row, UpdateList::ColName)->toolTip()), shown);
        // The row's vertical header carries the same text for a screen reader.
        QCOMPARE(d.list()->verticalHeaderItem(row)->data(Qt::AccessibleTextRole).toString(), shown);
        const QString status = d.list()->item(row, UpdateList::ColIcon)->data(Qt::AccessibleTextRole).toString();
        // The status cell is read as the not-updatable state, a colon, and the cleaned reason.
        QCOMPARE(status, LocalizationModule::ValoreStatoNonAggiornabile() + QStringLiteral(": ") + reason);
        // The hidden key column is read as the status cell is.
        QCOMPARE(d.list()->item(row, UpdateList::ColKey)->data(Qt::AccessibleTextRole).toString(), status);
    }

    // An updater's reason that is one endless token, and a server's endless
    // version: the row keeps them whole (a module is found again by its
    // name), while its tooltips and what a screen reader reads are cut as a
    // box cuts a line, the cut marked, and a tooltip stays on the screen.
    void endlessOutsideTextIsCutWhereItIsTold_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("EN") << "EN";
        QTest::newRow("IT") << "IT";
    }

    // Writes the engine's maps by hand instead of calling plugIn, which would fix the available
    // version at 2.0.0.
    void endlessOutsideTextIsCutWhereItIsTold()
    {
        QFETCH(QString, lang);
        LocalizationModule::setLanguage(lang);
        Dialog d;
        d.throughDaemonCheck();
        GD_Updater* e = d.e();
        const QString name = QStringLiteral("beta");
        // 5000 characters with no space, so no word break can shorten it.
        const QString reason = QStringLiteral("x").repeated(5000);
        const QString version = QStringLiteral("2.") + QStringLiteral("9").repeated(5000);
        e->ModulesArray_local_version[name] = QStringLiteral("1.0.0");
        e->ModulesArray_available_version[name] = version;
        // can_update is "false", so the reason is shown after the name.
        e->ModulesArray_can_update[name] = QStringLiteral("false");
        e->ModulesArray_why_cannont_update[name] = reason;
        emit e->module_check_done(e, name);
        const int row = d.list()->LastIndex();
        const QString whole = name + QStringLiteral(" (") + reason + QStringLiteral(")");
        // The cell keeps the whole text, since a module is found again by its name.
        QCOMPARE(d.cell(row, UpdateList::ColName), whole);
        QCOMPARE(d.cell(row, UpdateList::ColAvailable), version);
        // The first ToldLength - 1 characters and an ellipsis: ToldLength characters in all.
        auto told = [](const QString& text) { return text.left(UpdateList::ToldLength - 1) + QChar(0x2026); };

        d.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.w, Patience));
        UpdateList* list = d.list();
        QAccessible::setActive(true);
        QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(list)->tableInterface();
        // The row description a screen reader reads is cut the same way as the cells.
        QCOMPARE(table->rowDescription(row), told(whole));
        QCOMPARE(table->cellAt(row, UpdateList::ColName)->text(QAccessible::Name), told(whole));
        QCOMPARE(table->cellAt(row, UpdateList::ColAvailable)->text(QAccessible::Name), told(version));
        QCOMPARE(table->cellAt(row, UpdateList::ColIcon)->text(QAccessible::Name),
                 told(LocalizationModule::ValoreStatoNonAggiornabile() + QStringLiteral(": ") + reason));
        // Both long texts are checked through the same steps: the name with its reason, and the
        // version.
        for (const auto& [column, text] : {std::pair{int(UpdateList::ColName), whole},
                                           std::pair{int(UpdateList::ColAvailable), version}}) {
            QCOMPARE(tooltipOf(list, row, column), told(text));
            const QWidget* tip = shownTooltip();
            QVERIFY(tip);
            // The tooltip's frame must lie within its screen; on failure its size is printed.
            QVERIFY2(tip->screen()->geometry().contains(tip->frameGeometry()),
                     qPrintable(QStringLiteral("%1 x %2").arg(tip->width()).arg(tip->height())));
        }
        // Leaves no tooltip up for the next test.
        QToolTip::hideText();
    }

    // Alpha always installs; beta is either fetched and installed, fetched but refused, or not
    // fetched at all.
    void installation_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("betaFetched");
        QTest::addColumn<bool>("betaInstalled");
        QTest::addColumn<QString>("end");
        QTest::newRow("all installed") << "EN" << true << true << "\rThe selected updates are successfully installed.";
        QTest::newRow("all installed, IT") << "IT" << true << true
                                           << "\rGli aggiornamenti selezionati sono stati installati con successo.";
        QTest::newRow("no module source") << "EN" << true << false << "\rSome of the selected updates could not be installed.";
        QTest::newRow("fetch failed") << "EN" << false << false << "\rSome of the selected updates could not be installed.";
        QTest::newRow("fetch failed, IT") << "IT" << false << false
                                          << "\rAlcuni degli aggiornamenti selezionati non sono stati installati.";
    }

    // Offers two plug-ins, starts their installation, and reports each step as the engine would.
    void installation()
    {
        QFETCH(QString, lang);
        QFETCH(bool, betaFetched);
        QFETCH(bool, betaInstalled);
        QFETCH(QString, end);
        LocalizationModule::setLanguage(lang);
        Dialog d;
        d.throughDaemonCheck();
        d.module(QStringLiteral("alpha"), QStringLiteral("1.0.0"), true);
        d.module(QStringLiteral("beta"), QStringLiteral("1.0.0"), true);
        emit d.e()->modules_check_done(d.e(), QStringLiteral("alpha\rbeta\r"), QString());
        QVERIFY(userinput::clickInShownWindow(d.w->BottoneOK()));
        // Both were ticked, so both are sent in the engine's "\r"-ended format.
        QCOMPARE(d.engine.moduleList, QStringLiteral("alpha\rbeta\r"));

        auto* e = d.e();
        emit e->modules_download_starting(e, QString());
        // The waiting wheel appears and the bar goes busy until the first item's report.
        QVERIFY(d.w->SimboloAttesa()->isVisibleTo(d.w));
        QCOMPARE(d.w->ProgressUpdateBar()->maximum(), 0);
        // Item 1 of 2: maximum 2 and value 1 - 1 = 0.
        emit e->modules_download_running(e, QStringLiteral("alpha"), 1, 2, QStringLiteral("alpha"));
        QCOMPARE(d.w->ProgressUpdateBar()->maximum(), 2);
        QCOMPARE(d.w->ProgressUpdateBar()->value(), 0);
        emit e->module_download_done(e, true, QStringLiteral("alpha"), 1, 2, QStringLiteral("alpha.. downloading..."));
        emit e->module_install_done(e, true, QStringLiteral("alpha"), 1, 2,
                                    QStringLiteral("alpha.. downloading... installing..."));
        // The status text is only compared in English; the other checks hold in both languages.
        if (lang == QLatin1String("EN"))
            QCOMPARE(d.w->StatusText(), QStringLiteral("\rDownloading and installing new version of modules and "
                                                       "plug-ins...\r(1/2) alpha.. downloading... installing..."));
        QCOMPARE(d.cell(3, 5), QStringLiteral("icona_ok"));
        // Installed: the box goes away, but the row stays ticked.
        QVERIFY(d.list()->CellIsPlain(3) && d.list()->CellCheck(3));
        emit e->modules_download_running(e, QStringLiteral("beta"), 2, 2, QStringLiteral("beta"));
        // Item 2 of 2 moves the bar to 1.
        QCOMPARE(d.w->ProgressUpdateBar()->value(), 1);
        emit e->module_download_done(e, betaFetched, QStringLiteral("beta"), 2, 2, QStringLiteral("beta.."));
        const QString reason = QStringLiteral("The target \"radurir\" is outside the plug-in folders");
        // The reason is in the engine's map before install_done arrives; the row then shows it
        // after the name.
        if (betaFetched && !betaInstalled)
            e->ModulesArray_install_error.insert(QStringLiteral("beta"), reason);
        // A download that failed reaches no install step, so no install_done is emitted for it.
        if (betaFetched)
            emit e->module_install_done(e, betaInstalled, QStringLiteral("beta"), 2, 2, QStringLiteral("beta.."));
        // A module that did not go in says why on its row.
        QCOMPARE(d.cell(4, 1), betaFetched && !betaInstalled ? QStringLiteral("beta (") + reason + QLatin1Char(')')
                                                              : QStringLiteral("beta"));
        // Installed shows ok, refused shows cannot-update, and a failed download keeps the
        // new-version icon.
        QCOMPARE(d.cell(4, 5), betaFetched ? (betaInstalled ? QStringLiteral("icona_ok") : QStringLiteral("icona_cannotupdate"))
                                           : QStringLiteral("icona_newversion"));
        // Only a fetched plug-in loses its box; a failed download can still be ticked again.
        QCOMPARE(d.list()->CellIsPlain(4), betaFetched);
        // The engine is idle when it reports the end, as a real run is.
        e->UpdateStage = QStringLiteral("idle");
        emit e->modules_download_done(e, QString(), QString());
        QCOMPARE(d.w->StatusText(), end);
        QCOMPARE(d.w->BottoneOK()->text(), lang == QLatin1String("IT") ? QStringLiteral("Chiudi") : QStringLiteral("Close"));
        QVERIFY(d.w->BottoneOK()->isEnabled());
        QVERIFY(d.w->ProgressUpdateBar()->isHidden());
        QVERIFY(!d.w->SimboloAttesa()->isVisibleTo(d.w));
        // Nothing is left on offer after the installation, whatever its outcome.
        QCOMPARE(d.w->NewModulesVersionAvailable, QStringLiteral("0"));
        d.engine.calls.clear();
        QVERIFY(userinput::clickInShownWindow(d.w->BottoneOK()));
        // Close now resets the engine, which closes the dialog.
        QVERIFY(d.engine.calls.contains(QStringLiteral("ResetUpdateProcess")));
    }

    // While the plug-ins are installed, their boxes show what is being
    // installed: the mouse, the keys and a screen reader cannot untick (or
    // tick) them, and a screen reader hears them disabled; once the
    // installation has ended, however it ended, they tick again.
    void boxesAreLockedWhileInstalling_data()
    {
        // The three ways the installation can end, and each must unlock the boxes.
        QTest::addColumn<QString>("end");
        QTest::newRow("downloads done") << "done";
        QTest::newRow("stopped") << "stopped";
        QTest::newRow("time-out") << "error";
    }

    void boxesAreLockedWhileInstalling()
    {
        QFETCH(QString, end);
        // Accessibility is on before the dialog is built, for the tick cells' interfaces below.
        QAccessible::setActive(true);
        Dialog d;
        d.throughDaemonCheck();
        d.module(QStringLiteral("alpha"), QStringLiteral("1.0.0"), true);
        d.module(QStringLiteral("beta"), QStringLiteral("1.0.0"), true);
        d.module(QStringLiteral("gamma"), QStringLiteral("1.0.0"), true);
        d.e()->UpdateStage = QStringLiteral("idle");
        emit d.e()->modules_check_done(d.e(), QStringLiteral("alpha\rbeta\rgamma\r"), QString());
        d.w->show();
        // The window must be active, not only exposed, for the key presses below to reach the
        // list.
        QVERIFY(QTest::qWaitForWindowActive(d.w, Patience));
        UpdateList* list = d.list();
        // A real mouse click on the box's centre, unlike list->clickBox used elsewhere.
        auto clickBox = [list](int row) {
            const QRect box = list->visualItemRect(list->item(row, UpdateList::ColCheck));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
        };
        QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(list)->tableInterface();
        QVERIFY(table);
        // The accessible interface of a row's tick cell, as a screen reader sees it.
        auto reader = [table](int row) { return table->cellAt(row, UpdateList::ColCheck); };
        // gamma left out; alpha and beta installed.
        clickBox(5);
        QVERIFY(!list->CellCheck(5));
        // The stage is set ahead of the click so the dialog sees the download as running.
        d.e()->UpdateStage = QStringLiteral("modules_download_running");
        QVERIFY(userinput::clickInShownWindow(d.w->BottoneOK()));
        QCOMPARE(d.engine.moduleList, QStringLiteral("alpha\rbeta\r"));
        emit d.e()->modules_download_starting(d.e(), QString());
        emit d.e()->modules_download_running(d.e(), QStringLiteral("alpha"), 1, 2, QStringLiteral("alpha"));

        // Clicked, typed on and toggled by a screen reader, nothing changes.
        for (const int row : {4, 5}) {
            const bool ticked = row == 4;
            clickBox(row);
            QCOMPARE(list->CellCheck(row), ticked);
            QCOMPARE(list->item(row, UpdateList::ColCheck)->checkState(), ticked ? Qt::Checked : Qt::Unchecked);
            list->setFocus(Qt::TabFocusReason);
            // Focus on the name cell, not the box: Space still acts on the row's box.
            list->setCurrentCell(row, UpdateList::ColName);
            QTest::keyClick(list, Qt::Key_Space);
            QCOMPARE(list->CellCheck(row), ticked);
            QVERIFY(reader(row)->state().disabled);
            QVERIFY(reader(row)->state().checked == ticked);
            // A locked box offers the screen reader no action.
            QVERIFY(reader(row)->actionInterface()->actionNames().isEmpty());
            // Even a forced toggle through accessibility does not change the tick.
            reader(row)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
            QCOMPARE(list->CellCheck(row), ticked);
            // The tick cell is disabled, which is what makes the screen reader hear it disabled.
            QVERIFY(!(list->item(row, UpdateList::ColCheck)->flags() & Qt::ItemIsEnabled));
        }
        // The main button stays off while installing.
        QVERIFY(!d.w->BottoneOK()->isEnabled());

        emit d.e()->module_download_done(d.e(), true, QStringLiteral("alpha"), 1, 2, QStringLiteral("alpha.."));
        emit d.e()->module_install_done(d.e(), true, QStringLiteral("alpha"), 1, 2, QStringLiteral("alpha.."));
        emit d.e()->modules_download_running(d.e(), QStringLiteral("beta"), 2, 2, QStringLiteral("beta"));
        if (end == QLatin1String("done")) {
            // beta's download fails, so it keeps its box after the end.
            emit d.e()->module_download_done(d.e(), false, QStringLiteral("beta"), 2, 2, QStringLiteral("beta.."));
            d.e()->UpdateStage = QStringLiteral("idle");
            emit d.e()->modules_download_done(d.e(), QString(), QString());
        } else {
            // The time-out sends an error before the stop, as the engine does.
            if (end == QLatin1String("error"))
                emit d.e()->UpdateProcessError(d.e(), QStringLiteral("modules_download_running"),
                                               QStringLiteral("time-out"));
            d.e()->UpdateStage = QStringLiteral("idle");
            emit d.e()->UpdateProcessStopped(d.e());
        }
        // beta was not installed: its box ticks again, gamma's too.
        QVERIFY(!list->BoxesLocked());
        QVERIFY(!reader(4)->state().disabled);
        // Actions come back to the reader once unlocked.
        QVERIFY(!reader(4)->actionInterface()->actionNames().isEmpty());
        // beta was ticked, so a click now unticks it.
        clickBox(4);
        QVERIFY(!list->CellCheck(4));
        list->setCurrentCell(5, UpdateList::ColName);
        QTest::keyClick(list, Qt::Key_Space);
        // gamma was unticked, so Space now ticks it.
        QVERIFY(list->CellCheck(5));
        // alpha, installed, has no box any more.
        QVERIFY(list->CellIsPlain(3));
    }

    // Each row raises an error in one stage and gives the row mark, the button caption and the
    // results it must leave.
    void errorHandler_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("marked");
        QTest::addColumn<QString>("caption");     // empty: unchanged
        // Preset to "x" by the test, so an unchanged result is visible as "x".
        QTest::addColumn<QString>("results");     // app|daemon|modules after
        // An error in a check makes that check's result "-2"; the later ones keep "x".
        QTest::newRow("application") << "application_check_running" << true << "Continue..." << "-2|x|x";
        QTest::newRow("engine") << "engine_check_running" << true << "Continue..." << "0|-2|x";
        // An error while fetching metadata or starting the download ends the process: Close, and
        // every result "0".
        QTest::newRow("metadata") << "modules_check_fetching_metadata" << true << "Close" << "0|0|0";
        // Errors in these stages change no result, leave the button off and the bar shown.
        QTest::newRow("module check time-out") << "modules_check_running" << true << "" << "x|x|x";
        QTest::newRow("download time-out") << "modules_download_running" << false << "" << "x|x|x";
        QTest::newRow("download start") << "modules_download_starting" << true << "Close" << "0|0|0";
        QTest::newRow("idle") << "idle" << false << "" << "x|x|x";
    }

    void errorHandler()
    {
        QFETCH(QString, stage);
        QFETCH(bool, marked);
        QFETCH(QString, caption);
        QFETCH(QString, results);
        Dialog d;
        emit d.e()->application_check_starting(d.e(), QString());
        // Each result starts as "x" so any change the error makes is seen.
        d.w->NewAppVersionAvailable = d.w->NewEngineVersionAvailable = d.w->NewModulesVersionAvailable = QStringLiteral("x");
        emit d.e()->UpdateProcessError(d.e(), stage, QStringLiteral("Boom"));
        QCOMPARE(d.w->StatusText(), QStringLiteral("\rAn error occurred during the updating process.\rUpdate stage: ")
                                        + stage + QStringLiteral("\rBoom"));
        // Only row 0 exists after application_check_starting, so the mark lands there whatever the
        // stage.
        QCOMPARE(d.cell(0, 3), marked ? QStringLiteral("(error)") : QStringLiteral("(checking...)"));
        QCOMPARE(d.cell(0, 5), marked ? QStringLiteral("icona_cannotupdate") : QString());
        QCOMPARE(d.w->BottoneOK()->text(), caption.isEmpty() ? QStringLiteral("Update") : caption);
        // The button is enabled, and the bar hidden, exactly when the caption changes.
        QCOMPARE(d.w->BottoneOK()->isEnabled(), !caption.isEmpty());
        QCOMPARE(d.w->ProgressUpdateBar()->isHidden(), !caption.isEmpty());
        QCOMPARE(d.w->NewAppVersionAvailable + QLatin1Char('|') + d.w->NewEngineVersionAvailable + QLatin1Char('|')
                     + d.w->NewModulesVersionAvailable,
                 results);

        // A stop after it leaves Close as the only way on.
        emit d.e()->UpdateProcessStopped(d.e());
        // Whatever the error did, a stop leaves Close, enabled, with the bar hidden.
        QCOMPARE(d.w->BottoneOK()->text(), QStringLiteral("Close"));
        QVERIFY(d.w->BottoneOK()->isEnabled());
        QVERIFY(d.w->ProgressUpdateBar()->isHidden());
        // All three results are "0" after the stop, checked as one joined "000".
        QCOMPARE(d.w->NewAppVersionAvailable + d.w->NewEngineVersionAvailable + d.w->NewModulesVersionAvailable,
                 QStringLiteral("000"));
        d.engine.calls.clear();
        QVERIFY(userinput::clickInShownWindow(d.w->BottoneOK()));
        // Close asks for the reset and nothing else.
        QCOMPARE(d.engine.calls, QStringList{QStringLiteral("ResetUpdateProcess")});
    }

    void wheelStopsOnEveryErrorAndStop_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("time-out") << "time-out";
        QTest::newRow("error") << "error";
        QTest::newRow("stop") << "stop";
    }

    // Starts a one-plug-in installation so the wheel is showing, then ends it three ways.
    void wheelStopsOnEveryErrorAndStop()
    {
        QFETCH(QString, end);
        Dialog d;
        d.throughDaemonCheck();
        d.module(QStringLiteral("alpha"), QStringLiteral("1.0.0"), true);
        emit d.e()->modules_check_done(d.e(), QStringLiteral("alpha\r"), QString());
        QVERIFY(userinput::clickInShownWindow(d.w->BottoneOK()));
        emit d.e()->modules_download_starting(d.e(), QString());
        emit d.e()->modules_download_running(d.e(), QStringLiteral("alpha"), 1, 1, QStringLiteral("alpha"));
        QVERIFY(d.w->SimboloAttesa()->isVisibleTo(d.w));
        if (end != QLatin1String("stop")) {
            // "error" fails in the starting stage and "time-out" in the running one; both hide the
            // wheel at once.
            const QString stage = end == QLatin1String("error") ? QStringLiteral("modules_download_starting")
                                                                : QStringLiteral("modules_download_running");
            emit d.e()->UpdateProcessError(d.e(), stage, QStringLiteral("Operation timeout (60 sec)"));
            QVERIFY(!d.w->SimboloAttesa()->isVisibleTo(d.w));
        }
        // The error in the starting stage is not followed by a stop here; the other two ends are.
        if (end != QLatin1String("error"))
            emit d.e()->UpdateProcessStopped(d.e());
        QVERIFY(!d.w->SimboloAttesa()->isVisibleTo(d.w));
        // However it ended, the button is enabled again.
        QVERIFY(d.w->BottoneOK()->isEnabled());
    }

    void longStatusTextIsCutWithTheWholeInItsTooltip()
    {
        Dialog d;
        emit d.e()->application_check_starting(d.e(), QString());
        // What fits is shown as it is, without a tooltip.
        emit d.e()->UpdateProcessError(d.e(), QStringLiteral("application_check_running"), QStringLiteral("Boom"));
        // The label shows the status' "\r" separators as "\n".
        QCOMPARE(d.w->LabelStato()->text(),
                 QStringLiteral("\nAn error occurred during the updating process.\nUpdate stage: "
                                "application_check_running\nBoom"));
        // Text that fits gets no tooltip.
        QVERIFY(d.w->LabelStato()->toolTip().isEmpty());

        // An updater's long complaint, with words and a path too long for a line.
        const QString message = QStringLiteral("Error while fetching metadata (error: ")
                                + QStringLiteral("warning: <b>something</b> is odd here. ").repeated(12)
                                + QStringLiteral("/very/long/path/").repeated(20) + QStringLiteral("THE-END)");
        emit d.e()->UpdateProcessError(d.e(), QStringLiteral("modules_check_fetching_metadata"), message);
        // StatusText keeps the whole message; only the label's display is cut.
        QVERIFY(d.w->StatusText().endsWith(message));
        const QLabel* label = d.w->LabelStato();
        const QStringList lines = label->text().split(QLatin1Char('\n'));
        const QFontMetricsF metrics(label->font());
        // The lines must fit the label's height; 0.5 allows for rounding of the font metrics.
        QVERIFY(lines.size() * metrics.lineSpacing() <= label->contentsRect().height() + 0.5);
        // Each line, long path included, must fit the label's width.
        for (const QString& line : lines)
            QVERIFY2(metrics.horizontalAdvance(line) <= label->contentsRect().width(), qPrintable(line));
        // The cut is marked with an ellipsis on the last line.
        QVERIFY(lines.last().endsWith(QChar(0x2026)));
        QVERIFY(!label->text().contains(QStringLiteral("THE-END")));
        // The whole text, escaped, in the tooltip.
        QVERIFY(label->toolTip().contains(QStringLiteral("/very/long/path/THE-END)")));
        // The markup shows escaped in the tooltip, so it is read as text rather than formatting.
        QVERIFY(label->toolTip().contains(QStringLiteral("&lt;b&gt;something&lt;/b&gt;")));
    }

    // A failed check's sentence shows whole in the status line, in either
    // language: wrapped at words, nothing left to a tooltip.
    void errorSentenceShownWhole_data()
    {
        // code and status are passed to NetworkErrors::curlFailure to build the failure sentence;
        // status is an HTTP status.
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("stage");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("status");
        QTest::newRow("EN refused") << "EN" << "application_check_running" << 7 << 0;
        QTest::newRow("IT refused") << "IT" << "application_check_running" << 7 << 0;
        QTest::newRow("EN 404") << "EN" << "engine_check_running" << 22 << 404;
        QTest::newRow("IT 404") << "IT" << "engine_check_running" << 22 << 404;
        QTest::newRow("IT 504") << "IT" << "application_check_running" << 22 << 504;
    }

    void errorSentenceShownWhole()
    {
        QFETCH(QString, lang);
        QFETCH(QString, stage);
        QFETCH(int, code);
        QFETCH(int, status);
        LocalizationModule::setLanguage(lang);
        Dialog d;
        emit d.e()->application_check_starting(d.e(), QString());
        // The sentence's opening is in the same language as the dialog.
        const QString message = (lang == QLatin1String("IT")
                                     ? QString::fromUtf8("Errore nello scaricare i dati di versione dell'applicazione: ")
                                     : QStringLiteral("Error while downloading application version data: "))
            + NetworkErrors::curlFailure(code, status);
        emit d.e()->UpdateProcessError(d.e(), stage, message);
        const QLabel* label = d.w->LabelStato();
        // The whole sentence fits, so there is no tooltip.
        QVERIFY(label->toolTip().isEmpty());
        // Compared with whitespace simplified: wrapping may change only the spaces and line
        // breaks.
        QCOMPARE(label->text().simplified(), platform::displayText(d.w->StatusText()).simplified());
        const QFontMetricsF metrics(label->font());
        const QStringList lines = label->text().split(QLatin1Char('\n'));
        // All lines fit within the label's height and, below, its width.
        QVERIFY(lines.size() * metrics.lineSpacing() <= label->contentsRect().height() + 0.5);
        for (const QString& line : lines)
            QVERIFY2(metrics.horizontalAdvance(line) <= label->contentsRect().width(), qPrintable(line));
        // The list below keeps its place under the status line.
        QVERIFY(d.w->ListBoxUpdate()->geometry().top() >= label->geometry().bottom());
    }

    void italianError()
    {
        // Set before building the dialog so the caption and the column header come out in Italian.
        LocalizationModule::setLanguage(QStringLiteral("IT"));
        Dialog d;
        emit d.e()->engine_check_starting(d.e(), QString());
        emit d.e()->UpdateProcessError(d.e(), QStringLiteral("engine_check_running"), QStringLiteral("m"));
        // The "Update stage:" words stay in English inside the Italian status.
        QCOMPARE(d.w->StatusText(), QStringLiteral("\rSi è verificato un errore nel processo di aggiornamento.\r"
                                                   "Update stage: engine_check_running\rm"));
        QCOMPARE(d.w->BottoneOK()->text(), QStringLiteral("Continua..."));
        // The language reaches the list's column headers too.
        QCOMPARE(d.w->ListBoxUpdate()->horizontalHeaderItem(3)->text(), QStringLiteral("Disponibile"));
    }

    // A click on the name cell neither selects the row nor touches its tick; only the box does.
    void clicksOutsideBoxesAreIgnored()
    {
        Dialog d;
        d.throughDaemonCheck();
        d.module(QStringLiteral("alpha"), QStringLiteral("1.0.0"), true);
        d.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.w, Patience));
        auto* list = d.list();
        const QRect name = list->visualItemRect(list->item(3, UpdateList::ColName));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, name.center());
        QVERIFY(list->selectedItems().isEmpty());
        QVERIFY(list->CellCheck(3));
        // The box responds once the stage is idle.
        d.e()->UpdateStage = QStringLiteral("idle");
        const QRect box = list->visualItemRect(list->item(3, UpdateList::ColCheck));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
        QVERIFY(!list->CellCheck(3));
        // alpha was the only ticked plug-in, so the button stays off.
        QVERIFY(!d.w->BottoneOK()->isEnabled());
    }

    // From the keyboard: Tab reaches the list, the arrows a row, and Space or
    // Return tick or untick that row's plug-in whichever of its cells has the
    // focus; a row without a box stays as it is.
    void keysTickTheFocusedRow_data()
    {
        // One row per column from the icon to the box, each with Space, plus Return on the name.
        QTest::addColumn<int>("cell");   // the cell the focus is moved to with Right
        QTest::addColumn<int>("key");
        // Assumes the column constants are in that numeric order, with the icon before the box.
        for (int cell = UpdateList::ColIcon; cell <= UpdateList::ColCheck; ++cell)
            QTest::addRow("Space, cell %d", cell) << cell << int(Qt::Key_Space);
        QTest::newRow("Return, on the name") << int(UpdateList::ColName) << int(Qt::Key_Return);
    }

    // Reaches row 4 (beta) by keys, then ticks and unticks with the key given.
    void keysTickTheFocusedRow()
    {
        QFETCH(int, cell);
        QFETCH(int, key);
        Dialog d;
        d.throughDaemonCheck();
        d.module(QStringLiteral("alpha"), QStringLiteral("1.0.0"), true);
        d.module(QStringLiteral("beta"), QStringLiteral("1.0.0"), true);
        d.e()->UpdateStage = QStringLiteral("idle");
        emit d.e()->modules_check_done(d.e(), QStringLiteral("alpha\rbeta\r"), QString());
        d.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.w, Patience));
        UpdateList* list = d.list();
        // Tabs at most 5 times until the list has the focus, so a wrong order fails instead of
        // looping forever.
        for (int presses = 0; QApplication::focusWidget() != list && presses < 5; ++presses)
            QVERIFY(userinput::typeIn(d.w, Qt::Key_Tab));
        QCOMPARE(QApplication::focusWidget(), list);
        // At most 6 Down presses to reach row 4.
        for (int presses = 0; list->currentIndex().row() != 4 && presses < 6; ++presses)
            QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentIndex().row(), 4);
        for (int presses = 0; list->currentIndex().column() != cell && presses < 6; ++presses)
            QTest::keyClick(list, list->currentIndex().column() < cell ? Qt::Key_Right : Qt::Key_Left);
        QCOMPARE(list->currentIndex().column(), cell);

        QTest::keyClick(list, Qt::Key(key));
        // Only the focused row changes: beta is unticked, alpha stays ticked.
        QVERIFY(!list->CellCheck(4));
        QVERIFY(list->CellCheck(3));
        QVERIFY(d.w->BottoneOK()->isEnabled());
        // The other one unticked from the keyboard too: nothing to install.
        QTest::keyClick(list, Qt::Key_Up);
        QTest::keyClick(list, Qt::Key(key));
        QVERIFY(!list->CellCheck(3));
        // With both unticked there is nothing to install.
        QVERIFY(!d.w->BottoneOK()->isEnabled());
        QTest::keyClick(list, Qt::Key(key));
        QVERIFY(list->CellCheck(3));
        QVERIFY(d.w->BottoneOK()->isEnabled());
        // The plug-ins' heading has no box: Space leaves it as it is (Return
        // there is the window's: below).
        if (key == Qt::Key_Space) {
            QTest::keyClick(list, Qt::Key_Up);
            d.engine.calls.clear();
            QTest::keyClick(list, Qt::Key_Space);
            QVERIFY(list->CellIsPlain(2) && !list->CellCheck(2));
            // Space on a row without a box asks nothing of the engine.
            QVERIFY(d.engine.calls.isEmpty());
        }
    }

    // On a row with nothing to tick, Return (or Enter) reaches the main
    // button, the default, as in a dialog; Space does nothing there.
    void returnWithNothingToTick_data()
    {
        // error: a check failed; found: a plug-in is offered; installed: the plug-in has been
        // installed.
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("pressed");   // what the main button asked of the engine
        // After the application check fails the main button continues, which asks for the engine
        // check.
        QTest::newRow("an error row") << "error" << 0 << int(Qt::Key_Return) << "CheckUpdate_Engine";
        QTest::newRow("the plug-ins' heading") << "found" << 2 << int(Qt::Key_Return) << "DownloadUpdate_Modules";
        QTest::newRow("the plug-ins' heading, Enter") << "found" << 2 << int(Qt::Key_Enter) << "DownloadUpdate_Modules";
        // After the installation the main button is Close, which resets the engine.
        QTest::newRow("a plug-in installed") << "installed" << 3 << int(Qt::Key_Return) << "ResetUpdateProcess";
    }

    void returnWithNothingToTick()
    {
        QFETCH(QString, state);
        QFETCH(int, row);
        QFETCH(int, key);
        QFETCH(QString, pressed);
        Dialog d;
        // Fails the application check so row 0 has no box and the button is on.
        if (state == QLatin1String("error")) {
            emit d.e()->application_check_starting(d.e(), QString());
            emit d.e()->UpdateProcessError(d.e(), QStringLiteral("application_check_running"), QStringLiteral("Boom"));
        } else {
            d.throughDaemonCheck();
            d.module(QStringLiteral("alpha"), QStringLiteral("1.0.0"), true);
            d.e()->UpdateStage = QStringLiteral("idle");
            emit d.e()->modules_check_done(d.e(), QStringLiteral("alpha\r"), QString());
        }
        d.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.w, Patience));
        // Installs alpha so row 3 loses its box.
        if (state == QLatin1String("installed")) {
            QVERIFY(userinput::clickInShownWindow(d.w->BottoneOK()));
            emit d.e()->module_install_done(d.e(), true, QStringLiteral("alpha"), 1, 1, QString());
            emit d.e()->modules_download_done(d.e(), QString(), QString());
        }
        QVERIFY(d.w->BottoneOK()->isEnabled());
        UpdateList* list = d.list();
        // The row chosen must have no box, or Space would tick it.
        QVERIFY(!list->HasBox(row));
        for (int presses = 0; QApplication::focusWidget() != list && presses < 5; ++presses)
            QVERIFY(userinput::typeIn(d.w, Qt::Key_Tab));
        QCOMPARE(QApplication::focusWidget(), list);
        for (int presses = 0; list->currentIndex().row() != row && presses < 6; ++presses)
            QTest::keyClick(list, list->currentIndex().row() < row ? Qt::Key_Down : Qt::Key_Up);
        QCOMPARE(list->currentIndex().row(), row);
        int clicks = 0;
        // Counts the button's clicks, to tell a press of the default button from a tick.
        connect(d.w->BottoneOK(), &QPushButton::clicked, d.w, [&clicks] { ++clicks; });
        d.engine.calls.clear();

        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(clicks, 0);
        // Enter is the keypad's key, so it is sent with KeypadModifier.
        QTest::keyClick(list, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(clicks, 1);
        // value(0) gives an empty string when nothing was called, so the compare fails cleanly.
        QCOMPARE(d.engine.calls.value(0), pressed);
    }

    // Escape closes the dialog as the cancel button does, except during the
    // daemon package's download; the tick column's heading stays clear of the
    // scroll bar.
    void escapeAndTheTickColumn()
    {
        Dialog d;
        d.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.w, Patience));
        UpdateList* list = d.list();
        // The tick column's right edge, which must stay inside the viewport and clear of the
        // scroll bar.
        const int tickEnd = list->columnViewportPosition(UpdateList::ColCheck) + list->columnWidth(UpdateList::ColCheck);
        QVERIFY2(tickEnd <= list->viewport()->width(),
                 qPrintable(QStringLiteral("%1 > %2").arg(tickEnd).arg(list->viewport()->width())));
        // The name column keeps room for its text.
        QVERIFY(list->horizontalHeader()->sectionSize(UpdateList::ColName) > 200);

        // 200000 bytes in chunks of 1000 every 20 ms: 200 chunks, at least 4 s, long enough to
        // press Escape while the download runs.
        HttpTestServer::Route slow;
        slow.body = QByteArray(200000, 'x');
        slow.chunkSize = 1000;
        slow.chunkDelayMs = 20;
        d.bed.setDaemonPackage(slow);
        // A real download through the dialog's own HTTP client, into the test bed's working
        // folder.
        d.w->UpdateHTTPSocket()->Get(d.bed.server().url(UpdaterTestBed::daemonPackagePath()),
                                     d.bed.workingDir() + QStringLiteral("/p.tar.gz"));
        // Escape is only tested once the download is really running.
        QTRY_VERIFY_WITH_TIMEOUT(d.w->UpdateHTTPSocket()->IsRunning(), Patience);
        // Sends the key to the focused widget if there is one, else to the dialog.
        QTest::keyClick(d.w->focusWidget() ? d.w->focusWidget() : d.w.data(), Qt::Key_Escape);
        // During the daemon package's download, Escape leaves the dialog open.
        QVERIFY(d.w->isVisible());
        d.w->UpdateHTTPSocket()->Abort();
        // Waits for the abort to end before trying Escape again.
        QTRY_VERIFY_WITH_TIMEOUT(!d.w->UpdateHTTPSocket()->IsRunning(), Patience);
        QTest::keyClick(d.w->focusWidget() ? d.w->focusWidget() : d.w.data(), Qt::Key_Escape);
        // Afterwards Escape closes the dialog, whether it is deleted or just hidden.
        QTRY_VERIFY_WITH_TIMEOUT(d.w.isNull() || !d.w->isVisible(), Patience);
    }

    void menuItems()
    {
        Dialog d;
        MenuBar1* bar = MenuBar1::instance();
        // Each of these menu items must exist under its name.
        for (const char* name : {"AppleAboutBox", "MenuAvviaArrestaServer", "MenuFinestra", "MenuResoconto",
                                 "MenuCartellaPlugins", "MenuMakeDonation"})
            QVERIFY2(bar->item(QLatin1String(name)), name);
        // Disabled first, so enabling it can only come from Refresh.
        AppleAboutBox()->setEnabled(false);
        // The dialog serves as the menu's enabler; Refresh asks it which items to enable.
        bar->Refresh(static_cast<MenuEnabler*>(d.w.data()));
        QVERIFY(AppleAboutBox()->isEnabled());
        // While this dialog is the enabler, every other listed item is off.
        for (QAction* a : {MenuAvviaArrestaServer(), MenuFinestra(), MenuResoconto(), MenuCartellaPlugins(),
                           MenuMakeDonation()})
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
    }
};

// QTEST_MAIN builds the application object and runs every private slot; the moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestWindowUpdate)
#include "tst_windowupdate.moc"
