#pragma once

// Every window and drawer of the program inside the screen's available area
// on the screen the test's main() chose (small, or scaled): the main window
// restored from a place saved on a larger screen, unfolded, with both
// drawers open, and each other window and box as the user opens it. The
// places are the window manager's, in the screen's own pixels.

#include "DesktopWindows.h"
#include "Patience.h"
#include "UserInput.h"

#include "app/DockMenu.h"
#include "platform/Dialogs.h"
#include "ui/plugins/WindowPlugInInfo.h"
#include "ui/windows/WindowClientSetting.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <functional>

namespace screenfit {

using namespace desktopwindows;

// The screen's available area, as the window manager gives it.
inline QRect workArea()
{
    const QByteArray text = XSession::output("xprop -root _NET_WORKAREA");
    const QList<QByteArray> numbers = text.mid(text.indexOf('=') + 1).split(',');
    if (numbers.size() >= 4)
        return {numbers[0].trimmed().toInt(), numbers[1].trimmed().toInt(), numbers[2].trimmed().toInt(),
                numbers[3].trimmed().toInt()};
    return {};
}

// A window's frame, as the window manager has it (a drawer has none).
inline QRect frameRect(const QWidget* window)
{
    const QString info = QString::fromLatin1(XSession::output("xwininfo -id " + idOf(window)));
    auto number = [&](const char* label) {
        const QRegularExpression pattern(QLatin1String(label) + QStringLiteral(":\\s+(-?\\d+)"));
        return pattern.match(info).captured(1).toInt();
    };
    const QString extents = QString::fromLatin1(XSession::output("xprop -id " + idOf(window) + " _NET_FRAME_EXTENTS"));
    const auto m = QRegularExpression(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)")).match(extents);
    const int left = m.captured(1).toInt();
    const int right = m.captured(2).toInt();
    const int top = m.captured(3).toInt();
    const int bottom = m.captured(4).toInt();
    return {number("Absolute upper-left X") - left, number("Absolute upper-left Y") - top,
            number("Width") + left + right, number("Height") + top + bottom};
}

// Waits until the window's frame has stood still (the window manager done).
inline QRect settledRect(const QWidget* window)
{
    QRect last;
    int still = 0;
    XSession::waitFor(
        [&] {
            QCoreApplication::processEvents();
            const QRect now = frameRect(window);
            still = now == last ? still + 1 : 0;
            last = now;
            return still >= 6;
        },
        10000);
    return last;
}

inline QString describe(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// A side of `drawer` lies along a side of `owner` (a pixel or two apart at a
// scale, where logical pixels are rounded).
inline bool attached(const QRect& drawer, const QRect& owner)
{
    auto close = [](int a, int b) { return qAbs(a - b) <= 2; };
    return close(drawer.top(), owner.bottom() + 1) || close(drawer.bottom() + 1, owner.top())
           || close(drawer.left(), owner.right() + 1) || close(drawer.right() + 1, owner.left());
}

// The window inside the area along each direction in which it fits. One
// larger than the area (a window of a fixed size) stands where the window
// manager puts it along that direction: openbox keeps its title bar on the
// screen, icewm the top of its content.
inline bool insideWhereItFits(const QRect& frame, const QRect& area)
{
    const bool acrossFits = frame.width() > area.width()
                            || (frame.left() >= area.left() && frame.right() <= area.right());
    const bool downFits = frame.height() > area.height()
                          || (frame.top() >= area.top() && frame.bottom() <= area.bottom());
    return acrossFits && downFits;
}

// The window's client area without the window manager's frame.
inline QRect clientRect(const QWidget* window)
{
    const QString info = QString::fromLatin1(XSession::output("xwininfo -id " + idOf(window)));
    auto number = [&](const char* label) {
        const QRegularExpression pattern(QLatin1String(label) + QStringLiteral(":\\s+(-?\\d+)"));
        return pattern.match(info).captured(1).toInt();
    };
    return {number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height")};
}

// Whether the window manager lists the window among those it manages (what
// task bars show), and whether it keeps it out of task bars.
inline bool listedByWindowManager(const QWidget* window)
{
    const QByteArray text = XSession::output("xprop -root _NET_CLIENT_LIST");
    const QList<QByteArray> ids = text.mid(text.indexOf('#') + 1).split(',');
    for (const QByteArray& id : ids)
        if (id.trimmed().toULongLong(nullptr, 16) == quint64(window->winId()))
            return true;
    return false;
}

inline bool keptOutOfTaskBar(const QWidget* window)
{
    // One that asks for the user's attention gets a button all the same.
    const QByteArray state = XSession::output("xprop -id " + idOf(window) + " _NET_WM_STATE");
    return state.contains("_NET_WM_STATE_SKIP_TASKBAR") && !state.contains("_NET_WM_STATE_DEMANDS_ATTENTION");
}

// A visible window or box of the program other than these.
inline QWidget* otherWindow(const QList<const QWidget*>& known)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = window->windowType();
        if (window->isVisible() && (type == Qt::Window || type == Qt::Dialog) && !known.contains(window))
            return window;
    }
    return nullptr;
}

} // namespace screenfit

