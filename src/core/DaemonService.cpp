#include "core/DaemonService.h"

#include "core/DaemonAnswers.h"
#include "core/DaemonWatch.h"
#include "core/LocalizationModule.h"
#include "core/LockTexts.h"
#include "platform/OutsideText.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

qint64 steadyMilliseconds()
{
    return QDeadlineTimer::current().deadline();
}

} // namespace

DaemonService::DaemonService(QObject* parent)
    : QObject(parent)
    , Clock(steadyMilliseconds)
    , Launcher(&platform::FollowedProcess::launch)
    , Follower(&platform::FollowedProcess::follow)
    , m_finder(new DaemonFinder(this))
    , m_poll(new QTimer(this))
    , m_deadline(new QTimer(this))
    , m_watch(new DaemonWatch(*this))
    , m_answers(new DaemonAnswers(m_place, this))
{
    qRegisterMetaType<DaemonService::State>();
    qRegisterMetaType<DaemonService::StartFailure>();
    qRegisterMetaType<platform::LockFile::Outcome>();
    m_deadline->setSingleShot(true);
    // A grace is a grace: a coarse timer may end it a twentieth early.
    m_deadline->setTimerType(Qt::PreciseTimer);
    connect(m_poll, &QTimer::timeout, this, &DaemonService::poll);
    connect(m_deadline, &QTimer::timeout, this, &DaemonService::stopDeadline);
    connect(m_finder, &DaemonFinder::looked, this, &DaemonService::onLook);
}

void DaemonService::setPlace(const DaemonPlace& place)
{
    m_place = place;
    m_folder = DaemonCommands::folderAsKernelShows(place.folder);
    forgetDaemon();
    m_finder->setProgram(place.folder, place.binary);
    updateSearching();
    m_finder->look();
}

void DaemonService::setSettings(const DaemonSettings& settings)
{
    m_settings = settings;
    // Crash-safe turned off while it waited to try again: the start failed.
    if (!settings.crashSafe && m_state == State::Retrying)
        setState(State::Failed);
}

bool DaemonService::mayRestart() const
{
    switch (m_state) {
    case State::Stopped:
    case State::Failed:
        return true;
    case State::Retrying:
        return Clock() >= m_retryAt;
    case State::Starting:
    case State::Running:
    case State::Stopping:
        break;
    }
    return false;
}

bool DaemonService::hasLooked() const
{
    // Without a daemon's place there is nothing to look for.
    return m_place.binary.isEmpty() || m_finder->hasLooked() || m_known.pid > 1 || m_process;
}

void DaemonService::afterFirstLook(QObject* context, std::function<void()> then)
{
    if (hasLooked()) {
        then();
        return;
    }
    connect(this, &DaemonService::lookAnswered, context, std::move(then), Qt::SingleShotConnection);
    m_finder->look();
}

void DaemonService::lookAfresh()
{
    m_lookAfter = m_finder->looks();
    m_finder->look(true);   // a test's table answers at once
}

void DaemonService::onLook(const DaemonFinder::Look& look)
{
    // A daemon of ours is followed, not looked for; a launch that ended and
    // may have left its daemon in the background is looked for.
    const bool lookedFor = (!m_process && m_step != Step::Confirming)
        || ((m_step == Step::Background || m_step == Step::Confirming) && lookedAfter(look));
    if (m_known.pid <= 1 && lookedFor && !m_place.binary.isEmpty()) {
        // The folder as the kernel spells it now (a link, a folder made again).
        m_folder = DaemonCommands::folderAsKernelShows(m_place.folder);
        const int pid = DaemonCommands::pidFromProcesses(look.named, m_place.binary, m_place.updaterArguments,
                                                         m_place.folder);
        for (const platform::ProcessInfo& process : look.named) {
            if (process.pid == pid) {
                m_known = {process.pid, process.startTime};
                break;
            }
        }
    }
    updateSearching();
    switch (m_step) {
    case Step::Looking:
        // A start waits for a look begun after it: an earlier one may have
        // read a daemon that has ended since, or missed one that came since.
        if (lookedAfter(look))
            afterStartLook();
        break;
    case Step::Background:
        // The daemon our launch left behind: followed as one found, unless
        // its session still holds it (then the launch is still followed).
        if (m_known.pid > 1) {
            if (m_process && m_process->livesOn())
                forgetDaemon();
            else
                m_process.reset();
            started();
        }
        break;
    case Step::Confirming:
        if (lookedAfter(look)) {
            // Found: it runs on, as a daemon found; else it has stopped.
            setState(m_known.pid > 1 ? State::Running : State::Stopped);
        }
        break;
    case Step::None:
    case Step::Launched:
    case Step::Ending:
    case Step::Killed:
        break;
    }
    emit lookAnswered();
}

