/*
 * Sets up and tears down everything an updater test uses: a temporary home, the daemon fixture
 * installed in the working folder, a listening HTTP server, a catalog folder, environment
 * variables, and AppBase properties that point the updater at all of these. The constructor stores
 * in m_valid whether the first setup steps succeeded, but it finishes the rest of the setup either
 * way. Every environment change goes through setEnv, which saves the old value once so that the
 * destructor can restore it. m_host is registered as GD_Updater's default host for the bed's
 * lifetime.
 */
#include "UpdaterTestBed.h"

#include "core/AppBase.h"
#include "core/DaemonAnswers.h"
#include "core/DaemonService.h"
#include "platform/ShellQuote.h"
#include "update/GD_Updater.h"

#include <QDir>
#include <QFile>

UpdaterTestBed::UpdaterTestBed()
{
    const QString working = workingDir();
    // && short-circuits, so once a step fails the later ones (mkpath, installInto, listen) are
    // never attempted.
    bool ok = m_home.isValid() && QDir().mkpath(working) && m_daemon.installInto(working) && m_server.listen();
    // The catalog sits in the home rather than in the working folder, and it is set up even when
    // ok is false.
    m_catalog.setDir(m_home.home() + QStringLiteral("/catalog"));
    setEnv("RADURIR_CATALOG", m_catalog.dir().toUtf8());
    // Empty values unset these variables, so each bed starts without them. The destructor brings
    // back whatever they held before.
    setEnv("RADURIR_UPDATER_SLEEP", QByteArray());
    setEnv("RADURIR_UPDATER_FAIL", QByteArray());
    setEnv("RADURIR_VERSION", QByteArray());
    // curl must reach the local server directly unless a test gives a proxy.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        setEnv(name, QByteArray());

    // An existing AppBase is reused. Only an instance this bed created is deleted in the
    // destructor.
    m_app = AppBase::instance();
    if (!m_app) {
        m_app = new AppBase;
        m_ownsApp = true;
    }
    m_app->AppName = QStringLiteral("Tolvane");
    m_app->AppVersion = QStringLiteral("2.9");
    m_app->DaemonBinaryName = QStringLiteral("radurir");
    m_app->WorkingMacDir = working;
    // WorkingUNIXDir holds the shell-escaped path with a trailing slash. WorkingMacDir keeps the
    // plain path.
    m_app->WorkingUNIXDir = platform::ShellEscapePath(working) + QLatin1Char('/');
    m_app->ModulesVersionCheckCommand = QStringLiteral("-e updater.lua php");
    m_app->ModulesFetchDataCommand = QStringLiteral("fetch_modules_metadata");
    m_app->ModulesFetchCommand = QStringLiteral("fetch_module");
    // Every URL points into kFolder on m_server. The engine download URL reuses the check URL, so
    // the check file and the package match engineVersionPath and daemonPackagePath.
    m_app->AppVersionCheckURL = m_server.url(appVersionPath());
    m_app->EngineVersionCheckURL = m_server.url(QLatin1String(kFolder));
    m_app->EngineVersionCheckFileName = QStringLiteral("gandry_engine_osx_version.txt");
    m_app->EngineVersionDownloadURL = m_app->EngineVersionCheckURL;
    m_app->EngineVersionDownloadFileName = QStringLiteral("gandry_engine_osx.tar.gz");
    // Called only after the working folder and the daemon name above have been set.
    m_app->placeDaemon();
    // The stand-in answers when it answers; a test that looks at its
    // silence sets the time-out it wants.
    m_app->Daemon().Answers().TimeOut = DaemonFixture::AnswerPatience;

    m_host.versionLine = QStringLiteral("radurir ") + DaemonFixture::builtVersion() + QStringLiteral(" (stand-in build)");
    GD_Updater::setDefaultHost(&m_host);
    // Set last, but it reflects only the steps in ok, not the environment or the AppBase setup.
    m_valid = ok;
}

UpdaterTestBed::~UpdaterTestBed()
{
    // The host is cleared first, so no engine is left holding a pointer to m_host, which is
    // destroyed along with the bed.
    GD_Updater::setDefaultHost(nullptr);
    m_daemon.killAll();
    if (m_ownsApp)
        delete m_app;
    // Each name appears once, holding the value it had before its first setEnv. A null value means
    // the variable was unset before, so it is unset again.
    for (auto it = m_savedEnv.crbegin(); it != m_savedEnv.crend(); ++it) {
        if (it->second.isNull())
            qunsetenv(it->first.constData());
        else
            qputenv(it->first.constData(), it->second);
    }
}

QString UpdaterTestBed::workingDir() const
{
    return m_home.workingDir();
}

QString UpdaterTestBed::appVersionPath()
{
    // kFolder ends in a slash, so the name is appended directly, e.g.
    // "/tolvane/online_update/version_2.1/Tolvane_version.txt".
    return QLatin1String(kFolder) + QStringLiteral("Tolvane_version.txt");
}

QString UpdaterTestBed::engineVersionPath()
{
    return QLatin1String(kFolder) + QStringLiteral("gandry_engine_osx_version.txt");
}

QString UpdaterTestBed::daemonPackagePath()
{
    return QLatin1String(kFolder) + QStringLiteral("gandry_engine_osx.tar.gz");
}

void UpdaterTestBed::setAppVersionFile(const HttpTestServer::Route& route)
{
    m_server.setRoute(appVersionPath(), route);
}

void UpdaterTestBed::setEngineVersionFile(const HttpTestServer::Route& route)
{
    m_server.setRoute(engineVersionPath(), route);
}

void UpdaterTestBed::setDaemonPackage(const HttpTestServer::Route& route)
{
    m_server.setRoute(daemonPackagePath(), route);
}

void UpdaterTestBed::setEnv(const char* name, const QByteArray& value)
{
    bool saved = false;
    // Only the first call for a name saves the old value. Otherwise a later call would save the
    // bed's own value and the destructor would restore that.
    for (const auto& entry : m_savedEnv)
        saved = saved || entry.first == name;
    if (!saved)
        m_savedEnv.append({QByteArray(name), qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray()});
    if (value.isEmpty())
        qunsetenv(name);
    else
        qputenv(name, value);
}

QByteArray UpdaterTestBed::workingFile(const QString& relativePath) const
{
    QFile file(workingDir() + QLatin1Char('/') + relativePath);
    // A missing or unreadable file gives an empty array, the same result as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
