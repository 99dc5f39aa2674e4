#include "core/AppBase.h"
#include "core/DaemonAnswers.h"
#include "core/DaemonService.h"

#include "Patience.h"
#include "ServiceFixture.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
// A daemon file name of the tests' own, so nothing here can meet a daemon the
// user runs.
const QString Binary = QStringLiteral("radurir-answers-test");
} // namespace

// The daemon's answers to "-V", "-h" and "-x": asked in the background, the
// version kept per daemon file, a silence kept only for a pause.
class TestDaemonAnswers : public QObject
{
    Q_OBJECT

    ServiceFixture m_fx;

    DaemonAnswers& answers() { return m_fx.service().Answers(); }
    QString workingDir() const { return m_fx.workingDir(); }

    // A daemon file that prints banner to "-V" (and noise on standard error).
    void installScript(const QByteArray& banner)
    {
        const QString path = workingDir() + QLatin1Char('/') + Binary;
        QFile::remove(path);
        QFile script(path);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho 'shell noise' >&2\nprintf '" + banner + "\\r\\n'\n");
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }

    // Asks for the version and waits (on the event loop) for the answer.
    bool askAndWait()
    {
        QSignalSpy answered(&answers(), &DaemonAnswers::versionAnswered);
        answers().askVersion();
        if (!answers().versionPending())
            return false;
        return answered.wait(Patience) && !answers().versionPending();
    }

private slots:
    void init()
    {
        m_fx.setUp(Binary);
    }

    void cleanup()
    {
        qunsetenv("RADURIR_ANSWER_SLEEP");
        m_fx.tearDown();
    }

    // Asked once per daemon file; the service's ParseVersion answers what is
    // known now and never waits.
    void versionAskedOncePerDaemonFile()
    {
        DaemonService& service = m_fx.app->Daemon();
        // No daemon file: nothing to keep, asked again at the next need.
        QVERIFY(askAndWait());
        QCOMPARE(answers().version(), QString());
        QVERIFY(!answers().versionKnown() && !answers().versionSilent());
        QVERIFY(askAndWait());
        QCOMPARE(answers().versionQueries(), 2);

        installScript("radurir 0.2.9 (stand-in build)");
        QSignalSpy answered(&answers(), &DaemonAnswers::versionAnswered);
        QCOMPARE(service.ParseVersion(), QString());   // under way: nothing known yet
        QVERIFY(answers().versionPending());
        QVERIFY(answered.wait(Patience));
        QCOMPARE(answered.first().at(0).toString(), QStringLiteral("radurir 0.2.9 (stand-in build)"));
        QCOMPARE(answered.first().at(1).toBool(), false);
        QCOMPARE(service.ParseVersion(), QStringLiteral("radurir 0.2.9 (stand-in build)"));
        QVERIFY(!answers().versionPending());
        QCOMPARE(answers().versionQueries(), 3);

        // A new daemon file is asked again.
        installScript("radurir 0.3.0 (stand-in build)");
        QVERIFY(!answers().versionKnown());
        QVERIFY(askAndWait());
        QCOMPARE(service.ParseVersion(), QStringLiteral("radurir 0.3.0 (stand-in build)"));
        QCOMPARE(answers().versionQueries(), 4);

        // What the installation learnt counts as the file's answer.
        installScript("radurir 0.3.1 (stand-in build)");
        service.rememberVersion(QStringLiteral("radurir 0.3.1 (known)"));
        QCOMPARE(service.ParseVersion(), QStringLiteral("radurir 0.3.1 (known)"));
        QVERIFY(!answers().versionPending());
        QCOMPARE(answers().versionQueries(), 4);
    }

    // A daemon that never answers: the question is ended after the time-out
    // with what it started; the silence stands for a pause only, then the
    // next need asks again.
    void silenceIsAskedAgainAfterAPause()
    {
        QVERIFY(m_fx.daemons->installInto(workingDir(), QString(), Binary));
        qputenv("RADURIR_ANSWER_SLEEP", "30");
        answers().TimeOut = 300;
        answers().RetryPause = 60000;
        QVERIFY(askAndWait());
        QVERIFY(answers().versionSilent());
        QCOMPARE(m_fx.app->Daemon().versionTimedOut(), true);
        QCOMPARE(answers().version(), QString());
        QVERIFY(DaemonFixture::waitForNoPids(workingDir(), Patience, Binary));

        // Within the pause: no new question.
        answers().askVersion();
        QVERIFY(!answers().versionPending());
        QCOMPARE(answers().versionQueries(), 1);

        // After it, the daemon (now answering) is asked again.
        qunsetenv("RADURIR_ANSWER_SLEEP");
        answers().TimeOut = DaemonFixture::AnswerPatience;
        answers().RetryPause = 0;
        QVERIFY(askAndWait());
        QVERIFY(!answers().versionSilent());
        QVERIFY(answers().version().startsWith(QStringLiteral("radurir 0.2.9")));
        QCOMPARE(answers().versionQueries(), 2);
    }

    // "-h" and "-x" answer through their reply; a reply whose context has
    // gone is dropped, and a silent question is ended.
    void helpAndDescription()
    {
        QVERIFY(m_fx.daemons->installInto(workingDir(), QString(), Binary));
        QObject context;
        DaemonAnswers::Answer help;
        int helpReplies = 0;
        answers().askHelp(&context, [&](const DaemonAnswers::Answer& a) {
            help = a;
            ++helpReplies;
        });
        QCOMPARE(answers().lastCommand(), m_fx.app->WorkingUNIXDir + QLatin1Char('\'') + Binary + QStringLiteral("' -h"));
        QTRY_COMPARE_WITH_TIMEOUT(helpReplies, 1, Patience);
        QVERIFY(!help.silent);
        QVERIFY2(help.output.contains(QStringLiteral("Usage:")), qPrintable(help.output));

        int dropped = 0;
        {
            QObject gone;
            answers().askDescription(QStringLiteral("it's a plug.lua"), &gone,
                                     [&](const DaemonAnswers::Answer&) { ++dropped; });
        }
        QCOMPARE(answers().lastCommand(), QStringLiteral("cd ") + m_fx.app->WorkingUNIXDir + QStringLiteral(";./'")
                                              + Binary + QStringLiteral("' -x 'it'\\''s a plug.lua'"));

        qputenv("RADURIR_ANSWER_SLEEP", "30");
        DaemonAnswers::Answer quiet;
        int quietReplies = 0;
        answers().askDescription(QStringLiteral("x.lua"), &context,
                                 [&](const DaemonAnswers::Answer& a) {
                                     quiet = a;
                                     ++quietReplies;
                                 },
                                 300);
        QTRY_COMPARE_WITH_TIMEOUT(quietReplies, 1, Patience);
        QVERIFY(quiet.silent);
        QCOMPARE(quiet.exitCode, -1);
        QVERIFY(DaemonFixture::waitForNoPids(workingDir(), Patience, Binary));
        QCOMPARE(dropped, 0);
    }
};

QTEST_GUILESS_MAIN(TestDaemonAnswers)
#include "tst_daemonanswers.moc"
