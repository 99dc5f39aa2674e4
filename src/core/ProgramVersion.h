#pragma once

// The program's name and version, in one place: the application object's
// AppName and AppVersion, and what `tolvane --version` prints.
inline constexpr char ProgramName[] = "Tolvane";
inline constexpr char ProgramVersion[] = "2.9";
