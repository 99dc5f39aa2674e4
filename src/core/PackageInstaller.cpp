/*
 * Install runs one installation in a fixed order. First InstallJournal::Recover settles any
 * earlier, unfinished installation and the package is checked to be a regular file. It is then
 * unpacked into a freshly made staging folder and checked to hold the daemon and the plug-in
 * folders; only then does InstallJournal::Apply swap the new content in. Every failure goes
 * through one path that recovers again, and the downloaded file is removed on every return.
 * Message turns the Result into status-line text whose lines are separated by '\r'.
 */
#include "core/PackageInstaller.h"

#include "core/ArchiveExtractor.h"
#include "core/InstallJournal.h"
#include "core/PluginFolders.h"
#include "core/SetAside.h"
#include "platform/SafeFile.h"
#include "platform/SafeFolder.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace SafeFile = platform::SafeFile;

PackageInstaller::Result PackageInstaller::Install(const QString& workingDir, const QString& package,
                                                   const QString& daemonName)
{
    // shown is the folder as given, cleaned, and appears only in what the user reads; work is
    // InstallJournal::RealFolder's answer and is what every file operation uses.
    const QString shown = QDir::cleanPath(workingDir);
    const QString work = InstallJournal::RealFolder(workingDir);
    const QString packagePath = work + QLatin1Char('/') + package;
    const QString staging = work + QLatin1Char('/') + InstallJournal::StagingName();
    // The package the program downloaded goes in every case; anything else
    // at its name (a link, a pipe) is not the download and stays as it is.
    struct RemovePackage {
        QString work;
        QString name;
        // Runs as Install returns, on any path, after the returned Result is built and so after
        // fail's recovery; only a regular file at the name is removed.
        ~RemovePackage()
        {
            const platform::SafeFolder folder = platform::SafeFolder::open(work);
            if (folder.kindOf(name) == platform::SafeFolder::Kind::File)
                folder.removeFile(name);
        }
    } removePackage{work, package};

    // Recovering here undoes whatever this attempt unpacked. For NoSpace the free bytes are
    // measured afterwards, so they count the space the recovery gave back.
    auto fail = [&](const InstallFailure& failure) {
        Result result;
        result.failure = failure;
        result.detail = failure.detail;
        // Nothing unpacked stays.
        InstallJournal::Recover(work);
        if (result.failure.cause == InstallFailure::Cause::NoSpace)
            result.failure.available = QStorageInfo(work).bytesAvailable();
        return result;
    };
    auto damaged = [&](const QString& detail) {
        InstallFailure failure;
        failure.cause = InstallFailure::Cause::Damaged;
        failure.detail = detail;
        return fail(failure);
    };

    // Files of an earlier installation that can neither be trusted nor
    // moved aside stay as they are: nothing is installed over them. Those
    // the set-aside place could not take are told by what stands in its way.
    if (const InstallJournal::Recovery earlier = InstallJournal::Recover(work); earlier.blocks()) {
        // An unsettled earlier installation whose set-aside place refused is reported by that
        // refusal, keeping the journal's detail; every other blocking case is reported from the
        // set-aside failure.
        if (earlier.action == InstallJournal::Recovery::Unsettled && earlier.asideRefusal.refused()) {
            InstallFailure failure = InstallFailure::fromRefusal(earlier.asideRefusal);
            failure.detail = earlier.detail;
            return fail(failure);
        }
        return fail(InstallFailure::fromOutcome(earlier.asideFailure, shown, earlier.detail));
    }
    const SafeFile::Status kind = SafeFile::kindOf(packagePath);
    // A missing package and one that is a link or special file get different causes, so the user
    // is told which.
    if (kind == SafeFile::Status::Missing)
        return fail({InstallFailure::Cause::Other, packagePath, false, -1, -1, QStringLiteral("package missing")});
    if (kind != SafeFile::Status::Ok)
        return fail({InstallFailure::Cause::LinkOrSpecial, packagePath, false, -1, -1,
                     QStringLiteral("the package is a link or no regular file")});

    const platform::SafeFolder folder = platform::SafeFolder::open(work);
    // mkdirat works relative to the opened folder's descriptor and fails when anything already has
    // the staging name, so an existing entry is never unpacked into; errno then decides the cause.
    if (::mkdirat(folder.descriptor(), QFile::encodeName(InstallJournal::StagingName()).constData(), 0700) != 0)
        return fail(InstallFailure::fromError(errno, shown, QStringLiteral("no staging folder")));
    const ArchiveExtractor::Result unpacked = ArchiveExtractor::Extract(packagePath, staging);
    // A write failure is the disk's fault, not the package's, so it keeps its errno. For NoSpace,
    // the archive's total size becomes the space needed, set beside the free space that fail()
    // measures.
    if (!unpacked.ok && unpacked.writeFailed) {
        InstallFailure failure = InstallFailure::fromError(unpacked.errorNumber, shown, unpacked.detail);
        if (failure.cause == InstallFailure::Cause::NoSpace)
            failure.needed = unpacked.totalBytes;
        return fail(failure);
    }
    if (!unpacked.ok)
        return damaged(QStringLiteral("package refused: ") + unpacked.detail);
    bool hasDaemon = false;
    // The daemon must be a member by plain name and also, once staged, a regular file: a member of
    // that name that was staged as a link or a folder still counts as no daemon.
    for (const QString& member : unpacked.members)
        hasDaemon = hasDaemon || ArchiveExtractor::PlainName(member) == daemonName;
    if (!hasDaemon || folder.folder(InstallJournal::StagingName()).kindOf(daemonName) != platform::SafeFolder::Kind::File)
        return damaged(QStringLiteral("no daemon in the package"));
    // It replaces the installed plug-in folders whole: one without its
    // plug-ins is no daemon package, and changes nothing.
    const QString incomplete = PluginFoldersAside::Incomplete(staging);
    if (!incomplete.isEmpty())
        return damaged(QStringLiteral("package refused: ") + incomplete);
    InstallJournal::step("unpacked");

    QString kept;
    SetAside::Refusal notKept;
    // Apply fills kept with the set-aside folder's name inside work, and fills notKept when
    // setting aside was refused.
    const InstallFailure moved = InstallJournal::Apply(work, true, SetAside::Why::Package, &kept, &notKept);
    if (moved.failed())
        return fail(moved);
    Result result;
    result.ok = true;
    if (!kept.isEmpty())
        result.keptIn = shown + QLatin1Char('/') + kept;
    result.keepRefused = notKept;
    // The scratch folders are listed only on refusal, because only then does the message tell
    // where the replaced files still are.
    if (notKept.refused())
        for (const QString& name : InstallJournal::LeftIn(work))
            result.leftIn << shown + QLatin1Char('/') + name;
    return result;
}

