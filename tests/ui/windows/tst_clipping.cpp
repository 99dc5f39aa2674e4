/*
 * Opens each window of the program in English and in Italian, then measures every visible text
 * control against the room it has. Each row of the data table names a language and a window. The
 * test slot sets the language, takes that window through its instance accessor, fills some windows
 * with sample content, shows the window and passes it to checkWindow. checkWindow sends labels,
 * check boxes and push buttons to fits, and checks horizontal header sections itself. init builds
 * a fresh temporary home, app and daemon fixture for each row, and cleanup undoes them so that no
 * row leaks into the next.
 */
#include "../update/FakeEngineCommands.h"
#include "DaemonFixture.h"
#include "Patience.h"
#include "PlatformDoubles.h"
#include "TempHome.h"

#include "core/AppBase.h"
#include "core/DaemonService.h"
#include "core/LocalizationModule.h"
#include "platform/ShellQuote.h"
#include "ui/common/KTN_Debug.h"
#include "ui/plugins/WindowPlugInInfo.h"
#include "ui/update/UpdateList.h"
#include "ui/update/WindowUpdate.h"
#include "ui/windows/WindowAboutBox.h"
#include "ui/windows/WindowClientSetting.h"
#include "ui/windows/WindowDonate.h"
#include "ui/windows/WindowLog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <functional>
#include <memory>

// Every window of the program in both languages: no text runs past its
// control, no control past its window, no heading past its column.
class TestClipping : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    // Both are rebuilt in init and reset in cleanup. The daemon is reset first and the home last,
    // so the daemon and the app are gone before the temporary working folder they use is removed.
    std::unique_ptr<AppBase> m_app;
    std::unique_ptr<DaemonFixture> m_daemon;

    // Builds the failure label as WindowClass::objectName "text". Only buttons and labels
    // contribute text; any other widget gets empty quotes.
    static QString name(const QWidget* w)
    {
        return w->window()->metaObject()->className() + QStringLiteral("::") + w->objectName() + QStringLiteral(" \"")
               + (qobject_cast<const QAbstractButton*>(w)   ? qobject_cast<const QAbstractButton*>(w)->text()
                  : qobject_cast<const QLabel*>(w)          ? qobject_cast<const QLabel*>(w)->text()
                                                            : QString())
               + QLatin1Char('"');
    }

    // Fails unless the control is at least as wide and as tall as needed, and also unless its
    // geometry lies inside its parent's rectangle. The parent check is skipped for windows, whose
    // geometry is in screen coordinates. A failed QVERIFY2 returns only from this helper, so
    // checkWindow goes on with the remaining controls.
    static void fits(const QWidget* control, QSize needed)
    {
        QVERIFY2(needed.width() <= control->width() && needed.height() <= control->height(),
                 qPrintable(QStringLiteral("%1 needs %2x%3, has %4x%5")
                                .arg(name(control))
                                .arg(needed.width())
                                .arg(needed.height())
                                .arg(control->width())
                                .arg(control->height())));
        const QWidget* parent = control->parentWidget();
        if (parent && !control->isWindow())
            QVERIFY2(parent->rect().contains(control->geometry()), qPrintable(name(control) + QStringLiteral(" outside")));
    }

    // Each visible text control of a window.
    static void checkWindow(QWidget* window)
    {
        // Polishing first applies the style and fonts, so that the font metrics and size hints
        // below match what is actually drawn.
        window->ensurePolished();
        for (QLabel* label : window->findChildren<QLabel*>()) {
            // Labels with no text, or with a pixmap, have nothing that can clip. Hidden ones are
            // not drawn.
            if (label->isHidden() || label->text().isEmpty() || label->pixmap().isNull() == false)
                continue;
            // A wrapping label can reflow to any width, so it is given a needed width of 0 (which
            // always passes) and only the height its text needs at its current width is checked.
            if (label->wordWrap())
                fits(label, {0, label->heightForWidth(label->width())});
            else
                fits(label, {label->fontMetrics().horizontalAdvance(label->text()), label->fontMetrics().height()});
        }
        for (QCheckBox* box : window->findChildren<QCheckBox*>())
            if (!box->isHidden())
                fits(box, box->sizeHint());
        for (QPushButton* button : window->findChildren<QPushButton*>()) {
            if (button->isHidden() || button->text().isEmpty())
                continue;
            // An icon needs its width plus a 4-pixel gap, and 8 more pixels are allowed for the
            // frame. For example, a 16-pixel icon and 60 pixels of text need 60 + 20 + 8 = 88
            // pixels.
            const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
            fits(button, {button->fontMetrics().horizontalAdvance(button->text()) + icon + 8,
                          button->fontMetrics().height()});
        }
        // Only horizontal headers carry the column titles; vertical headers are skipped.
        for (QHeaderView* header : window->findChildren<QHeaderView*>()) {
            if (header->isHidden() || header->orientation() != Qt::Horizontal)
                continue;
            const QFontMetrics metrics(header->font());
            for (int section = 0; section < header->count(); ++section) {
                // Hidden or zero-width sections are not drawn, so nothing in them can clip.
                if (header->isSectionHidden(section) || header->sectionSize(section) == 0)
                    continue;
                // The title is read from the model, and it needs its advance plus 6 pixels. For
                // example, a 50-pixel title fails in a section narrower than 56.
                const QString text = header->model()->headerData(section, Qt::Horizontal).toString();
                QVERIFY2(metrics.horizontalAdvance(text) + 6 <= header->sectionSize(section),
                         qPrintable(QStringLiteral("heading \"%1\" needs %2, has %3")
                                        .arg(text)
                                        .arg(metrics.horizontalAdvance(text) + 6)
                                        .arg(header->sectionSize(section))));
                // No heading under the vertical scroll bar.
                QVERIFY2(header->sectionViewportPosition(section) + header->sectionSize(section)
                             <= header->viewport()->width(),
                         qPrintable(QStringLiteral("heading \"%1\" under the scroll bar").arg(text)));
            }
        }
    }

