/*
 * Checks, through Qt's accessibility interfaces, that the application's windows give a screen
 * reader spoken names, roles, values and states in English and Italian. Each test slot sets the
 * language its data row picks, opens a window, and walks the accessible tree with the small static
 * helpers (accessibleName, headingNames, cellName, checkNames), comparing what they read with the
 * row's expected words. The InstalledWindows member is set up in init and torn down in cleanup, so
 * each row starts on a fresh working folder and ends with its windows closed and the language back
 * to English. The update-list tests do not run the updater: UpdateDialog hands it a host, and the
 * test emits the updater's signals in the order a run would. initTestCase turns accessibility on
 * before any slot runs, since the tree is built only once it is active.
 */
#include "InstalledWindows.h"
#include "OtherWindows.h"
#include "../update/FakeEngineCommands.h"
#include "DaemonFixture.h"
#include "Patience.h"
#include "PlatformDoubles.h"
#include "TempHome.h"
#include "UpdaterTestBed.h"
#include "UserInput.h"

#include "core/AppBase.h"
#include "core/LocalizationModule.h"
#include "platform/ProgressWheel.h"
#include "platform/ShellQuote.h"
#include "platform/Timer.h"
#include "ui/common/Accessibility.h"
#include "ui/common/KTN_Debug.h"
#include "ui/control/WindowCtrl.h"
#include "ui/plugins/PluginsTab.h"
#include "ui/plugins/WindowPlugInInfo.h"
#include "ui/update/UpdateList.h"
#include "ui/update/WindowUpdate.h"
#include "update/GD_Updater.h"
#include "ui/windows/WindowAboutBox.h"
#include "ui/windows/WindowClientSetting.h"
#include "ui/windows/WindowDonate.h"
#include "ui/windows/WindowLog.h"
#include "ui/windows/WindowParts.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableWidget>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <memory>

// What a screen reader says of each control: every visible control the user
// can act on, in every window and both languages, has a name in words; so do
// the windows themselves (the drawers have no title bar to show one), the
// pictures and busy signs that tell the daemon's state, the lists' headings
// and the pictures in their rows. A drop-down list is named by its label, its
// chosen row read as its value.
class TestAccessibleNames : public QObject
{
    Q_OBJECT

    InstalledWindows m_installed;
    // A reference into m_installed, so slots reach the fixture's app, desktop and dialogs
    // directly; it depends on m_installed being declared above it, because members are initialized
    // in declaration order.
    WindowFixture& m_fixture = m_installed.fixture;

    // Reads the Name text of the object's accessible interface, or an empty string when there is
    // no interface, so the checks treat a missing interface like a missing name.
    static QString accessibleName(QObject* object)
    {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
        // Trimming makes a name of spaces only count as empty.
        return face ? face->text(QAccessible::Name).trimmed() : QString();
    }

    // Words a screen reader can say: no picture's file name or key, no lone
    // symbol.
    static bool isWords(const QString& name)
    {
        // Two or more letters in a row, from any script, so Italian accented words pass while a
        // lone symbol or single letter does not; "Nome" passes, "+" fails.
        static const QRegularExpression word(QStringLiteral("\\p{L}{2,}"));
        // Rejects what looks like a picture's key or file: "icona" anywhere, any underscore, or a
        // .png or .svg ending; "status_ok" fails even though it has letters.
        static const QRegularExpression pictureName(QStringLiteral("icona|\\.(png|svg)$|_"));
        return name.contains(word) && !name.contains(pictureName);
    }

    // The names of a list's column (or row) headings, through its table interface.
    static QStringList headingNames(QWidget* list, QAccessible::Role role = QAccessible::ColumnHeader)
    {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(list);
        QStringList names;
        // Looks only at the list interface's direct children, keeping those with the asked role in
        // their child order; with no interface the result is empty, which then fails the caller's
        // comparison.
        for (int i = 0; face && i < face->childCount(); ++i)
            if (QAccessibleInterface* child = face->child(i); child && child->role() == role)
                names << child->text(QAccessible::Name);
        return names;
    }

    static QString cellName(QWidget* list, int row, int column)
    {
        // The widget's interface is used without a null check, so the widget must have one; only a
        // missing table interface or cell is handled.
        QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(list)->tableInterface();
        QAccessibleInterface* cell = table ? table->cellAt(row, column) : nullptr;
        // The placeholder keeps a missing cell apart from an empty name in a failure message, and
        // fails isWords.
        return cell ? cell->text(QAccessible::Name) : QStringLiteral("(no cell)");
    }

