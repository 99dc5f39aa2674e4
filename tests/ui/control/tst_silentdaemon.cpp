#include "Patience.h"
#include "WindowFixture.h"

#include "HttpTestServer.h"
#include "UpdaterTestBed.h"

#include "core/DaemonAnswers.h"
#include "ui/update/UpdateList.h"
#include "ui/update/WindowUpdate.h"
#include "ui/windows/WindowAboutBox.h"
#include "update/GD_Updater.h"
#include "update/UpdaterHost.h"

#include <QLabel>
#include <QTimer>
#include <QtTest>

// A daemon that never answers "-V": the windows that show its version (the
// main window's title, the about box, the update window) never hold the
// event loop while they wait for it. An event queued while the question is
// under way is handled before the question's time-out ends it.
class TestSilentDaemon : public QObject
{
    Q_OBJECT

private slots:
    void windowsGoOnWhileTheDaemonSaysNothing()
    {
        UpdaterTestBed bed;
        QVERIFY(bed.isValid());
        bed.setEnv("RADURIR_ANSWER_SLEEP", "30");
        bed.setAppVersionFile(HttpTestServer::Route::text("2.9->http://127.0.0.1:9/"));
        bed.setEngineVersionFile(HttpTestServer::Route::text("0.3.0"));
        WindowFixture fixture;
        fixture.app = bed.app();
        fixture.setUp(QStringLiteral("EN"));
        DaemonAnswers& answers = bed.app()->Daemon().Answers();
        answers.TimeOut = 1000;
        answers.RetryPause = 0;   // every window asks anew

        QStringList order;
        connect(&answers, &DaemonAnswers::versionAnswered, this,
                [&order](const QString&, bool silent) { order << (silent ? "silence" : "answer"); });
        auto queueEvent = [&order](const QString& name) {
            QTimer::singleShot(0, [&order, name] { order << name; });
        };

        // The title: that the answer is awaited, then the silence.
        WindowCtrl* w = WindowCtrl::instance();
        QCOMPARE(w->windowTitle(), QStringLiteral("Tolvane 2.9 - (asking radurir for its version…)"));
        QVERIFY(answers.versionPending());
        queueEvent(QStringLiteral("event during the title"));
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, Patience);
        QCOMPARE(order, (QStringList{QStringLiteral("event during the title"), QStringLiteral("silence")}));
        QCOMPARE(w->windowTitle(), QStringLiteral("Tolvane 2.9 - (radurir did not answer)"));

        // The about box.
        order.clear();
        QPointer<WindowAboutBox> about = WindowAboutBox::instance();
        QVERIFY(about->StaticText4()->text().startsWith(QStringLiteral("Includes the binary version of gandry ()")));
        QVERIFY(answers.versionPending());
        queueEvent(QStringLiteral("event during the about box"));
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, Patience);
        QCOMPARE(order, (QStringList{QStringLiteral("event during the about box"), QStringLiteral("silence")}));
        QVERIFY2(about->StaticText4()->text().contains(QStringLiteral("gandry (no answer)")),
                 qPrintable(about->StaticText4()->text()));
        delete about;

        // The update window, whose daemon check compares with the installed
        // daemon's version: the program's own host asks the daemon service.
        order.clear();
        DaemonServiceHost program;
        GD_Updater::setDefaultHost(&program);
        QPointer<WindowUpdate> update = WindowUpdate::instance();
        GD_Updater* engine = update->UpdaterEngine();
        connect(engine, &GD_Updater::engine_check_running, this,
                [&] { queueEvent(QStringLiteral("event during the update window")); });
        connect(engine, &GD_Updater::engine_check_done, this, [&order] { order << QStringLiteral("check done"); });
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 3, Patience);
        QCOMPARE(order, (QStringList{QStringLiteral("event during the update window"), QStringLiteral("silence"),
                                     QStringLiteral("check done")}));
        QCOMPARE(update->ListBoxUpdate()->Cell(1, UpdateList::ColInstalled),
                 QStringLiteral("(radurir did not answer)"));
        delete update;
        GD_Updater::setDefaultHost(&bed.host());

        // Each question was ended with what it started.
        QVERIFY(DaemonFixture::waitForNoPids(bed.workingDir()));
        fixture.closeWindow();
    }
};

QTEST_MAIN(TestSilentDaemon)
#include "tst_silentdaemon.moc"
