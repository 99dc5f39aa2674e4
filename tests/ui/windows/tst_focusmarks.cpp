#include "../update/FakeEngineCommands.h"
#include "InstalledWindows.h"
#include "Patience.h"
#include "UserInput.h"

#include "platform/Dialogs.h"
#include "platform/Timer.h"
#include "ui/common/Accessibility.h"
#include "ui/control/WindowCtrl.h"
#include "ui/update/UpdateList.h"
#include "ui/update/WindowUpdate.h"
#include "ui/windows/ReportView.h"
#include "ui/windows/WindowLog.h"
#include "update/GD_Updater.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <cmath>

// The keyboard's place is seen on every control that takes it, reached with
// Tab: a ring of the highlight colour round the control (the options
// triangle, the main button, whose default outline alone looks otherwise,
// the report's text, the lists), and inside a list round its focused row.
class TestFocusMarks : public QObject
{
    Q_OBJECT

    InstalledWindows m_installed;

    // Tab pressed in the window until the control has the keyboard.
    static bool tabTo(QWidget* control)
    {
        QWidget* window = control->window();
        for (int presses = 0; presses < 60; ++presses) {
            if (QApplication::focusWidget() == control)
                return true;
            if (!userinput::typeIn(window, Qt::Key_Tab))
                return false;
        }
        return QApplication::focusWidget() == control;
    }

    // Pixels of the palette's highlight colour in a picture of the widget
    // (or near it: a style may lay a faint focus mark of its own over it).
    static int highlightPixels(QWidget* widget, const QRect& area)
    {
        const QColor highlight = widget->palette().color(QPalette::Active, QPalette::Highlight);
        const QImage picture = widget->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
        int count = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                count += qAbs(pixel.red() - highlight.red()) + qAbs(pixel.green() - highlight.green())
                             + qAbs(pixel.blue() - highlight.blue())
                         < 40;
            }
        return count;
    }

