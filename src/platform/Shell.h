#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>

#include <stop_token>

namespace platform {

// A command line run by /bin/sh -c, either waited for (Synchronous) or
// reported through signals (Asynchronous). Every command runs in its own
// process group, so Close() can end the whole pipeline it started. Standard
// output and standard error are kept apart: what a command answers is its
// standard output; its complaints are its standard error.
class Shell : public QObject
{
    Q_OBJECT
public:
    enum ShellMode { Synchronous = 0, Asynchronous = 1 };

    explicit Shell(QObject* parent = nullptr);
    ~Shell() override;

    ShellMode Mode = Synchronous;
    // Synchronous commands give up after this many milliseconds (<= 0: never).
    int TimeOut = 30000;
    // Whether Close() (and the destructor) end a command that still runs with
    // its whole process group. A shell that launches a program in the
    // background turns this off: the program must outlive its shell.
    bool EndCommandOnClose = true;
    // The most of a command's standard output that is kept (<= 0: no bound).
    // A command that writes more is ended there and OutputCut() tells; what
    // it wrote up to the bound stays. Standard error keeps its first
    // ErrorLimit bytes and drops the rest, without ending the command.
    qint64 OutputLimit = 16 * 1024 * 1024;
    static constexpr qint64 ErrorLimit = 64 * 1024;
    // Synchronous: a command still running when a stop is asked here (the
    // program quits) is ended with its whole process group; Stopped() tells.
    std::stop_token StopToken;

    // Runs a command line. Synchronous: returns when it has ended (or timed
    // out); Asynchronous: returns at once, DataAvailable and Completed follow.
    // An empty command completes too. The command's standard input is empty,
    // or the given bytes: the way to hand a command a secret, which a command
    // line would show to every user in the process list.
    void Execute(const QString& command, const QByteArray& standardInput = QByteArray());

    // Everything the command wrote to its standard output so far.
    QString Result() const;
    // Everything it wrote to its standard error so far.
    QString ErrorResult() const;
    // Asynchronous: takes what has arrived on standard output since the last
    // call (DataAvailable tells when there is some).
    QString ReadAll();
    // Exit code of the last command; -1 when it could not run, was killed or
    // timed out.
    int ErrorCode() const { return m_errorCode; }
    bool TimedOut() const { return m_timedOut; }
    // Whether the last command was ended (or not run) because a stop was asked.
    bool Stopped() const { return m_stopped; }
    // Whether the last command wrote more than OutputLimit and was ended for it.
    bool OutputCut() const { return m_outputCut; }
    bool IsRunning() const;
    // Process id of the running shell (also its process group), 0 if none.
    qint64 PID() const;

    // Ends a running command and its whole process group. Nothing of that
    // command is reported afterwards.
    void Close();

    // Ends every command of every shell that still runs and would be ended
    // on Close(), each with its process group: the last thing a program does
    // that must end at once, without taking its objects down.
    static void EndEveryCommand();

    // The last command line given to Execute, for diagnostics and tests.
    QString LastCommand() const { return m_command; }

signals:
    void DataAvailable();
    void Completed();

private:
    void startProcess(const QString& command, const QByteArray& standardInput);
    void killGroup();
    void discardProcess();
    // Takes what the process has written so far, within the bounds; false
    // once the output has passed OutputLimit.
    bool collect(QProcess* process);
    void takeOutput(const QByteArray& data);
    void takeError(const QByteArray& data);

    QProcess* m_process = nullptr;
    QByteArray m_output;
    QByteArray m_error;
    qsizetype m_readPos = 0;
    bool m_heldBack = false;   // ReadAll kept back the start of a cut character
    int m_errorCode = 0;
    bool m_timedOut = false;
    bool m_stopped = false;
    bool m_outputCut = false;
    QString m_command;
    qint64 m_listedGroup = 0;   // listed for EndEveryCommand()
};

} // namespace platform