QString PackageInstaller::Message(const Result& result, const QString& language)
{
    // Only exactly "IT" selects Italian; any other value, "it" included, gives English.
    const bool it = language == QLatin1String("IT");
    if (result.ok) {
        // Nothing was lost: where what it replaced of the user's now is.
        QString text;
        if (!result.keptIn.isEmpty())
            text = (it ? QStringLiteral("I file sostituiti che erano stati modificati o aggiunti sono stati conservati "
                                        "in:")
                       : QStringLiteral("The replaced files that had been changed or added were kept in:"))
                + QLatin1Char('\r') + result.keptIn;
        // With nothing kept and nothing refused, the result is the empty string.
        if (!result.keepRefused.refused())
            return text;
        // Short enough for the status line: where they are, then what to do.
        if (!text.isEmpty())
            text += QLatin1Char('\r')
                + (it ? QStringLiteral("Gli altri sono ancora, così come erano, in:")
                      : QStringLiteral("The others are still, as they were, in:"));
        else
            text = it ? QStringLiteral("I file sostituiti non hanno potuto essere messi da parte: sono ancora, così come "
                                       "erano, in:")
                      : QStringLiteral("The replaced files could not be set aside: they are still, as they were, in:");
        return text + QLatin1Char('\r') + result.leftIn.join(QLatin1Char('\r')) + QLatin1Char('\r')
            + InstallFailure::untilSetAside(result.keepRefused, language, true);
    }
    // Short enough for the window's status line: the cause, then what became
    // of the installed version.
    const QString cause = result.failure.sentence(language, true);
    QString text;
    // A damaged package, or a cause with no words, gets the fixed damaged-package text instead of
    // a cause sentence.
    if (result.failure.cause == InstallFailure::Cause::Damaged || cause.isEmpty())
        text = it ? QStringLiteral("Impossibile installare la nuova versione: il pacchetto scaricato è danneggiato o "
                                   "incompleto.")
                  : QStringLiteral("The new version could not be installed: the downloaded package is damaged or "
                                   "incomplete.");
    else
        text = (it ? QStringLiteral("Nuova versione non installata. ") : QStringLiteral("The new version was not installed. "))
            + cause;
    return text + QLatin1Char('\r')
        + (it ? QStringLiteral("La versione installata non è stata modificata.")
              : QStringLiteral("The installed version was left as it was."));
}