void DaemonService::updateSearching()
{
    m_finder->setSearching(m_known.pid <= 1 && (!m_process || m_step == Step::Background)
                           && !m_place.binary.isEmpty());
}

DaemonService::~DaemonService()
{
    // Nobody listens now.
    blockSignals(true);
    finishStopping();
    delete m_watch;
}

void DaemonService::finishStopping()
{
    // The program is ending: nothing else would send SIGKILL once the grace
    // is over. Twice the grace at most, then it is left as it is.
    for (int round = 0; round < 2 && m_state == State::Stopping && m_process; ++round) {
        const int left = m_deadline->isActive() ? m_deadline->remainingTime() : 0;
        if (m_process->waitUntilGone(std::max(0, left))) {
            if (m_state == State::Stopping && m_process)
                finishStop();
            break;
        }
        m_deadline->stop();
        stopDeadline();
    }
}

void DaemonService::setState(State state, Step step)
{
    m_step = step;
    if (state == m_state)
        return;
    const State previous = m_state;
    m_state = state;
    if (state == State::Running)
        m_told.reset();   // a daemon that runs: the next failure is news
    emit stateChanged(previous, state);
}

platform::ProcessTable& DaemonService::table()
{
    if (m_table)
        return *m_table;
    if (m_sourceTable)
        return *m_sourceTable;
    return platform::ProcessTable::system();
}

bool DaemonService::stillOurs(const platform::ProcessInfo& process) const
{
    return process.pid == m_known.pid && process.startTime == m_known.startTime && !process.zombie
        && (process.name.isEmpty() || process.name == m_place.binary.left(15))
        && DaemonCommands::runsInFolder(process.workingDir, m_folder);
}

int DaemonService::probe()
{
    // The daemon found before, if it is still the same process: one read.
    if (m_known.pid > 1) {
        if (const std::optional<platform::ProcessInfo> process = table().read(m_known.pid);
            process && stillOurs(*process))
            return int(m_known.pid);
        // Gone: another may run too, which a look finds.
        forgetDaemon();
        updateSearching();
        m_finder->look();
    }
    return -1;
}

int DaemonService::GetPID()
{
    // The process followed: its end, if it has come, is taken in now.
    if (m_process && !m_process->hasEnded())
        m_process->checkEnd();
    switch (m_state) {
    case State::Starting:
        // Whether it serves yet is the poll's to ask.
        return -1;
    case State::Running:
        if (m_process) {
            if (!m_process->hasEnded())
                return int(m_process->pid());
            // Its first process has ended: what its session still holds runs
            // on while it serves.
            if (const QList<qint64> left = m_process->processes(); !left.isEmpty() && launchServes())
                return int(left.first());
            leftBehindEnds();
            return -1;
        }
        if (m_step == Step::Confirming)
            return -1;
        break;
    case State::Stopping:
        // A launch that never served has no daemon to show.
        if (m_process)
            return m_served ? int(m_process->pid()) : -1;
        break;
    case State::Stopped:
    case State::Failed:
    case State::Retrying:
        break;
    }
    const int pid = probe();
    if (m_state == State::Stopping)
        return m_known.pid > 1 ? pid : -1;
    if (pid != -1)
        setState(State::Running);
    else if (m_state == State::Running)
        setState(State::Stopped);
    return pid;
}

void DaemonService::tell(const StartFailure& failure)
{
    const bool same = m_told && *m_told == failure;
    m_told = failure;
    if (failure.askedByUser || !same)
        emit startFailed(failure);
}

