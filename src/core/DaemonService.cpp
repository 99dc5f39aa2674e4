#include "core/DaemonService.h"

#include "core/DaemonAnswers.h"
#include "core/DaemonWatch.h"
#include "core/LocalizationModule.h"
#include "core/LockTexts.h"
#include "core/OutsideText.h"
#include "platform/Shell.h"

#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A process table over a function that lists processes (tests): one
// process is read by listing them all.
class SourceTable : public platform::ProcessTable
{
public:
    explicit SourceTable(platform::ProcessSource source) : m_source(std::move(source)) {}
    QList<platform::ProcessInfo> scan(const QString& programName) override
    {
        m_program = programName;
        return m_source(programName);
    }
    std::optional<platform::ProcessInfo> read(qint64 pid) override
    {
        for (const platform::ProcessInfo& process : m_source(m_program))
            if (process.pid == pid)
                return process;
        return std::nullopt;
    }

private:
    platform::ProcessSource m_source;
    QString m_program;
};

qint64 steadyMilliseconds()
{
    return QDeadlineTimer::current().deadline();
}

} // namespace

DaemonService::DaemonService(QObject* parent)
    : QObject(parent)
    , Clock(steadyMilliseconds)
    , Launcher(&platform::Shell::Launch)
    , m_finder(new DaemonFinder(this))
    , m_settle(new QTimer(this))
    , m_stop(new QTimer(this))
    , m_watch(new DaemonWatch(*this))
    , m_answers(new DaemonAnswers(m_place, this))
{
    qRegisterMetaType<DaemonService::State>();
    qRegisterMetaType<DaemonService::StartFailure>();
    qRegisterMetaType<platform::LockFile::Outcome>();
    connect(m_settle, &QTimer::timeout, this, &DaemonService::settleTick);
    connect(m_stop, &QTimer::timeout, this, &DaemonService::stopTick);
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
    return m_place.binary.isEmpty() || m_finder->hasLooked() || m_known.pid > 1;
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

void DaemonService::onLook(const DaemonFinder::Look& look)
{
    // Only a look begun once the launch's shell had ended tells whether what
    // it started lives: one begun before may have listed the processes before
    // the shell forked and then read the shell after it had ended, seeing none.
    if (look.group > 1 && look.group == m_launchGroup && m_shellGoneAfter >= 0 && look.number > m_shellGoneAfter) {
        m_launchLooked = true;
        m_launchSeenAlive = look.groupAlive;
    }
    if (m_known.pid <= 1 && !m_place.binary.isEmpty()) {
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
    // A start waits for a look begun after it: an earlier one may have read
    // a daemon that has ended since, or missed one that came since.
    if (m_startLooking && look.number > m_startLookAfter) {
        m_startLooking = false;
        afterStartLook();
    }
    emit lookAnswered();
    if (m_pending == Pending::Start && m_state != State::Stopping)
        runPending();
}

void DaemonService::updateSearching()
{
    m_finder->setSearching(m_known.pid <= 1 && !m_place.binary.isEmpty());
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
    // The program is ending: nothing else would send the daemon SIGKILL once
    // its grace is over.
    while (m_state == State::Stopping && m_stopping.pid > 1) {
        stopTick();
        if (m_state == State::Stopping)
            QThread::msleep(std::max(1, StopInterval));
    }
}

void DaemonService::setState(State state)
{
    if (state == m_state)
        return;
    const State previous = m_state;
    m_state = state;
    if (state != State::Running)
        m_confirming = false;
    else if (!m_confirming)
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
    m_knownEnded = false;
    // The daemon found before, if it is still the same process: one read.
    if (m_known.pid > 1) {
        if (const std::optional<platform::ProcessInfo> process = table().read(m_known.pid);
            process && stillOurs(*process))
            return int(m_known.pid);
        // Gone: another of ours may run too, which a look finds.
        m_knownEnded = true;
        forgetDaemon();
        updateSearching();
        m_finder->look();
    }
    return -1;
}

int DaemonService::GetPID()
{
    if (m_state == State::Stopping)
        stopTick();
    const int pid = probe();
    switch (m_state) {
    case State::Starting:
        settleWith(pid);
        break;
    case State::Stopping:
        break;   // until the stopped daemon is gone
    case State::Running:
        if (m_confirming) {
            confirmWith(pid);
            break;
        }
        [[fallthrough]];
    default:
        if (pid != -1)
            setState(State::Running);
        else if (m_state != State::Failed && m_state != State::Retrying)
            setState(State::Stopped);
        break;
    }
    return pid;
}

void DaemonService::settleTick()
{
    if (m_state == State::Starting)
        settleWith(probe());
    else if (m_state == State::Running && m_confirming)
        confirmWith(probe());
    else
        m_settle->stop();
}

void DaemonService::settleWith(int pid)
{
    // Nothing is launched before its look has answered.
    if (m_startLooking)
        return;
    if (pid != -1) {
        // Shown running at once; still watched until its start is past.
        m_confirming = true;
        setState(State::Running);
        confirmWith(pid);
        return;
    }
    // The launch has ended without the daemon, or it takes too long.
    const bool ended = !launchAlive();
    if (ended || Clock() >= m_sightingEnd) {
        StartFailure failure{StartFailure::Cause::DidNotStart, reportWordsSince(m_reportOffset),
                             m_startReason == StartReason::User};
        failure.ended = ended;
        failStart(failure);
    }
}

void DaemonService::confirmWith(int pid)
{
    if (pid == -1 && m_knownEnded) {
        // It was read gone: it ended at once, and the start failed, in the
        // daemon's own words.
        failStart({StartFailure::Cause::DidNotStart, reportWordsSince(m_reportOffset),
                   m_startReason == StartReason::User});
        return;
    }
    if (pid == -1) {
        // Not known any more without being read gone (the process table or
        // the place was set again): the looks find it again. That is no
        // failure; at the settle time the start ends unconfirmed, and the
        // probes tell what runs.
        if (Clock() < m_settleEnd)
            return;
        m_settle->stop();
        m_confirming = false;
        endLaunch();
        runPending();
        return;
    }
    if (Clock() < m_settleEnd) {
        // A stop asked during the start is made once its daemon is seen.
        if (m_pending == Pending::Stop)
            runPending();
        return;
    }
    m_settle->stop();
    m_confirming = false;
    endLaunch();
    m_told.reset();   // a start that worked: the next failure is news
    runPending();
}

void DaemonService::failStart(StartFailure failure)
{
    m_settle->stop();
    endLaunch();
    // Nothing to stop: a stop asked meanwhile is answered.
    if (m_pending == Pending::Stop)
        m_pending = Pending::Nothing;
    m_retryAt = Clock() + RetryDelay;
    setState(m_settings.crashSafe ? State::Retrying : State::Failed);
    tell(failure);
}

void DaemonService::endLaunch()
{
    m_finder->setGroup(0);
    m_launchLooked = m_launchSeenAlive = false;
    m_shellGoneAfter = -1;
}

bool DaemonService::launchAlive()
{
    if (m_launchGroup <= 1)
        return false;
    if (m_table || m_sourceTable)
        return table().groupAlive(m_launchGroup);
    // The launch's shell still runs (one that hangs, say): one read.
    if (const std::optional<platform::ProcessInfo> shell = platform::userProcess(m_launchGroup);
        shell && !shell->zombie && shell->group == m_launchGroup)
        return true;
    // No process at all in the group, not even a zombie.
    if (::kill(pid_t(-m_launchGroup), 0) != 0 && errno == ESRCH)
        return false;
    // What the shell started is left: while the start is watched, the
    // finder's looks begun since the shell ended tell whether one of them lives.
    if (m_shellGoneAfter < 0) {
        m_shellGoneAfter = m_finder->looks();
        m_launchLooked = m_launchSeenAlive = false;
        m_finder->look();
    }
    return m_settle->isActive() && (!m_launchLooked || m_launchSeenAlive);
}

void DaemonService::runPending()
{
    const Pending pending = m_pending;
    m_pending = Pending::Nothing;
    if (pending == Pending::Start)
        StartDaemon(m_pendingReason);
    else if (pending == Pending::Stop)
        StopDaemon();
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
    if (m_pending == Pending::Start)
        m_pending = Pending::Nothing;
    // Not while the daemon is being installed or replaced.
    if (m_installing)
        return StartOutcome::Installing;
    switch (m_state) {
    case State::Starting:
        return StartOutcome::UnderWay;
    case State::Running:
        return StartOutcome::AlreadyRunning;
    case State::Stopping:
        // Once the daemon is gone.
        m_pending = Pending::Start;
        m_pendingReason = reason;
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
    // A launch of ours that still runs without a daemon to show for it (a
    // shell that hangs): one start at a time.
    if (launchAlive())
        return StartOutcome::UnderWay;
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
    const QByteArray daemon = QFile::encodeName(daemonPath());
    struct stat info;
    if (!daemon.isEmpty()
        && (::stat(daemon.constData(), &info) != 0 || !S_ISREG(info.st_mode) || ::access(daemon.constData(), X_OK) != 0)) {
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
    m_launchGroup = 0;
    m_launchLooked = m_launchSeenAlive = false;
    m_shellGoneAfter = -1;
    m_startLooking = true;
    m_startLookAfter = m_finder->looks();
    setState(State::Starting);
    m_finder->look(true);   // a test's table answers at once
    if (m_startLooking)
        return StartOutcome::Looking;
    if (m_state == State::Running)
        return StartOutcome::AlreadyRunning;
    return m_state == State::Starting ? StartOutcome::Launched : StartOutcome::Refused;
}

void DaemonService::afterStartLook()
{
    if (m_state != State::Starting)
        return;
    if (probe() != -1) {
        // It runs already: nothing is launched; a stop asked meanwhile is made.
        setState(State::Running);
        runPending();
        return;
    }
    // Stopped meanwhile, or the daemon is being replaced: nothing to start.
    if (m_pending == Pending::Stop || m_installing) {
        m_pending = Pending::Nothing;
        setState(State::Stopped);
        return;
    }
    launch();
}

void DaemonService::launch()
{
    m_reportOffset = reportSize();
    // The daemon belongs to no object of ours: it outlives the launch and the
    // program. Its launch's process group tells while the start is under way.
    m_launchGroup = Launcher(DaemonCommands::launchCommand(
        m_place.shellFolder, m_place.binary, DaemonCommands::parameterLine(m_startOptions)));
    m_launchLooked = m_launchSeenAlive = false;
    m_shellGoneAfter = -1;
    forgetDaemon();
    m_settleEnd = Clock() + SettleTime;
    m_sightingEnd = Clock() + std::max(SettleTime, SightingTime);
    // Looked for often while it starts, off the main thread.
    m_finder->setGroup(m_launchGroup);
    updateSearching();
    m_settle->start(SettleInterval);
}

DaemonService::StopOutcome DaemonService::StopDaemon()
{
    if (m_pending == Pending::Stop)
        m_pending = Pending::Nothing;
    switch (m_state) {
    case State::Stopping:
        return StopOutcome::UnderWay;
    case State::Starting:
        // Once its daemon is seen.
        m_pending = Pending::Stop;
        return StopOutcome::Queued;
    case State::Stopped:
    case State::Running:
    case State::Failed:
    case State::Retrying:
        break;
    }
    const int pid = GetPID();
    if (pid <= 1)
        return StopOutcome::NotRunning;
    if (m_state == State::Stopping)
        return StopOutcome::UnderWay;
    // The process was looked at just now: pid and start time are the daemon's.
    const Known target = m_known;
    const QString command = DaemonCommands::stopCommand(pid);
    if (target.pid != pid || command.isEmpty())
        return StopOutcome::NotRunning;
    m_settle->stop();
    m_confirming = false;
    endLaunch();
    platform::Shell shell;
    shell.TimeOut = VersionTimeOut;
    shell.Execute(command);
    m_stopping = target;
    m_killed = false;
    m_stopEnd = Clock() + StopGrace;
    setState(State::Stopping);
    m_stop->start(StopInterval);
    return StopOutcome::Stopping;
}

void DaemonService::stopTick()
{
    if (m_state != State::Stopping || m_stopping.pid <= 1) {
        m_stop->stop();
        return;
    }
    const std::optional<platform::ProcessInfo> process = table().read(m_stopping.pid);
    const bool alive = process && process->startTime == m_stopping.startTime && !process->zombie;
    if (!alive) {
        finishStop(State::Stopped);
        return;
    }
    if (Clock() < m_stopEnd)
        return;
    if (!m_killed) {
        // Still the same process (its start time says so): SIGKILL.
        ::kill(pid_t(m_stopping.pid), SIGKILL);
        m_killed = true;
        m_stopEnd = Clock() + StopGrace;
        appendToReport(m_place.appName.toUtf8() + ": " + m_place.binary.toUtf8() + " (pid "
                       + QByteArray::number(m_stopping.pid) + ") did not end within "
                       + QByteArray::number(StopGrace / 1000.0) + " s of SIGTERM and was killed (SIGKILL).\n");
        emit daemonKilled(m_stopping.pid);
        return;
    }
    // Not even SIGKILL ended it: it runs, and the state says so.
    const qint64 pid = m_stopping.pid;
    finishStop(State::Running);
    emit stopFailed(pid);
}

void DaemonService::finishStop(State state)
{
    m_stop->stop();
    m_stopping = {};
    // Another daemon may run too: a look finds it.
    if (state == State::Stopped) {
        forgetDaemon();
        updateSearching();
        m_finder->look();
    } else if (m_pending == Pending::Start) {
        m_pending = Pending::Nothing;   // it runs on
    }
    setState(state);
    if (state == State::Stopped && m_pending == Pending::Start)
        runPending();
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

QString DaemonService::stopFailureText()
{
    return LocalizationModule::isItalian()
        ? QString::fromUtf8("Impossibile arrestare il servizio: è ancora attivo dopo SIGTERM e SIGKILL.")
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
            + QStringLiteral("\r\r") + failure.detail;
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
    if (!failure.detail.isEmpty())
        return text + QStringLiteral("\r\r") + failure.detail;
    // It said nothing: what is known, in words.
    if (failure.ended)
        return text + QStringLiteral("\r\r")
            + (it ? QString::fromUtf8("Si è chiuso senza dire perché (potrebbe essere stato arrestato o terminato "
                                      "dall'esterno).")
                  : QStringLiteral("It ended without saying why (it may have been stopped or killed)."));
    return text + QStringLiteral("\r\r")
        + (it ? QString::fromUtf8("Non è risultato in esecuzione entro il tempo previsto.")
              : QStringLiteral("It was not seen running in time."));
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
    m_sourceTable = source ? std::make_unique<SourceTable>(std::move(source)) : nullptr;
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
    if (m_startLooking) {
        m_startLookAfter = m_finder->looks();
        m_finder->look(true);
    }
}