private slots:
    void initTestCase()
    {
        accessibility::install();
    }

    void init()
    {
        QVERIFY(m_installed.setUp());
    }

    void cleanup()
    {
        QApplication::setPalette(QPalette());
        m_installed.tearDown();
    }

    static void useDarkPalette()
    {
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(45, 45, 48));
        palette.setColor(QPalette::WindowText, QColor(230, 230, 230));
        palette.setColor(QPalette::Base, QColor(30, 30, 32));
        palette.setColor(QPalette::Text, QColor(230, 230, 230));
        palette.setColor(QPalette::Button, QColor(60, 60, 64));
        palette.setColor(QPalette::ButtonText, QColor(230, 230, 230));
        palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
        QApplication::setPalette(palette);
    }

    // Of the pixels of a band round rect, the share in the highlight colour
    // of the control, side by side (top, bottom, left, right), in a picture
    // of the window.
    static QList<double> ringShares(QWidget* control)
    {
        QWidget* window = control->window();
        const QRect inner(control->mapTo(window, QPoint(0, 0)), control->size());
        const QRect outer = inner.adjusted(-accessibility::FocusWidth, -accessibility::FocusWidth,
                                           accessibility::FocusWidth, accessibility::FocusWidth);
        const QImage picture = window->grab(outer).toImage().convertToFormat(QImage::Format_RGB32);
        const QColor highlight = control->palette().color(QPalette::Active, QPalette::Highlight);
        auto share = [&](const QRect& side) {
            int marked = 0;
            for (int y = side.top(); y <= side.bottom(); ++y)
                for (int x = side.left(); x <= side.right(); ++x) {
                    const QColor pixel = picture.pixelColor(x, y);
                    marked += qAbs(pixel.red() - highlight.red()) + qAbs(pixel.green() - highlight.green())
                                  + qAbs(pixel.blue() - highlight.blue())
                              < 40;
                }
            return double(marked) / (side.width() * side.height());
        };
        const int w = outer.width();
        const int h = outer.height();
        const int ring = accessibility::FocusWidth;
        return {share(QRect(0, 0, w, ring)), share(QRect(0, h - ring, w, ring)), share(QRect(0, ring, ring, h - 2 * ring)),
                share(QRect(w - ring, ring, ring, h - 2 * ring))};
    }

    void marksTheFocus_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("dark");
        for (const char* control : {"options triangle", "main button", "report text", "update list", "plug-in list"}) {
            QTest::addRow("%s", control) << QString::fromLatin1(control) << false;
            QTest::addRow("%s, dark", control) << QString::fromLatin1(control) << true;
        }
    }

    // The contrast of two colours, 1 to 21, by their relative luminance.
    static double contrast(const QColor& a, const QColor& b)
    {
        auto luminance = [](const QColor& c) {
            auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        const double la = luminance(a);
        const double lb = luminance(b);
        return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
    }

    // The same in the control's picture and a little round it.
    static int highlightPixels(QWidget* control)
    {
        return highlightPixels(control->parentWidget(), control->geometry().adjusted(-4, -4, 4, 4));
    }

    void marksTheFocus()
    {
        QFETCH(QString, control);
        QFETCH(bool, dark);
        if (dark)
            useDarkPalette();
        FakeEngineCommands engine;
        QWidget* target = nullptr;
        QWidget* other = nullptr;   // where the keyboard is before
        if (control == QLatin1String("options triangle") || control == QLatin1String("main button")) {
            WindowCtrl* w = m_installed.fixture.open();
            w->TimerControllo()->fire();   // the state known: the main button offered
            w->show();
            target = control == QLatin1String("main button") ? static_cast<QWidget*>(w->BottoneControllo())
                                                              : w->TriangoloOpzioni();
            QVERIFY(w->BottoneControllo()->isDefault());
            other = control == QLatin1String("main button") ? static_cast<QWidget*>(w->TriangoloOpzioni())
                                                             : w->BottoneControllo();
        } else if (control == QLatin1String("report text")) {
            WindowLog* w = WindowLog::instance();
            target = w->FieldLog();
            other = w->AutoScroll();
        } else if (control == QLatin1String("plug-in list")) {
            WindowCtrl* w = m_installed.fixture.open();
            w->TriangoloOpzioni()->setChecked(true);
            w->TabPanel1()->setCurrentIndex(2);
            w->show();
            QTRY_VERIFY_WITH_TIMEOUT(w->ListBoxPlugIns()->model()->rowCount() == 3, Patience);
            target = w->ListBoxPlugIns();
            other = w->BevelButton2();
        } else {
            WindowUpdate* w = WindowUpdate::instance();
            GD_Updater* e = w->UpdaterEngine();
            emit e->application_check_starting(e, QString());
            emit e->application_check_done(e, QStringLiteral("0"), QString());
            emit e->engine_check_starting(e, QString());
            w->show();
            target = w->ListBoxUpdate();
            other = w->BottoneAnnulla();
        }
        QVERIFY(QTest::qWaitForWindowExposed(target->window(), Patience));
        QVERIFY(tabTo(other));
        const int unfocused = highlightPixels(target);
        QVERIFY(tabTo(target));
        const int focused = highlightPixels(target);
        // At least a ring two pixels wide round the whole control.
        const int ring = 4 * (target->width() + target->height());
        QVERIFY2(focused - unfocused >= ring,
                 qPrintable(QStringLiteral("%1 highlighted pixels with the focus, %2 without, a ring is %3")
                                .arg(focused)
                                .arg(unfocused)
                                .arg(ring)));

        // Inside a list, its row the keyboard is on.
        if (auto* list = qobject_cast<QAbstractItemView*>(target)) {
            QVERIFY(list->currentIndex().isValid());
            QRect row;
            for (int column = 0; column < 4; ++column)
                row |= list->visualRect(list->model()->index(list->currentIndex().row(), column));
            const int inside = highlightPixels(list->viewport(), list->viewport()->rect());
            QVERIFY2(inside >= 4 * row.width(), qPrintable(QStringLiteral("%1 highlighted pixels in a row %2 wide")
                                                               .arg(inside)
                                                               .arg(row.width())));
        }

        // A row the arrows chose (selected) shows the ring too: its top
        // edge stands out from the selection's colour (a contrast of 3:1 at
        // least, as for any mark one must see) while the list has the keyboard.
        // (The plug-in list's choice opens a drawer, which takes it here.)
        if (auto* list = qobject_cast<UpdateList*>(target)) {
            QTest::keyClick(list, Qt::Key_Down);
            const int current = list->currentIndex().row();
            QVERIFY(list->selectionModel()->isRowSelected(current, QModelIndex()));
            QRect row;
            for (int column = 0; column < 4; ++column)
                row |= list->visualRect(list->model()->index(current, column));
            const QRect edge(row.left(), row.top(), row.width(), 2);
            const QImage focusedEdge = list->viewport()->grab(edge).toImage();
            QVERIFY(tabTo(other));
            const QImage plainEdge = list->viewport()->grab(edge).toImage();
            int standsOut = 0;
            for (int y = 0; y < focusedEdge.height(); ++y)
                for (int x = 0; x < focusedEdge.width(); ++x)
                    standsOut += contrast(focusedEdge.pixelColor(x, y), plainEdge.pixelColor(x, y)) >= 3.0;
            QVERIFY2(standsOut * 10 >= edge.width() * edge.height() * 9,
                     qPrintable(QStringLiteral("%1 of %2").arg(standsOut).arg(edge.width() * edge.height())));
        }
    }

    // In a box, the button the keyboard is on is ringed on all four sides:
    // the row of buttons, drawn tight round them, does not cut the ring.
    void ringIsWholeInABox_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("message: its OK") << 0;
        QTest::newRow("question: Tab to its first button") << 1;
        QTest::newRow("question: its default, the last") << 2;
        QTest::newRow("listing, as it opens") << 3;
        QTest::newRow("listing: Tab") << 4;
    }

    void ringIsWholeInABox()
    {
        QFETCH(int, kind);
        platform::setDialogs(nullptr);   // the real boxes
        QList<double> shares;
        QString focus;
        QTimer::singleShot(0, this, [&] {
            QWidget* box = QApplication::activeModalWidget();
            QVERIFY(box);
            QVERIFY(QTest::qWaitForWindowActive(box, Patience));
            if (kind == 1 || kind == 4)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* control = QApplication::focusWidget();
            QVERIFY(control && control->window() == box);
            focus = control->metaObject()->className() + QStringLiteral(" ") + control->accessibleName();
            shares = ringShares(control);
            box->close();
        });
        if (kind == 0)
            platform::dialogs().MsgBox(QStringLiteral("The plug-ins folder could not be found."));
        else if (kind >= 3)
            platform::dialogs().TextBox(QStringLiteral("Parameters list"), QStringLiteral("-b ADDRESS"));
        else
            platform::dialogs().Confirm(QStringLiteral("Confirm operation..."), QStringLiteral("Sure?"),
                                        {QStringLiteral("OK"), QStringLiteral("Cancel")}, 1);
        platform::setDialogs(&m_installed.fixture.dialogs);
        QCOMPARE(shares.size(), 4);
        for (const double share : shares)
            QVERIFY2(share >= 0.9, qPrintable(focus + QStringLiteral(": top, bottom, left, right ")
                                               + QString::number(shares.at(0)) + QLatin1Char(' ')
                                               + QString::number(shares.at(1)) + QLatin1Char(' ')
                                               + QString::number(shares.at(2)) + QLatin1Char(' ')
                                               + QString::number(shares.at(3))));
    }

    // A ticked box of the update list shows its tick clearly (a contrast of
    // 3:1 at least with the box round it) on the highlighted row the keyboard
    // chose as on the rows beside it, in both palettes.
    void ticksShowOnEveryRow_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void ticksShowOnEveryRow()
    {
        QFETCH(bool, dark);
        if (dark)
            useDarkPalette();
        FakeEngineCommands engine;
        QPointer<WindowUpdate> w = WindowUpdate::instance();
        GD_Updater* e = w->UpdaterEngine();
        enginesteps::throughDaemonCheck(e);
        enginesteps::plugIn(e, QStringLiteral("alpha"), QStringLiteral("1.0.0"));
        enginesteps::plugIn(e, QStringLiteral("beta"), QStringLiteral("1.0.0"));
        enginesteps::plugInCheckDone(e, {QStringLiteral("alpha"), QStringLiteral("beta")});
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w, Patience));
        auto* list = w->ListBoxUpdate();
        QVERIFY(tabTo(list));
        // Row 3 chosen with the keyboard, row 4 beside it.
        for (int presses = 0; list->currentIndex().row() != 3 && presses < 6; ++presses)
            QTest::keyClick(list, Qt::Key_Down);
        QVERIFY(list->selectionModel()->isRowSelected(3, QModelIndex()));
        auto boxes = [list] {
            QList<QImage> pictures;
            for (const int row : {3, 4})
                pictures << list->viewport()
                                ->grab(list->visualRect(list->model()->index(row, UpdateList::ColCheck)))
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
            return pictures;
        };
        const QList<QImage> ticked = boxes();
        QTest::keyClick(list, Qt::Key_Space);
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Space);
        QTest::keyClick(list, Qt::Key_Up);
        QVERIFY(!list->CellCheck(3) && !list->CellCheck(4));
        QVERIFY(list->selectionModel()->isRowSelected(3, QModelIndex()));
        const QList<QImage> unticked = boxes();
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(ticked.at(i).size(), unticked.at(i).size());
            int clear = 0;
            for (int y = 0; y < ticked.at(i).height(); ++y)
                for (int x = 0; x < ticked.at(i).width(); ++x)
                    clear += contrast(ticked.at(i).pixelColor(x, y), unticked.at(i).pixelColor(x, y)) >= 3.0;
            QVERIFY2(clear >= 8, qPrintable(QStringLiteral("row %1: %2 pixels of the tick stand out").arg(3 + i).arg(clear)));
        }
        w->close();
    }
};

QTEST_MAIN(TestFocusMarks)
#include "tst_focusmarks.moc"
