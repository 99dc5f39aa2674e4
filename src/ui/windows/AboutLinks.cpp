/*
 * Supplies the about box's two web addresses, each taken from an environment variable when set,
 * and a fixed author line.
 */
#include "ui/windows/AboutLinks.h"

#include <QByteArray>

namespace AboutLinks {

namespace {
QString setting(const char* variable, const char* fallback)
{
    // Surrounding blanks are trimmed, so a variable that is unset or holds only blanks yields the
    // fallback.
    const QString value = qEnvironmentVariable(variable).trimmed();
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}
} // namespace

QString ProgramPageURL()
{
    return setting("TOLVANE_PROGRAM_PAGE_URL", "https://tolvane.example/tolvane/");
}

QString EngineSiteURL()
{
    return setting("TOLVANE_ENGINE_SITE_URL", "https://tolvane.example/gandry/");
}

QString AuthorLine()
{
    return QStringLiteral("Tolvane team (team@tolvane.example)");
}

} // namespace AboutLinks
