/*
 * Sets the Fusion style and a dark palette on the whole application once, then shows windows and
 * fails if a grab of any of them holds a light area. Checked are the main window collapsed and on
 * each of its three tabs, its plug-in and mail-client drawers, and five other windows. lightSlab
 * does the pixel work: it masks out labels showing pixmaps, builds a summed-area table of
 * non-light pixels and scans for a 24 by 12 block with none. init sets up the installed windows
 * and writes a daemon report that the log window then shows, and cleanup tears them down. A last
 * test checks that an over-long identity field shows the start of its text.
 */
#include "InstalledWindows.h"
#include "../update/FakeEngineCommands.h"
#include "DaemonFixture.h"
#include "Patience.h"
#include "PlatformDoubles.h"
#include "TempHome.h"

#include "core/AppBase.h"
#include "core/DaemonAnswers.h"
#include "core/DaemonService.h"
#include "core/LocalizationModule.h"
#include "platform/ShellQuote.h"
#include "platform/Timer.h"
#include "ui/common/DeactivableControls.h"
#include "ui/common/KTN_Debug.h"
#include "ui/common/Pictures.h"
#include "ui/control/WindowCtrl.h"
#include "ui/plugins/PluginsTab.h"
#include "ui/plugins/WindowPlugInInfo.h"
#include "ui/update/UpdateList.h"
#include "ui/update/WindowUpdate.h"
#include "ui/windows/WindowAboutBox.h"
#include "ui/windows/WindowClientSetting.h"
#include "ui/windows/WindowDonate.h"
#include "ui/windows/ReportView.h"
#include "ui/windows/WindowLog.h"
#include "update/GD_Updater.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Starts from a default palette and gives it dark grey window, base and button colours with
// near-white text, a blue highlight with black text on it, and bevel shades from lighter to
// darker.
QPalette darkPalette()
{
    QPalette p;
    const QColor window(45, 45, 48), base(30, 30, 32), text(230, 230, 230), button(60, 60, 64);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    // AlternateBase takes the window colour, so alternate rows stay dark too.
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Light, QColor(80, 80, 84));
    p.setColor(QPalette::Midlight, QColor(70, 70, 74));
    p.setColor(QPalette::Mid, QColor(50, 50, 54));
    p.setColor(QPalette::Dark, QColor(25, 25, 27));
    p.setColor(QPalette::Shadow, Qt::black);
    // Only the disabled group of the three text roles changes, to a grey of lightness 120, which
    // lightSlab counts as dark.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(120, 120, 120));
    return p;
}

} // namespace

// With a dark palette on the desktop every window is dark: no light slab
// stands anywhere (status line, lists, drawers, report, reminder), the texts
// read on it, and the pictures on buttons keep a visible outline.
class TestDarkPalette : public QObject
{
    Q_OBJECT

    InstalledWindows m_installed;
    // m_installed is declared first and is therefore constructed first, so this reference binds to
    // a live object.
    WindowFixture& m_fixture = m_installed.fixture;

