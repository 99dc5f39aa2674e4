#pragma once

#include "core/WorkingNames.h"
#include "platform/SafeFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <stop_token>

namespace platform {
class SafeFolder;
}

// Nothing in the working folder is deleted but by the reset. Whatever an
// installation, an upgrade, a repair, a daemon package, a first start's
// clearing or the recovery of an interrupted installation takes out of the
// working folder is moved here: into the one place PlaceName() inside it, a
// folder of its own each time (named by the date, the time and why), where
// everything keeps its path relative to the working folder. It stays there
// until the reset.
//
// What need not be kept, so that the place grows only by what is the
// user's (an untouched installation's upgrade keeps nothing):
// - a file or link identical to the one that now stands at its path in the
//   working folder: its content is still there;
// - after an upgrade, a package or a first start (not a repair): a file or
//   link that the replaced installation brought and that is unchanged
//   since, as that installation's list of files (ManifestName()) tells;
//   after an installation was undone, what it had brought itself;
// - the program's own bookkeeping at the top (that list, the archive's
//   remembered version, the first-start mark, their cut-short rewrites);
// - a folder that holds nothing else.
// Everything else is kept: the user's own files and changed plug-ins, a
// link (itself, never followed) or a special file, the report.
//
// Everything works relative to one open handle on the working folder, one
// name at a time, and never passes a link. Dropping is the only removal:
// one file, one link or one empty folder at a time, never a tree. A move
// never replaces what stands at its target. Works on files alone: any
// thread.
//
// What would replace something first makes its batch (newBatch): when the
// place cannot take one, nothing is replaced, and the Refusal says what
// stands in the way.
//
// A batch made is marked (MarkName() inside it) until something goes in:
// only such a batch, left empty by an installation that ended before it
// moved anything in, is ever dropped as empty. An empty folder there
// without the mark (the user's, or an earlier version's) stays.
namespace SetAside {

// Why something was set aside; the word ends the folder's name.
// Interrupted: what an installation undone had moved in, back in its staging
// folder, whose list of files tells what it brought.
enum class Why { Install, Upgrade, Repair, Package, FirstStart, Recovery, EarlierVersion, Interrupted };
QString word(Why why);
// The reason whose word this is; false for none.
bool fromWord(const QString& word, Why* why);

// The place, at the top of the working folder.
inline QString PlaceName() { return WorkingNames::SetAsidePlace(); }
// The list of files an installation brought, at the top of the working
// folder, and the most of it that is read.
inline QString ManifestName() { return WorkingNames::Manifest(); }
inline constexpr qint64 ManifestLimit = 32 * 1024 * 1024;
// The most batches of one reason that one second names.
inline constexpr int BatchesPerSecond = 999;
// The mark of a batch made and not yet filled. It holds MarkHeader, a
// blank, the number of the run that made it (hex) and a line end.
inline QString MarkName() { return QStringLiteral(".tolvane-batch"); }
inline constexpr char MarkHeader[] = "tolvane set-aside batch 1";

// What keeps the place from taking a new batch.
enum class Obstacle {
    None,
    File,          // a file (or a pipe, a device) stands at the place's name
    Link,          // a link stands there: never followed, wherever it leads
    NotWritable,   // the place, or the working folder that would hold it, may not be written to
    NamesTaken,    // every name of a batch of that second is taken
    NoSpace,       // the disk is full
    OtherDisk,     // the place is on another file system: what is set aside is moved there, never copied
    NotMoved,      // the place took its folder, but what was to go in could not be moved there
    Other,         // anything else: the outcome tells
};
struct Refusal {
    Obstacle obstacle = Obstacle::None;
    platform::SafeFile::Outcome outcome;   // the system's, for the details
    QString place;                         // the place's path (for messages)
    bool refused() const { return obstacle != Obstacle::None; }
};

// Makes a new, empty folder in the place (and the place when missing) for
// what is set aside now, named by the time, the second and why. Answers its
// path relative to the working folder, or an empty string and, in
// *refusal, why not.
QString newBatch(const platform::SafeFolder& work, Why why, Refusal* refusal = nullptr);

// Moves the folder `folder` of the working folder, whole and as it is, into
// the place as a new batch named by `stamp` ("yyyyMMdd-HHmmss") and why.
// Answers the batch's path; empty when it could not (*refusal; it then
// stays where it is).
QString adopt(const platform::SafeFolder& work, const QString& folder, const QString& stamp, Why why,
              Refusal* refusal = nullptr);

// Drops the batches that hold nothing but their mark (made for an
// installation that ended before it moved anything in), except those this
// run made (one may be filling them), and the place when it held no other. Empty folders without the
// mark stay. Looks at every folder of the place: a start runs it once it
// has told its outcome. Ends early when `stop` is asked.
void dropEmptyBatches(const platform::SafeFolder& work, std::stop_token stop = {});

// Moves the entry rel of the working folder into the batch, at the same
// path below it; the batch holds something then, and loses its mark.
platform::SafeFile::Outcome move(const platform::SafeFolder& work, const QString& rel, const QString& batch);
// What kept a move into a batch of the place from going: the place took
// the batch, so the move itself failed.
Refusal refusalOfMove(const platform::SafeFolder& work, const platform::SafeFile::Outcome& moved);

// Tests fix the time that names the batches. Not used by the program.
void setClock(std::function<QDateTime()> clock);

// Drops from the folder `kept` of the working folder (a batch, or a
// scratch folder that holds replaced entries at their paths) what need not
// be kept after `why`. Answers whether anything is left in it.
bool prune(const platform::SafeFolder& work, const QString& kept, Why why);

// Sets aside a scratch folder of the working folder that holds what an
// installation replaced, at their paths: what need not be kept is dropped,
// the rest goes into `batch`, a batch made for it beforehand (dropped when
// nothing was kept), or, without one, becomes a new batch of the place (one
// rename). Answers the batch's path relative to the working folder; empty
// when nothing was kept (the folder is then gone) or it could not be moved
// (*refusal; what could not stays where it was, and a batch made for it
// that took nothing is gone).
QString keep(const platform::SafeFolder& work, const QString& folder, Why why, Refusal* refusal = nullptr,
             const QString& batch = QString());

// The list of files an installation brings: every file and link below the
// entries `places` of the folder `from` (the unpacked installation), with
// their paths as they will stand in the working folder, and what the
// previous list (its text) says of the paths the installation leaves alone.
QByteArray manifestOf(const platform::SafeFolder& from, const QStringList& places, const QByteArray& previous);
// Whether the text is a list of files of this program.
bool isManifest(const QByteArray& text);

} // namespace SetAside
