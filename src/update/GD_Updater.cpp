#include "update/GD_Updater.h"

#include "core/AppBase.h"
#include "core/LocalizationModule.h"
#include "core/NetworkErrors.h"
#include "core/PluginFile.h"
#include "platform/Shell.h"
#include "platform/ShellQuote.h"
#include "platform/Timer.h"
#include "update/GD_Updater_Shell.h"
#include "update/UpdaterHost.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <sys/stat.h>

using platform::ShellQuote;

namespace {

const QString kAppStarting = QStringLiteral("application_check_starting");
const QString kAppRunning = QStringLiteral("application_check_running");
const QString kAppDone = QStringLiteral("application_check_done");
const QString kEngineStarting = QStringLiteral("engine_check_starting");
const QString kEngineRunning = QStringLiteral("engine_check_running");
const QString kEngineDone = QStringLiteral("engine_check_done");
const QString kModulesStarting = QStringLiteral("modules_check_starting");
const QString kModulesFetching = QStringLiteral("modules_check_fetching_metadata");
const QString kModulesRunning = QStringLiteral("modules_check_running");
const QString kModulesDone = QStringLiteral("modules_check_done");
const QString kDownloadStarting = QStringLiteral("modules_download_starting");
const QString kDownloadRunning = QStringLiteral("modules_download_running");
const QString kDownloadDone = QStringLiteral("modules_download_done");

const QString kParseError = QStringLiteral("Error while parsing module metadada");

UpdaterHost* g_defaultHost = nullptr;

QString appText(QString AppBase::*member)
{
    const AppBase* app = AppBase::instance();
    return app ? app->*member : QString();
}

// The decimal number a text begins with (blanks before it skipped); 0 when none.
double leadingDecimal(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    const qsizetype start = i;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        ++i;
    const qsizetype digitsStart = i;
    while (i < text.size() && text.at(i).isDigit())
        ++i;
    bool anyDigit = i > digitsStart;
    if (i < text.size() && text.at(i) == QLatin1Char('.')) {
        const qsizetype afterDot = i + 1;
        qsizetype j = afterDot;
        while (j < text.size() && text.at(j).isDigit())
            ++j;
        if (j > afterDot) {
            anyDigit = true;
            i = j;
        }
    }
    if (!anyDigit)
        return 0.0;
    return text.mid(start, i - start).toDouble();
}

QString rawModuleName(const QString& block);

// Whether a line of the block begins with key and ":".
bool hasKeyLine(const QString& block, const QString& key)
{
    return (QLatin1Char('\n') + block).contains(QLatin1Char('\n') + key + QLatin1Char(':'));
}

bool isModuleBlock(const QString& block)
{
    return !rawModuleName(block).isEmpty();
}

bool isCompleteBlock(const QString& block)
{
    static const char* const keys[] = {"local_version", "local_path_old", "version",
                                       "require_version", "can_update", "should_update"};
    for (const char* key : keys) {
        if (!hasKeyLine(block, QLatin1String(key)))
            return false;
    }
    return true;
}

bool isSource(const QString& output)
{
    return output.contains(QStringLiteral("MODULE_VERSION")) || output.contains(QStringLiteral("PLUGIN_VERSION"));
}

// Whether a source declares its version (a module's MODULE_VERSION or a
// plug-in's PLUGIN_VERSION, a quoted number), as an error text or a garbled
// answer that merely names the key does not.
bool declaresVersion(const QString& source)
{
    for (const QString& key : {QStringLiteral("MODULE_VERSION"), QStringLiteral("PLUGIN_VERSION")}) {
        const QString version = PluginFile::valueInText(source, key).trimmed();
        if (!version.isEmpty() && version.front().isDigit())
            return true;
    }
    return false;
}

// The reported or computed path of a module, cleaned, when it stays inside the
// working folder; empty otherwise (absolute, "..", no file name).
QString cleanModulePath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return QString();
    if (path.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return QString();
    QString cleaned = path;
    cleaned.remove(QStringLiteral("./"));
    cleaned.replace(QStringLiteral("//"), QStringLiteral("/"));
    for (const QString& part : cleaned.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return QString();
    }
    return cleaned;
}

// What a message quotes of a command's answer: enough to tell what it said,
// never a whole flood of it.
QString quoted(const QString& output)
{
    constexpr qsizetype most = 500;
    return output.size() <= most ? output : output.left(most) + QChar(0x2026);
}

// A version file of the application: a version and "->" with the page
// after it. The version is read as the decimal number it begins with, so it
// must begin with one ("2.9.1" reads as 2.9, "3 beta" as 3); a page that only
// happens to hold "->" is no version file.
bool isApplicationVersionFile(const QString& output)
{
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?([0-9]|\\.[0-9])"));
    const qsizetype arrow = output.indexOf(QStringLiteral("->"));
    return arrow >= 0 && number.match(output.left(arrow)).hasMatch();
}

// A version file of the daemon: three dot-separated fields, the first a
// number that may be negative, the others beginning with a digit; whatever
// follows the third field's digits belongs to it ("0.3.0-rc1", "1.4.2 beta",
// a line end), as long as no further "." makes a fourth field.
bool isDaemonVersionFile(const QString& output)
{
    static const QRegularExpression version(QStringLiteral("^\\s*-?[0-9]+\\.[0-9]+\\.[0-9]"));
    return output.count(QLatin1Char('.')) == 2 && version.match(output).hasMatch();
}

// The message of a failed version check: what could not be read, then why
// (curl's failure), or that the answer was no version file.
QString versionDataError(bool daemon, const QString& why)
{
    const bool it = LocalizationModule::isItalian();
    const QString what = daemon ? (it ? QStringLiteral("Errore nello scaricare i dati di versione del servizio")
                                      : QStringLiteral("Error while downloading engine version data"))
                                : (it ? QString::fromUtf8("Errore nello scaricare i dati di versione dell'applicazione")
                                      : QStringLiteral("Error while downloading application version data"));
    if (why.isEmpty())
        return what + (it ? QStringLiteral(" (formato inatteso)") : QStringLiteral(" (unexpected format)"));
    return what + QStringLiteral(": ") + why;
}

// A module's name as its metadata line holds it: the rest of the line after
// "module_name:" and the one blank that follows the colon, without the line
// end. Nothing else is trimmed, so a name that would have to be changed to be
// used is seen as it is.
QString rawModuleName(const QString& block)
{
    const QString wrapped = QLatin1Char('\n') + block + QLatin1Char('\n');
    const QString needle = QStringLiteral("\nmodule_name:");
    const qsizetype at = wrapped.indexOf(needle);
    if (at < 0)
        return QString();
    qsizetype start = at + needle.size();
    qsizetype end = wrapped.indexOf(QLatin1Char('\n'), start);
    if (start < end && (wrapped.at(start) == QLatin1Char(' ') || wrapped.at(start) == QLatin1Char('\t')))
        ++start;
    if (end > start && wrapped.at(end - 1) == QLatin1Char('\r'))
        --end;
    return wrapped.mid(start, end - start);
}

// Makes the folders of a path under the working folder one at a time; every
// part that exists must be a folder itself, not a link to one. Answers the
// part that is not, or cannot be made; empty when all are in place.
QString makeFolders(const QString& workingDir, const QString& folder)
{
    QString path = workingDir;
    QString relative;
    for (const QString& part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        relative += (relative.isEmpty() ? QString() : QStringLiteral("/")) + part;
        struct stat info;
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return relative;
            continue;
        }
        if (!QDir().mkdir(path))
            return relative;
    }
    return QString();
}

} // namespace