    // The first light area of 24 by 12 pixels in the window as drawn, the
    // designed pictures (logos, icons) left out; an empty rectangle when none.
    static QRect lightSlab(QWidget* window)
    {
        // Converting to RGB32 gives one 32-bit pixel per point, so pixel() yields its colour
        // whatever format the grab produced.
        const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int w = image.width(), h = image.height();
        // One flag per pixel, indexed y*w+x. A flag is set wherever a visible label with a pixmap
        // covers the image, since designed pictures may be light on purpose.
        std::vector<bool> ignored(size_t(w) * h, false);
        for (QLabel* picture : window->findChildren<QLabel*>()) {
            if (!picture->isVisible() || picture->pixmap().isNull())
                continue;
            // The label's rectangle, in window coordinates, is clipped to the image so the loops
            // below never index outside ignored.
            const QRect r = QRect(picture->mapTo(window, QPoint(0, 0)), picture->size()).intersected(image.rect());
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    ignored[size_t(y) * w + x] = true;
        }
        // Sums of the pixels that are not light, for each corner.
        std::vector<int> sums(size_t(w + 1) * (h + 1), 0);
        // The table has an extra row and column of zeros. Entry (y+1, x+1) counts dark pixels from
        // (0,0) to (x,y); it is built from the entries above, to the left and diagonally up-left.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Lightness below 190 counts as dark. Masked pixels count as dark as well, so
                // pictures can never form a slab.
                const bool dark = ignored[size_t(y) * w + x] || QColor(image.pixel(x, y)).lightness() < 190;
                sums[size_t(y + 1) * (w + 1) + x + 1] = int(dark) + sums[size_t(y) * (w + 1) + x + 1]
                                                        + sums[size_t(y + 1) * (w + 1) + x] - sums[size_t(y) * (w + 1) + x];
            }
        // Blocks are tried on a 2-pixel grid, row by row from the top, so the first hit is the
        // topmost one. Any light area at least 25 by 13 holds a grid-aligned block, while a window
        // smaller than 24 by 12 is never flagged.
        constexpr int BlockW = 24, BlockH = 12;
        for (int y = 0; y + BlockH <= h; y += 2)
            for (int x = 0; x + BlockW <= w; x += 2) {
                // Counts the dark pixels in the block from four table corners. A block has 288
                // pixels, so inside is 0 only when all 288 are light.
                const int inside = sums[size_t(y + BlockH) * (w + 1) + x + BlockW] - sums[size_t(y) * (w + 1) + x + BlockW]
                                   - sums[size_t(y + BlockH) * (w + 1) + x] + sums[size_t(y) * (w + 1) + x];
                if (inside == 0)
                    return {x, y, BlockW, BlockH};
            }
        return {};
    }

    // Waits for exposure so grab() draws real content. A failure reports where the slab starts and
    // the object name of the child at its centre, or "the window" when none.
    static void checkDark(QWidget* window, const QString& what)
    {
        QVERIFY(QTest::qWaitForWindowExposed(window, Patience));
        const QRect slab = lightSlab(window);
        QVERIFY2(slab.isEmpty(), qPrintable(QStringLiteral("%1: light area at %2,%3 (%4)")
                                                .arg(what)
                                                .arg(slab.x())
                                                .arg(slab.y())
                                                .arg(window->childAt(slab.center())
                                                         ? window->childAt(slab.center())->objectName()
                                                         : QStringLiteral("the window"))));
    }