    // Controls the user acts on, and those that tell a state without text.
    static bool needsAName(QWidget* w)
    {
        // Scroll bars and headers are reached through the list or text area that owns them.
        if (qobject_cast<QScrollBar*>(w) || qobject_cast<QHeaderView*>(w))
            return false;   // parts of their list or text area
        // Both the parent and the grandparent are checked, because a combo's pop-up view can sit
        // one or two levels below the combo.
        if (qobject_cast<QComboBox*>(w->parentWidget()) || qobject_cast<QComboBox*>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr))
            return false;   // the parts of a pop-up menu
        // These types always need a name; they are tested before the label rules below.
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w)
            || qobject_cast<QAbstractItemView*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)
            || qobject_cast<QTabBar*>(w) || qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QProgressBar*>(w)
            || qobject_cast<platform::ProgressWheel*>(w))
            return true;
        // A picture or text that answers a click (a link), or a control that
        // takes the keyboard.
        if (auto* press = dynamic_cast<PressLabel*>(w); press && press->onMouseDown)
            return true;
        // A plain label needs a name only when it opens links or its text holds an anchor tag;
        // static captions are skipped.
        if (auto* label = qobject_cast<QLabel*>(w))
            return label->openExternalLinks() || label->text().contains(QLatin1String("<a "));
        // Any other widget is checked when its focus policy includes Tab focus (TabFocus,
        // StrongFocus, WheelFocus); ClickFocus alone does not count.
        return w->focusPolicy() & Qt::TabFocus;
    }

    static QString describe(const QWidget* w)
    {
        // Builds a failure message as window class::object name (widget class), with "-" for an
        // unnamed widget, e.g. "WindowLog::PopupMenuLinee (QComboBox)".
        return QStringLiteral("%1::%2 (%3)")
            .arg(QLatin1String(w->window()->metaObject()->className()),
                 w->objectName().isEmpty() ? QStringLiteral("-") : w->objectName(),
                 QLatin1String(w->metaObject()->className()));
    }

    // Every visible control of the window that needs a name has one.
    static void checkNames(QWidget* window)
    {
        // The window itself must carry a name before any control is looked at.
        QVERIFY2(!accessibleName(window).isEmpty(), qPrintable(describe(window) + QStringLiteral(": the window")));
        int checked = 0;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            // isVisibleTo skips widgets hidden by themselves or an ancestor without caring whether
            // the window is on screen; comparing w->window() drops children that are windows of
            // their own, such as dialogs parented here.
            if (!w->isVisibleTo(window) || w->window() != window || !needsAName(w))
                continue;
            ++checked;
            QVERIFY2(isWords(accessibleName(w)), qPrintable(describe(w) + QStringLiteral(": ") + accessibleName(w)));
            // A drop-down list: its label names it, its row is its value.
            if (auto* combo = qobject_cast<QComboBox*>(w)) {
                QAccessibleInterface* face = QAccessible::queryAccessibleInterface(combo);
                // The value read out must be the row the combo shows.
                QCOMPARE(face->text(QAccessible::Value), combo->currentText());
                // A combo whose name is just its current row fails here, since it must be named by
                // its label.
                QVERIFY2(accessibleName(combo) != combo->currentText().trimmed(), qPrintable(describe(w)));
            }
        }
        // Guards against a window whose controls all slipped past the filter, which would
        // otherwise pass with nothing checked.
        QVERIFY2(checked > 0, qPrintable(describe(window)));
    }

    // An update dialog whose engine runs nothing, the daemon's version known.
    struct UpdateDialog
    {
        // Members are built in declaration order, so the engine double and the host exist before
        // the constructor body reaches the window; both live only as long as the dialog.
        FakeEngineCommands engine;
        TestUpdaterHost host;
        // A guarded pointer, so it reads null once the window is deleted.
        QPointer<WindowUpdate> w;
        UpdateDialog()
        {
            // The version line the host gives back to the updater for the daemon.
            host.versionLine = QStringLiteral("radurir 0.2.9 (test)");
            w = WindowUpdate::instance();
            // The window is a singleton shared by every row; each new UpdateDialog points its
            // updater at its own host, which must not outlive the UpdateDialog's use of it.
            w->UpdaterEngine()->setHost(&host);
        }
        GD_Updater* e() const { return w->UpdaterEngine(); }
    };

    // Opens the main window in whatever language is active, ticks TriangoloOpzioni (read out as
    // "Extra options") and shows it, so the checks see the window with that toggle on.
    WindowCtrl* openMain()
    {
        WindowCtrl* w = m_fixture.open(LocalizationModule::activeLanguage());
        w->TriangoloOpzioni()->setChecked(true);
        w->show();
        return w;
    }