GD_Updater::GD_Updater(QObject* parent)
    : QObject(parent)
    , m_clock(new platform::Timer(this))
{
    connect(m_clock, &platform::Timer::Action, this, &GD_Updater::Event_Action);
    Constructor();
}

GD_Updater::~GD_Updater()
{
    // The shells are children: their destructors end whatever still runs.
    m_clock->setMode(platform::Timer::ModeOff);
}

void GD_Updater::Constructor()
{
    ModulesArray_local_version.clear();
    ModulesArray_available_version.clear();
    ModulesArray_can_update.clear();
    ModulesArray_should_update.clear();
    ModulesArray_why_cannont_update.clear();
    ModulesArray_local_path_old.clear();
    ModulesArray_require_gandry_version.clear();
    ModulesArray_source_code.clear();
    m_clockArmed = false;
    m_clock->setMode(platform::Timer::ModeOff);
    m_clock->setPeriod(1000);
    ElapsedTime = 0;
    TimeOutPeriod = 60000;
    SomeUpdatesAvailables = false;
    StoppingUpdateProcess = false;
    UpdateStage = IdleStage;
    UpdateProgressText.clear();
    FastCheckMode = false;
}

UpdaterHost* GD_Updater::host() const
{
    if (m_host)
        return m_host;
    if (g_defaultHost)
        return g_defaultHost;
    static DaemonServiceHost programHost;
    return &programHost;
}

