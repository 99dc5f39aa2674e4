#include "core/VersionCompare.h"

#include <QStringList>
#include <QStringView>

#include <array>
#include <climits>

namespace {

// The whole number formed by the digits at the start of a field; 0 when none.
int leadingNumber(QStringView field)
{
    qint64 value = 0;
    for (const QChar c : field) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        value = value * 10 + (c.unicode() - '0');
        if (value > INT_MAX)
            return INT_MAX;
    }
    return int(value);
}

// Levels 1 to 3 from the "."-fields, level 4 from the text after the first "-".
std::array<int, 4> levels(const QString& version)
{
    std::array<int, 4> result{0, 0, 0, 0};
    const QStringList dots = version.split(QLatin1Char('.'));
    for (int i = 0; i < 3 && i < dots.size(); ++i)
        result[size_t(i)] = leadingNumber(dots.at(i));
    const QStringList dashes = version.split(QLatin1Char('-'));
    if (dashes.size() > 1)
        result[3] = leadingNumber(dashes.at(1));
    return result;
}

bool isNewer(const QString& current, const QString& candidate, int depth)
{
    const auto have = levels(current);
    const auto test = levels(candidate);
    for (size_t i = 0; i < size_t(depth); ++i) {
        if (have[i] != test[i])
            return test[i] > have[i];
    }
    return false;
}

} // namespace

namespace VersionCompare {

bool isNewer3(const QString& current, const QString& candidate)
{
    return isNewer(current, candidate, 3);
}

bool isNewer4(const QString& current, const QString& candidate)
{
    return isNewer(current, candidate, 4);
}

} // namespace VersionCompare
