/*
 * Runs the daemon's "-V", "-h" and "-x" questions, each in its own asynchronous shell with a
 * single-shot timer that closes the shell and reports a silence when it runs past its time. Help
 * and description answers go straight to the caller's reply. Version answers go through
 * versionReply, which keeps the line or the silence together with a stat stamp of the daemon file.
 * Each query compares that stamp with a fresh one, so a replaced file makes the kept answer stale
 * without any question being asked.
 */
#include "core/DaemonAnswers.h"

#include "platform/Shell.h"

#include <QFile>
#include <QPointer>
#include <QTimer>

#include <sys/stat.h>

namespace {
// The most of each answer that is kept: a banner, a usage text, a plug-in's
// description have sane lengths.
constexpr qint64 HelpLimit = 256 * 1024;
constexpr qint64 DescriptionLimit = 4 * 1024 * 1024;
} // namespace

DaemonAnswers::DaemonAnswers(const DaemonPlace& place, QObject* parent)
    : QObject(parent)
    , m_place(place)
{
}

DaemonAnswers::~DaemonAnswers() = default;

// --- Asking

void DaemonAnswers::ask(const QString& command, qint64 outputLimit, QObject* context, Reply reply, int timeOut)
{
    m_lastCommand = command;
    // The shell belongs to this object until finish schedules its deletion; the clock is its child
    // and goes with it.
    auto* shell = new platform::Shell(this);
    shell->Mode = platform::Shell::Asynchronous;
    shell->OutputLimit = outputLimit;
    auto* clock = new QTimer(shell);
    clock->setSingleShot(true);
    const QPointer<QObject> guard(context);
    // With no context the reply always runs; with a context it runs only while the context still
    // exists.
    const bool hasContext = context != nullptr;
    auto finish = [shell, guard, hasContext, reply](const Answer& answer) {
        shell->deleteLater();
        if (hasContext && !guard)
            return;
        if (reply)
            reply(answer);
    };
    connect(shell, &platform::Shell::Completed, this, [shell, clock, finish] {
        // Stopping the clock keeps the time-out from producing a second answer for the same
        // question.
        clock->stop();
        Answer answer;
        answer.output = shell->Result();
        answer.errors = shell->ErrorResult();
        answer.exitCode = shell->ErrorCode();
        answer.cut = shell->OutputCut();
        finish(answer);
    }, Qt::SingleShotConnection);
    connect(clock, &QTimer::timeout, this, [shell, finish] {
        // Ends the question with all it started; nothing of it follows.
        Answer answer;
        // What the shell gathered so far is read before Close discards it.
        answer.output = shell->Result();
        answer.errors = shell->ErrorResult();
        shell->Close();
        answer.exitCode = -1;
        answer.silent = true;
        finish(answer);
    });
    if (timeOut < 0)
        timeOut = TimeOut;
    // A zero time-out, given directly or through TimeOut, starts no clock, so the question waits
    // for the shell alone.
    if (timeOut > 0)
        clock->start(timeOut);
    shell->Execute(command);
}

void DaemonAnswers::askHelp(QObject* context, Reply reply)
{
    ask(DaemonCommands::helpCommand(m_place.shellFolder, m_place.binary), HelpLimit, context,
        std::move(reply));
}

void DaemonAnswers::askDescription(const QString& fileName, QObject* context, Reply reply, int timeOut)
{
    ask(DaemonCommands::descriptionCommand(m_place.shellFolder, m_place.binary, fileName),
        DescriptionLimit, context, std::move(reply), timeOut);
}

// --- The version line

QString DaemonAnswers::daemonPath() const
{
    if (m_place.folder.isEmpty() || m_place.binary.isEmpty())
        return QString();
    return m_place.folder + QLatin1Char('/') + m_place.binary;
}

DaemonAnswers::FileStamp DaemonAnswers::stampOf(const QString& path)
{
    FileStamp stamp;
    stamp.path = path;
    struct stat info;
    // An empty path or a failed stat leaves size at -1, so valid() is false.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return stamp;
    stamp.size = info.st_size;
    stamp.inode = qint64(info.st_ino);
    // For example, tv_sec 10 and tv_nsec 5 give 10000000005.
    stamp.mtimeNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.ctimeNs = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return stamp;
}

bool DaemonAnswers::versionKnown() const
{
    return m_versionKept && !m_versionSilent && m_versionStamp == stampOf(daemonPath());
}

QString DaemonAnswers::version() const
{
    // Without a file to tie it to, the last answer stands until the next one.
    if (!m_versionStamp.valid())
        return m_versionSilent ? QString() : m_versionLine;
    return versionKnown() ? m_versionLine : QString();
}

bool DaemonAnswers::versionSilent() const
{
    // Asked again: no longer silent until it has had its time.
    return m_versionSilent && !m_versionPending && m_versionStamp == stampOf(daemonPath());
}

bool DaemonAnswers::versionPending() const
{
    return m_versionPending;
}

void DaemonAnswers::askVersion()
{
    if (m_versionPending)
        return;
    const FileStamp stamp = stampOf(daemonPath());
    // The shortcuts below apply only to a readable file that is unchanged since the last answer;
    // an unreadable file is asked every time.
    if (stamp.valid() && stamp == m_versionStamp) {
        if (m_versionKept && !m_versionSilent)
            return;
        if (m_versionSilent && m_silentSince.isValid() && m_silentSince.elapsed() < RetryPause)
            return;
    }
    m_versionPending = true;
    m_askedStamp = stamp;
    ++m_versionQueries;
    ask(DaemonCommands::versionCommand(m_place.shellFolder, m_place.binary), DaemonCommands::VersionOutputLimit, nullptr,
        [this](const Answer& answer) { versionReply(answer); });
}

void DaemonAnswers::versionReply(const Answer& answer)
{
    m_versionPending = false;
    const FileStamp now = stampOf(daemonPath());
    // m_versionPending is already cleared, so this askVersion really sends a new question for the
    // new file. A file that vanished meanwhile has an invalid stamp and falls through to be
    // answered as it is.
    if (now != m_askedStamp && now.valid()) {
        // Another daemon file took its place meanwhile: it is the one asked.
        askVersion();
        return;
    }
    const QString line = answer.silent ? QString() : DaemonCommands::versionLine(answer.output);
    m_versionStamp = now;
    m_versionLine = line;
    // An answer with no readable file behind it is stored but not kept, so versionKnown stays
    // false.
    m_versionKept = now.valid();
    m_versionSilent = answer.silent;
    if (answer.silent)
        m_silentSince.start();
    else
        m_silentSince.invalidate();
    emit versionAnswered(line, answer.silent);
}

void DaemonAnswers::rememberVersion(const QString& line)
{
    const FileStamp stamp = stampOf(daemonPath());
    // Without a readable daemon file there is nothing to tie the line to, so it is dropped.
    if (!stamp.valid())
        return;
    m_versionStamp = stamp;
    m_versionLine = line;
    m_versionKept = true;
    m_versionSilent = false;
    m_silentSince.invalidate();
}
