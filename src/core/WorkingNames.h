#pragma once

#include <QString>

// The names the program gives its own entries at the top of the working
// folder, for every part that makes, reads or keeps them.
namespace WorkingNames {

// An installation's journal, and its staging and backup folders.
inline QString Journal() { return QStringLiteral(".install-journal"); }
inline QString Staging() { return QStringLiteral(".install-new"); }
inline QString Backup() { return QStringLiteral(".install-old"); }
// Where earlier versions of the program moved a journal and scratch
// folders that could not be trusted.
inline QString AsidePrefix() { return QStringLiteral(".install-aside-"); }
// The one place where what is replaced or removed is kept.
inline QString SetAsidePlace() { return QStringLiteral("set-aside"); }
// The list of files an installation brought.
inline QString Manifest() { return QStringLiteral(".installed-files"); }
// The archive's daemon version, remembered.
inline QString RememberedVersion() { return QStringLiteral(".archive-version"); }
// Which version's first start has cleared the folder.
inline QString FirstStartMarker() { return QStringLiteral(".first-start"); }

} // namespace WorkingNames
