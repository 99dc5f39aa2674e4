#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// Plug-in files: the Lua sources directly in the working folder's src/lua/
// whose text holds "PLUGIN_VERSION", and the values they carry.
namespace PluginFile {

// The marker that makes a file a plug-in.
inline constexpr const char* Marker = "PLUGIN_VERSION";

// The most of a file that is read to judge it and take its values: a Lua
// plug-in is far smaller, and a huge file costs no more than this.
inline constexpr qint64 MaxReadSize = 16 * 1024 * 1024;

// The text between the first double quote at or after the key's first
// occurrence and the next double quote; empty when the key does not occur or
// no such pair of quotes follows it. The key is searched as it is written.
QByteArray value(const QByteArray& text, const QByteArray& key);
QString value(const QByteArray& text, const QString& key);

// Whether a file's text holds the marker.
bool isPlugin(const QByteArray& text);

// The folder that holds the plug-ins, for a working folder.
QString folderOf(const QString& workingDir);

struct Entry {
    QString fileName;
    QString name;             // PLUGIN_NAME
    QString version;          // PLUGIN_VERSION
    QString requireVersion;   // PLUGIN_REQUIRE_VERSION, empty when absent
};

// How many threads read the files of one scan: the reading waits on the
// disk and on the system more than on the processor.
inline constexpr int ReadingThreads = 3;

enum class ScanEnd { Done, NoFolder, Stopped };

// Every plug-in file directly in the folder, sorted by file name. Folders,
// unreadable items and files without the marker are left out. They are
// handed to `piece` in runs of at most pieceSize, in order (the run is the
// callee's to take); `stop`, asked before each file (from the reading
// threads), ends the scan early. Each reading thread holds one file's text at
// a time. May run on a thread of its own.
ScanEnd scan(const QString& folder, int pieceSize, const std::function<void(QList<Entry>&)>& piece,
             const std::function<bool()>& stop = {});
// All of them at once.
QList<Entry> scan(const QString& folder);

// Whether a plug-in that needs requireVersion runs on the daemon that printed
// versionLine. A plug-in without a required version is compatible.
bool isCompatible(const QString& versionLine, const QString& requireVersion);

// The value of key in a plug-in file's text as the application object reads
// it: as value() above, the key found without regard to letter case.
QString valueInText(const QString& text, const QString& key);

// The value of the first child node of the first element that an XPath
// query selects in an XML text; empty when the XML does not load, the query
// selects nothing or the node has no child.
QString xmlValue(const QString& text, const QString& query);

} // namespace PluginFile