class TestScreenFit : public QObject
{
    Q_OBJECT

    desktopwindows::Program* m_program = nullptr;
    QRect m_area;

    QString workingDir() const { return m_program->bed->workingDir(); }

    // Inside the screen's area; the main window, whose size is fixed, where
    // it fits.
    void verifyInside(const QWidget* window, const char* what)
    {
        const QRect frame = screenfit::settledRect(window);
        const bool inside = window == WindowCtrl::instance() ? screenfit::insideWhereItFits(frame, m_area)
                                                             : m_area.contains(frame);
        QVERIFY2(inside, qPrintable(QStringLiteral("%1 at %2, the screen's area %3")
                                        .arg(QLatin1String(what), screenfit::describe(frame),
                                             screenfit::describe(m_area))));
    }

    // A drawer along its owner's side, or, where the owner leaves it no room
    // on the screen, over the owner's far part, below its title bar.
    void verifyBesideOwner(const QWidget* drawer, const QWidget* owner, const char* what)
    {
        const QRect frame = screenfit::frameRect(drawer);
        const QRect ownerFrame = screenfit::settledRect(owner);
        if (screenfit::attached(frame, ownerFrame))
            return;
        const QRect ownerClient = screenfit::clientRect(owner);
        const QSize least = drawer->minimumSize() * drawer->devicePixelRatio();
        const bool noRoomBelowOrAbove = m_area.bottom() - ownerFrame.bottom() < least.height()
                                        && ownerFrame.top() - m_area.top() < least.height();
        const bool noRoomBesides = m_area.right() - ownerFrame.right() < least.width()
                                   && ownerFrame.left() - m_area.left() < least.width();
        QVERIFY2((noRoomBelowOrAbove || noRoomBesides) && frame.top() >= ownerClient.top(),
                 qPrintable(QStringLiteral("%1 at %2, its owner at %3 (client %4)")
                                .arg(QLatin1String(what), screenfit::describe(frame), screenfit::describe(ownerFrame),
                                     screenfit::describe(ownerClient))));
    }

    // The drawers have no task-bar entry of their own: the window manager
    // manages them and keeps them out of task bars. The main window has one.
    void verifyOutOfTaskBar(const QList<const QWidget*>& drawers)
    {
        const QWidget* w = WindowCtrl::instance();
        QVERIFY(XSession::waitFor([&] {
            QCoreApplication::processEvents();
            return screenfit::listedByWindowManager(w) && !screenfit::keptOutOfTaskBar(w);
        }));
        for (const QWidget* drawer : drawers) {
            const bool out = XSession::waitFor([&] {
                QCoreApplication::processEvents();
                return screenfit::listedByWindowManager(drawer) && screenfit::keptOutOfTaskBar(drawer);
            });
            QVERIFY2(out, drawer->metaObject()->className());
        }
    }

    // Opens a window as `open` does (a modal one waits in there), waits
    // until it stands framed, takes its frame and closes it.
    QRect frameOfWindowOpenedBy(const std::function<void()>& open, const QList<const QWidget*>& known)
    {
        QRect frame;
        bool done = false;
        QRect last;
        int still = 0;
        QTimer inspector;
        inspector.setInterval(100);
        connect(&inspector, &QTimer::timeout, this, [&] {
            QWidget* window = screenfit::otherWindow(known);
            if (!window || done)
                return;
            const QRect now = screenfit::frameRect(window);
            still = now == last ? still + 1 : 0;
            last = now;
            if (still < 6)
                return;
            frame = now;
            done = true;
            window->close();
        });
        inspector.start();
        open();
        if (!QTest::qWaitFor([&] { return done; }, Patience))
            qWarning("no window came");
        inspector.stop();
        return frame;
    }

private slots:
    void initTestCase()
    {
        // A window manager may tell its work area a moment after it took
        // the display (icewm, under load).
        QVERIFY(XSession::waitFor([this] {
            m_area = screenfit::workArea();
            return !m_area.isEmpty();
        }));
    }

    void init()
    {
        m_program = new desktopwindows::Program;
        QVERIFY(m_program->isValid());
    }

    void cleanup()
    {
        delete m_program;
        m_program = nullptr;
    }

