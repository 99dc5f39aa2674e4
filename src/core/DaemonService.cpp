#include "core/DaemonService.h"

#include "core/DaemonAnswers.h"
#include "core/DaemonWatch.h"
#include "core/LocalizationModule.h"
#include "core/LockTexts.h"
#include "platform/OutsideText.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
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

// Whether another program listens on the port the daemon was to take: a
// socket bound where the daemon was to listen (every address, unless the
// options name one) is refused as the daemon's was. Whoever holds it.
bool portHeldElsewhere(const DaemonCommands::Options& options, quint16 port)
{
    bool named = options.address;
    const QString address = options.customParam
        ? DaemonCommands::optionValue(options.customLine, QStringLiteral("b"), &named)
        : options.addressText;
    QHostAddress where(QHostAddress::Any);
    if (named && !where.setAddress(address.trimmed()))
        return false;
    QTcpServer probe;
    if (probe.listen(where, port))
        return false;
    return probe.serverError() == QAbstractSocket::AddressInUseError;
}

} // namespace

DaemonService::DaemonService(QObject* parent)
    : QObject(parent)
    , Clock(steadyMilliseconds)
    , Launcher(&platform::Launch::start)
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
    return m_place.binary.isEmpty() || m_finder->hasLooked() || m_known.pid > 1 || m_process || m_daemon;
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
    // may have left its daemon elsewhere is looked for, by a look begun
    // after its end (or after the stop that waits for it).
    const bool awaited = m_step == Step::Background || m_step == Step::Confirming
        || (m_state == State::Stopping && m_stopLook);
    const bool lookedFor = awaited ? lookedAfter(look) : !m_process && !m_daemon;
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
        if (m_known.pid > 1) {
            // The daemon our launch left: followed, starting until it serves.
            if (!m_daemon || m_daemon->hasEnded())
                followAsDaemon(m_known.pid, m_known.startTime);
            forgetDaemon();
            evaluateBackground();
        } else if (lookedAfter(look) && m_process && m_process->seesAllItLeaves() && !launchLives()) {
            // Nothing of it is left (whatever it left comes back to the
            // program), and no daemon of it runs elsewhere: it failed.
            failStart(launchFailure(true));
        }
        break;
    case Step::Confirming:
        if (lookedAfter(look)) {
            // Found: it runs on, as a daemon found (what its launch left
            // kept with the earlier launches); else it has stopped, and what
            // its launch left is ended.
            if (m_known.pid > 1)
                setState(State::Running);
            else
                endWhatIsLeft();
        }
        break;
    case Step::Ending:
    case Step::Killed:
        if (m_state == State::Stopping && m_stopLook && lookedAfter(look)) {
            m_stopLook = false;
            for (const platform::ProcessInfo& process : look.named)
                if (process.pid == m_known.pid)
                    endFound(process);
            forgetDaemon();
            if (stopThrough())
                finishStop();
        }
        break;
    case Step::None:
    case Step::Launched:
    case Step::Forked:
        break;
    }
    emit lookAnswered();
}

void DaemonService::updateSearching()
{
    m_finder->setSearching(m_known.pid <= 1 && ((!m_process && !m_daemon) || m_step == Step::Background)
                           && !m_place.binary.isEmpty());
}

DaemonService::~DaemonService()
{
    // Nobody listens now.
    blockSignals(true);
    finishStopping();
    delete m_watch;
}

std::optional<DaemonLeftRunning> DaemonService::finishStopping()
{
    // The program is ending: nothing else would send SIGKILL once the grace
    // is over, nor look for what a launch may have left elsewhere. Twice the
    // grace at most, then it is left as it is.
    if (m_state == State::Stopping && m_stopLook)
        lookNow();
    for (int round = 0; round < 2 && m_state == State::Stopping; ++round) {
        const int left = m_deadline->isActive() ? m_deadline->remainingTime() : 0;
        if (waitGone(std::max(0, left))) {
            if (m_state == State::Stopping)
                finishStop();
            break;
        }
        m_deadline->stop();
        stopDeadline();
    }
    return m_quitStop ? m_quitLeft : std::nullopt;
}

void DaemonService::failStop(qint64 pid, bool unreachable)
{
    if (m_quitStop)
        m_quitLeft = DaemonLeftRunning{pid, unreachable};
    emit stopFailed(pid, unreachable);
}

