/*
 * Checks the platform layer's window helpers in two ways. Pure geometry functions get tables of
 * rectangles on fixed screen layouts and must return exact results. Live widgets exercise keeping
 * windows on screen, placing them by their frame, hiding, the modal wait, message and text boxes,
 * the tray picture's outline and the quit signals. ShowModal, MsgBox and TextBox block until their
 * window goes, so each check on such a window runs in a zero-delay timer queued before the call.
 * That timer fires inside the window's own event loop and must close or answer the window, or the
 * call never returns.
 */
#include "platform/Dialogs.h"
#include "platform/MaskedPicture.h"
#include "platform/Modal.h"
#include "platform/QuitSignals.h"
#include "platform/WindowPlace.h"
#include "Patience.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QTextLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QSpontaneKeyEvent>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <functional>

// The window pieces of the platform layer: the place kept on screen, the
// modal wait, message boxes as plain text, the tray picture's outline and
// the quit signals (boxes taking turns: tst_boxes).
class TestWindowPlace : public QObject
{
    Q_OBJECT

    // A label's lines as it wraps its text, word by word, at its width.
    struct Line {
        // Offset of the line's first character in the label's text; the character just before it
        // shows where the break fell.
        int start;
        int length;
        // Natural width of the laid-out text, compared with the label's contents width to prove
        // that no line spills past it.
        qreal width;
    };
    // Lays the label's text out again with QTextLayout, using the label's font and contents width,
    // so the breaks can be inspected line by line.
    static QList<Line> wrappedLines(const QLabel* label)
    {
        QTextLayout layout(label->text(), label->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        // createLine returns an invalid line once all the text is placed, which ends the loop.
        // With WordWrap a word wider than the line is not split, so its line's natural width ends
        // up larger than the contents width.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(label->contentsRect().width());
        // endLayout has to come before the lines are read back.
        layout.endLayout();
        QList<Line> lines;
        for (int i = 0; i < layout.lineCount(); ++i)
            lines << Line{layout.lineAt(i).textStart(), layout.lineAt(i).textLength(), layout.lineAt(i).naturalTextWidth()};
        return lines;
    }

private slots:
    // A place saved on another screen, at another scale or size, comes back
    // wholly inside the available area it belongs to.
    void keepOnScreen_data()
    {
        QTest::addColumn<QPoint>("place");
        QTest::addColumn<QPoint>("expected");
        // Sentinel meaning "expected equals the input place"; keepOnScreen resolves it back to the
        // input before comparing.
        const QPoint same(-1, -1);
        QTest::newRow("inside") << QPoint(120, 80) << same;
        QTest::newRow("a little above") << QPoint(120, -5) << QPoint(120, 0);
        // The window spans x 800 to 1204: 224 px on the first screen and 180 on the second. It
        // stays on the first, and x is clamped to 1024 - 404 = 620.
        QTest::newRow("more on the first screen than the second") << QPoint(800, 300) << QPoint(1024 - 404, 300);
        // Both coordinates are past the second screen, so its corner wins: x = 1824 - 404 = 1420
        // and y = 600 - 150 = 450.
        QTest::newRow("far right and down: the nearest screen") << QPoint(2600, 1900)
                                                                << QPoint(1824 - 404, 600 - 150);
        QTest::newRow("far left") << QPoint(-3000, 200) << QPoint(0, 200);
        QTest::newRow("title bar above the screen") << QPoint(100, -140) << QPoint(100, 0);
        QTest::newRow("on the second screen") << QPoint(1400, 100) << same;
        QTest::newRow("past the second screen's right edge") << QPoint(1500, 100) << QPoint(1824 - 404, 100);
        // Horizontally the window lies only over the second screen, so it is pulled up to that
        // screen's bottom (600) rather than the first screen's (768).
        QTest::newRow("below the second screen") << QPoint(1300, 900) << QPoint(1300, 600 - 150);
        // The window spans x 900 to 1304: 124 px on the first screen and 280 on the second. It
        // moves wholly onto the second, at x 1024.
        QTest::newRow("across both screens: the one it covers most") << QPoint(900, 100) << QPoint(1024, 100);
    }

    void keepOnScreen()
    {
        QFETCH(QPoint, place);
        QFETCH(QPoint, expected);
        // Two screens side by side with their tops aligned; the second is shorter, so the region
        // under it is outside every screen.
        const QList<QRect> screens{QRect(0, 0, 1024, 768), QRect(1024, 0, 800, 600)};
        const QPoint kept = platform::keepOnScreen(place, QSize(404, 150), screens);
        // The window size is fixed at 404x150 for every row.
        QCOMPARE(kept, expected == QPoint(-1, -1) ? place : expected);
    }

    // A frame inside an area: moved the least, shortened where it may be,
    // and what cannot fit keeps its title bar on the screen.
    void fitInside_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QSize>("smallest");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("expected");
        // Worked rows below: the area's bottom is 28 + 572 = 600, and its right edge is 1024.
        const QRect small(0, 28, 1024, 572);   // 1024x600 under a 28 px panel
        QTest::newRow("inside: unchanged") << QRect(10, 40, 406, 470) << QSize(406, 470) << small
                                           << QRect(10, 40, 406, 470);
        // The bottom would be 400 + 470 = 870. The frame moves up to 600 - 470 = 130 and keeps its
        // size.
        QTest::newRow("unfolded past the bottom: moved up")
            << QRect(300, 400, 406, 470) << QSize(406, 470) << small << QRect(300, 130, 406, 470);
        QTest::newRow("above the panel: moved down") << QRect(300, 0, 406, 160) << QSize(406, 160) << small
                                                     << QRect(300, 28, 406, 160);
        // The right edge would be 900 + 406 = 1306, so x becomes 1024 - 406 = 618.
        QTest::newRow("past the right edge: moved left")
            << QRect(900, 100, 406, 160) << QSize(406, 160) << small << QRect(618, 100, 406, 160);
        // 700 px cannot fit in 572. Since the smallest height is only 200, the frame moves to the
        // area's top and is cut to the area's height.
        QTest::newRow("taller than the area, shortened") << QRect(100, 50, 640, 700) << QSize(300, 200) << small
                                                         << QRect(100, 28, 640, 572);
        // The smallest height of 650 still exceeds 572, so the frame is cut only to 650 and pinned
        // at the top. Its bottom then lies past the area.
        QTest::newRow("shortened no further than its smallest")
            << QRect(100, 50, 640, 700) << QSize(300, 650) << small << QRect(100, 28, 640, 650);
        QTest::newRow("fixed and taller: the title bar stays inside")
            << QRect(100, 200, 406, 700) << QSize(406, 700) << small << QRect(100, 28, 406, 700);
        QTest::newRow("at a scale of 2: 1920x1080 is 960x540")
            << QRect(250, 300, 406, 470) << QSize(406, 470) << QRect(0, 0, 960, 540) << QRect(250, 70, 406, 470);
        // An empty area gives nothing to fit into, so the frame comes back as it was.
        QTest::newRow("no area: unchanged") << QRect(5, 5, 50, 50) << QSize(50, 50) << QRect()
                                            << QRect(5, 5, 50, 50);
    }

