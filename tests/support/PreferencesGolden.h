/*
 * Holds, as one string constant, the full text a preferences file should have for one known set of
 * values, so a test can compare it with what the program writes.
 */
#pragma once

// A preferences file as the program writes it for one known set of values
// (the values are set by the tests that use it).
namespace PreferencesGolden {

// Each setting is one "<Key=value>" line between an opening and a closing section line, with
// switches written as 1 or 0. Values keep their text as it stands: a negative Win_Y, a CustomParam
// with a space in it, and a ProxyPassword whose value holds an '=' of its own.
inline constexpr const char* golden = "<Tolvane section>\n"
                           "<Win_X=120>\n"
                           "<Win_Y=-5>\n"
                           "<AutoStart=1>\n"
                           "<AutoCloseApp=0>\n"
                           "<AutoStop=1>\n"
                           "<CrashSafe=1>\n"
                           "<HideWin=0>\n"
                           "<MenuBar=1>\n"
                           "<DisableAutoUpdateCheck=0>\n"
                           "<DisableDonationWindow=1>\n"
                           "</Tolvane section>\n"
                           "<gandryd section>\n"
                           "<Address=127.0.0.1>\n"
                           "<Port=2001>\n"
                           "<UserAgent=(a random browser)>\n"
                           "<MaxConnections=5>\n"
                           "<UseLog=1>\n"
                           "<LogFormat=-w>\n"
                           "<UseProxy=1>\n"
                           "<ProxyAddress=proxy.example>\n"
                           "<ProxyPort=3128>\n"
                           "<ProxyAuth=1>\n"
                           "<ProxyUsername=me>\n"
                           "<ProxyPassword=p=ss>\n"
                           "<UseCustomParam=0>\n"
                           "<CustomParam=-p 2002>\n"
                           "</radurir section>\n";

} // namespace PreferencesGolden
