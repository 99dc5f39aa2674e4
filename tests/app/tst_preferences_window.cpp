/*
 * Checks how the main window's controls and the preferences file match up. The checks cover
 * writing the file from set controls against a golden text, reading files back through a
 * data-driven table of expected control states, round-tripping unusual field text, identity text
 * across languages, and files that cannot be read or written. init builds a fresh App for each
 * test, in English and with no preferences file, and cleanup closes the window without quitting
 * and then deletes that App. describe flattens the window into "Name: state" lines, so a table row
 * only has to list the lines it cares about. The messages recorded in m_dialogs stand for the
 * boxes the user would see, and tests compare that list to what they expect.
 */
#include "app/App.h"
#include "core/DaemonAnswers.h"
#include "core/DaemonService.h"
#include "core/LocalizationModule.h"
#include "core/Paths.h"
#include "platform/ShellQuote.h"
#include "ui/common/DeactivableControls.h"
#include "ui/common/KTN_Debug.h"
#include "ui/control/WindowCtrl.h"

#include "DaemonFixture.h"
#include "FileModesHonoured.h"
#include "Patience.h"
#include "PlatformDoubles.h"
#include "TempHome.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QtTest>

#include <sys/stat.h>

#include "PreferencesGolden.h"
#include "TestFiles.h"

namespace {
using testfiles::readFile;

using testfiles::writeFile;

using PreferencesGolden::golden;

// Gives the tick first, then whether the box can be used, e.g. "ticked enabled" or "clear
// disabled", the exact words the tables below match.
QString state(const QAbstractButton* box)
{
    return QStringLiteral("%1 %2").arg(box->isChecked() ? "ticked" : "clear", box->isEnabled() ? "enabled" : "disabled");
}

// The text goes between double quotes as it is, without escaping, followed by the enabled state,
// e.g. "\"2000\" disabled" for a default port field that is turned off.
QString state(const QLineEdit* field)
{
    return QStringLiteral("\"%1\" %2").arg(field->text(), field->isEnabled() ? "enabled" : "disabled");
}

// The controls the preferences reach, as "Name: state" lines.
QStringList describe(WindowCtrl* w)
{
    // Lines come in a fixed order: boxes, fields, the log-format menu, the window position and the
    // donation flag. The table test only checks membership, so that order matters to no assertion.
    QStringList lines;
    const std::pair<const char*, QAbstractButton*> boxes[] = {
        {"CheckAvvioAuto", w->CheckAvvioAuto()},
        {"CheckChiudiAppDopoAvvio", w->CheckChiudiAppDopoAvvio()},
        {"CheckArrestoAuto", w->CheckArrestoAuto()},
        {"CheckRiavvioAuto", w->CheckRiavvioAuto()},
        {"CheckNascondiFinestra", w->CheckNascondiFinestra()},
        {"CheckVisualizzaMenu", w->CheckVisualizzaMenu()},
        {"CheckDisabilitaSegnalazioneAggiornamenti", w->CheckDisabilitaSegnalazioneAggiornamenti()},
        {"CheckIndirizzo", w->CheckIndirizzo()},
        {"CheckPorta", w->CheckPorta()},
        {"CheckIdentificazione", w->CheckIdentificazione()},
        {"CheckMaxConnessioni", w->CheckMaxConnessioni()},
        {"CheckFormatoResoconto", w->CheckFormatoResoconto()},
        {"CheckProxy", w->CheckProxy()},
        {"CheckProxyAuth", w->CheckProxyAuth()},
        {"CheckCustomParam", w->CheckCustomParam()},
    };
    // Each line is "Name: state"; the names are the literal strings in the table, not object names
    // read from the widgets.
    for (const auto& [name, box] : boxes)
        lines << QLatin1String(name) + QStringLiteral(": ") + state(box);
    // Only line edits appear here; the identity menu is reported through its field and check box
    // alone.
    const std::pair<const char*, QLineEdit*> fields[] = {
        {"FieldIndirizzo", w->FieldIndirizzo()},
        {"FieldPorta", w->FieldPorta()},
        {"FieldIdentificazione", w->FieldIdentificazione()},
        {"FieldMaxConnessioni", w->FieldMaxConnessioni()},
        {"FieldProxyAddress", w->FieldProxyAddress()},
        {"FieldProxyPort", w->FieldProxyPort()},
        {"FieldProxyUsername", w->FieldProxyUsername()},
        {"FieldProxyPassword", w->FieldProxyPassword()},
        {"FieldCustomParam", w->FieldCustomParam()},
    };
    for (const auto& [name, field] : fields)
        lines << QLatin1String(name) + QStringLiteral(": ") + state(field);
    // The menu is reported by its row index, so a changed item order would change these lines;
    // e.g. a saved log format of -w reads back as "row 1 enabled".
    lines << QStringLiteral("MenuFormatoResoconto: row %1 %2")
                 .arg(w->MenuFormatoResoconto()->currentIndex())
                 .arg(w->MenuFormatoResoconto()->isEnabled() ? "enabled" : "disabled");
    // Reports the window's x and y after reading, so a clamped position shows up here, as in the
    // one-line table row where a saved y of -5 becomes 0.
    lines << QStringLiteral("position: %1,%2").arg(w->x()).arg(w->y());
    // The donation flag is a field of App, not a control, and is shown as 1 or 0.
    lines << QStringLiteral("DisableDonationWindow: %1").arg(App::instance()->DisableDonationWindow ? 1 : 0);
    return lines;
}

} // namespace

