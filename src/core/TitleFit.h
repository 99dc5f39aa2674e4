#pragma once

#include <QString>

#include <functional>

namespace TitleFit {

// A title made of a head ("Tolvane 2.9 - ") and the daemon's version line,
// for a title bar that shows `room` pixels of it (as `width` measures): whole
// when it fits; else the line cut at its end, the cut marked by "…", never
// before the end of the daemon's version (the line's second word), so the
// title may still be longer than the room. A negative room: whole.
QString Fit(const QString& head, const QString& line, int room, const std::function<int(const QString&)>& width);

} // namespace TitleFit