private slots:
    // Each row gets a new home, app and daemon. The daemon is installed into the home's working
    // folder before the app is pointed at that folder and placeDaemon runs. The UNIX path is
    // shell-escaped and ends in a slash.
    void init()
    {
        m_home = std::make_unique<TempHome>();
        m_app = std::make_unique<AppBase>();
        m_daemon = std::make_unique<DaemonFixture>();
        QVERIFY(m_daemon->installInto(m_home->workingDir()));
        m_app->AppName = QStringLiteral("Tolvane");
        m_app->AppVersion = QStringLiteral("2.9");
        m_app->DaemonBinaryName = QStringLiteral("radurir");
        m_app->WorkingMacDir = m_home->workingDir();
        m_app->WorkingUNIXDir = platform::ShellEscapePath(m_home->workingDir()) + QLatin1Char('/');
        m_app->DonationURL = QStringLiteral("https://tolvane.example/donate");
        m_app->placeDaemon();
        DaemonSettings settings;
        settings.options.port = true;
        settings.options.portText = QStringLiteral("2000");
        // The daemon settings, with the port option on, are in place before any window is taken.
        m_app->Daemon().setSettings(settings);
    }

    void cleanup()
    {
        // Closing windows marked delete-on-close posts their deletion. sendPostedEvents with
        // DeferredDelete then carries it out before the fixtures they may use are reset.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->testAttribute(Qt::WA_DeleteOnClose))
                window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_daemon.reset();
        m_app.reset();
        m_home.reset();
        // English is restored whatever language the row used.
        LocalizationModule::setLanguage(QStringLiteral("EN"));
    }

    void everyWindow_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("window");
        // Two languages times eight window names give sixteen rows, such as "IT WindowLog". The
        // donate window is listed twice, once as a countdown row.
        for (const char* language : {"EN", "IT"})
            for (const char* window : {"WindowAboutBox", "WindowDonate", "WindowDonate countdown", "WindowLog",
                                       "WindowClientSetting", "WindowPlugInInfo", "WindowUpdate", "KTN_Debug"})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(language), QLatin1String(window))))
                    << QString::fromLatin1(language) << QString::fromLatin1(window);
    }

    void everyWindow()
    {
        QFETCH(QString, language);
        QFETCH(QString, window);
        LocalizationModule::setLanguage(language);
        FakeEngineCommands engine;
        QWidget* shown = nullptr;
        if (window == QLatin1String("WindowAboutBox")) {
            shown = WindowAboutBox::instance();
        } else if (window.startsWith(QLatin1String("WindowDonate"))) {
            // UseDonationTimer is set before instance() is called, so the countdown row has it on
            // and the plain row has it off.
            m_app->UseDonationTimer = window.endsWith(QLatin1String("countdown"));
            shown = WindowDonate::instance();
        } else if (window == QLatin1String("WindowLog")) {
            shown = WindowLog::instance();
        } else if (window == QLatin1String("WindowClientSetting")) {
            shown = WindowClientSetting::instance();
        } else if (window == QLatin1String("WindowPlugInInfo")) {
            WindowPlugInInfo* info = WindowPlugInInfo::instance();
            info->AddInfo(QStringLiteral("Name:"), QStringLiteral("mailbox_example"), 10, 11);
            shown = info;
        } else if (window == QLatin1String("WindowUpdate")) {
            WindowUpdate* update = WindowUpdate::instance();
            // Rows with the longest texts the checks write.
            UpdateList* list = update->ListBoxUpdate();
            // Twelve rows are added but only row 0 is filled. If the rows overflow the view, a
            // vertical scroll bar narrows the viewport, and the heading check then catches any
            // title under it.
            for (int row = 0; row < 12; ++row)
                list->AddRow();
            list->SetCell(0, UpdateList::ColName, QStringLiteral("Gandry engine (gandryd service)"));
            list->SetCell(0, UpdateList::ColInstalled, QStringLiteral("(non installato)"));
            list->SetCell(0, UpdateList::ColAvailable, QStringLiteral("(checking...)"));
            shown = update;
        } else {
            shown = KTN_Debug::instance();
        }
        shown->show();
        // The window is not measured until it is exposed, so its geometry has settled; the wait is
        // bounded by Patience.
        QVERIFY(QTest::qWaitForWindowExposed(shown, Patience));
        checkWindow(shown);
        // Failures inside the helpers only return from them, so the row stops here and leaves the
        // window open.
        if (QTest::currentTestFailed())
            return;
        shown->close();
    }
};

// Provides main(), which creates the QApplication the widgets need and runs every slot.
QTEST_MAIN(TestClipping)
#include "tst_clipping.moc"