private slots:
    void initTestCase()
    {
        // The tree a screen reader walks is there only once asked for.
        QAccessible::setActive(true);
        // Installed once for the whole run; installBoxes relies on it to set a listener for
        // accessibility events.
        accessibility::install();
    }

    void init()
    {
        // setUp returns false when the daemon or the sample plug-ins could not be installed, which
        // fails the row before its body runs.
        QVERIFY(m_installed.setUp());
    }

    void cleanup()
    {
        // Windows are closed before the daemon and folder go, and the language is put back to
        // English so the next row starts the same whatever this one set.
        m_installed.tearDown();
    }

    void mainWindow_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("tab");
        // Six rows: two languages by three tabs, numbered from 1 in the row name, so "IT, tab 3"
        // carries tab index 2.
        for (const QString& language : {QStringLiteral("EN"), QStringLiteral("IT")})
            for (int tab = 0; tab < 3; ++tab)
                QTest::addRow("%s, tab %d", qPrintable(language), tab + 1) << language << tab;
    }

    void mainWindow()
    {
        QFETCH(QString, language);
        QFETCH(int, tab);
        // Set before openMain, so the window is built in this language.
        LocalizationModule::setLanguage(language);
        WindowCtrl* w = openMain();
        // Fires the control timer once instead of waiting for it, so the status picture is drawn
        // before it is checked.
        w->TimerControllo()->fire();   // the state shown: the status picture drawn
        w->TabPanel1()->setCurrentIndex(tab);
        // Tab changes take effect before the check, so checkNames sees only the chosen tab's
        // controls as visible.
        QVERIFY(QTest::qWaitForWindowExposed(w, Patience));
        if (tab == 2) {
            // The plug-in list fills after the window opens, so the row count is polled up to
            // Patience; three rows are expected from the sample plug-ins setUp copied.
            QTRY_VERIFY_WITH_TIMEOUT(w->ListBoxPlugIns()->model()->rowCount() == 3, Patience);
            // Each plug-in's picture, and the hidden flag beside it, in words.
            for (int row = 0; row < 3; ++row)
                for (const int column : {int(PluginsTab::ColumnPicture), int(PluginsTab::ColumnCompatible)})
                    QVERIFY2(isWords(cellName(w->ListBoxPlugIns(), row, column)),
                             qPrintable(cellName(w->ListBoxPlugIns(), row, column)));
        }
        // The state, told by the picture as well as by the line beside it.
        QVERIFY(!w->ImmagineStato()->pixmap().isNull());
        // Run after the tab switch, so only that tab's controls and the shared ones are checked.
        checkNames(w);
        // The status picture's name spells the state in words in the chosen language, here the
        // not-running state in each.
        QCOMPARE(accessibleName(w->ImmagineStato()), language == QLatin1String("IT")
                                                          ? QStringLiteral("Servizio gandryd: disattivo")
                                                          : QStringLiteral("radurir service: not running"));
        QCOMPARE(accessibleName(w->TriangoloOpzioni()),
                 language == QLatin1String("IT") ? QStringLiteral("Opzioni aggiuntive") : QStringLiteral("Extra options"));
    }

    // A field is named by the label or the box in front of it; a label that
    // stands before its field is its buddy, so its name and its keyboard
    // reach the field.
    void fieldsAreNamedByTheirLabels_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("name");
        // Each row gives the language, the field's object name, and the name it must read: the
        // words of the label or box before it, which can be only a fragment such as "of the
        // address" or "port".
        QTest::newRow("port") << "EN" << "FieldPorta" << "Answer on the port";
        QTest::newRow("address") << "EN" << "FieldIndirizzo" << "of the address";
        QTest::newRow("identity") << "EN" << "FieldIdentificazione" << "Identify as";
        QTest::newRow("connections") << "EN" << "FieldMaxConnessioni" << "Max number of concurrent connections";
        QTest::newRow("proxy") << "EN" << "FieldProxyAddress" << "Use the proxy";
        QTest::newRow("proxy port") << "EN" << "FieldProxyPort" << "port";
        QTest::newRow("user") << "EN" << "FieldProxyUsername" << "username";
        QTest::newRow("password") << "EN" << "FieldProxyPassword" << "password";
        QTest::newRow("parameters") << "EN" << "FieldCustomParam" << "Ignore all the previous parameters and use";
        QTest::newRow("porta") << "IT" << "FieldPorta" << "Rispondi sulla porta";
        QTest::newRow("porta del proxy") << "IT" << "FieldProxyPort" << "porta";
        QTest::newRow("parametri") << "IT" << "FieldCustomParam" << "Ignora tutti i parametri precedenti e usa";
    }

    void fieldsAreNamedByTheirLabels()
    {
        QFETCH(QString, language);
        QFETCH(QString, field);
        QFETCH(QString, name);
        LocalizationModule::setLanguage(language);
        WindowCtrl* w = openMain();
        auto* control = w->findChild<QLineEdit*>(field);
        QVERIFY(control);
        // The name is compared exactly, so extra words from a neighbouring label fail too.
        QCOMPARE(accessibleName(control), name);
        // The same four buddies are checked on every row, whatever field the row names.
        for (const char* label : {"LabelProxyPort", "LabelProxyUsername", "LabelProxyPassword", "LabelComando"})
            QVERIFY2(w->findChild<QLabel*>(QLatin1String(label))->buddy(), label);
    }

    void dropDownsAreNamedByTheirLabels_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("name");
        QTest::newRow("log format") << "EN" << "main" << "MenuFormatoResoconto" << "Create the log file with the format";
        QTest::newRow("identities") << "EN" << "main" << "MenuIdentificazione" << "Browser identities";
        QTest::newRow("lines shown") << "EN" << "log" << "PopupMenuLinee" << "Show";
        QTest::newRow("formato") << "IT" << "main" << "MenuFormatoResoconto" << "Crea il file di resoconto nel formato";
        QTest::newRow("identità") << "IT" << "main" << "MenuIdentificazione" << QString::fromUtf8("Identità dei browser");
        QTest::newRow("linee mostrate") << "IT" << "log" << "PopupMenuLinee" << "Mostra";
    }

    void dropDownsAreNamedByTheirLabels()
    {
        QFETCH(QString, language);
        QFETCH(QString, window);
        QFETCH(QString, list);
        QFETCH(QString, name);
        LocalizationModule::setLanguage(language);
        // For "main" the main window is opened and shown; otherwise the log window singleton is
        // queried without being shown.
        QWidget* shown = window == QLatin1String("main") ? static_cast<QWidget*>(openMain()) : WindowLog::instance();
        auto* combo = shown->findChild<QComboBox*>(list);
        QVERIFY(combo);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(combo);
        // The combo must be read as a combo box, not as a button or list.
        QCOMPARE(face->role(), QAccessible::ComboBox);
        QCOMPARE(face->text(QAccessible::Name), name);
        QCOMPARE(face->text(QAccessible::Value), combo->currentText());
        // The list it drops down is still there to read.
        QVERIFY(face->childCount() >= 1);
        // The first accessible child must be the combo's own view, so its rows stay reachable.
        QCOMPARE(face->child(0)->object(), combo->view());
    }

    // The lists' headings, those that show a symbol or nothing included,
    // each column named apart (the hidden ones too, which a screen reader
    // reaches).
    void headingsInWords_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("updates") << "EN" << "updates"
                                 << QStringList{"Status", "Item name", "Installed", "Update", "Install", "Status code"};
        QTest::newRow("aggiornamenti") << "IT" << "updates"
                                       << QStringList{"Stato", "Nome elemento", "Installato", "Disponibile", "Installa",
                                                      "Codice di stato"};
        QTest::newRow("plug-ins") << "EN" << "plug-ins"
                                  << QStringList{"Compatibility", "Name", "File", "Version", "Compatibility code"};
        QTest::newRow("plug-in") << "IT" << "plug-ins"
                                 << QStringList{QString::fromUtf8("Compatibilità"), "Nome", "File", "Versione",
                                                QString::fromUtf8("Codice di compatibilità")};
    }

    void headingsInWords()
    {
        QFETCH(QString, language);
        QFETCH(QString, list);
        QFETCH(QStringList, names);
        LocalizationModule::setLanguage(language);
        FakeEngineCommands engine;
        // The update list comes from the WindowUpdate singleton, not shown; the plug-in list from
        // the main window.
        QWidget* shown = list == QLatin1String("updates")
            ? static_cast<QWidget*>(WindowUpdate::instance()->ListBoxUpdate())
            : static_cast<QWidget*>(openMain()->ListBoxPlugIns());
        // Order counts: the names must match column by column.
        QCOMPARE(headingNames(shown), names);
        // A set collapses repeats, so a smaller size means two columns share a name.
        QCOMPARE(QSet<QString>(names.cbegin(), names.cend()).size(), names.size());
        // Only the update window is closed here; the main window is closed by cleanup.
        if (list == QLatin1String("updates"))
            shown->window()->close();
    }

    // The picture of each row of the update list says what it shows, as
    // the hidden key beside it does; the plug-in list's too.
    void rowStatesInWords_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("words");
        // Each tuple is the data tag, the English words and the Italian words; the heading row
        // expects empty words in both languages.
        const QList<std::tuple<const char*, const char*, const char*>> states = {
            {"checking", "Checking", "Controllo in corso"},
            {"up to date", "Up to date", "Aggiornato"},
            {"newer application", "Can be updated", "Aggiornabile"},
            {"service off", "Cannot be updated: the update service is off",
             "Non aggiornabile: il servizio di aggiornamento è disattivato"},
            {"check failed", "Cannot be updated: the check failed", "Non aggiornabile: il controllo non è riuscito"},
            {"plug-in needs a newer daemon", "Cannot be updated: needs radurir 9.0.0",
             "Non aggiornabile: richiede radurir 9.0.0"},
            {"plug-in refused", "Cannot be updated: Error while parsing module metadada",
             "Non aggiornabile: Error while parsing module metadada"},
            {"plug-in newer", "Can be updated", "Aggiornabile"},
            {"plug-in installed", "Installed", "Installato"},
            {"plug-in not installed", "Not installed: disk full", "Non installato: disk full"},
            {"plug-ins found: their heading", "", ""},
        };
        // Two rows per state, the English one tagged by the state alone and the Italian one with
        // ", IT": 22 rows for 11 states.
        for (const auto& [state, english, italian] : states) {
            QTest::addRow("%s", state) << "EN" << state << QString::fromUtf8(english);
            QTest::addRow("%s, IT", state) << "IT" << state << QString::fromUtf8(italian);
        }
    }

    void rowStatesInWords()
    {
        QFETCH(QString, language);
        QFETCH(QString, state);
        QFETCH(QString, words);
        LocalizationModule::setLanguage(language);
        // A fresh dialog per row over the shared window, which is why the row closes it at the
        // end.
        UpdateDialog dialog;
        QPointer<WindowUpdate> w = dialog.w;
        GD_Updater* e = dialog.e();
        // Adds one plug-in at version 1.0.0; an updatable plug-in is given an empty reason, a
        // refused one its reason.
        auto plugIn = [e](const QString& name, bool canUpdate, const QString& needs, const QString& why) {
            enginesteps::plugIn(e, name, QStringLiteral("1.0.0"), canUpdate ? QString() : why, needs);
        };
        // Every state begins with the application check; "checking" stops here, leaving that row
        // in progress.
        emit e->application_check_starting(e, QString());
        // Each branch ends the application check with its own result string or, for "check
        // failed", an error from the updater.
        if (state == QLatin1String("up to date")) {
            emit e->application_check_done(e, QStringLiteral("0"), QString());
        } else if (state == QLatin1String("newer application")) {
            emit e->application_check_done(e, QStringLiteral("3.0->https://tolvane.example/"), QString());
        } else if (state == QLatin1String("service off")) {
            emit e->application_check_done(e, QStringLiteral("-1"), QString());
        } else if (state == QLatin1String("check failed")) {
            emit e->UpdateProcessError(e, QStringLiteral("application_check_running"), QStringLiteral("Boom"));
        } else if (state != QLatin1String("checking")) {
            // The plug-in states carry the application and engine checks through to done before
            // the module check starts.
            emit e->application_check_done(e, QStringLiteral("0"), QString());
            emit e->engine_check_starting(e, QString());
            emit e->engine_check_done(e, QStringLiteral("0"), QString());
            emit e->modules_check_starting(e, QString());
            if (state == QLatin1String("plug-in needs a newer daemon"))
                plugIn(QStringLiteral("future"), false, QStringLiteral("9.0.0"),
                       QStringLiteral("requires radurir 9.0.0 or later"));
            else if (state == QLatin1String("plug-in refused"))
                plugIn(QStringLiteral("broken"), false, QString(), QStringLiteral("Error while parsing module metadada"));
            else
                plugIn(QStringLiteral("alpha"), true, QStringLiteral("0.1.0"), QString());
            // For the heading state the module check finishes with alpha listed; the row read is
            // then fixed at 2, the plug-ins' heading.
            if (state == QLatin1String("plug-ins found: their heading"))
                emit e->modules_check_done(e, QStringLiteral("alpha\r"), QString());
            if (state == QLatin1String("plug-in installed") || state == QLatin1String("plug-in not installed")) {
                // The module check must end before the install result, as a real run would.
                emit e->modules_check_done(e, QStringLiteral("alpha\r"), QString());
                const bool installed = state == QLatin1String("plug-in installed");
                // The error is stored before the install signal, so the row can read it when the
                // signal arrives.
                if (!installed)
                    e->ModulesArray_install_error[QStringLiteral("alpha")] = QStringLiteral("disk full");
                // Reports the install of alpha as item 1 of 1, succeeded or not by the row.
                emit e->module_install_done(e, installed, QStringLiteral("alpha"), 1, 1, QString());
            }
        }
        UpdateList* list = w->ListBoxUpdate();
        // Every state but the heading reads the last row, where the newest item sits.
        const int row = state == QLatin1String("plug-ins found: their heading") ? 2 : list->LastIndex();
        // The picture cell and the hidden key cell must give the same words.
        QCOMPARE(cellName(list, row, UpdateList::ColIcon), words);
        QCOMPARE(cellName(list, row, UpdateList::ColKey), words);
        // Empty words, expected for the heading row, are not held to isWords.
        if (!words.isEmpty())
            QVERIFY(isWords(words));
        // A row is called by its item's name, not its number.
        QStringList items;
        // Collects each row's item name in order.
        for (int r = 0; r < list->ListCount(); ++r)
            items << list->Cell(r, UpdateList::ColName);
        // Row headings are read out by item name, one per row and in the same order.
        QCOMPARE(headingNames(list, QAccessible::RowHeader), items);
        w->close();
    }

    // Each Install box of the update list is a check box named after its
    // plug-in that says whether it is ticked, and follows the keyboard and a
    // screen reader's toggle; a row without a box has none to read.
    void installBoxes_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("install");
        // The %1 is filled with the plug-in's name from the Name column.
        QTest::newRow("EN") << "EN" << "Install %1";
        QTest::newRow("IT") << "IT" << "Installa %1";
    }

    void installBoxes()
    {
        QFETCH(QString, language);
        QFETCH(QString, install);
        LocalizationModule::setLanguage(language);
        UpdateDialog dialog;
        QPointer<WindowUpdate> w = dialog.w;
        GD_Updater* e = dialog.e();
        // Takes the updater through the daemon check, then adds two updatable plug-ins and one
        // that needs a newer daemon; with the check done the rows are the application, the daemon,
        // the heading, alpha, beta and future.
        enginesteps::throughDaemonCheck(e);
        enginesteps::plugIn(e, QStringLiteral("alpha"), QStringLiteral("1.0.0"));
        enginesteps::plugIn(e, QStringLiteral("beta"), QStringLiteral("1.0.0"));
        enginesteps::plugIn(e, QStringLiteral("future"), QStringLiteral("1.0.0"), QStringLiteral("requires radurir 9.0.0"),
                            QStringLiteral("9.0.0"));
        enginesteps::plugInCheckDone(e, {QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("future")});
        w->show();
        // Waits for the window to be active, not just exposed, since the keys below need the
        // keyboard focus.
        QVERIFY(QTest::qWaitForWindowActive(w, Patience));
        UpdateList* list = w->ListBoxUpdate();
        QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(list)->tableInterface();
        QVERIFY(table);
        // Looks the cell up afresh on each call instead of keeping it.
        auto box = [table](int row) { return table->cellAt(row, UpdateList::ColCheck); };

        // Rows 0 to 2 (the application, the daemon, the plug-ins' heading) and
        // the plug-in that cannot be installed have no box.
        for (const int row : {0, 1, 2, 5}) {
            QVERIFY(box(row));
            QCOMPARE(box(row)->role(), QAccessible::Cell);
            QCOMPARE(box(row)->text(QAccessible::Name), QString());
            // A row without a box reads as a plain cell: no name, neither checkable nor checked.
            QVERIFY(!box(row)->state().checkable && !box(row)->state().checked);
        }
        for (const int row : {3, 4}) {
            QCOMPARE(box(row)->role(), QAccessible::CheckBox);
            QCOMPARE(box(row)->text(QAccessible::Name), install.arg(list->Cell(row, UpdateList::ColName)));
            QVERIFY(isWords(box(row)->text(QAccessible::Name)));
            // Both boxes start ticked.
            QVERIFY(box(row)->state().checkable && box(row)->state().checked);
            QCOMPARE(box(row)->tableCellInterface()->rowIndex(), row);
            // The box's column heading must read "Install" in the chosen language.
            QCOMPARE(box(row)->tableCellInterface()->columnHeaderCells().value(0)->text(QAccessible::Name),
                     language == QLatin1String("IT") ? QStringLiteral("Installa") : QStringLiteral("Install"));
        }

        // The view tells the focus and the selection by child numbers, as
        // the toolkit's own tables number their parts: the list's parts are
        // numbered the same.
        QTableWidget same(list->rowCount(), list->columnCount());
        // A reference table with the list's row and column counts and its row heading hidden; its
        // accessible children are the numbering the list's must follow.
        same.verticalHeader()->hide();
        QAccessibleInterface* toolkit = QAccessible::queryAccessibleInterface(&same);
        QAccessibleInterface* ours = QAccessible::queryAccessibleInterface(list);
        // Same child count first, then the same child index for every cell.
        QCOMPARE(ours->childCount(), toolkit->childCount());
        for (int row = 0; row < list->rowCount(); ++row)
            for (int column = 0; column < list->columnCount(); ++column)
                QCOMPARE(ours->indexOfChild(table->cellAt(row, column)),
                         toolkit->indexOfChild(toolkit->tableInterface()->cellAt(row, column)));
        // Check boxes are compared as plain cells, since the reference table has none.
        for (int i = 0; i < toolkit->childCount(); ++i)
            QCOMPARE(ours->child(i)->role() == QAccessible::CheckBox ? QAccessible::Cell : ours->child(i)->role(),
                     toolkit->child(i)->role());

        // The keyboard on beta's box: it has the focus a screen reader asks for.
        QList<std::pair<QAccessible::Id, bool>> ticks;
        // Records each state change that touches the checked flag, as the interface's id and its
        // new checked state.
        accessibility::setListener([&ticks](QAccessibleEvent* event) {
            if (event->type() == QAccessible::StateChanged
                && static_cast<QAccessibleStateChangeEvent*>(event)->changedStates().checked)
                ticks.append({QAccessible::uniqueId(event->accessibleInterface()),
                              event->accessibleInterface()->state().checked});
        });
        // At most five Tab presses to reach the list, so a focus chain that never reaches it fails
        // on the next comparison instead of looping.
        for (int presses = 0; QApplication::focusWidget() != list && presses < 5; ++presses)
            QVERIFY(userinput::typeIn(w, Qt::Key_Tab));
        QCOMPARE(QApplication::focusWidget(), list);
        // Bounded Down presses to row 4 (beta) and Right presses to the check column, for the same
        // reason.
        for (int presses = 0; list->currentIndex().row() != 4 && presses < 6; ++presses)
            QTest::keyClick(list, Qt::Key_Down);
        for (int presses = 0; list->currentIndex().column() != UpdateList::ColCheck && presses < 6; ++presses)
            QTest::keyClick(list, Qt::Key_Right);
        QCOMPARE(list->currentIndex().column(), int(UpdateList::ColCheck));
        // The focus the list reports to a screen reader must be beta's box.
        QCOMPARE(ours->focusChild(), box(4));
        QVERIFY(box(4)->state().focused);

        // Space unticks it, and the screen reader hears so; its toggle ticks it again.
        QTest::keyClick(list, Qt::Key_Space);
        // Space changed the list's own tick, not just what is read out.
        QVERIFY(!list->CellCheck(4));
        QVERIFY(box(4)->state().checkable && !box(4)->state().checked);
        // Exactly one change heard, from beta's box, reporting it unticked.
        QCOMPARE(ticks.size(), 1);
        QCOMPARE(ticks.at(0).first, QAccessible::uniqueId(box(4)));
        QVERIFY(!ticks.at(0).second);
        QAccessibleActionInterface* actions = box(4)->actionInterface();
        QVERIFY(actions);
        // Toggle is the box's only action.
        QCOMPARE(actions->actionNames(), QStringList{QAccessibleActionInterface::toggleAction()});
        actions->doAction(QAccessibleActionInterface::toggleAction());
        // The toggle action ticks the list again and is heard as a second change.
        QVERIFY(list->CellCheck(4) && box(4)->state().checked);
        QCOMPARE(ticks.size(), 2);
        QVERIFY(ticks.at(1).second);
        // Row 5, the plug-in that cannot be installed, offers no action to run.
        QVERIFY(box(5)->actionInterface() == nullptr || box(5)->actionInterface()->actionNames().isEmpty());
        // Clears the listener, because it holds a reference to ticks, a local that ends with this
        // function.
        accessibility::setListener({});
        w->close();
    }

    // What answers a press without being a button of the toolkit (the
    // donation picture, the about box's addresses) is found as what it is,
    // a button or a link, named in words, and pressed by its press action
    // as by Space.
    void pressablesAreButtonsAndLinks_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("opens");
        // Roles are held as plain ints in the data rows and compared as ints.
        const int button = QAccessible::Button;
        const int link = QAccessible::Link;
        const QString donate = QStringLiteral("https://tolvane.example/donate");
        const QString program = QStringLiteral("https://tolvane.example/tolvane/");
        const QString engine = QStringLiteral("https://tolvane.example/gandry/");
        // Canvas1 lives in the client settings window; the two texts are in the about box.
        QTest::newRow("donation picture") << "EN" << "Canvas1" << button << "Make donation" << donate;
        QTest::newRow("program page") << "EN" << "StaticText3" << link << "Tolvane web page" << program;
        QTest::newRow("engine site") << "EN" << "StaticText5" << link << "gandry project web site" << engine;
        QTest::newRow("immagine per donare") << "IT" << "Canvas1" << button << "Fai una donazione" << donate;
        QTest::newRow("pagina del programma") << "IT" << "StaticText3" << link << "Pagina web di Tolvane" << program;
        QTest::newRow("sito del motore") << "IT" << "StaticText5" << link << "Sito web del progetto gandry" << engine;
    }

    void pressablesAreButtonsAndLinks()
    {
        QFETCH(QString, language);
        QFETCH(QString, control);
        QFETCH(int, role);
        QFETCH(QString, name);
        QFETCH(QString, opens);
        LocalizationModule::setLanguage(language);
        // Both windows are singletons, queried before being shown.
        QWidget* window = control == QLatin1String("Canvas1") ? static_cast<QWidget*>(WindowClientSetting::instance())
                                                              : WindowAboutBox::instance();
        auto* pressable = window->findChild<QLabel*>(control);
        QVERIFY(pressable);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(pressable);
        QCOMPARE(int(face->role()), role);
        QCOMPARE(face->text(QAccessible::Name), name);
        QVERIFY(isWords(face->text(QAccessible::Name)));
        // A link says where it leads as well.
        if (role == QAccessible::Link) {
            // A link's description is the label's own text, so it says where it leads.
            QCOMPARE(face->text(QAccessible::Description), pressable->text());
            QVERIFY(face->state().linked);
        }
        QVERIFY(face->state().focusable);
        QAccessibleActionInterface* actions = face->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        // Counts what was opened before, so only this row's press is compared.
        const qsizetype before = m_fixture.desktop.opened.size();
        actions->doAction(QAccessibleActionInterface::pressAction());
        // One press action opens exactly the expected address.
        QCOMPARE(m_fixture.desktop.opened.mid(before), QStringList{opens});
        // Space does the same.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window, Patience));
        pressable->setFocus(Qt::TabFocusReason);
        QTest::keyClick(pressable, Qt::Key_Space);
        // Space adds a second entry for the same address.
        QCOMPARE(m_fixture.desktop.opened.mid(before), (QStringList{opens, opens}));
        window->close();
    }

    void otherWindows_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("window");
        for (const QString& language : {QStringLiteral("EN"), QStringLiteral("IT")})
            for (const QString& window : otherwindows::names())
                QTest::addRow("%s %s", qPrintable(language), qPrintable(window)) << language << window;
    }

    void otherWindows()
    {
        QFETCH(QString, language);
        QFETCH(QString, window);
        LocalizationModule::setLanguage(language);
        // The engine double is held for the whole row.
        FakeEngineCommands engine;
        // A null result fails the row on the next line.
        QWidget* shown = otherwindows::open(window);
        QVERIFY(shown);
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown, Patience));
        checkNames(shown);
        shown->close();
    }

    // The boxes of the platform: a message, a question and a listing.
    void boxes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("message") << 0;
        QTest::newRow("question") << 1;
        QTest::newRow("listing") << 2;
    }

    void boxes()
    {
        QFETCH(int, kind);
        // Null puts back the platform's own dialogs, so a real modal box opens.
        platform::setDialogs(nullptr);   // the real ones
        bool checked = false;
        // The calls below block until their box closes, so a zero-delay timer runs the checks from
        // inside the box's event loop and then closes it, returning control to the test.
        QTimer::singleShot(0, this, [&] {
            QWidget* box = QApplication::activeModalWidget();
            QVERIFY(box);
            QVERIFY(QTest::qWaitForWindowExposed(box, Patience));
            checkNames(box);
            // Set only after every check in the lambda passed.
            checked = true;
            box->close();
        });
        if (kind == 0)
            platform::dialogs().MsgBox(QStringLiteral("The plug-ins folder could not be found."));
        else if (kind == 1)
            platform::dialogs().Ask(QStringLiteral("Sure?"), QString(), {QStringLiteral("Yes"), QStringLiteral("No")});
        else
            platform::dialogs().TextBox(QStringLiteral("Parameters list"), QStringLiteral("-b ADDRESS"));
        // The fixture's dialogs are restored before the final check, so a failing row does not
        // leave the real dialogs in place for later rows.
        platform::setDialogs(&m_fixture.dialogs);
        QVERIFY(checked);
    }
};

// QTEST_MAIN creates the QApplication and runs the private slots in declaration order, each
// data-driven slot once per data row.
QTEST_MAIN(TestAccessibleNames)
#include "tst_accessiblenames.moc"
