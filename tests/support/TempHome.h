#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh HOME with its own XDG folders for one test, restored on destruction.
// The executable folder is pointed at the build's bin/ so resources and the
// daemon archive are found as in the installed program. The update and
// donation addresses point at a closed port of this machine: nothing a test
// starts reaches out unless the test gives it a server of its own.
class TempHome
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString home() const { return m_dir.path(); }
    QString dataHome() const;     // $XDG_DATA_HOME
    QString configHome() const;   // $XDG_CONFIG_HOME
    QString workingDir() const;   // $XDG_DATA_HOME/Tolvane
    bool isValid() const { return m_dir.isValid(); }

    static QString binDir();      // the build's bin/ (program, archive, resources)

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome, m_oldData, m_oldConfig, m_oldCache, m_oldRuntime, m_oldUpdateBase, m_oldDonationBase;
};