private slots:
    void initTestCase()
    {
        // Fusion follows the application palette, so the dark colours set next reach every
        // control.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(darkPalette());
    }

    void init()
    {
        // The report written here is what otherWindows waits for in the log field.
        QVERIFY(m_installed.setUp());
        QFile report(m_installed.home->workingDir() + QStringLiteral("/radurir.log"));
        QVERIFY(report.open(QIODevice::WriteOnly));
        report.write("radurir 0.2.9 (stand-in build) listening on 127.0.0.1:2000\n");
    }

    void cleanup()
    {
        m_installed.tearDown();
    }

    void mainWindowAndItsDrawers_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("EN") << "EN";
        QTest::newRow("IT") << "IT";
    }

    void mainWindowAndItsDrawers()
    {
        QFETCH(QString, language);
        LocalizationModule::setLanguage(language);
        WindowCtrl* w = m_fixture.open(language);
        w->show();
        // Firing the check timer by hand runs its handler at once, so the grab shows the known
        // state.
        w->TimerControllo()->fire();
        checkDark(w, QStringLiteral("collapsed"));
        w->TriangoloOpzioni()->setChecked(true);
        for (int tab = 0; tab < 3; ++tab) {
            w->TabPanel1()->setCurrentIndex(tab);
            if (tab == 2) {
                // The daemon's version known first: its answer fills the list
                // again, which would close the drawer opened below meanwhile.
                QVERIFY(QTest::qWaitFor([] { return !AppBase::instance()->Daemon().Answers().versionPending(); },
                                        DaemonFixture::AnswerPatience));
                // Waits for three plug-in rows before the plug-ins tab is grabbed, so the list is
                // drawn with content.
                QTRY_VERIFY_WITH_TIMEOUT(w->ListBoxPlugIns()->model()->rowCount() == 3, Patience);
            }
            checkDark(w, QStringLiteral("tab %1").arg(tab + 1));
        }
        // A plug-in chosen with the mouse: its row and the drawer with its
        // description.
        QTreeView* list = w->ListBoxPlugIns();
        const QRect row = list->visualRect(list->model()->index(0, PluginsTab::ColumnName));
        // Clicking the centre of row 0's name cell picks the first plug-in. The wait that follows
        // needs the info drawer visible with its description filled.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
        QTRY_VERIFY_WITH_TIMEOUT(WindowPlugInInfo::existing() && WindowPlugInInfo::existing()->isVisible()
                                     && !WindowPlugInInfo::existing()->EditFieldInfo()->toPlainText().isEmpty(), Patience);
        checkDark(w, QStringLiteral("a plug-in chosen"));
        // A QPointer becomes null if the drawer is deleted, so the QVERIFY2 below catches a drawer
        // that went away between the two checks.
        const QPointer<WindowPlugInInfo> info = WindowPlugInInfo::existing();
        QVERIFY2(info, "the plug-in drawer closed before it was looked at");
        checkDark(info, QStringLiteral("the plug-in drawer"));
        WindowPlugInInfo::closeIfOpen();

        WindowClientSetting* drawer = WindowClientSetting::instance();
        // ShowWithin attaches the mail-client drawer to the bottom of the main window before it is
        // grabbed.
        drawer->ShowWithin(w, platform::Drawer::Bottom);
        checkDark(drawer, QStringLiteral("the mail-client drawer"));
        drawer->close();

        // The magnifier on the plug-ins folder button keeps a light outline.
        const QImage icon = w->BevelButton2()->icon().pixmap(16, 16).toImage();
        // One pixel that is not fully transparent and has lightness above 200 is enough to count
        // as the outline.
        bool outlined = false;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                outlined = outlined || (qAlpha(icon.pixel(x, y)) > 0 && QColor(icon.pixel(x, y)).lightness() > 200);
        QVERIFY(outlined);
    }

    void otherWindows_data()
    {
        QTest::addColumn<QString>("window");
        for (const char* window : {"WindowAboutBox", "WindowDonate", "WindowLog", "WindowUpdate", "KTN_Debug"})
            QTest::newRow(window) << QString::fromLatin1(window);
    }

    void otherWindows()
    {
        QFETCH(QString, window);
        FakeEngineCommands engine;
        QWidget* shown = nullptr;
        if (window == QLatin1String("WindowAboutBox")) {
            shown = WindowAboutBox::instance();
        } else if (window == QLatin1String("WindowDonate")) {
            shown = WindowDonate::instance();
        } else if (window == QLatin1String("WindowLog")) {
            WindowLog* log = WindowLog::instance();
            // Waits for the report line written in init to reach the log field, so the grab shows
            // filled text rather than an empty field.
            QTRY_VERIFY_WITH_TIMEOUT(log->FieldLog()->toPlainText().contains(QLatin1String("listening")), Patience);
            shown = log;
        } else if (window == QLatin1String("WindowUpdate")) {
            WindowUpdate* update = WindowUpdate::instance();
            GD_Updater* e = update->UpdaterEngine();
            // Start and done are emitted by hand, first for the application and then for the
            // engine, so the update window shows its finished state without any real check.
            emit e->application_check_starting(e, QString());
            emit e->application_check_done(e, QStringLiteral("0"), QString());
            emit e->engine_check_starting(e, QString());
            emit e->engine_check_done(e, QStringLiteral("0.3.0"), QString());
            shown = update;
        } else {
            shown = KTN_Debug::instance();
        }
        shown->show();
        checkDark(shown, window);
        shown->close();
    }

    // The identity field shows the start of its text, however long: as the
    // preferences bring it, and as a row chosen with the keys puts it there.
    void identityShowsItsStart()
    {
        WindowCtrl* w = m_fixture.open();
        w->show();
        w->TriangoloOpzioni()->setChecked(true);
        w->TabPanel1()->setCurrentIndex(1);
        w->CheckIdentificazione()->setChecked(true);
        DeactivableEditField* field = w->FieldIdentificazione();
        DeactivablePopupMenu* menu = w->MenuIdentificazione();
        menu->setFocus();
        QTest::keyClick(menu, Qt::Key_End);   // the longest identity, the last row
        QCOMPARE(menu->currentIndex(), menu->count() - 1);
        QCOMPARE(field->text(), menu->itemText(menu->count() - 1));
        // The text must be wider than the field; otherwise showing its start would prove nothing.
        QVERIFY(field->fontMetrics().horizontalAdvance(field->text()) > field->width());
        QCOMPARE(field->cursorPosition(), 0);
        // Its first letters are what shows at its left edge.
        const QImage shown = field->grab().toImage();
        // Looks at the leftmost sixth of the field, inset 3 pixels to skip the frame. Any pixel
        // with lightness above 150 there is text ink on the dark base.
        const QRect start(0, 0, field->width() / 6, field->height());
        bool ink = false;
        for (int y = start.top() + 3; y < start.bottom() - 3; ++y)
            for (int x = start.left() + 3; x < start.right(); ++x)
                ink = ink || QColor(shown.pixel(x, y)).lightness() > 150;
        QVERIFY(ink);

        // As the preferences bring it: from its start too.
        field->setText(QStringLiteral("ExampleBrowser/1.0 (X11; Linux x86_64) an identity far too long for its field"));
        QVERIFY(field->fontMetrics().horizontalAdvance(field->text()) > field->width());
        QCOMPARE(field->cursorPosition(), 0);
    }
};

// Provides main(), which creates the QApplication and runs every slot.
QTEST_MAIN(TestDarkPalette)
#include "tst_darkpalette.moc"