void GD_Updater::setDefaultHost(UpdaterHost* host)
{
    g_defaultHost = host;
}

// ---- The clock -----------------------------------------------------------

void GD_Updater::ReStartTimeout()
{
    ElapsedTime = 0;
    m_clockArmed = true;
    m_clock->setMode(platform::Timer::ModeSingle);
}

void GD_Updater::StopTimeOut()
{
    ElapsedTime = 0;
    m_clockArmed = false;
    m_clock->setMode(platform::Timer::ModeOff);
}

void GD_Updater::Event_Action()
{
    // Only a running step counts time: an engine at rest stays silent even if
    // its timer was switched on from outside.
    if (!m_clockArmed) {
        m_clock->setMode(platform::Timer::ModeOff);
        return;
    }
    UpdateProgressText += QLatin1Char('.');
    ElapsedTime += m_clock->Period();
    if (ElapsedTime > TimeOutPeriod) {
        Error(UpdateStage, QStringLiteral("Operation timeout (") + QString::number(TimeOutPeriod / 1000.0)
                               + QStringLiteral(" sec)"));
        StopUpdateProcess();
    } else {
        m_clock->setMode(platform::Timer::ModeSingle);
    }
}

void GD_Updater::Error(const QString& stage, const QString& message)
{
    const QString stageNow = stage;
    const QString text = message;
    emit UpdateProcessError(this, stageNow, text);
}

// ---- Start, stop, reset --------------------------------------------------

void GD_Updater::releaseUpdaterShell()
{
    if (!UpdaterShell)
        return;
    GD_Updater_Shell* old = UpdaterShell;
    UpdaterShell = nullptr;
    // A command left running there belongs to no pass any more.
    old->bindTo(nullptr);
    old->Close();
    old->deleteLater();
}

void GD_Updater::StartUpdateCheck()
{
    releaseUpdaterShell();
    UpdaterShell = new GD_Updater_Shell(this);
    UpdaterShell->bindTo(this);
    SomeUpdatesAvailables = false;
    StoppingUpdateProcess = false;
    UpdateProgressText.clear();
    CheckUpdate_Application();
}

void GD_Updater::StopUpdateProcess()
{
    ++m_engineCheck;
    StopTimeOut();
    StoppingUpdateProcess = true;
    if (UpdaterShell) {
        KillUpdateShellCommand();
        UpdaterShell->Close();
    }
    emit UpdateProcessStopped(this);
    UpdateStage = IdleStage;
}

void GD_Updater::ResetUpdateProcess()
{
    StopUpdateProcess();
    SomeUpdatesAvailables = false;
    UpdateProgressText.clear();
    ModulesArray_module_name.clear();
}

int GD_Updater::GetUpdateShellCommandPID()
{
    const qint64 pid = UpdaterShell ? UpdaterShell->PID() : 0;
    return pid > 0 ? int(pid) : -1;
}

void GD_Updater::KillUpdateShellCommand()
{
    // Ends the engine's own command with its whole process group (the shell
    // and the updater it started), never a process found by name.
    if (UpdaterShell && UpdaterShell->IsRunning())
        UpdaterShell->Close();
}

// ---- Commands ------------------------------------------------------------

void GD_Updater::runCommand(const QString& command, qint64 outputLimit, const QByteArray& standardInput)
{
    if (!UpdaterShell) {
        UpdaterShell = new GD_Updater_Shell(this);
        UpdaterShell->bindTo(this);
    }
    // A command still running here has been given up (its step timed out).
    if (UpdaterShell->IsRunning())
        UpdaterShell->Close();
    DataBuffer.clear();
    UpdaterShell->OutputLimit = outputLimit;
    UpdaterShell->Execute(command, standardInput);
}