    // The place saved on a larger screen, the options unfolded, the daemon
    // running (the mail-client drawer) and a plug-in chosen (its drawer):
    // everything inside the screen, the drawers along the main window.
    void mainWindowUnfoldedWithBothDrawers()
    {
        QVERIFY(DaemonFixture::copySamplePlugins(workingDir()));
        m_program->writePreferences(QPoint(700, 500));
        WindowCtrl* w = WindowCtrl::instance();
        QTRY_VERIFY_WITH_TIMEOUT(w->BottoneControllo()->isEnabled(), Patience);
        verifyInside(w, "the main window restored");

        QVERIFY(userinput::clickOn(w->TriangoloOpzioni()));
        QTRY_VERIFY_WITH_TIMEOUT(w->contentHeight() == WindowCtrl::ExpandedHeight, Patience);
        verifyInside(w, "the main window unfolded");

        QTabBar* tabs = w->TabPanel1()->findChild<QTabBar*>();
        QVERIFY(tabs);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
        QTreeView* list = w->ListBoxPlugIns();
        QTRY_VERIFY_WITH_TIMEOUT(list->model()->rowCount() >= 1, Patience);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
        QTRY_VERIFY_WITH_TIMEOUT(WindowPlugInInfo::existing() && WindowPlugInInfo::existing()->isVisible(), Patience);
        WindowPlugInInfo* info = WindowPlugInInfo::existing();
        QTRY_VERIFY_WITH_TIMEOUT(!info->LabelPluginFileName()->text().isEmpty(), Patience);
        verifyInside(info, "the plug-in drawer");
        verifyBesideOwner(info, w, "the plug-in drawer");
        // Its reveal button and the text's scroll bar inside it.
        QVERIFY(info->rect().contains(info->BottoneMostra()->geometry()));
        QVERIFY(info->rect().contains(info->EditFieldInfo()->geometry()));

        // The user reading the description when the service is started from
        // the desktop's action: the mail-client drawer comes while the main
        // window is not the one in front (a window manager may then mark it
        // as asking for attention, with a task-bar button).
        App* app = m_program->app;
        app->aevents = new DockMenuListener(app);
        app->aevents->Listen();
        // Moved into by a click in its text (a drawer takes the keyboard
        // only so).
        desktopwindows::clickAt(info->EditFieldInfo()->viewport(), QPoint(20, 20));
        QTRY_VERIFY_WITH_TIMEOUT(info->isActiveWindow(), Patience);
        QVERIFY(app->aevents->HandleRequest(QStringLiteral("Serv")));
        QTRY_VERIFY_WITH_TIMEOUT(WindowClientSetting::exists() && WindowClientSetting::instance()->isVisible(), Patience);
        WindowClientSetting* client = WindowClientSetting::instance();
        verifyInside(client, "the mail-client drawer");
        verifyBesideOwner(client, w, "the mail-client drawer");
        verifyInside(info, "the plug-in drawer beside the mail-client drawer");
        verifyInside(w, "the main window with both drawers");
        verifyOutOfTaskBar({client, info});

        const QString shots = qEnvironmentVariable("TOLVANE_SCREENSHOTS");
        if (!shots.isEmpty()) {
            const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR");
            const QString name = QStringLiteral("%1/screen-%2x%3%4.png")
                                     .arg(shots)
                                     .arg(m_area.width())
                                     .arg(m_area.height())
                                     .arg(scale.isEmpty() ? QString() : QStringLiteral("-scale") + scale);
            XSession::output(QStringLiteral("import -window root '%1'").arg(name).toLocal8Bit());
        }

        w->StopDaemon();
        QTRY_VERIFY_WITH_TIMEOUT(DaemonFixture::servicePidsRunningFrom(workingDir()).isEmpty(), Patience);
    }

    // Each other window and box, opened as the user opens it, beside the
    // unfolded main window.
    void everyOtherWindow_data()
    {
        QTest::addColumn<QString>("which");
        for (const char* which : {"report viewer", "update window", "about box", "donation reminder",
                                  "parameters list", "message box"})
            QTest::newRow(which) << QString::fromLatin1(which);
    }

    void everyOtherWindow()
    {
        QFETCH(QString, which);
        m_program->writePreferences(QPoint(700, 500));
        WindowCtrl* w = WindowCtrl::instance();
        QTRY_VERIFY_WITH_TIMEOUT(w->BottoneControllo()->isEnabled(), Patience);
        QVERIFY(userinput::clickOn(w->TriangoloOpzioni()));
        QTRY_VERIFY_WITH_TIMEOUT(w->contentHeight() == WindowCtrl::ExpandedHeight, Patience);
        screenfit::settledRect(w);
        App* app = m_program->app;

        std::function<void()> open;
        if (which == QLatin1String("report viewer"))
            open = [app] { app->_MenuResoconto_Action(); };
        else if (which == QLatin1String("update window"))
            open = [app] { app->CheckUpdate(); };
        else if (which == QLatin1String("about box"))
            open = [app] { app->_AppleAboutBox_Action(); };
        else if (which == QLatin1String("donation reminder"))
            open = [app] { app->_MenuMakeDonation_Action(); };
        else if (which == QLatin1String("parameters list"))
            open = [w] {
                QTabBar* tabs = w->TabPanel1()->findChild<QTabBar*>();
                QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
                userinput::clickOn(w->BottoneParametri());
            };
        else
            open = [] {
                platform::dialogs().MsgBox(QStringLiteral("The address could not be opened in a web browser:\r"
                                                          "http://127.0.0.1:8080/tolvane/online_update/a_long_page.html"));
            };
        const QRect frame = frameOfWindowOpenedBy(open, {w});
        QVERIFY2(!frame.isEmpty(), "the window did not open");
        QVERIFY2(m_area.contains(frame), qPrintable(QStringLiteral("%1 at %2, the screen's area %3")
                                                        .arg(which, screenfit::describe(frame),
                                                             screenfit::describe(m_area))));
    }
};
