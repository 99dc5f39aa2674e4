/*
 * Builds an isolated home under a temporary folder. The constructor saves HOME, the XDG variables
 * and the two base addresses, creates the folders, and points the variables and the executable
 * folder at them. The destructor puts each saved value back, and QTemporaryDir then removes the
 * folder as a member once the destructor body has finished.
 */
#include "TempHome.h"

#include "core/Paths.h"

#include <QDir>

namespace {
void restore(const char* name, const QByteArray& value)
{
    // A null value from qgetenv stands for a variable that was unset, so it is unset again rather
    // than set to empty.
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}
} // namespace

// QTemporaryDir replaces the XXXXXX with a unique suffix, so tests that run at the same time get
// separate homes.
TempHome::TempHome()
    : m_dir(QDir::tempPath() + QStringLiteral("/tolvane-test-XXXXXX"))
    , m_oldHome(qgetenv("HOME"))
    , m_oldData(qgetenv("XDG_DATA_HOME"))
    , m_oldConfig(qgetenv("XDG_CONFIG_HOME"))
    , m_oldCache(qgetenv("XDG_CACHE_HOME"))
    , m_oldRuntime(qgetenv("XDG_RUNTIME_DIR"))
    , m_oldUpdateBase(qgetenv("TOLVANE_UPDATE_BASE"))
    , m_oldDonationBase(qgetenv("TOLVANE_DONATION_BASE"))
{
    const QString root = m_dir.path();
    QDir().mkpath(root + QStringLiteral("/.local/share"));
    QDir().mkpath(root + QStringLiteral("/.config"));
    QDir().mkpath(root + QStringLiteral("/.cache"));
    QDir().mkpath(root + QStringLiteral("/runtime"));
    // The runtime folder is made owner-only (0700), as the XDG base directory specification
    // requires of XDG_RUNTIME_DIR.
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_DATA_HOME", dataHome().toUtf8());
    qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/runtime")).toUtf8());
    qputenv("TOLVANE_UPDATE_BASE", "http://127.0.0.1:9");
    qputenv("TOLVANE_DONATION_BASE", "http://127.0.0.1:9");
    // Code that locates files through Paths finds the build's bin/ only while this object lives.
    Paths::setExecutableDir(binDir());
}

TempHome::~TempHome()
{
    restore("HOME", m_oldHome);
    restore("XDG_DATA_HOME", m_oldData);
    restore("XDG_CONFIG_HOME", m_oldConfig);
    restore("XDG_CACHE_HOME", m_oldCache);
    restore("XDG_RUNTIME_DIR", m_oldRuntime);
    restore("TOLVANE_UPDATE_BASE", m_oldUpdateBase);
    restore("TOLVANE_DONATION_BASE", m_oldDonationBase);
    // An empty path clears the override; it does not restore one that was set before.
    Paths::setExecutableDir(QString());
}

QString TempHome::dataHome() const
{
    return m_dir.path() + QStringLiteral("/.local/share");
}

QString TempHome::configHome() const
{
    return m_dir.path() + QStringLiteral("/.config");
}

QString TempHome::workingDir() const
{
    return dataHome() + QStringLiteral("/Tolvane");
}

QString TempHome::binDir()
{
    // TOLVANE_BIN_DIR has to be defined at compile time as a string literal, or this line does not
    // build.
    return QStringLiteral(TOLVANE_BIN_DIR);
}
