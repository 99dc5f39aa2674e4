#include "platform/Dialogs.h"
#include "platform/Modal.h"
#include "Patience.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>

// Boxes that wait for the user: modal for the whole program, so no key or
// click reaches a window behind them; staying when the window they came
// over goes; and coming one after the other, never piled on one spot.
// Keys and clicks go through the window system's path, as the user's do.
class TestBoxes : public QObject
{
    Q_OBJECT

    // The boxes on screen now, the texts they show.
    static QStringList shownTexts()
    {
        QStringList texts;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible())
                texts << platform::withoutBreaks(box->text());
        return texts;
    }

    static QWidget* shownBox()
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && (qobject_cast<QMessageBox*>(window) || qobject_cast<QDialog*>(window)))
                return window;
        return nullptr;
    }

    // Return, typed at the box.
    static void answer(QWidget* box)
    {
        QVERIFY(box);
        QTest::keyClick(box->windowHandle(), Qt::Key_Return);
    }

    // A window of the program with a field that counts what reaches it.
    struct MainWindow {
        QWidget window;
        QLineEdit* field = new QLineEdit(&window);
        MainWindow()
        {
            auto* column = new QVBoxLayout(&window);
            column->addWidget(field);
            window.show();
            window.activateWindow();
            field->setFocus();
        }
    };

