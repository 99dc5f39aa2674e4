#include "core/SetAside.h"

#include "platform/SafeFolder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QUrl>

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFile = platform::SafeFile;
using platform::SafeFolder;
using Kind = platform::SafeFolder::Kind;

namespace SetAside {

namespace {

constexpr char ManifestHeader[] = "tolvane installed files 1";
// How deep the dropping looks (each level holds two folders open).
constexpr int PruneDepth = 64;

struct Reason {
    Why why;
    const char* word;
};
constexpr Reason Reasons[] = {
    {Why::Install, "install"},       {Why::Upgrade, "upgrade"},       {Why::Repair, "repair"},
    {Why::Package, "package"},       {Why::FirstStart, "first-start"}, {Why::Recovery, "recovery"},
    {Why::EarlierVersion, "earlier-version"}, {Why::Interrupted, "interrupted"},
};

// Whether what the replaced installation brought, unchanged, need not be kept.
bool byManifest(Why why)
{
    return why == Why::Upgrade || why == Why::Package || why == Why::FirstStart || why == Why::Interrupted;
}

// The program's own bookkeeping at the top of the working folder: caches
// and marks it writes again whenever it needs them.
bool isBookkeeping(const QString& name)
{
    static const QStringList files{WorkingNames::Manifest(), WorkingNames::RememberedVersion(),
                                   WorkingNames::FirstStartMarker()};
    if (files.contains(name))
        return true;
    // A rewrite cut short: ".NAME.new-RANDOM".
    for (const QString& file : files + QStringList{WorkingNames::Journal()})
        if (name.startsWith(QLatin1Char('.') + file + QStringLiteral(".new-")))
            return true;
    return false;
}

// What the list says of one path: a file's checksum, or a link's target.
struct Listed {
    bool link = false;
    QByteArray value;
};
using Manifest = QHash<QString, Listed>;

Manifest parseManifest(const QByteArray& text)
{
    Manifest listed;
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.first() != ManifestHeader)
        return listed;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines.at(i).split(' ');
        if (fields.size() != 3 || (fields.at(0) != "f" && fields.at(0) != "l"))
            continue;
        const QString rel = QUrl::fromPercentEncoding(fields.at(2));
        if (!SafeFolder::isPlainRelative(rel))
            continue;
        listed.insert(rel, {fields.at(0) == "l", QByteArray::fromPercentEncoding(fields.at(1))});
    }
    return listed;
}

QByteArray formatManifest(const Manifest& listed)
{
    QStringList paths = listed.keys();
    paths.sort();
    QByteArray text = QByteArray(ManifestHeader) + '\n';
    for (const QString& rel : std::as_const(paths)) {
        const Listed& entry = listed.value(rel);
        text += QByteArray(entry.link ? "l " : "f ") + entry.value.toPercentEncoding() + ' '
            + QUrl::toPercentEncoding(rel) + '\n';
    }
    return text;
}

// The file's checksum, read through the folder's handle; empty when it
// cannot be read.
QByteArray checksumOf(const SafeFolder& folder, const QString& name)
{
    const int fd = folder.openFile(name);
    if (fd < 0)
        return QByteArray();
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QByteArray();
    }
    // BLAKE2b: as sound as SHA-256 for telling a changed file, and three
    // times as fast in Qt's own code, which every file of a package goes
    // through at its installation.
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    if (!hash.addData(&file))
        return QByteArray();
    return hash.result().toHex();
}