// Each slot runs against its own App while the temporary home lasts across all tests, so files
// left by one test would be seen by the next unless removed.
class TestPreferencesWindow : public QObject
{
    Q_OBJECT

    TempHome m_home;
    // Collects the texts of boxes shown to the user; init clears it so a test sees only its own
    // boxes.
    RecordingDialogs m_dialogs;
    RecordingModal m_modal;   // the donation reminder opens and closes at once
    // Set by init and cleared by cleanup; it is only valid inside a test slot.
    App* m_app = nullptr;

    // The path depends on AppPreferencesFileName and on XDG_CONFIG_HOME, as aFailedSaveIsTold
    // shows with a path ending in "/Preferenze Tolvane 2.9".
    QString preferences() const { return m_app->PreferencesFilePath(); }

    // A call after closeWindow gives a window built again from the preferences file, which is how
    // the tests read a file back.
    WindowCtrl* open()
    {
        WindowCtrl* w = WindowCtrl::instance();
        // The title's question ("-V") runs the daemon's file too: it has ended
        // before a test looks for the daemon among the processes.
        if (!QTest::qWaitFor([this] { return !m_app->Daemon().Answers().versionPending(); }, Patience))
            qWarning("the daemon's version question did not end");
        return w;
    }

    // Closes the main window without quitting, as a rebuild does.
    void closeWindow()
    {
        // Nothing to close when a test never opened the window, so cleanup can call this in every
        // case.
        if (!WindowCtrl::exists())
            return;
        // The flag is raised just for the close and lowered at once, because RegistraPreferenze
        // reads it later to decide whether a failed save is told on a box.
        m_app->ReopenWindow = true;
        WindowCtrl::instance()->close();
        m_app->ReopenWindow = false;
        // Runs the deletions posted during the close now, before the next open or the App's
        // deletion, instead of on a later turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private slots:
    // A new application object for each test: what it told the user before
    // is not carried over.
    void init()
    {
        // Set before the App is built so that the texts it creates, such as the identity row 0,
        // are English.
        LocalizationModule::setLanguage(QStringLiteral("EN"));
        m_app = new App;
        // These three values name the preferences file, e.g. "Preferenze Tolvane 2.9" under the
        // configuration folder.
        m_app->AppName = QStringLiteral("Tolvane");
        m_app->AppVersion = QStringLiteral("2.9");
        m_app->AppPreferencesFileName = QStringLiteral("Preferenze Tolvane 2.9");
        // Removes a file left by an earlier test in the shared temporary home, so each test starts
        // from the defaults.
        QFile::remove(preferences());
        // goldenFileFromKnownControls sets this flag to true; it is reset here so later reads
        // start at 0.
        m_app->DisableDonationWindow = false;
        m_dialogs.messages.clear();
    }

    void cleanup()
    {
        // Closes the window before the App goes, since closeWindow works through m_app.
        closeWindow();
        delete m_app;
        m_app = nullptr;
        // Restores English in case a test switched to Italian and failed before switching back.
        LocalizationModule::setLanguage(QStringLiteral("EN"));
    }

    void goldenFileFromKnownControls()
    {
        WindowCtrl* w = open();
        // A y above the screen's top is written to the file as it is; reading it back brings it to
        // 0, as the "all on one line" row expects.
        w->move(120, -5);
        w->CheckAvvioAuto()->setChecked(true);
        w->CheckArrestoAuto()->setChecked(true);
        w->CheckRiavvioAuto()->setChecked(true);
        w->CheckVisualizzaMenu()->setChecked(true);
        w->CheckDisabilitaSegnalazioneAggiornamenti()->setChecked(true);
        m_app->DisableDonationWindow = true;
        w->CheckIndirizzo()->setChecked(true);
        w->FieldIndirizzo()->setText(QStringLiteral("127.0.0.1"));
        w->CheckPorta()->setChecked(true);
        w->FieldPorta()->setText(QStringLiteral("2001"));
        w->CheckFormatoResoconto()->setChecked(true);
        w->MenuFormatoResoconto()->setCurrentIndex(1);
        w->CheckProxy()->setChecked(true);
        w->FieldProxyAddress()->setText(QStringLiteral("proxy.example"));
        w->FieldProxyPort()->setText(QStringLiteral("3128"));
        w->CheckProxyAuth()->setChecked(true);
        w->FieldProxyUsername()->setText(QStringLiteral("me"));
        w->FieldProxyPassword()->setText(QStringLiteral("p=ss"));
        w->FieldCustomParam()->setText(QStringLiteral("-p 2002"));
        // Confirms that the window kept the requested place, so the golden text sees 120 and -5.
        QCOMPARE(w->x(), 120);
        QCOMPARE(w->y(), -5);

        m_app->RegistraPreferenze();
        QCOMPARE(readFile(preferences()), QByteArray(golden));
        // The saved file has read and write bits for its owner only, with no group or other bits.
        QCOMPARE(QFileInfo(preferences()).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                             | QFileDevice::ReadUser | QFileDevice::WriteUser);
        // A successful save shows no box.
        QCOMPARE(m_dialogs.messages, QStringList());

        // The update box cleared is stored as "1".
        w->CheckDisabilitaSegnalazioneAggiornamenti()->setChecked(false);
        m_app->RegistraPreferenze();
        // The entry is matched together with its newlines, so it has to stand on a line of its
        // own.
        QVERIFY(readFile(preferences()).contains("\n<DisableAutoUpdateCheck=1>\n"));
    }

    void readTableThroughTheControls_data()
    {
        QTest::addColumn<QByteArray>("file");        // null: no file
        QTest::addColumn<QStringList>("expected");   // a subset of describe()

        // With no file the defaults show: port 2000 with its field disabled, the update box ticked
        // and the donation flag 0.
        QTest::newRow("no file")
            << QByteArray() << QStringList{"CheckDisabilitaSegnalazioneAggiornamenti: ticked enabled",
                                           "CheckPorta: clear enabled", "FieldPorta: \"2000\" disabled",
                                           "DisableDonationWindow: 0"};
        // A port equal to the default of 2000 is treated like no port: the box stays clear and its
        // field disabled.
        QTest::newRow("Port 2000 leaves its box clear")
            << QByteArray("<Port=2000>") << QStringList{"CheckPorta: clear enabled", "FieldPorta: \"2000\" disabled"};
        QTest::newRow("Port 2001 ticks and enables it")
            << QByteArray("<Port=2001>") << QStringList{"CheckPorta: ticked enabled", "FieldPorta: \"2001\" enabled"};
        // The key is matched whole, so the Port inside ProxyPort does not count and the later
        // Port=2000 decides.
        QTest::newRow("Port not found inside ProxyPort")
            << QByteArray("<ProxyPort=8080>\n<Port=2000>\n")
            << QStringList{"CheckPorta: clear enabled", "FieldPorta: \"2000\" disabled",
                           "FieldProxyPort: \"8080\" disabled"};
        QTest::newRow("no Port entry leaves its box clear")
            << QByteArray("<ProxyPort=8080>\n<Address=>\n")
            << QStringList{"CheckPorta: clear enabled", "FieldPorta: \"2000\" disabled",
                           "CheckIndirizzo: clear enabled", "FieldIndirizzo: \"0.0.0.0\" disabled"};
        // AutoStop ticked wins: the auto-close box comes back clear and disabled even though the
        // file says 1.
        QTest::newRow("AutoCloseApp and AutoStop both set")
            << QByteArray("<AutoCloseApp=1>\n<AutoStop=1>\n")
            << QStringList{"CheckArrestoAuto: ticked enabled", "CheckChiudiAppDopoAvvio: clear disabled"};
        // Entries may follow one another with no newline; -w selects row 1 and UseLog=1 enables
        // the menu.
        QTest::newRow("LogFormat -w") << QByteArray("<UseLog=1><LogFormat=-w>")
                                      << QStringList{"CheckFormatoResoconto: ticked enabled",
                                                     "MenuFormatoResoconto: row 1 enabled"};
        // -v selects row 0, and UseLog=0 leaves the menu disabled.
        QTest::newRow("LogFormat -v") << QByteArray("<UseLog=0><LogFormat=-v>")
                                      << QStringList{"MenuFormatoResoconto: row 0 disabled"};
        // Any value other than -v selects row 1.
        QTest::newRow("LogFormat other") << QByteArray("<LogFormat=verbose>")
                                         << QStringList{"MenuFormatoResoconto: row 1 disabled"};
        // The box and the stored value are opposites: a missing entry ticks the box and a value of
        // 1 clears it.
        QTest::newRow("missing DisableAutoUpdateCheck")
            << QByteArray("<MenuBar=0>") << QStringList{"CheckDisabilitaSegnalazioneAggiornamenti: ticked enabled"};
        QTest::newRow("DisableAutoUpdateCheck 1")
            << QByteArray("<DisableAutoUpdateCheck=1>")
            << QStringList{"CheckDisabilitaSegnalazioneAggiornamenti: clear enabled"};
        // A user agent equal to the menu's row 0 text counts as no identity, so the box stays
        // clear and the field stays disabled.
        QTest::newRow("identity equal to row 0")
            << QByteArray("<UserAgent=(a random browser)>")
            << QStringList{"CheckIdentificazione: clear enabled", "FieldIdentificazione: \"(a random browser)\" disabled"};
        QTest::newRow("proxy with credentials")
            << QByteArray("<UseProxy=1><ProxyAddress=p.example><ProxyPort=3128><ProxyAuth=1>"
                          "<ProxyUsername=me><ProxyPassword=pw>")
            << QStringList{"CheckProxy: ticked enabled", "FieldProxyAddress: \"p.example\" enabled",
                           "CheckProxyAuth: ticked enabled", "FieldProxyUsername: \"me\" enabled",
                           "FieldProxyPassword: \"pw\" enabled"};
        // An empty address and port still leave both fields enabled once the proxy box is ticked.
        QTest::newRow("proxy ticked without its address and port")
            << QByteArray("<UseProxy=1><ProxyAddress=><ProxyPort=>")
            << QStringList{"CheckProxy: ticked enabled", "FieldProxyAddress: \"\" enabled",
                           "FieldProxyPort: \"\" enabled"};
        // Custom parameters ticked disable the port box while keeping its tick and its value of
        // 2001.
        QTest::newRow("custom parameters lock the options")
            << QByteArray("<UseCustomParam=1><CustomParam=-p 2100><Port=2001>")
            << QStringList{"CheckCustomParam: ticked enabled", "FieldCustomParam: \"-p 2100\" enabled",
                           "CheckPorta: ticked disabled", "FieldPorta: \"2001\" disabled"};
        // The golden text with its newlines removed shows that entries are found without line
        // breaks between them.
        QByteArray oneLine(golden);
        oneLine.replace('\n', "");
        // The place saved 5 px above the screen's top comes back inside it.
        QTest::newRow("all on one line")
            << oneLine
            << QStringList{"position: 120,0", "CheckAvvioAuto: ticked enabled", "CheckArrestoAuto: ticked enabled",
                           "CheckChiudiAppDopoAvvio: clear disabled", "CheckRiavvioAuto: ticked enabled",
                           "CheckNascondiFinestra: clear enabled", "CheckVisualizzaMenu: ticked enabled",
                           "CheckDisabilitaSegnalazioneAggiornamenti: ticked enabled",
                           "CheckIndirizzo: ticked enabled", "FieldIndirizzo: \"127.0.0.1\" enabled",
                           "CheckPorta: ticked enabled", "FieldPorta: \"2001\" enabled",
                           "CheckIdentificazione: clear enabled", "CheckMaxConnessioni: clear enabled",
                           "FieldMaxConnessioni: \"5\" disabled", "MenuFormatoResoconto: row 1 enabled",
                           "CheckProxyAuth: ticked enabled", "FieldProxyPassword: \"p=ss\" enabled",
                           "CheckCustomParam: clear enabled", "FieldCustomParam: \"-p 2002\" disabled",
                           "DisableDonationWindow: 1"};
    }

    void readTableThroughTheControls()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, expected);
        // A null row writes nothing, so the window reads with no file at all, since init removed
        // it.
        if (!file.isNull())
            QVERIFY(writeFile(preferences(), file));
        const QStringList actual = describe(open());
        // Each expected line must appear anywhere in describe's output; on failure the whole
        // output is printed for comparison.
        for (const QString& item : expected)
            QVERIFY2(actual.contains(item), qPrintable(item + QStringLiteral("\nnot in:\n") + actual.join(u'\n')));
    }

    // What the fields hold comes back whole after a close and a reopening.
    void fieldsSurviveASaveAndAReopening()
    {
        // The text holds angle brackets, an entry-like "<Port=1>", an equals sign, both kinds of
        // quote, an entity, a bare ampersand and non-ASCII letters, so the file's escaping has to
        // bring each one back as it was.
        const QString odd = QStringLiteral("a<b>c <Port=1> =\"q\" 'x' &lt; & ünï €");
        WindowCtrl* w = open();
        const QList<QLineEdit*> fields = {w->FieldIndirizzo(),     w->FieldPorta(),         w->FieldIdentificazione(),
                                          w->FieldMaxConnessioni(), w->FieldProxyAddress(), w->FieldProxyPort(),
                                          w->FieldProxyUsername(),  w->FieldProxyPassword(), w->FieldCustomParam()};
        // The index is appended so each field holds a different text and a swap between two fields
        // would show.
        for (int i = 0; i < fields.size(); ++i)
            fields[i]->setText(odd + QString::number(i));
        m_app->RegistraPreferenze();
        closeWindow();

        w = open();
        const QList<QLineEdit*> reread = {w->FieldIndirizzo(),     w->FieldPorta(),         w->FieldIdentificazione(),
                                          w->FieldMaxConnessioni(), w->FieldProxyAddress(), w->FieldProxyPort(),
                                          w->FieldProxyUsername(),  w->FieldProxyPassword(), w->FieldCustomParam()};
        for (int i = 0; i < reread.size(); ++i)
            QCOMPARE(reread[i]->text(), odd + QString::number(i));
        // The port text differs from the default of 2000, so the box comes back ticked.
        QVERIFY(w->CheckPorta()->isChecked());
    }

    void randomBrowserOfAnotherLanguageIsNoIdentity()
    {
        // An English run leaves its random-browser text in the file.
        WindowCtrl* w = open();
        // With no file, the field holds the English row 0 text.
        QCOMPARE(w->FieldIdentificazione()->text(), QStringLiteral("(a random browser)"));
        m_app->RegistraPreferenze();
        closeWindow();
        QVERIFY(readFile(preferences()).contains("<UserAgent=(a random browser)>"));

        // The next start speaks Italian.
        LocalizationModule::setLanguage(QStringLiteral("IT"));
        // Installs a daemon under a test name in the temporary working folder, so its processes
        // can be told apart from any other.
        const QString binary = QStringLiteral("radurir-prefs-test");
        DaemonFixture daemon;
        QVERIFY(daemon.installInto(m_home.workingDir(), QString(), binary));
        // The App's daemon settings are saved here and restored, with placeDaemon run again, at
        // the end of the test.
        const QStringList saved{m_app->DaemonBinaryName, m_app->WorkingMacDir, m_app->WorkingUNIXDir};
        m_app->DaemonBinaryName = binary;
        m_app->WorkingMacDir = m_home.workingDir();
        m_app->WorkingUNIXDir = platform::ShellEscapePath(m_home.workingDir()) + QLatin1Char('/');
        m_app->ModulesVersionCheckCommand = QStringLiteral("-e updater.lua php");
        m_app->placeDaemon();
        const QString italian = QStringLiteral("(un browser a caso)");
        w = open();
        // In Italian the menu's row 0 is the Italian text, and the saved English text is taken as
        // row 0 as well, so the box stays clear.
        QCOMPARE(w->MenuIdentificazione()->itemText(0), italian);
        QCOMPARE(w->MenuIdentificazione()->currentIndex(), 0);
        QCOMPARE(state(w->CheckIdentificazione()), QStringLiteral("clear enabled"));
        QCOMPARE(w->FieldIdentificazione()->text(), italian);

        // The daemon hears of no identity.
        const quint16 port = DaemonFixture::freePort();
        w->CheckIndirizzo()->setChecked(true);
        w->FieldIndirizzo()->setText(QStringLiteral("127.0.0.1"));
        w->CheckPorta()->setChecked(true);
        w->FieldPorta()->setText(QString::number(port));
        w->StartDaemon();
        // The window's own questions to the daemon ("-V", "-h") may run
        // beside it: only the serving daemon counts.
        QList<qint64> pids;
        // Polls until the serving daemon appears; the assignment inside the condition keeps the
        // last list found for the checks below.
        QTRY_VERIFY_WITH_TIMEOUT(
            !(pids = DaemonFixture::servicePidsRunningFrom(m_home.workingDir(), binary)).isEmpty(), Patience);
        QCOMPARE(pids.size(), 1);
        const QStringList arguments = DaemonFixture::cmdlineOf(pids.first());
        // The port option must be passed while -u is absent, the check's sign that no identity
        // reached the daemon.
        QVERIFY2(arguments.contains(QStringLiteral("-p")) && !arguments.contains(QStringLiteral("-u")),
                 qPrintable(arguments.join(u' ')));
        QVERIFY(daemon.killAll());

        // Back in English, the Italian text is row 0 as well.
        m_app->RegistraPreferenze();
        closeWindow();
        LocalizationModule::setLanguage(QStringLiteral("EN"));
        w = open();
        QCOMPARE(state(w->CheckIdentificazione()), QStringLiteral("clear enabled"));
        QCOMPARE(w->FieldIdentificazione()->text(), QStringLiteral("(a random browser)"));
        closeWindow();
        m_app->DaemonBinaryName = saved.at(0);
        m_app->WorkingMacDir = saved.at(1);
        m_app->WorkingUNIXDir = saved.at(2);
        m_app->placeDaemon();
    }

    // A pipe in the file's place: the window opens at once with the
    // defaults and says why; the pipe is still there after the window closed.
    void aPipeForAFileOpensTheWindowWithTheDefaults()
    {
        // A FIFO with owner-only rights takes the file's place; mkfifo returns 0 on success.
        QCOMPARE(::mkfifo(QFile::encodeName(preferences()).constData(), 0600), 0);
        // A read that waited for a writer would never end.
        WindowCtrl* w = open();
        QVERIFY(w->isVisible());
        QVERIFY(w->CheckDisabilitaSegnalazioneAggiornamenti()->isChecked());
        QVERIFY(!w->CheckAvvioAuto()->isChecked());
        QCOMPARE(w->FieldPorta()->text(), QStringLiteral("2000"));
        // A single box names the file and the reason, with its parts separated by carriage
        // returns.
        QCOMPARE(m_dialogs.messages.size(), 1);
        QVERIFY2(m_dialogs.messages.first().startsWith(QStringLiteral("The preferences file was not read:\r") + preferences()
                                                       + QStringLiteral("\rit is not a regular file")),
                 qPrintable(m_dialogs.messages.first()));
        m_dialogs.messages.clear();

        // Told once: neither a quit nor the rebuild after a new daemon says
        // it again.
        m_app->RegistraPreferenze();
        m_app->ReopenWindow = true;
        m_app->RegistraPreferenze();
        m_app->ReopenWindow = false;
        QCOMPARE(m_dialogs.messages, QStringList());
        // lstat does not follow links, so S_ISFIFO confirms that neither save replaced the pipe
        // with a regular file.
        struct stat info;
        QCOMPARE(::lstat(QFile::encodeName(preferences()).constData(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
        QFile::remove(preferences());
    }

    // A file the user cannot read (but could write): the window opens with
    // the defaults, and they are never saved over the user's settings; once
    // the file has been moved away, as the box says, the settings are saved.
    void anUnreadableFileIsNotSavedOver()
    {
        // A file with one setting that differs from the defaults, AutoStart on.
        const QByteArray theirs = "<Tolvane section>\n<AutoStart=1>\n</Tolvane section>\n";
        QVERIFY(testfiles::writeFile(preferences(), theirs));
        // Write permission only, so opening it to read fails for a user who is not root.
        QVERIFY(QFile::setPermissions(preferences(), QFileDevice::WriteOwner));
        {
            FileModesHonoured honoured;   // root reads any file
            QVERIFY(honoured.ok);
            WindowCtrl* w = open();
            // The setting in the file is not shown; the defaults are.
            QVERIFY(!w->CheckAvvioAuto()->isChecked());
            QCOMPARE(m_dialogs.messages.size(), 1);
            QVERIFY2(m_dialogs.messages.first().startsWith(QStringLiteral("The preferences file was not read:\r")),
                     qPrintable(m_dialogs.messages.first()));
            // The save happens while the file is still unreadable; the checks below show it left
            // the contents alone.
            m_app->RegistraPreferenze();
        }
        QVERIFY(QFile::setPermissions(preferences(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // The contents written at the start are unchanged byte for byte.
        QCOMPARE(testfiles::readFile(preferences()), theirs);
        QVERIFY(QFile::rename(preferences(), preferences() + QStringLiteral(".moved")));
        m_app->RegistraPreferenze();
        // With the old file moved away, the save writes a new file, which begins with the section
        // header.
        QVERIFY(testfiles::readFile(preferences()).startsWith("<Tolvane section>\n"));
        QFile::remove(preferences());
        QFile::remove(preferences() + QStringLiteral(".moved"));
    }

    // No quit waits on a box: a failed save at a quit (Ctrl+Q, a signal, a
    // logout) goes to standard error and the debug log. The rebuild after a
    // new daemon tells it on a box, once.
    void aFailedSaveIsTold_data()
    {
        QTest::addColumn<bool>("bySignal");
        QTest::addColumn<bool>("rebuild");
        QTest::newRow("quit by the user") << false << false;
        QTest::newRow("quit by a signal") << true << false;
        QTest::newRow("rebuild after a new daemon") << false << true;
    }

    void aFailedSaveIsTold()
    {
        QFETCH(bool, bySignal);
        QFETCH(bool, rebuild);
        open();
        KTN_Debug::instance()->enableLog();
        const QByteArray config = qgetenv("XDG_CONFIG_HOME");
        // A regular file is set as the configuration folder, so the preferences path beneath it
        // cannot be created and every save fails.
        const QString blocker = m_home.home() + QStringLiteral("/not-a-folder");
        QVERIFY(writeFile(blocker, "x"));
        qputenv("XDG_CONFIG_HOME", blocker.toUtf8());
        m_app->setQuittingBySignal(bySignal);
        m_app->ReopenWindow = rebuild;
        // Saving twice shows that a failure is told only once, even on a rebuild.
        m_app->RegistraPreferenze();
        m_app->RegistraPreferenze();
        m_app->ReopenWindow = false;
        m_app->setQuittingBySignal(false);
        qputenv("XDG_CONFIG_HOME", config);

        // The expected text names the file under the blocked folder, followed by two carriage
        // returns and the reason.
        const QString told = QStringLiteral("The preferences could not be saved in the file:\r") + blocker
            + QStringLiteral("/Preferenze Tolvane 2.9\r\r");
        if (rebuild) {
            QCOMPARE(m_dialogs.messages.size(), 1);
            QVERIFY2(m_dialogs.messages.first().startsWith(told), qPrintable(m_dialogs.messages.first()));
        } else {
            QCOMPARE(m_dialogs.messages, QStringList());
        }
        // In the debug log the carriage returns appear as spaces.
        QString logged = told;
        logged.replace(QLatin1Char('\r'), QLatin1Char(' '));
        QVERIFY2(KTN_Debug::instance()->logText().contains(logged), qPrintable(KTN_Debug::instance()->logText()));
    }
};

QTEST_MAIN(TestPreferencesWindow)
#include "tst_preferences_window.moc"