void DaemonService::setState(State state, Step step)
{
    m_step = step;
    // The finder looks only while no daemon is followed, or one is awaited.
    updateSearching();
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
    // The process found, still: known by what it is, wherever it went.
    return process.pid == m_known.pid && process.startTime == m_known.startTime && !process.zombie
        && DaemonCommands::isDaemon(process, m_folder, m_place.binary);
}

int DaemonService::probe()
{
    // The daemon found before, if it is still the same process: one read
    // (whole only where its program is not the daemon's file: a script's
    // interpreter, a copy kept elsewhere).
    if (m_known.pid > 1) {
        std::optional<platform::ProcessInfo> process = table().read(m_known.pid);
        if (process && !stillOurs(*process))
            process = table().readWhole(m_known.pid);
        if (process && stillOurs(*process))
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
    // The processes followed: their ends, if they have come, are taken in now.
    if (m_process && !m_process->hasEnded())
        m_process->checkEnd();
    if (m_daemon && !m_daemon->hasEnded())
        m_daemon->checkEnd();
    switch (m_state) {
    case State::Starting:
        // Whether it serves yet is the poll's to ask.
        return -1;
    case State::Running:
        // The one process followed as the daemon, read by its handle alone.
        if (m_daemon)
            return int(m_daemon->pid());
        if (m_process)
            return int(m_process->pid());
        if (m_step == Step::Confirming)
            return -1;
        break;
    case State::Stopping:
        // A launch that never served has no daemon to show.
        if (m_daemon)
            return m_served ? int(m_daemon->pid()) : -1;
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
    m_daemon.reset();
    bool known = false;
    const uint port = DaemonCommands::serverPort(m_startOptions).toUInt(&known);
    m_port = known && port > 0 && port < 65536 ? std::optional<quint16>(quint16(port)) : std::nullopt;
    m_portBefore = m_port ? platform::listeningSockets(*m_port) : QSet<QByteArray>();
    // One process, the daemon itself once its shell has become it: followed
    // to its end with all it starts. It belongs to no object of ours: it
    // outlives the program.
    m_process = Launcher(DaemonCommands::launchCommand(m_place.shellFolder, m_place.binary,
                                                      DaemonCommands::parameterLine(m_startOptions)),
                         m_place.folder);
    if (!m_process) {
        failStart(launchFailure(true));
        return;
    }
    // Where its mark cannot be read, a process that runs the daemon's file
    // is the launch's wherever it went.
    m_process->setProgramFile(DaemonCommands::folderAsKernelShows(m_place.folder) + QLatin1Char('/') + m_place.binary);
    setState(State::Starting, Step::Launched);
    updateSearching();
    connect(m_process.get(), &platform::Launch::ended, this, &DaemonService::processEnded);
    m_deadline->start(std::max(0, StartTimeOut));
    m_poll->start(std::max(1, ServingInterval));
    if (m_process->hasEnded())
        processEnded();
}

bool DaemonService::launchServes() const
{
    return servesBy(m_process->serves());
}

bool DaemonService::servesBy(platform::FollowedProcess::Serving serving) const
{
    switch (serving) {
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
    return portTaken();
}

void DaemonService::started(Step step)
{
    m_poll->stop();
    m_deadline->stop();
    m_served = true;
    updateSearching();
    setState(State::Running, step);
}

void DaemonService::poll()
{
    if (!m_process && !m_daemon) {
        m_poll->stop();
        return;
    }
    switch (m_state) {
    case State::Starting:
        if (m_step == Step::Background) {
            evaluateBackground();
            return;
        }
        if (!m_process)
            return;
        // Its end, if it has come, decides first: a process on its way out
        // tells nothing of serving.
        m_process->checkEnd();
        if (m_state != State::Starting || m_step != Step::Launched || !m_process)
            return;
        m_process->look();
        if (launchServes())
            started();
        return;
    case State::Stopping: {
        if (m_process)
            m_process->checkEnd();
        if (m_daemon)
            m_daemon->checkEnd();
        if (m_state != State::Stopping)
            return;
        // What came since (a process that forked on its way out) is told
        // too.
        {
            const int signal = m_step == Step::Killed ? SIGKILL : SIGTERM;
            const qint64 except = m_daemon && !m_daemon->hasEnded() ? m_daemon->pid() : 0;
            if (m_process)
                m_process->signalNew(signal, except);
            for (const std::unique_ptr<platform::Launch>& earlier : m_earlier)
                earlier->signalNew(signal, except);
        }
        if (stopThrough())
            finishStop();
        return;
    }
    case State::Running:
    case State::Stopped:
    case State::Failed:
    case State::Retrying:
        m_poll->stop();
        return;
    }
}

bool DaemonService::portTaken() const
{
    if (!m_port)
        return false;
    const QSet<QByteArray> now = platform::listeningSockets(*m_port);
    return std::any_of(now.cbegin(), now.cend(), [this](const QByteArray& socket) { return !m_portBefore.contains(socket); });
}

bool DaemonService::daemonServes() const
{
    return m_daemon && !m_daemon->hasEnded() && servesBy(m_daemon->serves());
}

bool DaemonService::followAsDaemon(qint64 pid, qint64 startTime)
{
    if (m_daemon && !m_daemon->hasEnded() && m_daemon->pid() == pid)
        return true;
    std::unique_ptr<platform::FollowedProcess> daemon = Follower(pid, startTime);
    if (!daemon)
        return false;
    m_daemon = std::move(daemon);
    connect(m_daemon.get(), &platform::FollowedProcess::ended, this, &DaemonService::daemonEnded);
    return true;
}

void DaemonService::evaluateBackground()
{
    if (m_state != State::Starting || m_step != Step::Background)
        return;
    if (m_daemon && !m_daemon->hasEnded()) {
        m_daemon->checkEnd();
        if (m_state != State::Starting || m_step != Step::Background)
            return;
    }
    // The daemon of the launch, by the one rule: running once it serves.
    if (m_process) {
        m_process->look();
        if (followLaunchDaemon() && (m_state != State::Starting || m_step != Step::Background))
            return;
    }
    // A daemon found elsewhere, followed: running once it serves.
    if (daemonServes()) {
        started(Step::Forked);
        return;
    }
    if (launchLives())
        return;
    // Nothing of it is left. Where whatever it left comes back to the
    // program, a look begun now for a daemon elsewhere decides (onLook);
    // else looks go on for BackgroundLook.
    if (!(m_process && m_process->seesAllItLeaves()) && Clock() - m_launchEndedAt >= BackgroundLook) {
        failStart(launchFailure(true));
        return;
    }
    m_finder->look(true);
}

bool DaemonService::followLaunchDaemon()
{
    if (!m_process)
        return false;
    // Serving first (the daemon's file before a helper that shares its
    // socket), then the daemon's file not serving yet.
    std::optional<platform::Launch::Member> chosen;
    int best = 0;
    for (const platform::Launch::Member& member : m_process->others()) {
        const int rank = (member.serving == platform::FollowedProcess::Serving::Yes ? 2 : 0)
            + (DaemonCommands::isDaemon(member.process, m_folder, m_place.binary) ? 1 : 0);
        if (rank > best) {
            best = rank;
            chosen = member;
        }
    }
    if (!chosen || !followAsDaemon(chosen->process))
        return false;
    if (best >= 2 || daemonServes())
        started(Step::Forked);
    else
        awaitInBackground();
    return true;
}

void DaemonService::awaitInBackground()
{
    if (m_state == State::Starting && m_step == Step::Background)
        return;
    // A daemon that served hands over to one that does not yet: starting
    // again, with a start's time.
    if (m_state != State::Starting)
        m_deadline->start(std::max(0, StartTimeOut));
    m_served = false;
    m_launchEndedAt = Clock();
    setState(State::Starting, Step::Background);
    updateSearching();
    m_poll->start(std::max(1, ServingInterval));
}

void DaemonService::daemonEnded()
{
    if (!m_daemon || !m_daemon->hasEnded())
        return;
    switch (m_state) {
    case State::Starting:
        // Before it served: what else of the launch lives is awaited, and
        // once nothing is, the start failed (told with this end).
        if (m_step == Step::Background)
            evaluateBackground();
        return;
    case State::Stopping:
        if (stopThrough())
            finishStop();
        return;
    case State::Running: {
        const std::optional<platform::FollowedProcess::End> end = m_daemon->end();
        m_daemon.reset();
        daemonGone(end);
        return;
    }
    case State::Stopped:
    case State::Failed:
    case State::Retrying:
        return;
    }
}

void DaemonService::daemonGone(std::optional<platform::FollowedProcess::End> end)
{
    // Another process of our launch that is its daemon takes over.
    if (m_process) {
        m_process->look();
        if (followLaunchDaemon())
            return;
    }
    const bool endedWell = end && !end->signalled && end->code == 0;
    if (endedWell) {
        // It may have left the daemon out of the launch's reach: a look
        // says. What else of the launch lives waits for its answer.
        keepEarlier(std::move(m_process));
        updateSearching();
        setState(State::Running, Step::Confirming);
        lookAfresh();
        return;
    }
    // A daemon of ours that ended by itself: stopped (crash-safe's tick
    // starts it again), once what is left of its launch has ended.
    endWhatIsLeft();
}

void DaemonService::endWhatIsLeft()
{
    keepEarlier(std::move(m_process));
    m_daemon.reset();
    m_served = false;
    if (earlierLive()) {
        // As a service manager does before it starts a service again.
        beginStop(AfterStop::Left);
        return;
    }
    setState(State::Stopped);
    m_finder->look();
}

void DaemonService::keepEarlier(std::unique_ptr<platform::Launch> launch)
{
    if (!launch)
        return;
    launch->disconnect(this);   // its end no longer decides anything
    m_earlier.push_back(std::move(launch));
}

bool DaemonService::earlierLive()
{
    std::erase_if(m_earlier, [](const std::unique_ptr<platform::Launch>& launch) { return !launch->livesOn(); });
    return !m_earlier.empty();
}

bool DaemonService::launchLives()
{
    return (m_daemon && !m_daemon->hasEnded()) || (m_process && m_process->livesOn());
}

qint64 DaemonService::stopTarget() const
{
    if (m_daemon && !m_daemon->hasEnded())
        return m_daemon->pid();
    if (m_process)
        return m_process->pid();
    for (const std::unique_ptr<platform::Launch>& earlier : m_earlier)
        if (const QList<qint64> pids = earlier->processes(); !pids.isEmpty())
            return pids.first();
    return m_daemon ? m_daemon->pid() : 0;
}

bool DaemonService::onlyLeftovers() const
{
    return !m_process && !(m_daemon && !m_daemon->hasEnded());
}

bool DaemonService::stopTargetsLive()
{
    // (Every one asked: each takes in what it can of its ends.)
    const bool launch = launchLives();
    return earlierLive() || launch;
}

int DaemonService::signalEverything(int signal)
{
    int reached = 0;
    qint64 except = 0;
    if (m_daemon && !m_daemon->hasEnded()) {
        except = m_daemon->pid();
        reached += m_daemon->sendSignal(signal) ? 1 : 0;
    }
    if (m_process)
        reached += m_process->signalAll(signal, except);
    for (const std::unique_ptr<platform::Launch>& earlier : m_earlier)
        reached += earlier->signalAll(signal, except);
    return reached;
}

void DaemonService::endFound(const platform::ProcessInfo& found)
{
    if ((m_daemon && !m_daemon->hasEnded() && m_daemon->pid() == found.pid)
        || (m_process && m_process->processes().contains(found.pid))
        || std::any_of(m_earlier.cbegin(), m_earlier.cend(),
                       [&found](const std::unique_ptr<platform::Launch>& earlier) {
                           return earlier->processes().contains(found.pid);
                       }))
        return;   // ended already with the rest
    if (m_daemon && !m_daemon->hasEnded()) {
        // Another one besides: told to end, as one found.
        if (const std::unique_ptr<platform::FollowedProcess> other = Follower(found.pid, found.startTime))
            other->sendSignal(SIGTERM);
        return;
    }
    if (followAsDaemon(found))
        m_daemon->sendSignal(m_step == Step::Killed ? SIGKILL : SIGTERM);
}

void DaemonService::lookNow()
{
    m_stopLook = false;
    const QList<platform::ProcessInfo> named = table().scan(m_place.binary);
    const int pid = DaemonCommands::pidFromProcesses(named, m_place.binary, m_place.updaterArguments, m_place.folder);
    for (const platform::ProcessInfo& process : named)
        if (process.pid == pid)
            endFound(process);
}

bool DaemonService::waitGone(int milliseconds)
{
    const QDeadlineTimer deadline(std::max(0, milliseconds));
    if (m_daemon && !m_daemon->hasEnded())
        m_daemon->waitForEnd(int(std::max<qint64>(0, deadline.remainingTime())));
    if (m_state != State::Stopping)
        return true;
    if (m_daemon && !m_daemon->hasEnded())
        return false;
    if (m_process && !m_process->waitUntilGone(int(std::max<qint64>(0, deadline.remainingTime()))))
        return false;
    for (const std::unique_ptr<platform::Launch>& earlier : m_earlier)
        if (m_state == State::Stopping && !earlier->waitUntilGone(int(std::max<qint64>(0, deadline.remainingTime()))))
            return false;
    return m_state != State::Stopping || !stopTargetsLive();
}

DaemonService::StartFailure DaemonService::launchFailure(bool ended) const
{
    StartFailure failure{StartFailure::Cause::DidNotStart, reportWordsSince(m_reportOffset),
                         m_startReason == StartReason::User};
    failure.ended = ended;
    if (!ended)
        failure.seconds = (StartTimeOut + 999) / 1000;
    // How the last of it ended: the daemon it left, or its own process.
    if (m_daemon && m_daemon->hasEnded() && m_daemon->end())
        failure.end = m_daemon->end();
    else if (m_process)
        failure.end = m_process->lastEnd();
    if (m_process) {
        // The shell's own complaint (a folder it could not enter) comes first.
        const QString shell = daemonWords(m_process->shellErrors(), QString());
        if (!shell.isEmpty())
            failure.detail = failure.detail.isEmpty() ? shell : shell + QLatin1Char('\r') + failure.detail;
    }
    // Ended by itself while another program holds its port (nothing of the
    // launch is left to hold it): the user can do something about that.
    if (ended && m_port && portHeldElsewhere(m_startOptions, *m_port))
        failure.portHeld = m_port;
    return failure;
}

void DaemonService::failStart(StartFailure failure)
{
    m_poll->stop();
    m_deadline->stop();
    m_process.reset();
    m_daemon.reset();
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
        // background, wherever it went: it is awaited until it serves.
        if (endedWell) {
            awaitInBackground();
            lookAfresh();
            evaluateBackground();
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
        if (stopThrough())
            finishStop();
        return;
    case State::Running:
        // Our launch's first process was the daemon (not one it left).
        if (!m_daemon)
            daemonGone(end);
        return;
    case State::Stopped:
    case State::Failed:
    case State::Retrying:
        return;
    }
}

DaemonService::StopOutcome DaemonService::StopDaemon(StopReason reason)
{
    if (reason == StopReason::Quit) {
        m_quitStop = true;
        m_quitLeft.reset();
    }
    switch (m_state) {
    case State::Stopping:
        if (m_afterStop == AfterStop::StartAgain)
            m_afterStop = AfterStop::Stopped;   // a stop asked now stands
        return StopOutcome::UnderWay;
    case State::Starting:
        if (!m_process && !m_daemon) {
            // Still looking whether one runs: nothing will be launched.
            setState(State::Stopped);
            return StopOutcome::Cancelled;
        }
        // The launch is given up at the user's word: ended, nothing told.
        // What it may have left elsewhere is looked for by a look begun now.
        if (m_step == Step::Background) {
            m_stopLook = true;
            lookAfresh();
        }
        beginStop(AfterStop::Stopped);
        return StopOutcome::Stopping;
    case State::Running:
        if (m_step == Step::Confirming) {
            // Nothing of ours lives; a daemon it left elsewhere is looked
            // for, and ended once found.
            m_stopLook = true;
            beginStop(AfterStop::Stopped);
            return m_state == State::Stopping ? StopOutcome::Stopping : StopOutcome::NotRunning;
        }
        break;
    case State::Stopped:
    case State::Failed:
    case State::Retrying:
        if (GetPID() == -1) {
            // No daemon; what earlier launches left is ended all the same.
            if (!earlierLive())
                return StopOutcome::NotRunning;
            beginStop(AfterStop::Stopped);
            return m_state == State::Stopping ? StopOutcome::Stopping : StopOutcome::NotRunning;
        }
        break;
    }
    if (!m_process && !m_daemon) {
        // A daemon found, not launched here: followed from now on, if it is
        // still the one found (its pid and start time).
        if (probe() == -1) {
            setState(State::Stopped);
            return StopOutcome::NotRunning;
        }
        if (!followAsDaemon(m_known.pid, m_known.startTime)) {
            // Gone since, or another now: a look says which; one that is
            // still there cannot be stopped, and runs on.
            const qint64 pid = m_known.pid;
            if (probe() != -1) {
                failStop(pid, true);
                return StopOutcome::CannotStop;
            }
            setState(State::Stopped);
            return StopOutcome::NotRunning;
        }
        m_served = true;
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
    if (!stopTargetsLive()) {
        if (stopThrough()) {
            finishStop();
            return;
        }
        // The look it waits for answers in a moment.
        m_deadline->start(std::max(0, StopGrace));
        m_poll->start(std::max(1, StopInterval));
        return;
    }
    if (signalEverything(SIGTERM) == 0 && stopTargetsLive()) {
        // No signal reaches it: it runs on, and this is told.
        const qint64 pid = stopTarget();
        cannotEnd(pid, true);
        return;
    }
    m_deadline->start(std::max(0, StopGrace));
    m_poll->start(std::max(1, StopInterval));
}

void DaemonService::stopDeadline()
{
    switch (m_state) {
    case State::Starting:
        if (!m_process && !m_daemon)
            return;
        // No sign of serving in its time: what is left of it is ended, and
        // then the failure is told; nothing left, it is told now.
        if (stopTargetsLive())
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
    if (!stopTargetsLive()) {
        // A look that does not answer in a grace is not waited for longer.
        m_stopLook = false;
        finishStop();
        return;
    }
    const qint64 pid = stopTarget();
    if (m_step != Step::Killed) {
        // Still there after its grace: SIGKILL, to all of it.
        setState(State::Stopping, Step::Killed);
        signalEverything(SIGKILL);
        m_deadline->start(std::max(0, StopGrace));
        const QByteArray what = onlyLeftovers() ? "what " + m_place.binary.toUtf8() + "'s start left (pid "
                                                : m_place.binary.toUtf8() + " (pid ";
        appendToReport(m_place.appName.toUtf8() + ": " + what + QByteArray::number(pid) + ") did not end within "
                       + QByteArray::number(StopGrace / 1000.0) + " s of SIGTERM and was killed (SIGKILL).\n");
        emit daemonKilled(pid);
        return;
    }
    // Not even SIGKILL ended it.
    cannotEnd(pid, false);
}

void DaemonService::cannotEnd(qint64 pid, bool unreachable)
{
    m_poll->stop();
    m_deadline->stop();
    m_stopLook = false;
    const bool leftovers = onlyLeftovers();
    m_afterStop = AfterStop::Stopped;
    if (leftovers) {
        // The daemon is gone; what its launches left runs on, kept for the
        // next stop (and the quit's) to try again.
        keepEarlier(std::move(m_process));
        m_daemon.reset();
        updateSearching();
        setState(State::Stopped);
    } else {
        // The daemon runs, and the state says so.
        if (unreachable && m_daemon && !m_process)
            m_daemon.reset();   // a daemon found: read again by the probe
        if (!unreachable)
            m_served = true;
        setState(State::Running);
    }
    failStop(pid, unreachable);
}

void DaemonService::finishStop()
{
    // Seen through once.
    if (m_state != State::Stopping)
        return;
    m_deadline->stop();
    m_poll->stop();
    m_stopLook = false;
    const AfterStop then = std::exchange(m_afterStop, AfterStop::Stopped);
    StartFailure failure;
    if (then == AfterStop::GivenUp || then == AfterStop::Failed)
        failure = launchFailure(then == AfterStop::Failed);
    m_process.reset();
    m_daemon.reset();
    earlierLive();   // (what has ended is let go)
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
    case AfterStop::Left:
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

QString DaemonService::stopFailureText(const DaemonLeftRunning& left, bool quitting)
{
    const bool it = LocalizationModule::isItalian();
    const QString pid = QString::number(left.pid);
    QString text;
    if (left.unreachable)
        text = it ? QString::fromUtf8("Impossibile arrestare il servizio: il sistema non permette a Tolvane di inviare il "
                                      "segnale di arresto al processo %1 (potrebbe appartenere a un altro utente). Il "
                                      "servizio è ancora attivo.\r\rPer arrestarlo, chiudere il processo %1 come "
                                      "l'utente a cui appartiene, per esempio con \"kill %1\" in un terminale o con "
                                      "il monitor di sistema.")
                  : QStringLiteral("The service could not be stopped: the system does not let Tolvane send the stop "
                                   "signal to process %1 (it may belong to another user). It is still running.\r\rTo "
                                   "stop it, end process %1 as the user it belongs to, for example with \"kill %1\" in "
                                   "a terminal or with the system monitor.");
    else
        text = it ? QString::fromUtf8("Impossibile arrestare il servizio: il processo %1 è ancora attivo dopo SIGTERM e "
                                      "SIGKILL, forse bloccato nel sistema (in attesa di un disco o della rete).\r\r"
                                      "Riprovare tra qualche istante; se resta attivo, lo arresta soltanto il riavvio "
                                      "del computer.")
                  : QStringLiteral("The service could not be stopped: process %1 still runs after SIGTERM and SIGKILL, "
                                   "perhaps held up in the system (waiting for a disk or the network).\r\rTry again in "
                                   "a moment; if it stays, only restarting the computer ends it.");
    text = text.arg(pid);
    if (!quitting)
        return text;
    return (it ? QString::fromUtf8("Tolvane si chiude, ma il servizio resta attivo.")
               : QStringLiteral("Tolvane quits, but the service keeps running."))
        + QStringLiteral("\r\r") + text;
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
    const QString text = failure.portHeld
        ? (it ? QString::fromUtf8("Il servizio non si è avviato: un altro programma è già in ascolto sulla porta %1.")
              : QStringLiteral("The service did not start: another program already listens on port %1."))
              .arg(*failure.portHeld)
        : (it ? QString::fromUtf8("Il servizio non si è avviato.") : QStringLiteral("The service did not start."));
    QString how;
    if (!failure.ended) {
        how = it ? QString::fromUtf8("Dopo %1 secondi non era ancora in servizio ed è stato terminato.")
                 : QStringLiteral("It was not serving after %1 seconds, so it was ended.");
        how = how.arg(failure.seconds);
    }
    QString said;
    if (!failure.detail.isEmpty()) {
        said = how.isEmpty() ? failure.detail : how + QStringLiteral("\r\r") + failure.detail;
    } else if (!how.isEmpty()) {
        said = how;
    } else if (failure.end && failure.end->signalled) {
        // It said nothing: what is known, in words.
        said = (it ? QString::fromUtf8("È stato terminato dal segnale %1 (%2) senza scrivere nulla.")
                   : QStringLiteral("It was ended by signal %1 (%2) without writing anything."))
                   .arg(failure.end->code)
                   .arg(QString::fromLocal8Bit(::sigabbrev_np(failure.end->code) ? ::sigabbrev_np(failure.end->code) : "?")
                            .prepend(QStringLiteral("SIG")));
    } else if (failure.end) {
        said = (it ? QString::fromUtf8("Si è chiuso con il codice di uscita %1 senza scrivere nulla.")
                   : QStringLiteral("It ended with exit code %1 without writing anything."))
                   .arg(failure.end->code);
    } else {
        said = it ? QString::fromUtf8("Si è chiuso senza dire perché (potrebbe essere stato arrestato o terminato "
                                      "dall'esterno).")
                  : QStringLiteral("It ended without saying why (it may have been stopped or killed).");
    }
    if (!failure.portHeld)
        return text + QStringLiteral("\r\r") + said;
    // What the user can do: where the port is chosen, in the window's own words.
    const auto caption = [](QString words) {
        words = words.trimmed();
        if (words.endsWith(QLatin1Char(':')))
            words.chop(1);
        return words;
    };
    return text + QStringLiteral("\r\r") + said + QStringLiteral("\r\r")
        + (it ? QString::fromUtf8("Arresta quel programma, oppure scegli un'altra porta: \"%1\", scheda \"%2\", "
                                  "\"%3\".")
              : QStringLiteral("Stop that program, or choose another port: \"%1\", tab \"%2\", \"%3\"."))
              .arg(caption(LocalizationModule::LabelExtraOptions()), LocalizationModule::DaemonOptionsTab(),
                   caption(LocalizationModule::LabelCheckPorta()));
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