// Whether two regular files hold the same bytes.
bool sameBytes(const SafeFolder& one, const SafeFolder& other, const QString& name)
{
    const int a = one.openFile(name);
    if (a < 0)
        return false;
    const int b = other.openFile(name);
    QFile first;
    QFile second;
    const bool opened = b >= 0 && first.open(a, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)
        && second.open(b, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    if (!opened) {
        if (!first.isOpen())
            ::close(a);
        if (b >= 0 && !second.isOpen())
            ::close(b);
        return false;
    }
    if (first.size() != second.size())
        return false;
    while (true) {
        const QByteArray x = first.read(64 * 1024);
        const QByteArray y = second.read(64 * 1024);
        if (x != y)
            return false;
        if (x.isEmpty())
            return !first.error() && !second.error();
    }
}

// Whether the entry `name` of the folder `kept` (whose path relative to the
// working folder is rel) need not be kept: identical to what stands at its
// path now, or brought unchanged by the replaced installation.
bool needNotKeep(const SafeFolder& kept, const SafeFolder& now, const QString& name, const QString& rel,
                 const Manifest* listed)
{
    const Kind kind = kept.kindOf(name);
    if (kind == Kind::File) {
        if (now.isOpen() && now.kindOf(name) == Kind::File && sameBytes(kept, now, name))
            return true;
        if (!listed || !listed->contains(rel) || listed->value(rel).link)
            return false;
        const QByteArray checksum = checksumOf(kept, name);
        return !checksum.isEmpty() && checksum == listed->value(rel).value;
    }
    if (kind == Kind::Link) {
        const QString target = kept.linkTarget(name);
        if (target.isNull())
            return false;
        if (now.isOpen() && now.kindOf(name) == Kind::Link && now.linkTarget(name) == target)
            return true;
        return listed && listed->contains(rel) && listed->value(rel).link
            && listed->value(rel).value == QFile::encodeName(target);
    }
    return false;
}

// Drops below `kept` what need not be kept; `now` is the folder at the same
// path in the working folder (not open when there is none).
void pruneFolder(const SafeFolder& kept, const SafeFolder& now, const QString& rel, const Manifest* listed, int depth)
{
    for (const QString& name : kept.entries()) {
        const QString path = rel.isEmpty() ? name : rel + QLatin1Char('/') + name;
        if (kept.kindOf(name) == Kind::Folder) {
            // Deeper than this looks stays whole, as it came.
            if (depth >= PruneDepth)
                continue;
            const SafeFolder below = kept.folder(name);
            const SafeFolder nowBelow = now.isOpen() && now.kindOf(name) == Kind::Folder ? now.folder(name) : SafeFolder();
            if (below.isOpen())
                pruneFolder(below, nowBelow, path, listed, depth + 1);
            // Refused by the system unless it holds nothing.
            kept.removeEmptyFolder(name);
        } else if (needNotKeep(kept, now, name, path, listed)) {
            kept.removeFile(name);
        }
    }
}

std::mutex& clockMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<QDateTime()>& clockFunction()
{
    static std::function<QDateTime()> clock;
    return clock;
}

// The second that names a batch made now.
QString now()
{
    QDateTime time;
    {
        const std::lock_guard lock(clockMutex());
        if (clockFunction())
            time = clockFunction()();
    }
    if (!time.isValid())
        time = QDateTime::currentDateTime();
    return time.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

// `moving`: the outcome is a move's into the place, not the making of a
// folder there.
Obstacle obstacleOf(const SafeFile::Outcome& outcome, bool moving = false)
{
    if (outcome.errorNumber == EXDEV)
        return Obstacle::OtherDisk;
    switch (outcome.status) {
    case SafeFile::Status::Permission:
        return Obstacle::NotWritable;
    case SafeFile::Status::NoSpace:
        return Obstacle::NoSpace;
    default:
        return moving ? Obstacle::NotMoved : Obstacle::Other;
    }
}

// The mark this run writes: its header, a blank, this run's number (hex)
// and a line end. Another part of the program may be filling a batch of
// this run while the place is tidied: only an earlier run's goes.
QByteArray runMark()
{
    static const QByteArray mark = QByteArray(MarkHeader) + ' '
        + QByteArray::number(QRandomGenerator::global()->generate64() | 1, 16) + '\n';
    return mark;
}

enum class Mark { None, EarlierRun, ThisRun };

// Whether the entry is the mark of a batch: a regular file holding a mark's
// text alone, and whose run wrote it.
Mark markOf(const SafeFolder& batch, const QString& name)
{
    if (name != MarkName())
        return Mark::None;
    QByteArray text;
    if (!batch.readFile(name, 64, &text).ok() || !text.startsWith(QByteArray(MarkHeader) + ' ') || !text.endsWith('\n'))
        return Mark::None;
    bool number = false;
    text.mid(qsizetype(sizeof(MarkHeader)), text.size() - qsizetype(sizeof(MarkHeader)) - 1).toULongLong(&number, 16);
    if (!number)
        return Mark::None;
    return text == runMark() ? Mark::ThisRun : Mark::EarlierRun;
}

bool isMark(const SafeFolder& batch, const QString& name)
{
    return markOf(batch, name) != Mark::None;
}

// Takes the batch's mark away: something went in. Not a file of another
// that bears the name.
void unmark(const SafeFolder& work, const QString& batch)
{
    const SafeFolder folder = work.folder(batch);
    if (folder.isOpen() && isMark(folder, MarkName()))
        folder.removeFile(MarkName());
}

// Drops a batch that holds nothing but its mark (or nothing at all: made
// for this very move, which went nowhere). Answers whether it went.
bool dropUnfilled(const SafeFolder& work, const QString& batch)
{
    const SafeFolder folder = work.folder(batch);
    if (!folder.isOpen())
        return false;
    const QStringList names = folder.entries();
    if (names == QStringList{MarkName()} && isMark(folder, MarkName()))
        folder.removeFile(MarkName());
    else if (!names.isEmpty())
        return false;
    return work.removeEmptyFolder(batch).ok();
}

// Gives a new batch of the place its name: `stamp`, then why, then a number
// from the second on; `make` makes it at a name in the place (0 or an
// errno; EEXIST: the name is taken, the next is tried), by moving a folder
// there when `moving`. The one place that names batches.
QString nameBatch(const SafeFolder& work, const QString& stamp, Why why, Refusal* refusal, bool moving,
                  const std::function<int(const SafeFolder& place, const QString& name)>& make)
{
    Refusal refused;
    refused.place = work.pathOf(PlaceName());
    bool madePlace = false;
    auto fail = [&](Obstacle obstacle, const SafeFile::Outcome& outcome) {
        refused.obstacle = obstacle;
        refused.outcome = outcome;
        if (refusal)
            *refusal = refused;
        // A place made for this batch alone goes with it.
        if (madePlace)
            work.removeEmptyFolder(PlaceName());
        return QString();
    };
    // Whatever stands at the place's name but a folder is not the program's,
    // and never followed.
    switch (work.kindOf(PlaceName())) {
    case Kind::Folder:
        break;
    case Kind::Missing:
        if (const SafeFile::Outcome made = work.makeFolder(PlaceName()); !made.ok())
            return fail(obstacleOf(made), made);
        madePlace = true;
        break;
    case Kind::Link:
        return fail(Obstacle::Link, SafeFile::failure(ELOOP));
    case Kind::File:
    case Kind::Special:
        return fail(Obstacle::File, SafeFile::failure(ENOTDIR));
    default:
        return fail(Obstacle::Other, SafeFile::failure(ENOTDIR));
    }
    SafeFile::Outcome opened;
    const SafeFolder place = work.folder(PlaceName(), &opened);
    if (!place.isOpen())
        return fail(obstacleOf(opened), opened);
    const QString base = stamp + QLatin1Char('-') + word(why);
    for (int n = 1; n <= BatchesPerSecond; ++n) {
        const QString name = n > 1 ? base + QLatin1Char('-') + QString::number(n) : base;
        const int error = make(place, name);
        if (error == 0) {
            if (refusal)
                *refusal = Refusal();
            return PlaceName() + QLatin1Char('/') + name;
        }
        if (error != EEXIST)
            return fail(obstacleOf(SafeFile::failure(error), moving), SafeFile::failure(error));
    }
    return fail(Obstacle::NamesTaken, SafeFile::failure(EEXIST));
}

} // namespace

QString word(Why why)
{
    for (const Reason& reason : Reasons)
        if (reason.why == why)
            return QString::fromLatin1(reason.word);
    return QString();
}

bool fromWord(const QString& text, Why* why)
{
    for (const Reason& reason : Reasons) {
        if (text == QLatin1String(reason.word)) {
            *why = reason.why;
            return true;
        }
    }
    return false;
}

QString newBatch(const SafeFolder& work, Why why, Refusal* refusal)
{
    return nameBatch(work, now(), why, refusal, false, [](const SafeFolder& place, const QString& name) {
        if (::mkdirat(place.descriptor(), QFile::encodeName(name).constData(), 0700) != 0)
            return errno;
        // Marked as the program's until something goes in; a batch whose
        // mark could not be written is only never dropped.
        const SafeFolder batch = place.folder(name);
        const int fd = batch.isOpen() ? ::openat(batch.descriptor(), QFile::encodeName(MarkName()).constData(),
                                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                                      : -1;
        if (fd >= 0) {
            SafeFile::writeAll(fd, runMark());
            ::close(fd);
        }
        return 0;
    });
}

QString adopt(const SafeFolder& work, const QString& folder, const QString& stamp, Why why, Refusal* refusal)
{
    return nameBatch(work, stamp, why, refusal, true, [&](const SafeFolder& place, const QString& name) {
        const SafeFile::Outcome moved = work.rename(folder, place, name);
        return moved.ok() ? 0 : moved.errorNumber != 0 ? moved.errorNumber : EIO;
    });
}

void dropEmptyBatches(const SafeFolder& work, std::stop_token stop)
{
    if (work.kindOf(PlaceName()) != Kind::Folder)
        return;
    const SafeFolder place = work.folder(PlaceName());
    bool dropped = false;
    for (const QString& name : place.entries()) {
        if (stop.stop_requested())
            return;
        // Only the program's, left empty by an earlier run: its mark alone
        // inside.
        const SafeFolder batch = place.folder(name);
        if (!batch.isOpen() || batch.entries() != QStringList{MarkName()}
            || markOf(batch, MarkName()) != Mark::EarlierRun)
            continue;
        batch.removeFile(MarkName());
        // Refused by the system should anything have come in meanwhile.
        dropped = place.removeEmptyFolder(name).ok() || dropped;
    }
    // A place left holding nothing goes with its last folder.
    if (dropped)
        work.removeEmptyFolder(PlaceName());
}

SafeFile::Outcome move(const SafeFolder& work, const QString& rel, const QString& batch)
{
    // Where the entry bears the mark's own name, the mark gives way first.
    if (rel == MarkName())
        unmark(work, batch);
    const SafeFile::Outcome moved = work.rename(rel, work, batch + QLatin1Char('/') + rel, true);
    if (moved.ok())
        unmark(work, batch);
    return moved;
}

Refusal refusalOfMove(const SafeFolder& work, const SafeFile::Outcome& moved)
{
    Refusal refusal;
    if (moved.ok())
        return refusal;
    refusal.obstacle = moved.status == SafeFile::Status::NoSpace ? Obstacle::NoSpace
        : moved.errorNumber == EXDEV                             ? Obstacle::OtherDisk
                                                                 : Obstacle::NotMoved;
    refusal.outcome = moved;
    refusal.place = work.pathOf(PlaceName());
    return refusal;
}

void setClock(std::function<QDateTime()> clock)
{
    const std::lock_guard lock(clockMutex());
    clockFunction() = std::move(clock);
}

bool prune(const SafeFolder& work, const QString& kept, Why why)
{
    const SafeFolder folder = work.folder(kept);
    if (!folder.isOpen())
        return work.kindOf(kept) != Kind::Missing;
    Manifest listed;
    const bool useList = byManifest(why);
    if (useList) {
        QByteArray text;
        if (folder.readFile(ManifestName(), ManifestLimit, &text).ok())
            listed = parseManifest(text);
    }
    pruneFolder(folder, work, QString(), useList ? &listed : nullptr, 1);
    // The bookkeeping last: the list served the rest.
    const bool isBatch = kept.startsWith(PlaceName() + QLatin1Char('/'));
    for (const QString& name : folder.entries())
        if ((isBookkeeping(name) && folder.kindOf(name) != Kind::Folder) || (isBatch && isMark(folder, name)))
            folder.removeFile(name);
    if (!folder.entries().isEmpty())
        return true;
    work.removeEmptyFolder(kept);
    // A place left holding nothing goes with its last folder.
    if (isBatch)
        work.removeEmptyFolder(PlaceName());
    return false;
}

QString keep(const SafeFolder& work, const QString& folder, Why why, Refusal* refusal, const QString& batch)
{
    if (refusal)
        *refusal = Refusal();
    const bool reserved = !batch.isEmpty() && work.kindOf(batch) == Kind::Folder;
    if (work.kindOf(folder) == Kind::Missing || !prune(work, folder, why)) {
        // Made for nothing.
        if (reserved)
            prune(work, batch, why);
        return QString();
    }
    if (!reserved)
        return adopt(work, folder, now(), why, refusal);
    // Into the batch made for it, entry by entry: it holds nothing else.
    const SafeFolder from = work.folder(folder);
    const SafeFolder into = work.folder(batch);
    bool marked = true;
    for (const QString& name : from.entries()) {
        if (marked && name == MarkName()) {
            unmark(work, batch);
            marked = false;
        }
        const SafeFile::Outcome moved = from.rename(name, into, name);
        if (!moved.ok()) {
            // What moved stays in the batch; the rest where it was.
            if (refusal)
                *refusal = refusalOfMove(work, moved);
            if (dropUnfilled(work, batch))
                work.removeEmptyFolder(PlaceName());
            return work.kindOf(batch) == Kind::Folder ? batch : QString();
        }
        if (marked) {
            unmark(work, batch);
            marked = false;
        }
    }
    work.removeEmptyFolder(folder);
    return batch;
}

QByteArray manifestOf(const SafeFolder& from, const QStringList& places, const QByteArray& previous)
{
    Manifest listed = parseManifest(previous);
    // What the installation replaces is no longer what the earlier one brought.
    for (auto it = listed.begin(); it != listed.end();) {
        bool replaced = false;
        for (const QString& place : places)
            replaced = replaced || it.key() == place || it.key().startsWith(place + QLatin1Char('/'));
        it = replaced ? listed.erase(it) : std::next(it);
    }
    // Each place's files and links, folders walked.
    QStringList pending = places;
    while (!pending.isEmpty()) {
        const QString rel = pending.takeFirst();
        switch (from.kindOf(rel)) {
        case Kind::File: {
            const QByteArray checksum = checksumOf(from, rel);
            if (!checksum.isEmpty())
                listed.insert(rel, {false, checksum});
            break;
        }
        case Kind::Link: {
            const QString target = from.linkTarget(rel);
            if (!target.isNull())
                listed.insert(rel, {true, QFile::encodeName(target)});
            break;
        }
        case Kind::Folder:
            if (rel.count(QLatin1Char('/')) < SafeFolder::MaxDepth)
                for (const QString& name : from.folder(rel).entries())
                    pending << rel + QLatin1Char('/') + name;
            break;
        default:
            break;
        }
    }
    return formatManifest(listed);
}

bool isManifest(const QByteArray& text)
{
    return text.startsWith(QByteArray(ManifestHeader) + '\n');
}

} // namespace SetAside