    void fitInside()
    {
        QFETCH(QRect, frame);
        QFETCH(QSize, smallest);
        QFETCH(QRect, area);
        QFETCH(QRect, expected);
        // The call takes the area before the smallest size, unlike the order of the data columns.
        QCOMPARE(platform::fitInside(frame, area, smallest), expected);
    }

    // Shown or grown past the screen's edge, a window comes inside; a move
    // (the user's) is left alone, and so is a window without a frame (a
    // tray icon lives inside the tray).
    void windowsShownOrGrownComeInside()
    {
        platform::ScreenKeeper keeper;
        // value(0) yields an empty rectangle when there are no areas, which the next check turns
        // into a failure instead of bogus geometry.
        const QRect area = platform::availableAreas().value(0);
        QVERIFY(!area.isEmpty());
        QWidget window;
        window.setMinimumSize(100, 80);
        // The window starts only 100 px from the right edge and 50 px from the bottom while being
        // 300x200, so it overflows both edges.
        window.setGeometry(area.right() - 100, area.bottom() - 50, 300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, Patience));
        QTRY_VERIFY_WITH_TIMEOUT(area.contains(window.frameGeometry()), Patience);
        // It must be moved inside and not shrunk, since it fits once moved.
        QCOMPARE(window.size(), QSize(300, 200));

