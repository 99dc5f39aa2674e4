#include "InstalledWindows.h"
#include "OtherWindows.h"
#include "../update/FakeEngineCommands.h"
#include "DaemonFixture.h"
#include "PlatformDoubles.h"
#include "TempHome.h"

#include "core/AppBase.h"
#include "core/LocalizationModule.h"
#include "platform/ProgressWheel.h"
#include "platform/ShellQuote.h"
#include "platform/Timer.h"
#include "ui/control/WindowCtrl.h"
#include "ui/plugins/PluginsTab.h"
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
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <memory>

// What a screen reader says of each control: every visible control the user
// can act on, in every window and both languages, has a name; so do the
// windows themselves (the drawers have no title bar to show one) and the
// pictures and busy signs that tell the daemon's state.
class TestAccessibleNames : public QObject
{
    Q_OBJECT

    InstalledWindows m_installed;
    WindowFixture& m_fixture = m_installed.fixture;

    static QString accessibleName(QObject* object)
    {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
        return face ? face->text(QAccessible::Name).trimmed() : QString();
    }

    // Controls the user acts on, and those that tell a state without text.
    static bool needsAName(QWidget* w)
    {
        if (qobject_cast<QScrollBar*>(w) || qobject_cast<QHeaderView*>(w))
            return false;   // parts of their list or text area
        if (qobject_cast<QComboBox*>(w->parentWidget()) || qobject_cast<QComboBox*>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr))
            return false;   // the parts of a pop-up menu
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w)
            || qobject_cast<QAbstractItemView*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)
            || qobject_cast<QTabBar*>(w) || qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QProgressBar*>(w)
            || qobject_cast<platform::ProgressWheel*>(w))
            return true;
        // A picture or text that answers a click (a link), or a control that
        // takes the keyboard.
        if (auto* press = dynamic_cast<PressLabel*>(w); press && press->onMouseDown)
            return true;
        if (auto* label = qobject_cast<QLabel*>(w))
            return label->openExternalLinks() || label->text().contains(QLatin1String("<a "));
        return w->focusPolicy() & Qt::TabFocus;
    }

    static QString describe(const QWidget* w)
    {
        return QStringLiteral("%1::%2 (%3)")
            .arg(QLatin1String(w->window()->metaObject()->className()),
                 w->objectName().isEmpty() ? QStringLiteral("-") : w->objectName(),
                 QLatin1String(w->metaObject()->className()));
    }

    // Every visible control of the window that needs a name has one.
    static void checkNames(QWidget* window)
    {
        QVERIFY2(!accessibleName(window).isEmpty(), qPrintable(describe(window) + QStringLiteral(": the window")));
        int checked = 0;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(window) || w->window() != window || !needsAName(w))
                continue;
            ++checked;
            QVERIFY2(!accessibleName(w).isEmpty(), qPrintable(describe(w)));
        }
        QVERIFY2(checked > 0, qPrintable(describe(window)));
    }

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
    }

    void init()
    {
        QVERIFY(m_installed.setUp());
    }

    void cleanup()
    {
        m_installed.tearDown();
    }

    void mainWindow_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("tab");
        for (const char* language : {"EN", "IT"})
            for (int tab = 0; tab < 3; ++tab)
                QTest::addRow("%s, tab %d", language, tab + 1) << QString::fromLatin1(language) << tab;
    }

    void mainWindow()
    {
        QFETCH(QString, language);
        QFETCH(int, tab);
        LocalizationModule::setLanguage(language);
        WindowCtrl* w = openMain();
        w->TimerControllo()->fire();   // the state shown: the status picture drawn
        w->TabPanel1()->setCurrentIndex(tab);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        if (tab == 2)
            QTRY_VERIFY_WITH_TIMEOUT(w->ListBoxPlugIns()->model()->rowCount() == 3, 30000);
        // The state, told by the picture as well as by the line beside it.
        QVERIFY(!w->ImmagineStato()->pixmap().isNull());
        checkNames(w);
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
        QCOMPARE(accessibleName(control), name);
        for (const char* label : {"LabelProxyPort", "LabelProxyUsername", "LabelProxyPassword", "LabelComando"})
            QVERIFY2(w->findChild<QLabel*>(QLatin1String(label))->buddy(), label);
    }

    void otherWindows_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("window");
        for (const char* language : {"EN", "IT"})
            for (const QString& window : otherwindows::names())
                QTest::addRow("%s %s", language, qPrintable(window)) << QString::fromLatin1(language) << window;
    }

    void otherWindows()
    {
        QFETCH(QString, language);
        QFETCH(QString, window);
        LocalizationModule::setLanguage(language);
        FakeEngineCommands engine;
        QWidget* shown = otherwindows::open(window);
        QVERIFY(shown);
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown));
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
        platform::setDialogs(nullptr);   // the real ones
        bool checked = false;
        QTimer::singleShot(0, this, [&] {
            QWidget* box = QApplication::activeModalWidget();
            QVERIFY(box);
            QVERIFY(QTest::qWaitForWindowExposed(box));
            checkNames(box);
            checked = true;
            box->close();
        });
        if (kind == 0)
            platform::dialogs().MsgBox(QStringLiteral("The plug-ins folder could not be found."));
        else if (kind == 1)
            platform::dialogs().Ask(QStringLiteral("Sure?"), QString(), {QStringLiteral("Yes"), QStringLiteral("No")});
        else
            platform::dialogs().TextBox(QStringLiteral("Parameters list"), QStringLiteral("-b ADDRESS"));
        platform::setDialogs(&m_fixture.dialogs);
        QVERIFY(checked);
    }
};

QTEST_MAIN(TestAccessibleNames)
#include "tst_accessiblenames.moc"
