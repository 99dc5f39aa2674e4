#pragma once

#include <QString>

// Version texts: dot-separated fields, each counting the whole number its
// leading digits form (0 when none), compared from the left; the fourth
// level is the number after the first "-".
namespace VersionCompare {

// Whether candidate is newer than current in its first three fields.
bool isNewer3(const QString& current, const QString& candidate);
// The same with the fourth level too.
bool isNewer4(const QString& current, const QString& candidate);

} // namespace VersionCompare