QString GD_Updater::curlProxyOptions(const ProxySettings& proxy)
{
    if (!proxy.enabled)
        return QString();
    QString options = QStringLiteral(" -x ") + ShellQuote(proxy.address + QLatin1Char(':') + proxy.port);
    // The credentials follow on curl's standard input (curlProxyConfig).
    if (proxy.authenticate)
        options += QStringLiteral(" -K -");
    return options;
}

QString GD_Updater::curlTransferOptions(const QString& url)
{
    // A version file is taken as the daemon package is: a compressed answer
    // unpacked, redirects followed up to 50, never from https to http.
    const bool secure = url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
    return QStringLiteral(" --compressed -L --max-redirs 50 --proto-redir ")
        + (secure ? QStringLiteral("=https") : QStringLiteral("=http,https"));
}

QByteArray GD_Updater::curlProxyConfig(const ProxySettings& proxy)
{
    if (!proxy.enabled || !proxy.authenticate)
        return QByteArray();
    // A quoted value of curl's config: backslash and double quote escaped,
    // line ends and tabs written as escapes. The credentials are for the
    // proxy only, never for the update server.
    QString value = proxy.username + QLatin1Char(':') + proxy.password;
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    value.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    value.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    value.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return "proxy-user = \"" + value.toUtf8() + "\"\n";
}

void GD_Updater::runCurl(const QString& url, const QString& end)
{
    // The proxy's password never stands on a command line, where every user
    // of the machine could read it in the process list.
    // An HTTP error is a failure of the check (--fail): an error page is no
    // version file, whatever it holds. curl's error text (-S) tells the status.
    const ProxySettings proxy = host()->proxy();
    runCommand(QStringLiteral("curl -s -S --fail") + curlTransferOptions(url) + curlProxyOptions(proxy) + QLatin1Char(' ')
                   + ShellQuote(url) + end,
               VersionFileLimit, curlProxyConfig(proxy));
}

QString GD_Updater::updaterCommand(const QString& arguments)
{
    return DaemonCommands::updaterCommand(appText(&AppBase::WorkingUNIXDir), appText(&AppBase::DaemonBinaryName),
                                          host()->proxy(), appText(&AppBase::ModulesVersionCheckCommand), arguments);
}

void GD_Updater::ShellDataAvailable(const QString& text)
{
    DataBuffer += text;
}

// ---- Application and daemon checks ---------------------------------------

void GD_Updater::CheckUpdate_Application()
{
    ReStartTimeout();
    UpdateStage = kAppStarting;
    emit application_check_starting(this, QString(UpdateProgressText));
    if (StoppingUpdateProcess) {
        StopUpdateProcess();
        return;
    }
    UpdateStage = kAppRunning;
    emit application_check_running(this, QString(UpdateProgressText));
    if (StoppingUpdateProcess)
        return;   // stopped from the handler: start nothing
    runCurl(appText(&AppBase::AppVersionCheckURL), QStringLiteral("\n"));
}

void GD_Updater::CheckUpdate_Engine()
{
    ReStartTimeout();
    UpdateStage = kEngineStarting;
    emit engine_check_starting(this, QString(UpdateProgressText));
    if (StoppingUpdateProcess) {
        StopUpdateProcess();
        return;
    }
    UpdateStage = kEngineRunning;
    emit engine_check_running(this, QString(UpdateProgressText));
    if (StoppingUpdateProcess)
        return;
    ++m_engineCheck;
    // The installed daemon is asked for its version meanwhile.
    host()->whenDaemonVersionKnown(this, [] {});
    runCurl(appText(&AppBase::EngineVersionCheckURL) + appText(&AppBase::EngineVersionCheckFileName), QString());
}

void GD_Updater::ShellCommandCompleted()
{
    const QString output = DataBuffer;
    DataBuffer.clear();
    StopTimeOut();
    const int code = UpdaterShell ? UpdaterShell->ErrorCode() : 0;

    if (UpdateStage == kAppRunning)
        applicationResult(output, code);
    else if (UpdateStage == kEngineRunning)
        engineResult(output, code);
    else if (UpdateStage == kModulesFetching)
        metadataResult(output, code);
    else if (UpdateStage == kModulesRunning)
        moduleDecision();
    else if (UpdateStage == kDownloadRunning)
        moduleFetched(output, code);
    else
        UpdateStage = IdleStage;
}

