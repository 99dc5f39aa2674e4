#include "../control/WindowFixture.h"
#include "../update/FakeEngineCommands.h"
#include "InstalledWindows.h"
#include "OtherWindows.h"
#include "DaemonFixture.h"
#include "Patience.h"
#include "PlatformDoubles.h"
#include "TempHome.h"

#include "core/AppBase.h"
#include "core/LocalizationModule.h"
#include "platform/ShellQuote.h"
#include "ui/control/WindowCtrl.h"

#include <QAccessible>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include <memory>

// Tab walks every window in reading order: line by line from the top, each
// line from the left; and a screen reader, which reads a window's parts in
// the order it finds them, reads them in that order too.
class TestTabOrder : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<DaemonFixture> m_daemon;
    WindowFixture m_fixture;

    static QRect placeIn(const QWidget* window, const QWidget* w)
    {
        return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
    }

    // Whether a comes before b when the window is read.
    static bool readsBefore(const QRect& a, const QRect& b)
    {
        const int overlap = qMin(a.bottom(), b.bottom()) - qMax(a.top(), b.top());
        if (overlap >= qMin(a.height(), b.height()) / 2 && a.left() != b.left())
            return a.left() < b.left();
        return a.top() < b.top();
    }

    static QString describe(const QWidget* window, const QWidget* w)
    {
        const QRect r = placeIn(window, w);
        return QStringLiteral("%1 (%2,%3)").arg(w->objectName().isEmpty() ? QLatin1String(w->metaObject()->className())
                                                                           : w->objectName())
            .arg(r.left())
            .arg(r.top());
    }

    // The controls Tab visits, in the order it visits them, from the one
    // read first. Disabled controls count too: they are visited once enabled.
    static void checkReadingOrder(QWidget* window)
    {
        QList<QWidget*> chain;
        for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
            if (w->window() != window || !(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(window))
                continue;
            if (w->focusProxy())
                continue;   // Tab visits the proxy in its place
            chain << w;
        }
        if (chain.size() < 2)
            return;   // nothing to order (the about box has only link labels)
        qsizetype first = 0;
        for (qsizetype i = 1; i < chain.size(); ++i)
            if (readsBefore(placeIn(window, chain.at(i)), placeIn(window, chain.at(first))))
                first = i;
        chain = chain.mid(first) + chain.mid(0, first);
        QStringList names;
        for (QWidget* w : chain)
            names << describe(window, w);
        for (qsizetype i = 1; i < chain.size(); ++i)
            QVERIFY2(readsBefore(placeIn(window, chain.at(i - 1)), placeIn(window, chain.at(i))),
                     qPrintable(names.join(QStringLiteral(" -> "))));
    }

    // What a screen reader reads of the window, in the order it reads it:
    // the shown parts of its tree, depth first, down to the controls and
    // texts (a list, a text area or a button is read as one).
    static void readParts(QAccessibleInterface* face, QWidget* window, QList<QWidget*>& parts)
    {
        for (int i = 0; i < face->childCount(); ++i) {
            QAccessibleInterface* child = face->child(i);
            auto* w = child ? qobject_cast<QWidget*>(child->object()) : nullptr;
            if (!w || w->window() != window || !w->isVisibleTo(window) || w->size().isEmpty())
                continue;
            switch (child->role()) {
            case QAccessible::Client:
            case QAccessible::Pane:
            case QAccessible::Grouping:
            case QAccessible::LayeredPane:
            case QAccessible::PropertyPage:
                readParts(child, window, parts);
                break;
            case QAccessible::ScrollBar:
            case QAccessible::Separator:
                break;
            default:
                parts << w;
            }
        }
    }

    static void checkReaderOrder(QWidget* window)
    {
        QList<QWidget*> parts;
        readParts(QAccessible::queryAccessibleInterface(window), window, parts);
        QVERIFY2(parts.size() >= 2, qPrintable(describe(window, window)));
        QStringList names;
        for (QWidget* w : std::as_const(parts))
            names << describe(window, w);
        for (qsizetype i = 1; i < parts.size(); ++i)
            QVERIFY2(readsBefore(placeIn(window, parts.at(i - 1)), placeIn(window, parts.at(i))),
                     qPrintable(names.join(QStringLiteral(" -> "))));
    }

private slots:
    void initTestCase()
    {
        // The tree a screen reader walks is there only once asked for.
        QAccessible::setActive(true);
    }

    void init()
    {
        m_home = std::make_unique<TempHome>();
        m_daemon = std::make_unique<DaemonFixture>();
        QVERIFY(m_daemon->installInto(m_home->workingDir()));
        m_fixture.setUp(QStringLiteral("EN"));
        AppBase* app = m_fixture.app;
        placeOnWorkingFolder(app, m_home->workingDir());
        app->placeDaemon();
    }

    void cleanup()
    {
        closeAllWindows(m_fixture);
        m_daemon.reset();
        m_home.reset();
    }

    void mainWindow_data()
    {
        QTest::addColumn<int>("tab");
        QTest::newRow("application tab") << 0;
        QTest::newRow("daemon tab") << 1;
        QTest::newRow("plug-ins tab") << 2;
    }

    void mainWindow()
    {
        QFETCH(int, tab);
        WindowCtrl* w = m_fixture.open();
        w->TriangoloOpzioni()->setChecked(true);
        w->TabPanel1()->setCurrentIndex(tab);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w, Patience));
        checkReadingOrder(w);
        checkReaderOrder(w);
    }

    void otherWindows_data()
    {
        QTest::addColumn<QString>("window");
        for (const QString& window : otherwindows::names())
            QTest::newRow(qPrintable(window)) << window;
    }

    void otherWindows()
    {
        QFETCH(QString, window);
        FakeEngineCommands engine;
        QWidget* shown = otherwindows::open(window);
        QVERIFY(shown);
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown, Patience));
        checkReadingOrder(shown);
        checkReaderOrder(shown);
        shown->close();
    }
};

QTEST_MAIN(TestTabOrder)
#include "tst_taborder.moc"