DaemonService::StartOutcome DaemonService::StartDaemon(StartReason reason)
{
    const bool user = reason == StartReason::User;
    // Not while the daemon is being installed or replaced.
    if (isInstalling())
        return StartOutcome::Installing;
    switch (m_state) {
    case State::Starting:
        return StartOutcome::UnderWay;
    case State::Running:
        return StartOutcome::AlreadyRunning;
    case State::Stopping:
        // A start that failed is being ended: it is told first.
        if (m_afterStop == AfterStop::GivenUp || m_afterStop == AfterStop::Failed)
            return StartOutcome::UnderWay;
        // Once the daemon is gone.
        m_afterStop = AfterStop::StartAgain;
        m_startAgainReason = reason;
        return StartOutcome::Queued;
    case State::Stopped:
    case State::Failed:
    case State::Retrying:
        break;
    }
    if (probe() != -1) {
        setState(State::Running);
        return StartOutcome::AlreadyRunning;
    }
    const DaemonCommands::Options parameters = options();
    if (const DaemonCommands::Missing missing = DaemonCommands::missingParameter(parameters);
        missing != DaemonCommands::Missing::Nothing) {
        const bool proxy = missing != DaemonCommands::Missing::ClosingQuote;
        tell({StartFailure::Cause::BadParameters,
              proxy ? parameters.proxy.address + QLatin1Char('\n') + parameters.proxy.port : parameters.customLine, user,
              missing});
        return StartOutcome::BadParameters;
    }
    if (!holdsWatchLock()) {
        // Named by its cause: another program holds it, or something that
        // is no lock of ours stands at its name.
        StartFailure refusal{StartFailure::Cause::AnotherWatcher, QString(), user};
        if (m_watchLockLast.status == platform::LockFile::Status::Refused) {
            refusal.cause = StartFailure::Cause::WatchLockUnusable;
            refusal.detail = m_watchLock->path();
            refusal.lock = m_watchLockLast;
        }
        tell(refusal);
        return StartOutcome::Refused;
    }
    // What would make the launch fail, or hang, is looked at first.
    // (Nothing to launch before the daemon has a place.)
    const QByteArray daemon = QFile::encodeName(daemonPath());
    struct stat info;
    if (daemon.isEmpty() || ::stat(daemon.constData(), &info) != 0 || !S_ISREG(info.st_mode)
        || ::access(daemon.constData(), X_OK) != 0) {
        tell({StartFailure::Cause::DaemonMissing, daemonPath(), user});
        return StartOutcome::Refused;
    }
    const QByteArray report = QFile::encodeName(reportPath());
    if (!report.isEmpty() && ::lstat(report.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
        tell({StartFailure::Cause::ReportNotFile, reportPath(), user});
        return StartOutcome::Refused;
    }
    // Whether a daemon runs is looked at afresh, every process read again:
    // one started another way a moment ago, or a process that became it, is
    // not known yet, and a second one must not be launched beside it.
    m_startReason = reason;
    m_startOptions = parameters;
    setState(State::Starting, Step::Looking);
    lookAfresh();
    if (m_step == Step::Looking)
        return StartOutcome::Looking;
    if (m_state == State::Running)
        return StartOutcome::AlreadyRunning;
    return m_state == State::Starting ? StartOutcome::Launched : StartOutcome::Refused;
}

void DaemonService::afterStartLook()
{
    if (m_state != State::Starting || m_step != Step::Looking)
        return;
    if (probe() != -1) {
        // It runs already: nothing is launched.
        setState(State::Running);
        return;
    }
    // The daemon is being replaced meanwhile: nothing to start.
    if (isInstalling()) {
        setState(State::Stopped);
        return;
    }
    launch();
}

void DaemonService::launch()
{
    m_reportOffset = reportSize();
    m_served = false;
    bool known = false;
    const uint port = DaemonCommands::serverPort(m_startOptions).toUInt(&known);
    m_port = known && port > 0 && port < 65536 ? std::optional<quint16>(quint16(port)) : std::nullopt;
    m_portBefore = m_port ? platform::listeningSockets(*m_port) : QSet<QByteArray>();
    // One process, the daemon itself once its shell has become it: followed
    // to its end. It belongs to no object of ours: it outlives the program.
    m_process = Launcher(DaemonCommands::launchCommand(m_place.shellFolder, m_place.binary,
                                                      DaemonCommands::parameterLine(m_startOptions)),
                         m_place.folder);
    if (!m_process) {
        failStart(launchFailure(true));
        return;
    }
    setState(State::Starting, Step::Launched);
    updateSearching();
    connect(m_process.get(), &platform::FollowedProcess::ended, this, &DaemonService::processEnded);
    m_deadline->start(std::max(0, StartTimeOut));
    m_poll->start(std::max(1, ServingInterval));
    if (m_process->hasEnded())
        processEnded();
}

bool DaemonService::launchServes() const
{
    switch (m_process->serves()) {
    case platform::FollowedProcess::Serving::Yes:
        return true;
    case platform::FollowedProcess::Serving::No:
        return false;
    case platform::FollowedProcess::Serving::NotKnown:
        break;
    }
    // A process of it hides its sockets (it made itself non-dumpable): a
    // socket of the user's that listens on the daemon's port, and did not
    // before the launch, is its.
    if (!m_port)
        return false;
    const QSet<QByteArray> now = platform::listeningSockets(*m_port);
    return std::any_of(now.cbegin(), now.cend(), [this](const QByteArray& socket) { return !m_portBefore.contains(socket); });
}

void DaemonService::started()
{
    m_poll->stop();
    m_deadline->stop();
    m_served = true;
    updateSearching();
    setState(State::Running);
}

void DaemonService::poll()
{
    if (!m_process) {
        m_poll->stop();
        return;
    }
    switch (m_state) {
    case State::Starting: {
        // Its end, if it has come, decides first: a process on its way out
        // tells nothing of serving.
        m_process->checkEnd();
        if (m_state != State::Starting || !m_process)
            return;
        if (launchServes()) {
            started();
            return;
        }
        if (m_step != Step::Background)
            return;
        // Nothing of it left, and no daemon of it found in its time: it failed.
        if (!m_process->livesOn() && Clock() - m_launchEndedAt >= BackgroundLook) {
            failStart(launchFailure(true));
            return;
        }
        m_finder->look(true);
        return;
    }
    case State::Stopping:
        m_process->checkEnd();
        if (m_state == State::Stopping && m_process && !m_process->livesOn())
            finishStop();
        return;
    case State::Running:
    case State::Stopped:
    case State::Failed:
    case State::Retrying:
        m_poll->stop();
        return;
    }
}

DaemonService::StartFailure DaemonService::launchFailure(bool ended) const
{
    StartFailure failure{StartFailure::Cause::DidNotStart, reportWordsSince(m_reportOffset),
                         m_startReason == StartReason::User};
    failure.ended = ended;
    if (!ended)
        failure.seconds = (StartTimeOut + 999) / 1000;
    if (m_process) {
        failure.end = m_process->end();
        // The shell's own complaint (a folder it could not enter) comes first.
        const QString shell = daemonWords(m_process->shellErrors(), QString());
        if (!shell.isEmpty())
            failure.detail = failure.detail.isEmpty() ? shell : shell + QLatin1Char('\r') + failure.detail;
    }
    return failure;
}

void DaemonService::failStart(StartFailure failure)
{
    m_poll->stop();
    m_deadline->stop();
    m_process.reset();
    updateSearching();
    m_retryAt = Clock() + RetryDelay;
    setState(m_settings.crashSafe ? State::Retrying : State::Failed);
    tell(failure);
}

void DaemonService::processEnded()
{
    if (!m_process || !m_process->hasEnded())
        return;
    const std::optional<platform::FollowedProcess::End> end = m_process->end();
    const bool endedWell = end && !end->signalled && end->code == 0;
    switch (m_state) {
    case State::Starting:
        if (m_step != Step::Launched)
            return;
        // Ended with status 0, it may have left the daemon in the
        // background, in its session or out of it: that is looked for.
        if (endedWell) {
            m_launchEndedAt = Clock();
            setState(State::Starting, Step::Background);
            updateSearching();
            lookAfresh();
            return;
        }
        // It ended before it served: the start failed, told in its own words
        // once what it left is ended too.
        if (m_process->livesOn())
            beginStop(AfterStop::Failed);
        else
            failStart(launchFailure(true));
        return;
    case State::Stopping:
        if (!m_process->livesOn())
            finishStop();
        return;
    case State::Running:
        break;
    case State::Stopped:
    case State::Failed:
    case State::Retrying:
        return;
    }
    // Running: what its session still holds runs on while it serves.
    if (m_process->livesOn()) {
        if (!launchServes())
            leftBehindEnds();
        return;
    }
    m_process.reset();
    updateSearching();
    if (endedWell) {
        // It may have left the daemon in the background: a look says.
        setState(State::Running, Step::Confirming);
        lookAfresh();
        return;
    }
    // A daemon of ours that ended by itself: stopped (crash-safe's tick
    // starts it again).
    m_finder->look();
    setState(State::Stopped);
}

void DaemonService::leftBehindEnds()
{
    // The daemon of our launch no longer serves: what it left is ended, and
    // then it has stopped (crash-safe starts it again).
    if (m_process && m_process->livesOn()) {
        beginStop(AfterStop::Stopped);
        return;
    }
    m_process.reset();
    updateSearching();
    m_finder->look();
    setState(State::Stopped);
}

DaemonService::StopOutcome DaemonService::StopDaemon()
{
    switch (m_state) {
    case State::Stopping:
        if (m_afterStop == AfterStop::StartAgain)
            m_afterStop = AfterStop::Stopped;   // a stop asked now stands
        return StopOutcome::UnderWay;
    case State::Starting:
        if (!m_process) {
            // Still looking whether one runs: nothing will be launched.
            setState(State::Stopped);
            return StopOutcome::Cancelled;
        }
        // The launch is given up at the user's word: ended, nothing told.
        beginStop(AfterStop::Stopped);
        return StopOutcome::Stopping;
    case State::Running:
        if (m_step == Step::Confirming) {
            // Nothing of ours lives; a daemon it left is not known yet.
            setState(State::Stopped);
            return StopOutcome::NotRunning;
        }
        break;
    case State::Stopped:
    case State::Failed:
    case State::Retrying:
        if (GetPID() == -1)
            return StopOutcome::NotRunning;
        break;
    }
    if (!m_process) {
        // A daemon found, not launched here: followed from now on, if it is
        // still the one found (its pid and start time).
        if (probe() == -1) {
            setState(State::Stopped);
            return StopOutcome::NotRunning;
        }
        m_process = Follower(m_known.pid, m_known.startTime);
        if (!m_process) {
            // Gone since, or another now: a look says which; one that is
            // still there cannot be stopped, and runs on.
            const qint64 pid = m_known.pid;
            if (probe() != -1) {
                emit stopFailed(pid, true);
                return StopOutcome::CannotStop;
            }
            setState(State::Stopped);
            return StopOutcome::NotRunning;
        }
        m_served = true;
        connect(m_process.get(), &platform::FollowedProcess::ended, this, &DaemonService::processEnded);
    }
    beginStop(AfterStop::Stopped);
    switch (m_state) {
    case State::Stopping:
        return StopOutcome::Stopping;
    case State::Running:
        return StopOutcome::CannotStop;   // told
    case State::Starting:
    case State::Stopped:
    case State::Failed:
    case State::Retrying:
        break;
    }
    return StopOutcome::NotRunning;
}

void DaemonService::beginStop(AfterStop then)
{
    m_poll->stop();
    m_afterStop = then;
    setState(State::Stopping, Step::Ending);
    if (!m_process || !m_process->livesOn()) {
        finishStop();
        return;
    }
    if (m_process->signalAll(SIGTERM) == 0 && m_process->livesOn()) {
        // No signal reaches it: it runs on, and this is told.
        const qint64 pid = m_process->pid();
        if (!m_process->isLaunch())
            m_process.reset();
        m_afterStop = AfterStop::Stopped;
        setState(State::Running);
        emit stopFailed(pid, true);
        return;
    }
    m_deadline->start(std::max(0, StopGrace));
    m_poll->start(std::max(1, StopInterval));
}

void DaemonService::stopDeadline()
{
    switch (m_state) {
    case State::Starting:
        if (!m_process)
            return;
        // No sign of serving in its time: what is left of it is ended, and
        // then the failure is told; nothing left, it is told now.
        if (m_process->livesOn())
            beginStop(AfterStop::GivenUp);
        else
            failStart(launchFailure(true));
        return;
    case State::Stopping:
        break;
    case State::Running:
    case State::Stopped:
    case State::Failed:
    case State::Retrying:
        return;
    }
    if (!m_process || !m_process->livesOn()) {
        finishStop();
        return;
    }
    const qint64 pid = m_process->pid();
    if (m_step != Step::Killed) {
        // Still there after its grace: SIGKILL, to all of it.
        setState(State::Stopping, Step::Killed);
        m_process->signalAll(SIGKILL);
        m_deadline->start(std::max(0, StopGrace));
        appendToReport(m_place.appName.toUtf8() + ": " + m_place.binary.toUtf8() + " (pid " + QByteArray::number(pid)
                       + ") did not end within " + QByteArray::number(StopGrace / 1000.0)
                       + " s of SIGTERM and was killed (SIGKILL).\n");
        emit daemonKilled(pid);
        return;
    }
    // Not even SIGKILL ended it: it runs, and the state says so.
    m_poll->stop();
    m_afterStop = AfterStop::Stopped;
    m_served = true;
    setState(State::Running);
    emit stopFailed(pid, false);
}

void DaemonService::finishStop()
{
    // Seen through once.
    if (m_state != State::Stopping)
        return;
    m_deadline->stop();
    m_poll->stop();
    const AfterStop then = std::exchange(m_afterStop, AfterStop::Stopped);
    StartFailure failure;
    if (then == AfterStop::GivenUp || then == AfterStop::Failed)
        failure = launchFailure(then == AfterStop::Failed);
    m_process.reset();
    forgetDaemon();
    // Another daemon may run too: a look finds it.
    updateSearching();
    m_finder->look();
    switch (then) {
    case AfterStop::GivenUp:
    case AfterStop::Failed:
        m_retryAt = Clock() + RetryDelay;
        setState(m_settings.crashSafe ? State::Retrying : State::Failed);
        tell(failure);
        return;
    case AfterStop::StartAgain:
        setState(State::Stopped);
        StartDaemon(m_startAgainReason);
        return;
    case AfterStop::Stopped:
        setState(State::Stopped);
        return;
    }
}

QString DaemonService::reportPath() const
{
    if (m_place.folder.isEmpty() || m_place.binary.isEmpty())
        return QString();
    return m_place.folder + QLatin1Char('/') + m_place.binary + QStringLiteral(".log");
}

namespace {

// The report opened without blocking and without following a link; -1
// unless it is a regular file.
int openReport(const QString& path, int flags)
{
    if (path.isEmpty())
        return -1;
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

qint64 DaemonService::reportSize() const
{
    struct stat info;
    const QByteArray path = QFile::encodeName(reportPath());
    if (path.isEmpty() || ::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    return info.st_size;
}

QString DaemonService::reportWordsSince(qint64 offset) const
{
    const int fd = openReport(reportPath(), O_RDONLY);
    if (fd < 0)
        return QString();
    struct stat info;
    QByteArray text;
    if (::fstat(fd, &info) == 0) {
        // A report cleared meanwhile holds only what came after.
        if (info.st_size < offset)
            offset = 0;
        // Its last lines are enough: a complaint ends what it says.
        const qint64 from = std::max(offset, qint64(info.st_size) - 65536);
        text.resize(info.st_size - from);
        const ssize_t got = ::pread(fd, text.data(), size_t(text.size()), off_t(from));
        text.resize(std::max<ssize_t>(got, 0));
    }
    ::close(fd);
    return daemonWords(text, m_place.appName);
}

QString DaemonService::daemonWords(const QByteArray& output, const QString& ownSigner)
{
    return OutsideText::quoted(output, ownSigner, DaemonWordsLines, DaemonWordsLineLength);
}

void DaemonService::appendToReport(const QByteArray& line) const
{
    const int fd = openReport(reportPath(), O_WRONLY | O_APPEND | O_CREAT);
    if (fd < 0)
        return;
    (void)::write(fd, line.constData(), size_t(line.size()));
    ::close(fd);
}

bool DaemonService::holdsWatchLock()
{
    if (m_place.folder.isEmpty())
        return true;
    const QString path = m_place.folder + QStringLiteral("/.watch.lock");
    if (!m_watchLock || m_watchLock->path() != path) {
        m_watchLock = std::make_unique<platform::LockFile>(path);
        m_watchLockTold.reset();
    }
    using Status = platform::LockFile::Status;
    const platform::LockFile::Outcome outcome = m_watchLock->tryLock();
    m_watchLockLast = outcome;
    const auto tellOnce = [&] {
        if (m_watchLockTold != outcome) {
            m_watchLockTold = outcome;
            emit watchLockUnusable(path, outcome);
        }
    };
    switch (outcome.status) {
    case Status::Held:
        m_watchLockTold.reset();
        return true;
    case Status::Busy:
        return false;
    case Status::NoFolder:
        // Nothing installed yet: no daemon to start either.
        return true;
    case Status::CannotExist:
        // No program can hold a lock here: as without one.
        tellOnce();
        return true;
    case Status::Refused:
        tellOnce();
        return false;
    }
    return false;
}

QString DaemonService::stopFailureText(bool unreachable)
{
    const bool it = LocalizationModule::isItalian();
    if (unreachable)
        return it ? QString::fromUtf8("Impossibile arrestare il servizio: il sistema non permette di inviargli il "
                                      "segnale di arresto (potrebbe appartenere a un altro utente). È ancora attivo.")
                  : QStringLiteral("The service could not be stopped: the system does not let Tolvane send it the "
                                   "stop signal (it may belong to another user). It is still running.");
    return it ? QString::fromUtf8("Impossibile arrestare il servizio: è ancora attivo dopo SIGTERM e SIGKILL.")
              : QStringLiteral("The service could not be stopped: it still runs after SIGTERM and SIGKILL.");
}

QString DaemonService::failureText(const StartFailure& failure)
{
    const bool it = LocalizationModule::isItalian();
    switch (failure.cause) {
    case StartFailure::Cause::BadParameters: {
        const char* what = nullptr;
        switch (failure.missing) {
        case DaemonCommands::Missing::ProxyAddress:
            what = it ? "manca l'indirizzo del proxy" : "the proxy's address is missing";
            break;
        case DaemonCommands::Missing::ProxyPort:
            what = it ? "manca la porta del proxy" : "the proxy's port is missing";
            break;
        case DaemonCommands::Missing::ProxyAddressAndPort:
            what = it ? "mancano l'indirizzo e la porta del proxy" : "the proxy's address and port are missing";
            break;
        case DaemonCommands::Missing::ClosingQuote:
        case DaemonCommands::Missing::Nothing:
            return (it ? QString::fromUtf8("Il servizio non è stato avviato: nella riga dei parametri "
                                           "personalizzati c'è una virgoletta aperta e mai chiusa.")
                       : QStringLiteral("The service was not started: the custom parameter line has a quote "
                                        "that is never closed."))
                + QStringLiteral("\r\r") + failure.detail;
        }
        QString proxyCaption = LocalizationModule::LabelCheckProxy().trimmed();
        if (proxyCaption.endsWith(QLatin1Char(':')))
            proxyCaption.chop(1);
        return (it ? QString::fromUtf8("Il servizio non è stato avviato: \"%1\" è selezionato ma %2.")
                   : QStringLiteral("The service was not started: \"%1\" is ticked but %2."))
            .arg(proxyCaption, QString::fromUtf8(what));
    }
    case StartFailure::Cause::DaemonMissing:
        return (it ? QString::fromUtf8("Il servizio non è stato avviato: il programma del servizio manca o non è "
                                       "eseguibile.")
                   : QStringLiteral("The service was not started: its program is missing or cannot be run."))
            + (failure.detail.isEmpty() ? QString() : QStringLiteral("\r\r") + failure.detail);
    case StartFailure::Cause::ReportNotFile:
        return (it ? QString::fromUtf8("Il servizio non è stato avviato: il suo resoconto non è un file normale.")
                   : QStringLiteral("The service was not started: its log is not a regular file."))
            + QStringLiteral("\r\r") + failure.detail;
    case StartFailure::Cause::AnotherWatcher:
        return it ? QString::fromUtf8("Il servizio non è stato avviato: un altro programma controlla già il servizio "
                                      "di questa cartella di lavoro; questo ne mostra soltanto lo stato.")
                  : QStringLiteral("The service was not started: another program already looks after the service "
                                   "of this working folder; this one only shows its state.");
    case StartFailure::Cause::WatchLockUnusable:
        return LockTexts::startRefused(failure.detail, failure.lock);
    case StartFailure::Cause::DidNotStart:
        break;
    }
    const QString text = it ? QString::fromUtf8("Il servizio non si è avviato.")
                            : QStringLiteral("The service did not start.");
    QString how;
    if (!failure.ended) {
        how = it ? QString::fromUtf8("Dopo %1 secondi non era ancora in servizio ed è stato terminato.")
                 : QStringLiteral("It was not serving after %1 seconds, so it was ended.");
        how = how.arg(failure.seconds);
    }
    if (!failure.detail.isEmpty())
        return text + QStringLiteral("\r\r") + (how.isEmpty() ? failure.detail : how + QStringLiteral("\r\r") + failure.detail);
    if (!how.isEmpty())
        return text + QStringLiteral("\r\r") + how;
    // It said nothing: what is known, in words.
    if (failure.end && failure.end->signalled)
        return text + QStringLiteral("\r\r")
            + (it ? QString::fromUtf8("È stato terminato dal segnale %1 (%2) senza scrivere nulla.")
                  : QStringLiteral("It was ended by signal %1 (%2) without writing anything."))
                  .arg(failure.end->code)
                  .arg(QString::fromLocal8Bit(::sigabbrev_np(failure.end->code) ? ::sigabbrev_np(failure.end->code) : "?")
                           .prepend(QStringLiteral("SIG")));
    if (failure.end)
        return text + QStringLiteral("\r\r")
            + (it ? QString::fromUtf8("Si è chiuso con il codice di uscita %1 senza scrivere nulla.")
                  : QStringLiteral("It ended with exit code %1 without writing anything."))
                  .arg(failure.end->code);
    return text + QStringLiteral("\r\r")
        + (it ? QString::fromUtf8("Si è chiuso senza dire perché (potrebbe essere stato arrestato o terminato "
                                  "dall'esterno).")
              : QStringLiteral("It ended without saying why (it may have been stopped or killed)."));
}

QString DaemonService::daemonPath() const
{
    if (m_place.folder.isEmpty() || m_place.binary.isEmpty())
        return QString();
    return m_place.folder + QLatin1Char('/') + m_place.binary;
}

QString DaemonService::ParseVersion()
{
    m_answers->askVersion();
    return m_answers->version();
}

bool DaemonService::versionTimedOut() const
{
    return m_answers->versionSilent();
}

void DaemonService::rememberVersion(const QString& line)
{
    m_answers->rememberVersion(line);
}

int DaemonService::versionQueries() const
{
    return m_answers->versionQueries();
}

void DaemonService::setProcessSource(platform::ProcessSource source)
{
    m_sourceTable = source ? std::make_unique<platform::ListedProcessTable>(std::move(source)) : nullptr;
    tableReplaced();
}

void DaemonService::setProcessTable(platform::ProcessTable* table)
{
    m_table = table;
    tableReplaced();
}

void DaemonService::tableReplaced()
{
    forgetDaemon();
    m_finder->setTable(m_table ? m_table : m_sourceTable.get());
    updateSearching();
    // The look a start waited for was of the table replaced.
    if (m_step == Step::Looking)
        lookAfresh();
}