QString GD_Updater::curlFailure(int code) const
{
    return NetworkErrors::curlFailure(
        code, UpdaterShell ? NetworkErrors::httpStatusInCurlError(UpdaterShell->ErrorResult()) : 0);
}

bool GD_Updater::answerCut() const
{
    return UpdaterShell && UpdaterShell->OutputCut();
}

void GD_Updater::applicationResult(const QString& output, int code)
{
    NewVersionData = QStringLiteral("0");
    // Longer than any version file: judged by its format, not by how curl ended.
    if (code != 0 && !answerCut()) {
        Error(UpdateStage, versionDataError(false, curlFailure(code)));
        return;
    }
    const qsizetype arrow = output.indexOf(QStringLiteral("->"));
    if (answerCut() || !isApplicationVersionFile(output)) {
        Error(UpdateStage, versionDataError(false, QString()));
        return;
    }
    const double published = leadingDecimal(output.left(arrow));
    if (published < 0) {
        NewVersionData = QStringLiteral("-1");
    } else if (leadingDecimal(appText(&AppBase::AppVersion)) < published) {
        NewVersionData = output;
        SomeUpdatesAvailables = true;
    }
    UpdateStage = kAppDone;
    emit application_check_done(this, QString(NewVersionData), QString(UpdateProgressText));
}

void GD_Updater::engineResult(const QString& output, int code)
{
    NewVersionData = QStringLiteral("0");
    if (code != 0 && !answerCut()) {
        Error(UpdateStage, versionDataError(true, curlFailure(code)));
        return;
    }
    if (answerCut() || !isDaemonVersionFile(output)) {
        Error(UpdateStage, versionDataError(true, QString()));
        return;
    }
    if (leadingDecimal(output) < 0) {
        NewVersionData = QStringLiteral("-1");
        engineDone();
        return;
    }
    // The daemon's answer comes on the event loop; a check given up meanwhile
    // takes no notice of it.
    const quint64 check = m_engineCheck;
    host()->whenDaemonVersionKnown(this, [this, output, check] {
        if (check != m_engineCheck || UpdateStage != kEngineRunning || StoppingUpdateProcess)
            return;
        // A daemon that did not answer tells nothing of what is installed:
        // nothing is offered in its place (a missing daemon is offered one).
        if (!host()->daemonSilent()
            && AppBase::CheckNewVersion_4Level(DaemonCommands::versionWord(host()->daemonVersionLine()), output)) {
            NewVersionData = output;
            SomeUpdatesAvailables = true;
        }
        engineDone();
    });
}

void GD_Updater::engineDone()
{
    UpdateStage = kEngineDone;
    emit engine_check_done(this, QString(NewVersionData), QString(UpdateProgressText));
}

// ---- Plug-in metadata check ----------------------------------------------

void GD_Updater::CheckUpdate_Modules()
{
    UpdateStage = kModulesStarting;
    emit modules_check_starting(this, QString(UpdateProgressText));
    if (StoppingUpdateProcess) {
        StopUpdateProcess();
        return;
    }
    CheckUpdate_Modules_GetModulesMetadata();
}

void GD_Updater::CheckUpdate_Modules_GetModulesMetadata()
{
    if (StoppingUpdateProcess)
        return;
    ReStartTimeout();
    UpdateProgressText = QStringLiteral("Downloading modules metadata...");
    UpdateStage = kModulesFetching;
    emit modules_check_fetching_metadata(this, QString(UpdateProgressText));
    if (StoppingUpdateProcess)
        return;
    runCommand(updaterCommand(appText(&AppBase::ModulesFetchDataCommand)), UpdaterAnswerLimit);
}

