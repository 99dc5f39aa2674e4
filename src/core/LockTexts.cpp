/*
 * Turns a lock file's outcome into localized messages for the user. why() maps the outcome's
 * problem to a reason, adding the system's words for open, lock and create failures. The watch and
 * launch messages choose their text by status and fill in the path and that reason. oneLine
 * flattens any of them for standard error.
 */
#include "core/LockTexts.h"

#include "core/LocalizationModule.h"

namespace LockTexts {

namespace {

using Outcome = platform::LockFile::Outcome;
using Problem = platform::LockFile::Problem;
using Status = platform::LockFile::Status;

// Fills the text's lowest-numbered marker with platform::LockFile::systemWords; when those are
// empty a "?" takes the place, so the sentence never ends on a gap.
QString withWords(const QString& text, const Outcome& outcome)
{
    const QString words = platform::LockFile::systemWords(outcome);
    return text.arg(words.isEmpty() ? QStringLiteral("?") : words);
}

} // namespace

QString why(const Outcome& outcome)
{
    switch (outcome.problem) {
    case Problem::None:
        break;
    case Problem::Folder:
        return LocalizationModule::MotivoBloccoCartella();
    case Problem::Link:
        return LocalizationModule::MotivoBloccoCollegamento();
    case Problem::Special:
        return LocalizationModule::MotivoBloccoSpeciale();
    case Problem::OtherOwner:
        return LocalizationModule::MotivoBloccoAltroUtente();
    case Problem::CannotOpen:
        return withWords(LocalizationModule::MotivoBloccoNonApribile(), outcome);
    case Problem::CannotLock:
        return withWords(LocalizationModule::MotivoBloccoNonBloccabile(), outcome);
    case Problem::CannotCreate:
        return withWords(LocalizationModule::MotivoBloccoNonCreabile(), outcome);
    }
    // Reached for Problem::None and for any value the switch does not list: an empty reason.
    return QString();
}

QString watchLock(const QString& path, const Outcome& outcome)
{
    // CannotExist selects the text for no lock being possible; every other status gets the refused
    // text. Both take the path as the first argument and the reason as the second.
    const QString text = outcome.status == Status::CannotExist ? LocalizationModule::MessaggioBloccoServizioImpossibile()
                                                               : LocalizationModule::MessaggioBloccoServizioRifiutato();
    return text.arg(path, why(outcome));
}

QString startRefused(const QString& path, const Outcome& outcome)
{
    return LocalizationModule::MessaggioAvvioBloccoRifiutato().arg(path, why(outcome));
}

QString launchNoAnswer()
{
    return LocalizationModule::MessaggioAvvioNonRisponde();
}

QString launchLock(const QString& path, const Outcome& outcome)
{
    const QString text = outcome.status == Status::CannotExist ? LocalizationModule::MessaggioBloccoAvvioImpossibile()
                                                               : LocalizationModule::MessaggioBloccoAvvioRifiutato();
    return text.arg(path, why(outcome));
}

QString oneLine(const QString& text)
{
    QString line = text;
    // The pair must go first. Done after the single replace, "a\r\rb" would become "a  b" with two
    // blanks; in this order it becomes "a b".
    line.replace(QStringLiteral("\r\r"), QStringLiteral(" "));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return line;
}

} // namespace LockTexts