private slots:
    void cleanup()
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && (qobject_cast<QMessageBox*>(window) || qobject_cast<QDialog*>(window)))
                window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), Patience);
    }

    // The window in front goes while a box over it waits (a reminder at the
    // end of its countdown): the box stays until the user answers it.
    void aBoxOutlivesTheWindowItCameOver_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("message") << 0;
        QTest::newRow("question") << 1;
        QTest::newRow("listing") << 2;
        QTest::newRow("notice") << 3;
    }

    void aBoxOutlivesTheWindowItCameOver()
    {
        QFETCH(int, kind);
        QPointer<QWidget> window = new QWidget;
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        window->activateWindow();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), window.data(), Patience);
        bool stayed = false;
        auto goAndAnswer = [&] {
            QWidget* box = QApplication::activeModalWidget();
            QVERIFY(box);
            QCOMPARE(box->windowModality(), Qt::ApplicationModal);
            QVERIFY(box->parentWidget() == nullptr);
            window->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), Patience);
            QTest::qWait(50);
            stayed = box->isVisible();
            answer(box);
        };
        int answered = -2;
        if (kind == 3) {
            platform::dialogs().Notice(QStringLiteral("Impossibile utilizzare il menu di stato."));
            goAndAnswer();
        } else {
            QTimer::singleShot(0, this, goAndAnswer);
            if (kind == 0)
                platform::dialogs().MsgBox(QStringLiteral("The plug-ins folder could not be found."));
            else if (kind == 1)
                answered = platform::dialogs().Ask(QStringLiteral("Sure?"), QString(),
                                                   {QStringLiteral("Yes"), QStringLiteral("No")});
            else
                platform::dialogs().TextBox(QStringLiteral("Parameters list"), QStringLiteral("-b ADDRESS"));
        }
        QVERIFY(stayed);
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), Patience);
        if (kind == 1)
            QCOMPARE(answered, 0);   // Return pressed the default button, Yes
    }

    // Keys and clicks at a window behind a notice reach nothing there; once
    // it is answered they do again.
    void aNoticeHoldsTheWindowsBehindIt()
    {
        MainWindow main;
        QTRY_VERIFY_WITH_TIMEOUT(main.field->hasFocus(), Patience);
        platform::dialogs().Notice(QStringLiteral("Impossibile utilizzare il menu di stato."));
        QWidget* box = shownBox();
        QVERIFY(box);
        QVERIFY(box->isModal());
        QCOMPARE(QApplication::activeModalWidget(), box);
        QVERIFY(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QTest::keyClick(main.window.windowHandle(), Qt::Key_A);
        QTest::keyClick(main.window.windowHandle(), Qt::Key_Return);
        QTest::mouseClick(main.window.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          main.field->geometry().center());
        QCOMPARE(main.field->text(), QString());
        QVERIFY(box->isVisible());

        answer(box);
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), Patience);
        main.window.activateWindow();
        main.field->setFocus();
        QTest::keyClick(main.window.windowHandle(), Qt::Key_A);
        QCOMPARE(main.field->text(), QStringLiteral("a"));
    }

    // Told at once at start, three notices come one after the other.
    void noticesComeOneAtATime()
    {
        for (const char* text : {"first", "second", "third"})
            platform::dialogs().Notice(QString::fromLatin1(text));
        for (const char* text : {"first", "second", "third"}) {
            QTRY_COMPARE_WITH_TIMEOUT(shownTexts(), QStringList{QString::fromLatin1(text)}, Patience);
            QTest::qWait(20);
            QCOMPARE(shownTexts(), QStringList{QString::fromLatin1(text)});
            answer(shownBox());
        }
        QTRY_VERIFY_WITH_TIMEOUT(shownTexts().isEmpty(), Patience);
    }

    // The same notice told again while it is up or waits its turn (a crash
    // loop's failed restarts) stacks no second box; once answered, it is
    // news again.
    void aNoticeToldAgainWhileUpIsShownOnce()
    {
        const QString failed = QStringLiteral("The service did not start.");
        for (int i = 0; i < 3; ++i)
            platform::dialogs().Notice(failed);
        platform::dialogs().Notice(QStringLiteral("another"));
        platform::dialogs().Notice(failed);
        QTRY_COMPARE_WITH_TIMEOUT(shownTexts(), QStringList{failed}, Patience);
        answer(shownBox());
        QTRY_COMPARE_WITH_TIMEOUT(shownTexts(), QStringList{QStringLiteral("another")}, Patience);
        answer(shownBox());
        QTRY_VERIFY_WITH_TIMEOUT(shownTexts().isEmpty(), Patience);
        QTest::qWait(50);   // a box still to come would be up by now
        QVERIFY(shownTexts().isEmpty());

        platform::dialogs().Notice(failed);
        QTRY_COMPARE_WITH_TIMEOUT(shownTexts(), QStringList{failed}, Patience);
    }

    // A notice told while a modal window waits (the donation reminder) comes
    // once that window has gone; a modal window or a box asked for while a
    // notice is up comes after it.
    void noticesAndModalWindowsTakeTurns()
    {
        QWidget reminder;
        QStringList seen;
        QTimer::singleShot(0, this, [&] {
            platform::dialogs().Notice(QStringLiteral("told meanwhile"));
            QTest::qWait(50);
            seen << QStringLiteral("reminder up, boxes: ") + shownTexts().join(QLatin1Char(','));
            reminder.close();
        });
        platform::modal().ShowModal(&reminder);
        QTRY_COMPARE_WITH_TIMEOUT(shownTexts(), QStringList{QStringLiteral("told meanwhile")}, Patience);

        // The notice up: the next modal window waits for its answer.
        QTimer::singleShot(0, this, [&] {
            seen << QStringLiteral("notice up, reminder shown: ") + (reminder.isVisible() ? "yes" : "no");
            answer(shownBox());
            QTimer::singleShot(0, this, [&] {
                QTRY_VERIFY_WITH_TIMEOUT(reminder.isVisible(), Patience);
                seen << QStringLiteral("reminder up, boxes: ") + shownTexts().join(QLatin1Char(','));
                reminder.close();
            });
        });
        platform::modal().ShowModal(&reminder);

        // And so does a message box.
        platform::dialogs().Notice(QStringLiteral("a notice"));
        QTimer::singleShot(0, this, [&] {
            seen << QStringLiteral("boxes: ") + shownTexts().join(QLatin1Char(','));
            answer(shownBox());
            QTimer::singleShot(0, this, [&] {
                QTRY_COMPARE_WITH_TIMEOUT(shownTexts(), QStringList{QStringLiteral("a message")}, Patience);
                seen << QStringLiteral("boxes: ") + shownTexts().join(QLatin1Char(','));
                answer(shownBox());
            });
        });
        platform::dialogs().MsgBox(QStringLiteral("a message"));
        QCOMPARE(seen, (QStringList{QStringLiteral("reminder up, boxes: "),
                                    QStringLiteral("notice up, reminder shown: no"),
                                    QStringLiteral("reminder up, boxes: "),
                                    QStringLiteral("boxes: a notice"),
                                    QStringLiteral("boxes: a message")}));
    }

    // A modal window that waits its turn behind a notice counts as the
    // program waiting for the user, is not shown meanwhile, and may be closed
    // and deleted meanwhile (a quit): the wait then ends without it.
    void aWindowGoneWhileItWaitsItsTurn()
    {
        QVERIFY(!platform::waitingForUser());
        platform::dialogs().Notice(QStringLiteral("up"));
        QVERIFY(shownBox());
        QPointer<QWidget> window = new QWidget;
        window->setAttribute(Qt::WA_DeleteOnClose);
        QStringList seen;
        QTimer::singleShot(0, this, [&] {
            seen << QStringLiteral("waiting: %1, shown: %2")
                        .arg(platform::waitingForUser())
                        .arg(window->isVisible());
            window->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            seen << QStringLiteral("deleted: %1").arg(window.isNull());
            answer(shownBox());
        });
        platform::modal().ShowModal(window);
        QCOMPARE(seen, (QStringList{QStringLiteral("waiting: 1, shown: 0"), QStringLiteral("deleted: 1")}));
        QTRY_VERIFY_WITH_TIMEOUT(!platform::waitingForUser(), Patience);
    }

    // A box that waits for its answer goes before the notices still to come.
    void aQuestionGoesBeforeTheNoticesToCome()
    {
        QStringList seen;
        platform::dialogs().Notice(QStringLiteral("up"));
        platform::dialogs().Notice(QStringLiteral("queued"));
        QTimer::singleShot(0, this, [&] {
            seen << shownTexts().join(QLatin1Char(','));
            answer(shownBox());
            QTimer::singleShot(0, this, [&] {
                QTRY_VERIFY_WITH_TIMEOUT(!shownTexts().isEmpty(), Patience);
                seen << shownTexts().join(QLatin1Char(','));
                answer(shownBox());
            });
        });
        const int answered = platform::dialogs().Ask(QStringLiteral("question"), QString(), {QStringLiteral("Yes")});
        QCOMPARE(answered, 0);
        QTRY_COMPARE_WITH_TIMEOUT(shownTexts(), QStringList{QStringLiteral("queued")}, Patience);
        answer(shownBox());
        QCOMPARE(seen, (QStringList{QStringLiteral("up"), QStringLiteral("question")}));
    }
};

QTEST_MAIN(TestBoxes)
#include "tst_boxes.moc"
