#include "platform/Shell.h"

#include "platform/Reaper.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <set>
#include <utility>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

// The process groups of the commands that run and are ended on Close(), for
// EndEveryCommand(). A group stays listed until its shell has been reaped, so
// its number cannot have been given to another meanwhile.
std::mutex runningMutex;
std::set<qint64>& runningGroups()
{
    static std::set<qint64> groups;
    return groups;
}

void listGroup(qint64 group, bool running)
{
    if (group <= 1)
        return;
    std::lock_guard lock(runningMutex);
    if (running)
        runningGroups().insert(group);
    else
        runningGroups().erase(group);
}

} // namespace

void Shell::EndEveryCommand()
{
    std::lock_guard lock(runningMutex);
    for (const qint64 group : runningGroups())
        if (group > 1 && group != ::getpid())
            ::kill(-pid_t(group), SIGKILL);
}

Shell::Shell(QObject* parent)
    : QObject(parent)
{
}

Shell::~Shell()
{
    Close();
}

void Shell::startProcess(const QString& command, const QByteArray& standardInput)
{
    discardProcess();
    m_output.clear();
    m_error.clear();
    m_readPos = 0;
    m_heldBack = false;
    m_errorCode = 0;
    m_timedOut = false;
    m_stopped = false;
    m_outputCut = false;
    m_command = command;
    m_listedGroup = 0;

    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    if (standardInput.isEmpty())
        m_process->setStandardInputFile(QProcess::nullDevice());
    // Its own process group: Close() and time-outs end the whole pipeline.
    m_process->setChildProcessModifier([] { ::setpgid(0, 0); });
    // Qt takes its end in, by its id: the program's reaper must not.
    Reaper::start(*m_process, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    if (EndCommandOnClose && m_process->processId() > 1) {
        m_listedGroup = m_process->processId();
        listGroup(m_listedGroup, true);
    }
    if (!standardInput.isEmpty()) {
        // Written through the pipe as the command reads it; the end of the
        // input follows.
        m_process->write(standardInput);
        m_process->closeWriteChannel();
    }
}

void Shell::Execute(const QString& command, const QByteArray& standardInput)
{
    if (Mode == Synchronous && StopToken.stop_requested()) {
        discardProcess();
        m_output.clear();
        m_error.clear();
        m_command = command;
        m_timedOut = m_outputCut = false;
        m_stopped = true;
        m_errorCode = -1;
        return;
    }
    startProcess(command, standardInput);
    QProcess* process = m_process;

    if (Mode == Synchronous) {
        if (!process->waitForStarted(-1)) {
            m_errorCode = -1;
            discardProcess();
            return;
        }
        // Read as it comes, in short slices, so the output is bounded while
        // the command runs and not only once it has ended.
        QElapsedTimer clock;
        clock.start();
        // Ended by us (a stop, its time up, output past its bound): its
        // whole group, with what it wrote until then.
        auto endIt = [this, process] {
            killGroup();
            process->waitForFinished(2000);
            collect(process);
            m_errorCode = -1;
            discardProcess();
        };
        while (process->state() != QProcess::NotRunning) {
            if (StopToken.stop_requested()) {
                m_stopped = true;
                endIt();
                return;
            }
            int wait = 20;
            if (TimeOut > 0) {
                const qint64 left = TimeOut - clock.elapsed();
                if (left <= 0) {
                    m_timedOut = true;
                    endIt();
                    return;
                }
                wait = int(qMin<qint64>(left, wait));
            }
            // A command that closed its output and goes on is waited for too.
            if (!process->waitForReadyRead(wait) && process->state() != QProcess::NotRunning)
                process->waitForFinished(wait);
            if (!collect(process)) {
                endIt();
                return;
            }
        }
        collect(process);
        m_errorCode = process->exitStatus() == QProcess::NormalExit && !m_outputCut ? process->exitCode() : -1;
        discardProcess();
        return;
    }

    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
        if (process != m_process)
            return;
        const qsizetype before = m_output.size();
        const bool cut = m_outputCut;
        takeOutput(process->readAllStandardOutput());
        // Past the bound the command has said enough: it is ended, and its
        // completion follows.
        if (m_outputCut && !cut)
            killGroup();
        if (m_output.size() > before)
            emit DataAvailable();
    });
    connect(process, &QProcess::readyReadStandardError, this, [this, process] {
        if (process == m_process)
            takeError(process->readAllStandardError());
    });
    connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
        if (process != m_process)
            return;
        const qsizetype before = m_output.size();
        takeOutput(process->readAllStandardOutput());
        takeError(process->readAllStandardError());
        m_errorCode = status == QProcess::NormalExit && !m_outputCut ? code : -1;
        discardProcess();
        if (m_output.size() > before || m_heldBack)
            emit DataAvailable();
        emit Completed();
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (process != m_process || error != QProcess::FailedToStart)
            return;
        m_errorCode = -1;
        discardProcess();
        emit Completed();
    });
}

