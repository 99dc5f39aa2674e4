#pragma once

// The built program run as a user runs it, on the test's own display: its
// main window found by its process, its frame's place read from the window
// manager, its preferences file written and read.

#include "Patience.h"
#include "XSession.h"

#include "ChildProcesses.h"
#include "DaemonFixture.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QThread>

#include <csignal>

class DesktopProgram
{
public:
    explicit DesktopProgram(const TempHome& home)
        : m_home(home)
    {
    }
    ~DesktopProgram() { end(); }

    QString preferencesPath() const
    {
        return m_home.configHome() + QStringLiteral("/Preferenze Tolvane 2.9");
    }

    // A complete preferences file: no update check, the window at the given
    // place, the daemon on its own port and, unless asked, no donation reminder.
    void writePreferences(QPoint place, quint16 port, bool autoStartStop = false, bool reminder = false) const
    {
        const QString on = autoStartStop ? QStringLiteral("1") : QStringLiteral("0");
        const QString text = QStringLiteral(
                                 "<Tolvane section>\n<Win_X=%1>\n<Win_Y=%2>\n<AutoStart=%3>\n<AutoCloseApp=0>\n"
                                 "<AutoStop=%3>\n<CrashSafe=0>\n<HideWin=0>\n<MenuBar=0>\n"
                                 "<DisableAutoUpdateCheck=1>\n<DisableDonationWindow=%5>\n</Tolvane section>\n"
                                 "<gandryd section>\n<Address=127.0.0.1>\n<Port=%4>\n<UserAgent=(a random browser)>\n"
                                 "<MaxConnections=5>\n<UseLog=0>\n<LogFormat=-v>\n<UseProxy=0>\n<ProxyAddress=>\n"
                                 "<ProxyPort=>\n<ProxyAuth=0>\n<ProxyUsername=>\n<ProxyPassword=>\n"
                                 "<UseCustomParam=0>\n<CustomParam=>\n</radurir section>\n"
                                 "# written by the test\n")
                                 .arg(place.x())
                                 .arg(place.y())
                                 .arg(on)
                                 .arg(port)
                                 .arg(reminder ? QStringLiteral("0") : QStringLiteral("1"));
        QDir().mkpath(m_home.configHome());
        QFile file(preferencesPath());
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text.toUtf8());
    }

    QString preferences() const
    {
        QFile file(preferencesPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QPoint savedPlace() const
    {
        const QString text = preferences();
        auto value = [&](const char* key) {
            const QRegularExpression entry(QStringLiteral("<%1=(-?\\d+)>").arg(QLatin1String(key)));
            return entry.match(text).captured(1).toInt();
        };
        return {value("Win_X"), value("Win_Y")};
    }

    // Starts the program (with the arguments given). With keepErrors, what it
    // says on standard error is kept for errors() (read once it has ended:
    // it must say little), else it goes to the test's.
    bool start(const QStringList& arguments = {}, bool keepErrors = false)
    {
        end();
        m_errors.clear();
        m_process = new QProcess;
        m_process->setProgram(TempHome::binDir() + QStringLiteral("/tolvane"));
        m_process->setArguments(arguments);
        m_process->setProcessChannelMode(keepErrors ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
        childprocesses::endWithTest(*m_process);
        m_process->start();
        return m_process->waitForStarted(Patience);
    }

    // What the program said on standard error (start() with keepErrors),
    // once waitForEnd() has seen it end.
    QByteArray errors() const { return m_errors; }

    // Starts the program (with the arguments given) and waits until its main
    // window stands still.
    bool launch(const QStringList& arguments = {})
    {
        if (!start(arguments))
            return false;
        m_window.clear();
        const QByteArray search = "xdotool search --all --onlyvisible --pid " + QByteArray::number(m_process->processId())
                                  + " --name '^Tolvane 2'";
        if (!XSession::waitFor([&] {
                m_window = XSession::output(search).trimmed().split('\n').value(0);
                return !m_window.isEmpty();
            }))
            return false;
        return settled();
    }

    qint64 pid() const { return m_process ? m_process->processId() : 0; }
    QByteArray window() const { return m_window; }

    // The main window's frame corner, as the window manager has it.
    QPoint framePlace() const
    {
        const QByteArray info = XSession::output("xwininfo -id " + m_window);
        const QRegularExpression ax(QStringLiteral("Absolute upper-left X:\\s+(-?\\d+)"));
        const QRegularExpression ay(QStringLiteral("Absolute upper-left Y:\\s+(-?\\d+)"));
        const QString text = QString::fromLatin1(info);
        const QPoint client(ax.match(text).captured(1).toInt(), ay.match(text).captured(1).toInt());
        const QString extents =
            QString::fromLatin1(XSession::output("xprop -id " + m_window + " _NET_FRAME_EXTENTS"));
        const QRegularExpression four(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)"));
        const auto m = four.match(extents);
        return client - QPoint(m.captured(1).toInt(), m.captured(3).toInt());
    }

    QSize frameSize() const
    {
        const QString text = QString::fromLatin1(XSession::output("xwininfo -id " + m_window));
        const QRegularExpression w(QStringLiteral("Width:\\s+(\\d+)"));
        const QRegularExpression h(QStringLiteral("Height:\\s+(\\d+)"));
        const QString extents =
            QString::fromLatin1(XSession::output("xprop -id " + m_window + " _NET_FRAME_EXTENTS"));
        const auto m = QRegularExpression(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)")).match(extents);
        return {w.match(text).captured(1).toInt() + m.captured(1).toInt() + m.captured(2).toInt(),
                h.match(text).captured(1).toInt() + m.captured(3).toInt() + m.captured(4).toInt()};
    }

    // Waits until the frame has stood at one place for a while.
    bool settled()
    {
        QPoint last(-100000, -100000);
        int still = 0;
        return XSession::waitFor(
            [&] {
                const QPoint now = framePlace();
                still = now == last ? still + 1 : 0;
                last = now;
                return still >= 6;
            },
            10000);
    }

    // A visible window of the program whose title begins so (empty when none
    // comes within the wait).
    QByteArray waitForWindow(const QByteArray& titleStart, int milliseconds = Patience) const
    {
        if (!m_process)
            return QByteArray();
        const QByteArray search = "xdotool search --all --onlyvisible --pid "
                                  + QByteArray::number(m_process->processId()) + " --name '^" + titleStart + "'";
        QByteArray found;
        XSession::waitFor(
            [&] {
                found = XSession::output(search).trimmed().split('\n').value(0);
                return !found.isEmpty();
            },
            milliseconds);
        return found;
    }

    // Sends a signal and waits for the program to end; answers its exit code
    // (-1 when it did not end).
    int signalAndWait(int number)
    {
        if (!m_process)
            return -1;
        ::kill(pid_t(m_process->processId()), number);
        return waitForEnd();
    }

    // Waits for the program to end; answers its exit code (-1 when it did
    // not end within the wait, -2 when it crashed).
    int waitForEnd(int milliseconds = Patience)
    {
        if (!m_process)
            return -1;
        if (!m_process->waitForFinished(milliseconds))
            return -1;
        const int code = m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -2;
        if (m_process->processChannelMode() == QProcess::SeparateChannels)
            m_errors = m_process->readAllStandardError();
        delete m_process;
        m_process = nullptr;
        return code;
    }

    // Ends the program if it still runs (by its own id).
    void end()
    {
        if (!m_process)
            return;
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
        delete m_process;
        m_process = nullptr;
    }

private:
    const TempHome& m_home;
    QProcess* m_process = nullptr;
    QByteArray m_window;
    QByteArray m_errors;
};