        // This place leaves 250 px of the 300 px window past the right edge; it stays only if
        // moves are left alone.
        const QPoint moved(area.right() - 50, area.top() + 10);
        window.move(moved);
        // Gives any keeper reaction time to happen before the position is checked.
        QTest::qWait(50);
        QCOMPARE(window.pos(), moved);

        window.move(area.topLeft());
        // 100 px taller than the area with a minimum height of only 80, so it can come inside only
        // by being shortened to the area's height.
        window.resize(300, area.height() + 100);
        QTRY_VERIFY_WITH_TIMEOUT(area.contains(window.frameGeometry()), Patience);
        QCOMPARE(window.frameGeometry().height(), area.height());

        // Started 10 px from the right edge, a framed window would be pulled in; this one must
        // keep its x.
        QWidget frameless(nullptr, Qt::Window | Qt::FramelessWindowHint);
        frameless.setGeometry(area.right() - 10, area.top(), 100, 100);
        frameless.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frameless, Patience));
        QTest::qWait(50);
        QCOMPARE(frameless.x(), area.right() - 10);
    }

    void savedAndRestoredAsOnePoint()
    {
        QWidget window;
        window.resize(404, 139);
        // Given before the window is shown and checked after, the point stands for the frame's
        // top-left. Saving framePosition and passing it back to placeWindow therefore leaves the
        // window where it was.
        platform::placeWindow(&window, QPoint(120, 70));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, Patience));
        QCOMPARE(platform::framePosition(&window), QPoint(120, 70));
        // Placing a window that is already shown reads back the same way.
        platform::placeWindow(&window, QPoint(300, 80));
        QCOMPARE(platform::framePosition(&window), QPoint(300, 80));
    }

    void hiddenOrMinimised()
    {
        QWidget window;
        window.show();
        // true hides the window outright.
        platform::hideOrMinimize(&window, true);
        QVERIFY(!window.isVisible());
        window.show();
        // false minimises it instead, and the window then carries a minimise button hint.
        platform::hideOrMinimize(&window, false);
        QVERIFY(window.isVisible());
        QVERIFY(window.isMinimized());
        QVERIFY(window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    }

    // The wait ends when the window closes or the program hides it, not when
    // the window system hides it (minimised, another desktop).
    void modalWaitEndsOnlyOnClose()
    {
        QWidget window;
        bool afterSystemHide = false;
        // With the window as the timer's context, the call fires inside ShowModal's own loop.
        QTimer::singleShot(0, &window, [&] {
            // What the window system's hide delivers.
            QHideEvent hide;
            // Marks the event as spontaneous, as events from the window system are, so the wait
            // can tell it from a hide by the program.
            QSpontaneKeyEvent::setSpontaneous(&hide);
            QApplication::instance()->notify(&window, &hide);
            // If the spontaneous hide had ended the wait, ShowModal would already have returned
            // and afterSystemHide would still be false at the check below.
            QTimer::singleShot(50, &window, [&] {
                afterSystemHide = true;
                window.close();
            });
        });
        platform::modal().ShowModal(&window);
        QVERIFY(afterSystemHide);
        QVERIFY(!window.isVisible());

        bool hidden = false;
        QTimer::singleShot(0, &window, [&] {
            // A hide by the program ends the wait just as a close does.
            window.hide();
            hidden = true;
        });
        platform::modal().ShowModal(&window);
        QVERIFY(hidden);
    }

    // Outside text is never read as markup, and each box carries its icon.
    void messageBoxesArePlainText_data()
    {
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("expected");
        QTest::newRow("information") << int(platform::Dialogs::Icon::Information) << int(QMessageBox::Information);
        QTest::newRow("warning") << int(platform::Dialogs::Icon::Warning) << int(QMessageBox::Warning);
        QTest::newRow("error") << int(platform::Dialogs::Icon::Critical) << int(QMessageBox::Critical);
    }

    void messageBoxesArePlainText()
    {
        QFETCH(int, icon);
        QFETCH(int, expected);
        // Holds markup-like tags and a carriage return. The label must show exactly what
        // displayText makes of it, with the tags as literal text.
        const QString text = QStringLiteral("Usage: ./radurir -b <address> <b>not bold</b>\rsecond line");
        int shownIcon = -1;
        QString shownText;
        // Starts as AutoText so that the check fails unless the box itself sets PlainText.
        Qt::TextFormat format = Qt::AutoText;
        bool closedByEscape = false;
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            shownIcon = int(box->icon());
            format = box->textFormat();
            // QMessageBox gives its text label this object name.
            const auto labels = box->findChildren<QLabel*>(QStringLiteral("qt_msgbox_label"));
            shownText = labels.isEmpty() ? QString() : labels.first()->text();
            QTest::keyClick(box, Qt::Key_Escape);
            // keyClick delivers at once, so the box's state can be read straight after.
            closedByEscape = !box->isVisible();
        });
        platform::dialogs().MsgBox(text, platform::Dialogs::Icon(icon));
        QCOMPARE(shownIcon, expected);
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(shownText, platform::displayText(text));
        QVERIFY(closedByEscape);
    }

    void longWordsGetBreakPlaces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("breakable");   // "|" marks a zero-width space
        QTest::newRow("address") << "Cannot open:\rhttp://127.0.0.1:8080/tolvane/online_update/page.html?a=1&b=2"
                                 << "Cannot open:\rhttp://|127.|0.|0.|1:8080/|tolvane/|online_|update/|page.|html?|a=|1&|b=|2";
        // Words as short as these get no break places.
        QTest::newRow("short words stay whole") << "e.g. a/b and 1.2.3" << "e.g. a/b and 1.2.3";
        // A run of separators such as "...." gets one break place after the run, and the final
        // slash gets none.
        QTest::newRow("runs and the end") << "/home/user/..../folder-with-a-long-name/"
                                          << "/|home/|user/..../|folder-|with-|a-|long-|name/";
        // A stretch with no separator breaks after every tenth character.
        QTest::newRow("a token") << "deadbeefcafebabe0123456789abcdef" << "deadbeefca|febabe0123|456789abcd|ef";
        QTest::newRow("a long name between separators") << "/opt/averyveryverylongfoldername/x"
                                                        << "/|opt/|averyveryv|erylongfol|dername/|x";
        // A letter with its combining accent counts as one character, so the break falls after ten
        // letters and never between a letter and its accent.
        QTest::newRow("accents stay on their letters")
            << QString::fromUtf8("e\u0301").repeated(16) << QString::fromUtf8("e\u0301").repeated(10) + "|"
                   + QString::fromUtf8("e\u0301").repeated(6);
    }

    void longWordsGetBreakPlaces()
    {
        QFETCH(QString, text);
        QFETCH(QString, breakable);
        const QString made = platform::breakableText(text);
        // Works on a copy because replace changes the string in place, and made is needed
        // unchanged below.
        QCOMPARE(QString(made).replace(QChar(0x200B), QLatin1Char('|')), breakable);
        // withoutBreaks must undo breakableText exactly.
        QCOMPARE(platform::withoutBreaks(made), text);
    }

    // A long address wraps inside the box, whole, and a copy of the box's
    // text holds the address as it was.
    void longAddressWrapsAndCopiesWhole()
    {
        const QString url = QStringLiteral("http://127.0.0.1:49152/tolvane/online_update/version_2.1/"
                                           "a_rather_long_folder_name/and_a_longer_page_name_still.html");
        // Notice returns while its box is still up, so the box is looked up afterwards.
        platform::dialogs().Notice(QStringLiteral("The address could not be opened in a web browser:\r") + url);
        QMessageBox* box = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* candidate = qobject_cast<QMessageBox*>(window); candidate && candidate->isVisible())
                box = candidate;
        QVERIFY(box);
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        QVERIFY(QTest::qWaitForWindowExposed(box, Patience));
        const QFontMetrics metrics(label->font());
        // The label is narrower than the address laid out unbroken, which proves that the address
        // was wrapped.
        QVERIFY2(label->width() < metrics.horizontalAdvance(url), "the address was not wrapped");
        QVERIFY(label->width() <= box->width());
        // The label is tall enough for all its wrapped lines at its width.
        QVERIFY(label->heightForWidth(label->width()) <= label->height());
        // Every line break falls after one of the break places, never inside a name.
        const QList<Line> lines = wrappedLines(label);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // The character just before each line's start must be whitespace or a zero-width
            // space.
            const QChar before = label->text().at(lines.at(i).start - 1);
            QVERIFY2(before.isSpace() || before == QChar(0x200B), qPrintable(label->text().left(lines.at(i).start)));
        }

        // Where the style lets the text be selected, a copy holds the address as it was.
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setSelection(0, int(label->text().size()));
        label->setFocus();
        QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
        QTRY_VERIFY2_WITH_TIMEOUT(QGuiApplication::clipboard()->text().contains(url), qPrintable(QGuiApplication::clipboard()->text()),
                                  Patience);
        // The copy drops the break places that the label shows.
        QVERIFY(!QGuiApplication::clipboard()->text().contains(QChar(0x200B)));
        // Nothing answered this notice, so it is closed here.
        box->close();
    }

    // What the daemon wrote, in a box: its escape sequences gone whole, its
    // direction override without effect, a token with no break place
    // wrapped inside the box with the ellipsis of its cut in sight, and
    // screen readers given the text without the break places.
    void outsideTextInABox()
    {
        // 240 characters with no separator, then an ellipsis.
        const QString token = QString(QStringLiteral("0123456789abcdef")).repeated(15) + QChar(0x2026);
        // Carriage-return line ends, a title escape ended by BEL, colour escapes, and a
        // right-to-left override around a name.
        const QString written = QStringLiteral("The service did not start.\r\r\x1b]0;title\a\x1b[31mradurir:\x1b[0m "
                                               "the key of \u202Emario\u202C is bad\r")
            + token;
        // Carriage returns become newlines, and every escape sequence and both direction marks are
        // dropped.
        const QString shown = QStringLiteral("The service did not start.\n\nradurir: the key of mario is bad\n") + token;
        QMessageBox* box = nullptr;
        QLabel* label = nullptr;
        QStringList readerTexts;
        QTimer::singleShot(0, this, [&] {
            box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            // Answered whatever is found.
            const auto answer = qScopeGuard([box] { box->close(); });
            QVERIFY(QTest::qWaitForWindowExposed(box, Patience));
            label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            QVERIFY(label);
            QCOMPARE(platform::withoutBreaks(label->text()), shown);
            // Every line within the label, and every line shown.
            QVERIFY(label->geometry().right() < box->width());
            const QList<Line> lines = wrappedLines(label);
            // The shown text has four lines of its own, counting the blank one, so more than four
            // means the token itself was wrapped.
            QVERIFY(lines.size() > 4);
            for (const Line& line : lines)
                QVERIFY2(line.width <= label->contentsRect().width(), qPrintable(label->text().mid(line.start, line.length)));
            QVERIFY(label->heightForWidth(label->width()) <= label->height());
            // What readers get: every name and description in the box.
            std::function<void(QAccessibleInterface*)> read = [&](QAccessibleInterface* node) {
                if (!node)
                    return;
                readerTexts << node->text(QAccessible::Name) << node->text(QAccessible::Description);
                for (int i = 0; i < node->childCount(); ++i)
                    read(node->child(i));
            };
            // Starts from the box's own accessible interface and walks every descendant.
            read(QAccessible::queryAccessibleInterface(box));
        });
        platform::dialogs().MsgBox(written, platform::Dialogs::Icon::Critical);
        QVERIFY(!readerTexts.isEmpty());
        // Some reader text must equal the shown text exactly.
        QVERIFY(readerTexts.contains(shown));
        for (const QString& text : std::as_const(readerTexts))
            QVERIFY2(!text.contains(QChar(0x200B)), qPrintable(text));
    }

    void listingsInAFixedWidthBox()
    {
        const QString listing = QStringLiteral("  -b ADDRESS    bind to <address>\r  -p PORT       listen\x1b[0m");
        bool fixed = false;
        QString shown;
        QTimer::singleShot(0, this, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            QVERIFY(dialog);
            // The text view is found by this object name.
            auto* view = dialog->findChild<QPlainTextEdit*>(QStringLiteral("TextBoxText"));
            QVERIFY(view);
            // QFontInfo reports the font actually resolved, not the one asked for.
            fixed = QFontInfo(view->font()).fixedPitch();
            shown = view->toPlainText();
            QVERIFY(view->isReadOnly());
            dialog->close();
        });
        platform::dialogs().TextBox(QStringLiteral("Parameters list"), listing);
        QVERIFY(fixed);
        // The carriage return becomes a newline, the escape is dropped and "<address>" is kept as
        // literal text.
        QCOMPARE(shown, QStringLiteral("  -b ADDRESS    bind to <address>\n  -p PORT       listen"));
    }

    void trayPictureOutline()
    {
        // A transparent 6x6 image with one opaque black pixel at (2,2).
        QImage glyph(6, 6, QImage::Format_ARGB32);
        glyph.fill(Qt::transparent);
        glyph.setPixel(2, 2, qRgba(0, 0, 0, 255));
        const QImage outlined = platform::withOutline(glyph, Qt::white);
        // The glyph's own pixel keeps its colour; the outline only goes around it.
        QCOMPARE(outlined.pixel(2, 2), qRgba(0, 0, 0, 255));
        // The eight neighbours light, everything further out untouched.
        for (int y = 1; y <= 3; ++y)
            for (int x = 1; x <= 3; ++x)
                if (x != 2 || y != 2)
                    QCOMPARE(qRed(outlined.pixel(x, y)), 255);
        // The outline is one pixel wide: the far corner and a pixel two steps to the left both
        // stay transparent.
        QCOMPARE(qAlpha(outlined.pixel(5, 5)), 0);
        QCOMPARE(qAlpha(outlined.pixel(0, 2)), 0);
    }

    void endingSignalsReachTheEventLoop()
    {
        // Listens for both signals at once.
        platform::QuitSignals quit({SIGTERM, SIGHUP});
        QVERIFY(quit.isListening());
        QSignalSpy requested(&quit, &platform::QuitSignals::quitRequested);
        ::raise(SIGTERM);
        // wait runs the event loop until quitRequested is emitted, so the emission has to pass
        // through the loop.
        QVERIFY(requested.wait(Patience));
        // The emitted argument is the signal's number.
        QCOMPARE(requested.first().first().toInt(), int(SIGTERM));
        ::raise(SIGHUP);
        QVERIFY(requested.wait(Patience));
        // A second signal after the first is also delivered, so the listener stays armed after
        // firing.
        QCOMPARE(requested.at(1).first().toInt(), int(SIGHUP));
    }
};

QTEST_MAIN(TestWindowPlace)
#include "tst_windowplace.moc"
