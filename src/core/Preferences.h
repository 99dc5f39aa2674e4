#pragma once

#include "core/DaemonCommands.h"

#include <QByteArray>
#include <QString>

// The preferences file: one "<Key=value>" entry per line in two sections.
// App::RegistraPreferenze and App::LeggiPreferenze copy the main window's
// controls to and from it (ui/control/WindowPreferences.h); the pieces here
// work on plain values, so they can be used and checked without a window.
//
// Values are escaped so that any text a field can hold survives a save and a
// read: "<" is written "&lt;", ">" "&gt;", a carriage return "&#13;", a line
// feed "&#10;", and "&" is written "&amp;" only where it would otherwise
// start one of these five sequences. Every other character, "=" and "&"
// included, stands as it is, so a file in the unescaped form reads the same
// unless a value in it holds one of the five sequences literally.
namespace Preferences {

struct Values {
    int winX = 0;
    int winY = 0;
    bool autoStart = false;
    bool autoCloseApp = false;
    bool autoStop = false;
    bool crashSafe = false;
    bool hideWin = false;
    bool menuBar = false;
    bool notifyUpdates = true;   // the update-notification box; stored inverted
    bool disableDonationWindow = false;

    QString address = QStringLiteral("0.0.0.0");
    QString port = QStringLiteral("2000");
    QString userAgent;
    QString maxConnections = QStringLiteral("5");
    // Not stored. On reading, set when the value differs from its default;
    // the box is then ticked and the field takes the value. From a window:
    // the boxes as they are.
    bool useAddress = false;
    bool usePort = false;
    bool useUserAgent = false;
    bool useMaxConnections = false;

    bool useLog = false;
    QString logFormat = QStringLiteral("-v");   // written: the selected row's tag
    int logFormatRow = 0;                       // read: the row to select; from a window: the row selected

    bool useProxy = false;
    QString proxyAddress;
    QString proxyPort;
    bool proxyAuth = false;
    QString proxyUsername;
    QString proxyPassword;

    bool useCustomParam = false;
    QString customParam;
};

// The whole file, 28 lines, each ending in "\n".
QString Format(const Values& values);

// The values of a file's text. userAgentDefault is the text of the identity
// menu's row 0 and logFormatRow0Tag the tag of the log-format menu's row 0:
// a value equal to them is no custom choice, nor is the random-browser text
// of any language. Entries may come in any order, on any lines; a missing one
// reads as the empty text. A box whose value is empty stays clear: the
// address, port, identity and connections keep their defaults, the proxy
// needs its address and port, its credentials a user name.
Values Read(const QString& text, const QString& userAgentDefault,
            const QString& logFormatRow0Tag = QStringLiteral("-v"));

// The daemon's options the values hold. identityPlaceholder is the text of
// the identity menu's row 0, which stands for no identity.
DaemonCommands::Options DaemonOptions(const Values& values, const QString& identityPlaceholder);

// The value of the entry "<key=...>" of a preferences text (key without
// regard to letter case), unescaped; empty when there is none. An entry
// starts a line or follows the ">" of the one before it.
QString GetParam(const QString& text, const QString& key);

QString EscapeValue(const QString& value);
QString UnescapeValue(const QString& value);

// A window position: the whole number at the start of the text (after
// blanks, with its sign), 0 when there is none.
int PositionValue(const QString& value);

// The most a preferences file may hold: 28 short lines need far less, and a
// larger one is no file of ours.
inline constexpr qint64 MaxFileSize = 1024 * 1024;

// What reading the file found.
enum class LoadOutcome {
    Read,      // a regular file of at most MaxFileSize: its text
    Missing,   // no file: the defaults, nothing to tell
    Refused,   // something else (a pipe, a device, a folder, too large,
               // unreadable): the defaults, the file left as it is
};
struct Loaded {
    LoadOutcome outcome = LoadOutcome::Missing;
    QString text;
    QString problem;   // for Refused: what the file is
};
// Reads the file without ever blocking on it (a pipe, a device) and without
// reading more than MaxFileSize.
Loaded Load(const QString& path);

// The message that tells the user the file was not read.
QString RefusedMessage(const QString& path, const QString& problem);

// Writes the file so that it is replaced whole or not at all, readable by
// its owner only (the proxy password is in it). Makes the folder if needed.
// What stands at the path and is no preferences file (see Load) is left as
// it is: the save fails.
bool Save(const QString& path, const QByteArray& content, QString* error = nullptr);

// The message that tells the user a save failed.
QString SavingFailedMessage(const QString& path, const QString& error);

// Whether a save could write the file now: its folder is there (made when
// missing) and takes a new file. When not, *problem says why, in the user's
// language. Leaves nothing behind.
bool CanSave(const QString& path, QString* problem = nullptr);

// The line (standard error, debug log) that says the settings were not
// saved over a preferences file that could not be read at the start.
QString RefusedSaveLine(const QString& path);

// The message at start that tells the user the settings cannot be saved.
QString UnsavableMessage(const QString& path, const QString& problem);

// Whether something stands at the file's name, as a first start asks: only
// a name that plainly is not there (no such file or folder) is Absent; a
// link (even one that leads nowhere) is Present, and a name that cannot be
// looked at (no right, a disk that fails) is Unknown.
enum class Presence { Absent, Present, Unknown };
Presence presenceOf(const QString& path);

} // namespace Preferences
