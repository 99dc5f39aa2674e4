#pragma once

#include <QString>

// Colon-separated paths of the first design ("Volume:folder:file") as shell
// paths.
namespace PathConversion {

// The path with the shell's special characters escaped by a backslash: a
// path of the boot volume from "/", another volume's under "/Volumes/".
QString MacToUNIXPath(const QString& path);

// The name of the boot volume, against which MacToUNIXPath tells a path of
// the system's own disk from one of another volume; set for tests (empty:
// the real one).
QString BootVolumeName();
void setBootVolumeName(const QString& name);

} // namespace PathConversion