void GD_Updater::metadataResult(const QString& output, int code)
{
    if (answerCut()) {
        Error(UpdateStage, QStringLiteral("Error while fetching metadata (answer longer than %1 MB)")
                               .arg(UpdaterAnswerLimit / (1024 * 1024)));
        return;
    }
    if (code != 0) {
        Error(UpdateStage, QStringLiteral("Error while fetching metadata (code %1)").arg(code));
        return;
    }
    // Only blocks with a "module_name:" line are modules: text around them,
    // or the key inside a value, makes none.
    QStringList blocks;
    for (const QString& block : output.split(QStringLiteral("\n\n"))) {
        if (isModuleBlock(block))
            blocks << block;
    }
    if (blocks.isEmpty()) {
        // What the updater said: its answer, else its complaint.
        const QString said = output.trimmed().isEmpty() && UpdaterShell ? UpdaterShell->ErrorResult() : output;
        Error(UpdateStage, QStringLiteral("Error while fetching metadata (error: ") + quoted(said) + QLatin1Char(')'));
        return;
    }

    ModulesArray_module_name.clear();
    for (const QString& block : blocks) {
        auto value = [&block](const char* key) { return GetModuleMetaDataValue(block, QLatin1String(key)); };
        // The name is used as the updater gave it, or not at all: a name
        // that holds a line end or a blank at its end names another module.
        const QString raw = rawModuleName(block);
        const QString refused = ModuleNameProblem(raw);
        const QString name = refused.isEmpty() ? value("module_name") : raw;
        ModulesArray_module_name << name;
        ModulesArray_local_version[name] = value("local_version");
        ModulesArray_local_path_old[name] = value("local_path_old");
        ModulesArray_available_version[name] = value("version");
        ModulesArray_require_gandry_version[name] = value("require_version");
        if (!refused.isEmpty()) {
            ModulesArray_can_update[name] = QStringLiteral("false");
            ModulesArray_should_update[name] = QStringLiteral("true");
            ModulesArray_why_cannont_update[name] = QStringLiteral("Module name refused: ") + refused;
        } else if (isCompleteBlock(block)) {
            ModulesArray_can_update[name] = value("can_update");
            ModulesArray_should_update[name] = value("should_update");
            ModulesArray_why_cannont_update[name] = value("why_cannot_update");
        } else {
            ModulesArray_can_update[name] = QStringLiteral("false");
            ModulesArray_should_update[name] = QStringLiteral("true");
            ModulesArray_why_cannont_update[name] = kParseError;
        }
    }
    CurrentModuleNumber = 1;
    CheckUpdate_Modules_ProcessModule(ModulesArray_module_name.first());
}

void GD_Updater::CheckUpdate_Modules_ProcessModule(const QString& name)
{
    if (StoppingUpdateProcess) {
        StopUpdateProcess();
        return;
    }
    ReStartTimeout();
    UpdateStage = kModulesRunning;
    UpdateProgressText = name;
    emit modules_check_running(this, name, CurrentModuleNumber, int(ModulesArray_module_name.size()),
                               QString(UpdateProgressText));
    if (FastCheckMode) {
        // The decisions follow one another in a loop rather than nesting two
        // calls per module, in the same order.
        if (m_inFastLoop) {
            m_fastNext = true;
            return;
        }
        m_inFastLoop = true;
        do {
            m_fastNext = false;
            ShellCommandCompleted();
        } while (m_fastNext);
        m_inFastLoop = false;
    } else {
        if (StoppingUpdateProcess)
            return;
        runCommand(QString(), UpdaterAnswerLimit);
    }
}

QString GD_Updater::namesToUpdate() const
{
    QString names;
    for (const QString& name : ModulesArray_module_name) {
        if (ModulesArray_should_update.value(name) == QLatin1String("true"))
            names += name + QLatin1Char('\r');
    }
    return names.isEmpty() ? QStringLiteral("0") : names;
}

void GD_Updater::moduleDecision()
{
    const int count = int(ModulesArray_module_name.size());
    if (CurrentModuleNumber < 1 || CurrentModuleNumber > count) {
        UpdateStage = IdleStage;
        return;
    }
    const QString name = ModulesArray_module_name.at(CurrentModuleNumber - 1);
    if (ModulesArray_should_update.value(name) == QLatin1String("true")) {
        SomeUpdatesAvailables = true;
        emit module_check_done(this, name);
    }
    if (CurrentModuleNumber < ModulesArray_module_name.size()) {
        ++CurrentModuleNumber;
        CheckUpdate_Modules_ProcessModule(ModulesArray_module_name.at(CurrentModuleNumber - 1));
        return;
    }
    NewVersionData = namesToUpdate();
    UpdateStage = kModulesDone;
    emit modules_check_done(this, QString(NewVersionData), QString(UpdateProgressText));
    UpdateStage = IdleStage;
}