void Shell::takeOutput(const QByteArray& data)
{
    if (OutputLimit > 0 && m_output.size() + data.size() > OutputLimit) {
        m_output += data.left(qMax<qint64>(0, OutputLimit - m_output.size()));
        m_outputCut = true;
        return;
    }
    m_output += data;
}

void Shell::takeError(const QByteArray& data)
{
    if (m_error.size() < ErrorLimit)
        m_error += data.left(ErrorLimit - m_error.size());
}

bool Shell::collect(QProcess* process)
{
    takeOutput(process->readAllStandardOutput());
    takeError(process->readAllStandardError());
    return !m_outputCut;
}

QString Shell::Result() const
{
    return QString::fromUtf8(m_output);
}

QString Shell::ErrorResult() const
{
    return QString::fromUtf8(m_error);
}

QString Shell::ReadAll()
{
    qsizetype end = m_output.size();
    // While the command runs, a character cut between two reads waits for its
    // other bytes instead of turning into two broken ones.
    m_heldBack = false;
    if (IsRunning()) {
        qsizetype lead = end;
        while (lead > m_readPos && end - lead < 4 && (uchar(m_output.at(lead - 1)) & 0xC0) == 0x80)
            --lead;
        if (lead > m_readPos) {
            const uchar c = uchar(m_output.at(lead - 1));
            const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (length > 1 && end - (lead - 1) < length) {
                end = lead - 1;
                m_heldBack = true;
            }
        }
    }
    const QByteArray chunk = m_output.mid(m_readPos, end - m_readPos);
    m_readPos = end;
    return QString::fromUtf8(chunk);
}

bool Shell::IsRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

qint64 Shell::PID() const
{
    return IsRunning() ? m_process->processId() : 0;
}

void Shell::killGroup()
{
    if (!m_process)
        return;
    const qint64 pid = m_process->processId();
    // Never signal group 0 or 1, or our own.
    if (pid > 1 && pid != ::getpid())
        ::kill(-pid_t(pid), SIGKILL);
}

void Shell::Close()
{
    if (IsRunning()) {
        // Nothing of a closed command may be reported.
        m_process->disconnect(this);
        if (EndCommandOnClose) {
            killGroup();
            m_process->waitForFinished(2000);
        }
        m_errorCode = -1;
    }
    discardProcess();
}

void Shell::discardProcess()
{
    if (!m_process)
        return;
    QProcess* process = m_process;
    m_process = nullptr;
    process->disconnect(this);
    const qint64 group = std::exchange(m_listedGroup, 0);
    if (process->state() != QProcess::NotRunning) {
        // Still running (a command kept on close, or a failed kill): let it
        // finish on its own.
        connect(process, &QProcess::finished, process, [process, group] {
            listGroup(group, false);
            process->deleteLater();
        });
        process->setParent(nullptr);
    } else {
        listGroup(group, false);
        process->deleteLater();
    }
}

} // namespace platform
