#include "update/GD_Updater.h"

#include "core/AppBase.h"
#include "platform/Shell.h"
#include "platform/ShellQuote.h"
#include "platform/Timer.h"
#include "update/GD_Updater_Shell.h"
#include "update/UpdaterHost.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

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

// Whether a line of the block begins with key and ":".
bool hasKeyLine(const QString& block, const QString& key)
{
    return (QLatin1Char('\n') + block).contains(QLatin1Char('\n') + key + QLatin1Char(':'));
}

bool isModuleBlock(const QString& block)
{
    return !GD_Updater::GetModuleMetaDataValue(block, QStringLiteral("module_name")).isEmpty();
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

bool isInside(const QString& canonicalPath, const QString& canonicalRoot)
{
    return !canonicalPath.isEmpty()
        && (canonicalPath == canonicalRoot || canonicalPath.startsWith(canonicalRoot + QLatin1Char('/')));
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

void GD_Updater::runCommand(const QString& command, const QByteArray& standardInput)
{
    if (!UpdaterShell) {
        UpdaterShell = new GD_Updater_Shell(this);
        UpdaterShell->bindTo(this);
    }
    // A command still running here has been given up (its step timed out).
    if (UpdaterShell->IsRunning())
        UpdaterShell->Close();
    DataBuffer.clear();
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
    const ProxySettings proxy = host()->proxy();
    runCommand(QStringLiteral("curl -s") + curlProxyOptions(proxy) + QLatin1Char(' ') + ShellQuote(url) + end,
               curlProxyConfig(proxy));
}

QString GD_Updater::daemonProxyOptions()
{
    const QString options = DaemonCommands::proxyOptions(host()->proxy());
    return options.isEmpty() ? options : options + QLatin1Char(' ');
}

QString GD_Updater::updaterCommand(const QString& arguments)
{
    return QStringLiteral("cd ") + appText(&AppBase::WorkingUNIXDir) + QStringLiteral(";./")
        + appText(&AppBase::DaemonBinaryName) + QLatin1Char(' ') + daemonProxyOptions()
        + appText(&AppBase::ModulesVersionCheckCommand) + QLatin1Char(' ') + arguments;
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

void GD_Updater::applicationResult(const QString& output, int code)
{
    NewVersionData = QStringLiteral("0");
    if (code != 0) {
        Error(UpdateStage, QStringLiteral("Error while downloading application version data (code %1)").arg(code));
        return;
    }
    const qsizetype arrow = output.indexOf(QStringLiteral("->"));
    if (arrow < 0) {
        Error(UpdateStage, QStringLiteral("Error while downloading application version data (unexpected format)"));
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
    if (code != 0) {
        Error(UpdateStage, QStringLiteral("Error while downloading engine version data (code %1)").arg(code));
        return;
    }
    if (output.count(QLatin1Char('.')) != 2) {
        Error(UpdateStage, QStringLiteral("Error while downloading engine version data (unexpected format)"));
        return;
    }
    if (leadingDecimal(output) < 0) {
        NewVersionData = QStringLiteral("-1");
    } else {
        if (AppBase::CheckNewVersion_4Level(DaemonCommands::versionWord(host()->daemonVersionLine()), output)) {
            NewVersionData = output;
            SomeUpdatesAvailables = true;
        }
    }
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
    runCommand(updaterCommand(appText(&AppBase::ModulesFetchDataCommand)));
}

void GD_Updater::metadataResult(const QString& output, int code)
{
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
        Error(UpdateStage, QStringLiteral("Error while fetching metadata (error: ") + said + QLatin1Char(')'));
        return;
    }

    ModulesArray_module_name.clear();
    for (const QString& block : blocks) {
        auto value = [&block](const char* key) { return GetModuleMetaDataValue(block, QLatin1String(key)); };
        const QString name = value("module_name");
        ModulesArray_module_name << name;
        ModulesArray_local_version[name] = value("local_version");
        ModulesArray_local_path_old[name] = value("local_path_old");
        ModulesArray_available_version[name] = value("version");
        ModulesArray_require_gandry_version[name] = value("require_version");
        if (isCompleteBlock(block)) {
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
        runCommand(QString());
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
    runCommand(updaterCommand(appText(&AppBase::ModulesFetchCommand) + QLatin1Char(' ') + ShellQuote(name)));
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

    if (code != 0) {
        emit module_download_done(this, false, name, number, count, QString(UpdateProgressText));
    } else {
        UpdateProgressText += QStringLiteral(" downloading...");
        emit module_download_done(this, true, name, number, count, QString(UpdateProgressText));
        bool installed = false;
        if (isSource(output)) {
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
        }
        if (installed)
            UpdateProgressText += QStringLiteral(" installing...");
        emit module_install_done(this, installed, name, number, count, QString(UpdateProgressText));
    }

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

bool GD_Updater::InstallUpdate_ModuleName(const QString& name, const QString& source, const QString& path)
{
    Q_UNUSED(name);
    delete ExeShell;
    ExeShell = new platform::Shell(this);
    ExeShell->Mode = platform::Shell::Synchronous;
    if (source.isEmpty())
        return false;

    const QString workingDir = appText(&AppBase::WorkingMacDir);
    const QString cleaned = cleanModulePath(path);
    if (workingDir.isEmpty() || cleaned.isEmpty())
        return false;

    const qsizetype slash = cleaned.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : cleaned.left(slash);
    const QString target = workingDir + QLatin1Char('/') + cleaned;
    const QString targetFolder = workingDir + (folder.isEmpty() ? QString() : QLatin1Char('/') + folder);

    if (!folder.isEmpty()) {
        ExeShell->Execute(QStringLiteral("cd ") + appText(&AppBase::WorkingUNIXDir) + QStringLiteral(";mkdir -p ")
                          + ShellQuote(folder));
    }
    // A folder or file that a link takes out of the working folder is refused.
    const QString root = QFileInfo(workingDir).canonicalFilePath();
    if (!QFileInfo(targetFolder).isDir() || !isInside(QFileInfo(targetFolder).canonicalFilePath(), root))
        return false;
    const QFileInfo existing(target);
    if ((existing.exists() || existing.isSymLink()) && !isInside(existing.canonicalFilePath(), root))
        return false;

    QString text = source;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QByteArray bytes = text.toUtf8();

    // Written whole or not at all: a reader never sees half a plug-in.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