// ---- Plug-in download and installation -----------------------------------

void GD_Updater::DownloadUpdate_Modules(const QString& list)
{
    ReStartTimeout();
    UpdateProgressText.clear();
    // Whatever follows the last carriage return is no name.
    QStringList names = list.split(QLatin1Char('\r'));
    names.removeLast();
    ModulesArray_module_name = names;
    UpdateStage = kDownloadStarting;
    emit modules_download_starting(this, QString(UpdateProgressText));
    if (names.isEmpty()) {
        StopTimeOut();
        UpdateStage = IdleStage;
        return;
    }
    NewVersionData.clear();
    CurrentModuleNumber = 1;
    DownloadUpdate_Modules_ModuleName(names.first());
}

void GD_Updater::DownloadUpdate_Modules_ModuleName(const QString& name)
{
    if (StoppingUpdateProcess) {
        StopUpdateProcess();
        return;
    }
    ReStartTimeout();
    UpdateStage = kDownloadRunning;
    UpdateProgressText = name;
    emit modules_download_running(this, name, CurrentModuleNumber, int(ModulesArray_module_name.size()),
                                  QString(UpdateProgressText));
    if (StoppingUpdateProcess)
        return;
    ModulesArray_install_error.remove(name);
    // A name that is no single plain word is not asked for: the updater
    // would fetch another module.
    const QString refused = ModuleNameProblem(name);
    if (!refused.isEmpty()) {
        StopTimeOut();
        ModulesArray_install_error[name] = QStringLiteral("Module name refused: ") + refused;
        emit module_download_done(this, false, name, CurrentModuleNumber, int(ModulesArray_module_name.size()),
                                  QString(UpdateProgressText));
        nextModuleOrDone();
        return;
    }
    runCommand(updaterCommand(DaemonCommands::updaterModuleArgument(appText(&AppBase::ModulesFetchCommand), name)),
               UpdaterAnswerLimit);
}

void GD_Updater::moduleFetched(const QString& output, int code)
{
    const int count = int(ModulesArray_module_name.size());
    if (CurrentModuleNumber < 1 || CurrentModuleNumber > count) {
        UpdateStage = IdleStage;
        return;
    }
    const QString name = ModulesArray_module_name.at(CurrentModuleNumber - 1);
    const int number = CurrentModuleNumber;

    if (answerCut()) {
        ModulesArray_install_error[name] = QStringLiteral("The updater's answer is longer than %1 MB")
                                               .arg(UpdaterAnswerLimit / (1024 * 1024));
        emit module_download_done(this, false, name, number, count, QString(UpdateProgressText));
    } else if (code != 0) {
        ModulesArray_install_error[name] = QStringLiteral("The updater ended with code %1").arg(code);
        emit module_download_done(this, false, name, number, count, QString(UpdateProgressText));
    } else {
        UpdateProgressText += QStringLiteral(" downloading...");
        emit module_download_done(this, true, name, number, count, QString(UpdateProgressText));
        bool installed = false;
        // Only a source that declares its version replaces what is
        // installed: an error text or a garbled answer that merely names the
        // key declares none.
        if (isSource(output) && !declaresVersion(output)) {
            ModulesArray_install_error[name] = QStringLiteral("The updater's answer declares no version of the module");
        } else if (isSource(output)) {
            ModulesArray_source_code[name] = output;
            if (ModulesArray_local_version.value(name) == QLatin1String("0.0.0")) {
                const QString folder = output.contains(QStringLiteral("MODULE_VERSION"))
                    ? QStringLiteral("modules/include/")
                    : QStringLiteral("src/lua/");
                QString relative = name;
                relative.replace(QLatin1Char('.'), QLatin1Char('/'));
                ModulesArray_local_path_old[name] = folder + relative + QStringLiteral(".lua");
            }
            installed = InstallUpdate_ModuleName(name, ModulesArray_source_code.value(name),
                                                 ModulesArray_local_path_old.value(name));
        } else {
            ModulesArray_install_error[name] = QStringLiteral("The updater's answer holds no module source");
        }
        if (installed)
            UpdateProgressText += QStringLiteral(" installing...");
        emit module_install_done(this, installed, name, number, count, QString(UpdateProgressText));
    }
    nextModuleOrDone();
}

