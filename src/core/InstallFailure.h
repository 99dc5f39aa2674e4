#pragma once

#include "core/SetAside.h"
#include "platform/SafeFile.h"

#include <QString>
#include <QStringList>

// Why an installation into the working folder failed, named by its cause,
// so the user reads "the disk is full" and not "the archive is damaged".
struct InstallFailure
{
    enum class Cause {
        None,
        Damaged,         // the archive or package itself cannot be read
        NoSpace,         // the disk (quota, file-size limit) is full
        Permission,      // a folder of the working folder refused the change
        LinkOrSpecial,   // a link or a special file stands where a file or folder was expected
        TooDeep,         // a folder to replace holds folders nested deeper than the program removes
        AsideBlocked,    // what it would replace could not be set aside first: nothing was replaced
        Other,
    };

    Cause cause = Cause::None;
    QString path;            // the file or folder concerned
    bool folderExpected = false;   // for LinkOrSpecial: a folder, not a file, was expected there
    qint64 needed = -1;      // for NoSpace: bytes the installation needs, -1 when unknown
    qint64 available = -1;   // for NoSpace: bytes free on that disk, -1 when unknown
    QString detail;          // the system's words, for the debug log
    bool flush = false;      // the disk did not confirm the writes: nothing was committed
    int errorNumber = 0;     // the system's errno, 0 when unknown
    SetAside::Obstacle obstacle = SetAside::Obstacle::None;   // for AsideBlocked: what stands in the way

    bool failed() const { return cause != Cause::None; }

    // A failed file operation on path (errno): its cause.
    static InstallFailure fromError(int errorNumber, const QString& path, const QString& detail = QString());
    static InstallFailure fromOutcome(const platform::SafeFile::Outcome& outcome, const QString& path,
                                      const QString& detail = QString());
    // The set-aside place that could not take a batch: a full disk is
    // NoSpace, anything else AsideBlocked; path is the place.
    static InstallFailure fromRefusal(const SetAside::Refusal& refusal);

    // One or two sentences naming the cause, in Italian when language is
    // "IT", else in English; empty for None and Damaged (the caller words those).
    // Brief: for a status line, the full disk without its folder.
    QString sentence(const QString& language, bool brief = false) const;

    // Bytes as the user reads them ("12.5 MB").
    static QString size(qint64 bytes, const QString& language);
    // For AsideBlocked: what stands in the way of the set-aside place, and
    // what to do, in Italian when language is "IT". Brief: for a status
    // line, without the why.
    QString obstacleSentence(const QString& language, bool brief = false) const;
    // What stands in the way of the set-aside place (obstacleSentence), or,
    // for a full disk, the cause.
    QString obstacleOrCause(const QString& language, bool brief = false) const;

    // What an installation replaced could not be set aside once it was in:
    // that nothing was deleted and where it still is (the hidden scratch
    // folders, full paths, one a line).
    static QString stillIn(const QStringList& folders, const QString& language);
    // What stands in the way of the set-aside place, what to do, and that
    // nothing else is installed meanwhile.
    static QString untilSetAside(const SetAside::Refusal& refusal, const QString& language, bool brief = false);
};
