#include "DesktopFixture.h"
#include "FakeProcess.h"

#include "core/AppBase.h"
#include "ui/common/MenuBar1.h"

#include <QPointer>
#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// What the code in between writes to standard error.
class StandardError
{
public:
    StandardError()
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        m_file = std::tmpfile();
        ::dup2(::fileno(m_file), STDERR_FILENO);
    }
    ~StandardError() { restore(); }

    QByteArray restore()
    {
        if (m_saved >= 0) {
            std::fflush(stderr);
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
            m_saved = -1;
            std::rewind(m_file);
            char buffer[4096];
            size_t got;
            while ((got = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
                m_text.append(buffer, qsizetype(got));
            std::fclose(m_file);
        }
        return m_text;
    }

private:
    int m_saved = -1;
    FILE* m_file = nullptr;
    QByteArray m_text;
};

} // namespace

// A quit with the automatic stop whose stop cannot end the daemon (no stop
// signal reaches it, or it outlives SIGKILL) never ends as if the stop went
// through: it is told before the program ends, in a box when the user quit,
// on standard error always (a signal or a logout answers no box).
class TestQuitStop : public QObject
{
    Q_OBJECT

    TempHome m_home;
    DesktopFixture m_fx;
    DaemonFixture m_daemon;
    QList<QPointer<FakeLaunch>> m_launches;

private slots:
    void cleanup()
    {
        for (const QPointer<FakeLaunch>& launch : std::as_const(m_launches))
            if (launch)
                launch->finish();
        m_launches.clear();
        m_fx.tearDown();
        delete m_fx.app;
        m_fx.app = nullptr;
    }

    void aQuitThatCannotStopTheDaemonSaysSo_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("deaf");       // no stop signal reaches it (else it outlives SIGKILL)
        QTest::addColumn<bool>("bySignal");   // SIGTERM or a logout (else Ctrl+Q)
        QTest::addColumn<QString>("said");
        QTest::newRow("unreachable, Ctrl+Q") << "EN" << true << false
                                             << "Tolvane quits, but the service keeps running.";
        QTest::newRow("unreachable, Ctrl+Q, Italian") << "IT" << true << false
                                                      << "Tolvane si chiude, ma il servizio resta attivo.";
        QTest::newRow("outlives SIGKILL, Ctrl+Q") << "EN" << false << false
                                                  << "still runs after SIGTERM and SIGKILL";
        QTest::newRow("outlives SIGKILL, Ctrl+Q, Italian") << "IT" << false << false
                                                           << "è ancora attivo dopo SIGTERM e SIGKILL";
        QTest::newRow("unreachable, SIGTERM") << "EN" << true << true
                                              << "Tolvane quits, but the service keeps running.";
    }

    void aQuitThatCannotStopTheDaemonSaysSo()
    {
        QFETCH(QString, language);
        QFETCH(bool, deaf);
        QFETCH(bool, bySignal);
        QFETCH(QString, said);
        m_fx.setUp(m_home, language);
        QVERIFY(m_daemon.installInto(m_home.workingDir()));
        DaemonService& service = m_fx.app->Daemon();
        service.StopGrace = 100;
        service.Launcher = [this, deaf](const QString&, const QString&) {
            auto launch = std::make_unique<FakeLaunch>(4242);
            launch->serving = platform::FollowedProcess::Serving::Yes;
            launch->deaf = deaf;
            m_launches << launch.get();
            return std::unique_ptr<platform::Launch>(std::move(launch));
        };
        WindowCtrl* window = m_fx.window();
        window->CheckArrestoAuto()->setChecked(true);
        service.StartDaemon();
        QTRY_COMPARE_WITH_TIMEOUT(service.state(), DaemonService::State::Running, Patience);
        m_fx.dialogs.messages.clear();

        if (bySignal) {
            // As the program's signal handler quits.
            m_fx.app->setQuittingBySignal();
            MenuBar1::Quit();
        } else {
            QVERIFY(userinput::typeIn(window, Qt::Key_Q, Qt::ControlModifier));
        }
        StandardError errors;
        const int code = AppBase::End(0, [](int exitCode, int) { return exitCode; });
        const QString written = QString::fromLocal8Bit(errors.restore());
        QCOMPARE(code, 0);
        QCOMPARE(service.state(), DaemonService::State::Running);
        QVERIFY2(written.contains(QStringLiteral("Tolvane: ") + (language == QLatin1String("IT")
                                                                     ? QStringLiteral("Tolvane si chiude")
                                                                     : QStringLiteral("Tolvane quits"))),
                 qPrintable(written));
        QVERIFY2(written.contains(QStringLiteral("4242")), qPrintable(written));
        QVERIFY(!written.contains(QLatin1Char('\r')));
        // A quit by signal or logout waits on no box; the user's quit tells
        // it in one box, naming the process and what to do.
        QCOMPARE(m_fx.dialogs.messages.size(), bySignal ? 0 : 1);
        if (!bySignal) {
            const QString box = m_fx.dialogs.messages.first();
            QVERIFY2(box.contains(said), qPrintable(box));
            QVERIFY2(box.contains(QStringLiteral("4242")), qPrintable(box));
            QVERIFY2(box.contains(deaf ? QStringLiteral("kill 4242")
                                       : (language == QLatin1String("IT") ? QStringLiteral("riavvio del computer")
                                                                          : QStringLiteral("restarting the computer"))),
                     qPrintable(box));
        }
        // The stop that went through says nothing.
        for (const QPointer<FakeLaunch>& launch : std::as_const(m_launches))
            QVERIFY(launch && !launch->hasEnded());
    }
};

QTEST_MAIN(TestQuitStop)
#include "tst_quitstop.moc"
