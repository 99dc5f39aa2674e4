/*
 * Turns a failed file operation of an installation into an InstallFailure that records a cause, a
 * path, a detail text and an error number, and renders it as one English or Italian sentence.
 * fromError and fromRefusal both go through fromOutcome, which maps a platform::SafeFile::Outcome
 * status onto a Cause; fromRefusal then overrides cause and path for a set-aside that was blocked.
 * sentence chooses text by cause, with a failed flush taking precedence over every cause except
 * NoSpace, obstacleSentence chooses by obstacle, and obstacleOrCause and untilSetAside pick
 * between the two. A language of exactly "IT" selects Italian; any other value gives English.
 */
#include "core/InstallFailure.h"

#include "platform/SafeFolder.h"

#include <QFileInfo>
#include <QLocale>

using platform::SafeFile::Status;

// The error number is first turned into an Outcome by SafeFile::failure, so the result is
// classified exactly like any other outcome.
InstallFailure InstallFailure::fromError(int errorNumber, const QString& path, const QString& detail)
{
    return fromOutcome(platform::SafeFile::failure(errorNumber), path, detail);
}

InstallFailure InstallFailure::fromOutcome(const platform::SafeFile::Outcome& outcome, const QString& path,
                                           const QString& detail)
{
    InstallFailure failure;
    failure.path = path;
    // A caller's detail is put before the outcome's own: "cannot set aside in /w/x" with outcome
    // detail R becomes "cannot set aside in /w/x: R"; with no caller detail, R alone is kept.
    failure.detail = detail.isEmpty() ? outcome.detail() : detail + QStringLiteral(": ") + outcome.detail();
    failure.flush = outcome.flushFailed;
    failure.errorNumber = outcome.errorNumber;
    switch (outcome.status) {
    // An Ok status is still classed as Other, so sentence then falls back to the detail text.
    case Status::Ok:
        failure.cause = Cause::Other;
        break;
    case Status::NoSpace:
        failure.cause = Cause::NoSpace;
        break;
    case Status::Permission:
        failure.cause = Cause::Permission;
        // The folder that refused, not the file it would have held.
        if (!QFileInfo(path).isDir())
            failure.path = QFileInfo(path).absolutePath();
        break;
    // Links and non-regular files share one cause; sentence then uses folderExpected to word which
    // kind of entry was expected.
    case Status::Link:
    case Status::NotRegular:
        failure.cause = Cause::LinkOrSpecial;
        break;
    case Status::TooDeep:
        failure.cause = Cause::TooDeep;
        break;
    // Any other status keeps the generic cause, whose sentence is the detail text itself.
    default:
        failure.cause = Cause::Other;
        break;
    }
    return failure;
}

InstallFailure InstallFailure::fromRefusal(const SetAside::Refusal& refusal)
{
    // The refusal's place is both the path and part of the detail, so a generic sentence still
    // names the folder.
    InstallFailure failure = fromOutcome(refusal.outcome, refusal.place, QStringLiteral("cannot set aside in ") + refusal.place);
    // A lack of space keeps whatever cause fromOutcome derived from the outcome and points at the
    // folder that contains place, not at place itself.
    if (refusal.obstacle == SetAside::Obstacle::NoSpace) {
        failure.path = QFileInfo(refusal.place).absolutePath();
        return failure;
    }
    // Every other obstacle becomes AsideBlocked with place itself as the path, which also undoes
    // the parent-folder rewrite made for Permission, and keeps the obstacle for obstacleSentence.
    failure.cause = Cause::AsideBlocked;
    failure.path = refusal.place;
    failure.obstacle = refusal.obstacle;
    return failure;
}