void GD_Updater::nextModuleOrDone()
{
    if (CurrentModuleNumber < ModulesArray_module_name.size()) {
        ++CurrentModuleNumber;
        DownloadUpdate_Modules_ModuleName(ModulesArray_module_name.at(CurrentModuleNumber - 1));
        return;
    }
    NewVersionData = namesToUpdate();
    UpdateStage = kDownloadDone;
    emit modules_download_done(this, QString(NewVersionData), QString(UpdateProgressText));
    UpdateStage = IdleStage;
}

const QStringList& GD_Updater::ModuleFolders()
{
    static const QStringList folders{QStringLiteral("src/lua"), QStringLiteral("src/lua_updates"),
                                     QStringLiteral("modules")};
    return folders;
}

QString GD_Updater::ModuleNameProblem(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("the name is empty");
    if (name.front().isSpace() || name.back().isSpace())
        return QStringLiteral("the name begins or ends with a blank");
    for (const QChar c : name) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format
            || category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            return QStringLiteral("the name holds a control character");
    }
    return QString();
}

QString GD_Updater::ModuleTargetProblem(const QString& path)
{
    const QString cleaned = cleanModulePath(path);
    if (cleaned.isEmpty())
        return QStringLiteral("The target \"%1\" is no path inside the working folder").arg(quoted(path));
    bool inFolder = false;
    for (const QString& folder : ModuleFolders())
        inFolder = inFolder || cleaned.startsWith(folder + QLatin1Char('/'));
    if (!inFolder)
        return QStringLiteral("The target \"%1\" is outside the plug-in folders (%2)")
            .arg(quoted(path), ModuleFolders().join(QStringLiteral("/, ")) + QLatin1Char('/'));
    const QString file = cleaned.section(QLatin1Char('/'), -1);
    if (!file.endsWith(QLatin1String(".lua")) || file == QLatin1String(".lua"))
        return QStringLiteral("The target \"%1\" is no .lua file").arg(quoted(path));
    return QString();
}

bool GD_Updater::InstallUpdate_ModuleName(const QString& name, const QString& source, const QString& path)
{
    delete ExeShell;
    ExeShell = new platform::Shell(this);
    ExeShell->Mode = platform::Shell::Synchronous;
    auto refuse = [this, &name](const QString& why) {
        ModulesArray_install_error[name] = why;
        return false;
    };
    if (source.isEmpty())
        return refuse(QStringLiteral("The updater's answer is empty"));

    // A module is Lua source for the daemon's plug-in folders, never a file
    // of its own elsewhere (the daemon, the updater, our settings).
    const QString workingDir = appText(&AppBase::WorkingMacDir);
    if (workingDir.isEmpty())
        return refuse(QStringLiteral("There is no working folder"));
    const QString problem = ModuleTargetProblem(path);
    if (!problem.isEmpty())
        return refuse(problem);
    const QString cleaned = cleanModulePath(path);
    const QString folder = cleaned.section(QLatin1Char('/'), 0, -2);
    const QString target = workingDir + QLatin1Char('/') + cleaned;

    // The folders are made one by one, never through a link, so nothing is
    // written outside the plug-in folders whatever stands in them.
    const QString blocked = makeFolders(workingDir, folder);
    if (!blocked.isEmpty())
        return refuse(QStringLiteral("The folder \"%1\" is a link, no folder, or cannot be made").arg(blocked));
    struct stat info;
    if (::lstat(QFile::encodeName(target).constData(), &info) == 0 && !S_ISREG(info.st_mode))
        return refuse(QStringLiteral("The target \"%1\" is a link or no plain file").arg(cleaned));

    QString text = source;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QByteArray bytes = text.toUtf8();

    // Written whole or not at all, readable by all and writable by its owner
    // alone, as any source file: a reader never sees half a plug-in.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return refuse(QStringLiteral("\"%1\" cannot be written: %2").arg(cleaned, file.errorString()));
    if (file.write(bytes) != bytes.size()
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                | QFileDevice::ReadOther)) {
        const QString error = file.errorString();
        file.cancelWriting();
        return refuse(QStringLiteral("\"%1\" cannot be written: %2").arg(cleaned, error));
    }
    if (!file.commit())
        return refuse(QStringLiteral("\"%1\" cannot be written: %2").arg(cleaned, file.errorString()));
    return true;
}
