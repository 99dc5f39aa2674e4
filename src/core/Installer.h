#pragma once

#include <QString>

namespace platform {
class Shell;
}

// Installs the daemon from the archive beside the executable into the working
// folder, or upgrades an older one there. The archive is unpacked into tmp/
// and checked before anything installed is touched; an upgrade keeps the old
// plug-ins and modules aside until the new ones are in place. The report file
// and every other file of the working folder stay.
class Installer
{
public:
    enum class Outcome {
        Installed,       // no daemon was there; the archive's is now
        Upgraded,        // an older daemon and its plug-ins were replaced
        Kept,            // the installed daemon is as recent as the archive's, or more
        ArchiveMissing,  // no archive beside the executable
        ArchiveCorrupt,  // the archive does not unpack, or holds no daemon that answers
        InstallFailed,   // the working folder could not take the daemon
    };

    struct Result {
        Outcome outcome = Outcome::Kept;
        QString installedVersion;   // of the daemon found installed; empty when none
        QString archivedVersion;    // of the archive's daemon, when it was asked
        QString detail;             // what the failing command or file operation said
        bool daemonInstalled = false;   // an executable daemon is in the working folder afterwards
        QString workingDir;
        QString archivePath;

        bool failed() const
        {
            return outcome == Outcome::ArchiveMissing || outcome == Outcome::ArchiveCorrupt
                || outcome == Outcome::InstallFailed;
        }
    };

    // workingDir: absolute path of the working folder; archivePath: the
    // archive beside the executable (its file name is also its name in the
    // working folder). The commands run one after the other in shell, which
    // must be synchronous.
    Installer(platform::Shell& shell, const QString& workingDir, const QString& daemonName,
              const QString& archivePath);

    Result Install();

    // A folder's path as a command line takes it unquoted: the shell's special
    // characters escaped, exactly one final "/".
    static QString UNIXDirOf(const QString& dir);

    // Deletes the folder with everything in it and makes it again, empty. Only
    // that folder: it is addressed by its absolute path, and a symbolic link
    // in its place is emptied, not followed out. Refuses "/" and relative paths.
    static bool RecreateFolder(const QString& dir, QString* error = nullptr);

    // What to tell the user about a failed installation, in Italian when
    // language is "IT", else in English; empty when there is nothing to tell.
    static QString Message(const Result& result, const QString& language);

private:
    // Runs a command; answers its standard output.
    QString run(const QString& command, int* exitCode = nullptr);
    // What the last command said about its failure.
    QString complaint() const;
    void cleanUp();

    platform::Shell& m_shell;
    QString m_dir;          // absolute, no trailing "/"
    QString m_daemonName;
    QString m_archivePath;
    QString m_archiveName;
    QString m_W;            // shell form of m_dir, with its "/"
};
