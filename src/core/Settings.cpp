#include "core/Settings.h"

#include <QUrl>

namespace {

// An http(s) address with a host from the environment, else the default.
// A path in the address is kept as a prefix; query and fragment are not.
QString baseFrom(const char* variable, const QString& fallback)
{
    const QString value = qEnvironmentVariable(variable).trimmed();
    if (value.isEmpty())
        return fallback;
    const QUrl url(value, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty() || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty()) {
        qWarning("%s is not an http or https address with a host; using %s", variable, qPrintable(fallback));
        return fallback;
    }
    QString base = url.toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

} // namespace

namespace Settings {

QString updateBase()
{
    return baseFrom("TOLVANE_UPDATE_BASE", QStringLiteral("https://updates.tolvane.example"));
}

QString donationBase()
{
    return baseFrom("TOLVANE_DONATION_BASE", QStringLiteral("https://donate.tolvane.example"));
}

QString donationAccount()
{
    const QString value = qEnvironmentVariable("TOLVANE_DONATION_ACCOUNT").trimmed();
    if (value.isEmpty())
        return QStringLiteral("donations%40tolvane.example");
    // "%" stays, so an account given already encoded passes unchanged; what
    // would end the value or the query ("&", "#", blanks...) is encoded.
    return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArrayLiteral("%@.")));
}

} // namespace Settings