// Sizes are shown with one decimal in the locale's format, with the decimal separator following
// the language, for example a point in English and a comma in Italian.
QString InstallFailure::size(qint64 bytes, const QString& language)
{
    const QLocale locale(language == QLatin1String("IT") ? QLocale::Italian : QLocale::English);
    return locale.formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

// Each sentence puts the path in %1; brief changes only the OtherDisk wording.
QString InstallFailure::obstacleSentence(const QString& language, bool brief) const
{
    const bool it = language == QLatin1String("IT");
    using Obstacle = SetAside::Obstacle;
    switch (obstacle) {
    case Obstacle::File:
        return (it ? QStringLiteral("%1 è un file, dove il programma tiene la cartella di ciò che mette da parte. Sposta "
                                    "quel file fuori dalla cartella, poi riprova.")
                   : QStringLiteral("%1 is a file, where the program keeps the folder of what it sets aside. Move that "
                                    "file out of the folder, then try again."))
            .arg(path);
    case Obstacle::Link:
        return (it ? QStringLiteral("%1 è un collegamento, che il programma non segue. Sposta quel collegamento fuori "
                                    "dalla cartella, poi riprova.")
                   : QStringLiteral("%1 is a link, which the program does not follow. Move that link out of the "
                                    "folder, then try again."))
            .arg(path);
    case Obstacle::NotWritable:
        return (it ? QStringLiteral("Nella cartella %1 non si può scrivere. Rendila scrivibile, poi riprova.")
                   : QStringLiteral("The folder %1 may not be written to. Make it writable, then try again."))
            .arg(path);
    case Obstacle::NamesTaken:
        return (it ? QStringLiteral("In %1 sono già presi tutti i nomi che il programma può dare a una cartella in quel "
                                    "secondo. Riprova fra un momento.")
                   : QStringLiteral("Every name the program can give a folder in %1 in that second is taken. Try "
                                    "again in a moment."))
            .arg(path);
    case Obstacle::OtherDisk:
        // The brief form drops the explanation that the program moves what it sets aside and never
        // copies it.
        if (brief)
            return (it ? QStringLiteral("%1 si trova su un altro disco (file system): fanne una normale cartella sul "
                                        "disco della cartella di lavoro, poi riprova.")
                       : QStringLiteral("%1 is on another disk (file system): make it an ordinary folder on the "
                                        "working folder's disk, then try again."))
                .arg(path);
        return (it ? QStringLiteral("%1 si trova su un altro disco (file system) rispetto alla cartella di lavoro: il "
                                    "programma vi sposta ciò che mette da parte e non lo copia mai. Fai di %1 una "
                                    "normale cartella sul disco della cartella di lavoro (smonta ciò che vi è "
                                    "montato), poi riprova.")
                   : QStringLiteral("%1 is on another disk (file system) than the working folder: the program moves "
                                    "what it sets aside there and never copies it. Make %1 an ordinary folder on the "
                                    "working folder's disk (unmount what is mounted there), then try again."))
            .arg(path);
    // The stored error number is turned back into its detail text through SafeFile::failure and
    // placed in %2.
    case Obstacle::NotMoved:
        return (it ? QStringLiteral("Ciò che doveva andare in %1 non ha potuto esservi spostato (%2). Controlla quella "
                                    "cartella, poi riprova.")
                   : QStringLiteral("What was to go into %1 could not be moved there (%2). Check that folder, then try "
                                    "again."))
            .arg(path, platform::SafeFile::failure(errorNumber).detail());
    // Any obstacle not listed above gets the generic "no folder could be made" text together with
    // its error detail.
    default:
        return (it ? QStringLiteral("Non è stato possibile creare una cartella in %1 (%2). Controlla quella cartella, "
                                    "poi riprova.")
                   : QStringLiteral("No folder could be made in %1 (%2). Check that folder, then try again."))
            .arg(path, platform::SafeFile::failure(errorNumber).detail());
    }
}

// With no folders, only the "nothing was deleted" sentence is returned; otherwise the heading is
// singular or plural and the folders follow it, each after a '\r', so two folders A and B give
// heading + "\rA\rB".
QString InstallFailure::stillIn(const QStringList& folders, const QString& language)
{
    const bool it = language == QLatin1String("IT");
    if (folders.isEmpty())
        return it ? QStringLiteral("Nulla è stato eliminato.") : QStringLiteral("Nothing was deleted.");
    const bool one = folders.size() == 1;
    return (it ? (one ? QStringLiteral("Nulla è stato eliminato: si trovano ancora, così come erano, nella cartella "
                                       "nascosta:")
                      : QStringLiteral("Nulla è stato eliminato: si trovano ancora, così come erano, nelle cartelle "
                                       "nascoste:"))
               : (one ? QStringLiteral("Nothing was deleted: they are still, as they were, in the hidden folder:")
                      : QStringLiteral("Nothing was deleted: they are still, as they were, in the hidden folders:")))
        + QLatin1Char('\r') + folders.join(QLatin1Char('\r'));
}

// The failure is rebuilt from the refusal, so a lack of space gives the cause sentence and any
// other obstacle gives the obstacle sentence; a fixed closing sentence is then added after a
// space.
QString InstallFailure::untilSetAside(const SetAside::Refusal& refusal, const QString& language, bool brief)
{
    const bool it = language == QLatin1String("IT");
    return fromRefusal(refusal).obstacleOrCause(language, brief) + QLatin1Char(' ')
        + (it ? QStringLiteral("Finché non saranno messi da parte, non verrà installato nient'altro.")
              : QStringLiteral("Until they are set aside, nothing else is installed."));
}

// For AsideBlocked this gives the obstacle sentence alone, without the lead-in that sentence would
// put in front of it.
QString InstallFailure::obstacleOrCause(const QString& language, bool brief) const
{
    return cause == Cause::AsideBlocked ? obstacleSentence(language, brief) : sentence(language, brief);
}

QString InstallFailure::sentence(const QString& language, bool brief) const
{
    const bool it = language == QLatin1String("IT");
    // A failed flush outranks the cause, even Permission or None, and reports the unconfirmed
    // write with the error number's detail; only NoSpace keeps its own sentence.
    if (flush && cause != Cause::NoSpace)
        return it ? QStringLiteral("Il disco non ha confermato la scrittura dei file (%1): l'installazione è stata "
                                   "annullata.")
                        .arg(platform::SafeFile::failure(errorNumber).detail())
                  : QStringLiteral("The disk did not confirm that the files were written (%1): the installation "
                                   "was undone.")
                        .arg(platform::SafeFile::failure(errorNumber).detail());
    switch (cause) {
    // These causes give an empty string, so nothing is added for them.
    case Cause::None:
    case Cause::Damaged:
        return QString();
    case Cause::NoSpace: {
        if (brief) {
            // A needed size of zero or less counts as unknown, and then only the bare sentence is
            // given.
            if (needed <= 0)
                return it ? QStringLiteral("Non c'è più spazio sul disco.") : QStringLiteral("There is no space left on the disk.");
            QString text = it ? QStringLiteral("Non c'è più spazio sul disco: servono %1").arg(size(needed, language))
                              : QStringLiteral("There is no space left on the disk: %1 are needed").arg(size(needed, language));
            // A negative available size counts as unknown and is left out, so the sentence ends
            // after the needed amount.
            if (available >= 0)
                text += it ? QStringLiteral(", liberi %1").arg(size(available, language))
                           : QStringLiteral(", %1 free").arg(size(available, language));
            return text + QLatin1Char('.');
        }
        // The full form names the folder and adds the needed amount only when it is known; the
        // free amount follows only with a known needed amount.
        QString text = it ? QStringLiteral("Non c'è più spazio sul disco della cartella %1.").arg(path)
                          : QStringLiteral("There is no space left on the disk of the folder %1.").arg(path);
        if (needed > 0) {
            text += QLatin1Char(' ');
            text += it ? QStringLiteral("L'installazione richiede %1").arg(size(needed, language))
                       : QStringLiteral("The installation needs %1").arg(size(needed, language));
            if (available >= 0)
                text += it ? QStringLiteral(", liberi %1").arg(size(available, language))
                           : QStringLiteral(", %1 free").arg(size(available, language));
            text += QLatin1Char('.');
        }
        return text;
    }
    case Cause::Permission:
        return it ? QStringLiteral("Permesso negato nella cartella %1.").arg(path)
                  : QStringLiteral("Permission denied in the folder %1.").arg(path);
    case Cause::LinkOrSpecial:
        // The wording depends on whether a folder or a file was expected at path.
        if (folderExpected)
            return it ? QStringLiteral("%1 è un collegamento o un file speciale dove era attesa una cartella.").arg(path)
                      : QStringLiteral("%1 is a link or a special file where a folder was expected.").arg(path);
        return it ? QStringLiteral("%1 è un collegamento, una cartella o un file speciale dove era atteso un file.").arg(path)
                  : QStringLiteral("%1 is a link, a folder or a special file where a file was expected.").arg(path);
    case Cause::TooDeep:
        // The limit in %2 is SafeFolder::MaxDepth, so the sentence always matches the depth in
        // force.
        return it ? QStringLiteral("La cartella %1 contiene cartelle annidate per più di %2 livelli, che il programma "
                                   "non può sostituire: spostale fuori da essa e riprova.")
                        .arg(path)
                        .arg(platform::SafeFolder::MaxDepth)
                  : QStringLiteral("The folder %1 holds folders nested more than %2 levels deep, which the program "
                                   "cannot replace: move them out of it and try again.")
                        .arg(path)
                        .arg(platform::SafeFolder::MaxDepth);
    case Cause::AsideBlocked:
        // Reached only through sentence: a lead-in saying nothing was replaced comes first, then
        // the obstacle sentence.
        return (it ? QStringLiteral("Ciò che sarebbe stato sostituito non ha potuto essere prima messo da parte, "
                                    "quindi nulla è stato sostituito. ")
                   : QStringLiteral("What would have been replaced could not be set aside first, so nothing was "
                                    "replaced. "))
            + obstacleSentence(language, brief);
    // Other, and any cause that falls through, returns the detail text as fromOutcome combined it.
    case Cause::Other:
        break;
    }
    return detail;
}
