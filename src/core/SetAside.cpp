#include "core/SetAside.h"

#include "core/InstallJournal.h"
#include "core/Installer.h"
#include "platform/SafeFolder.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QUrl>

#include <cerrno>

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
    static const QStringList files{ManifestName(), Installer::RememberedVersionFile(), Installer::FirstStartMarker()};
    if (files.contains(name))
        return true;
    // A rewrite cut short: ".NAME.new-RANDOM".
    for (const QString& file : files + QStringList{InstallJournal::JournalName()})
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

QString newBatch(const SafeFolder& work, Why why, SafeFile::Outcome* outcome)
{
    SafeFile::Outcome made;
    const Kind place = work.kindOf(PlaceName());
    if (place != Kind::Folder && place != Kind::Missing)
        made = SafeFile::failure(ELOOP);   // not the program's: never followed
    else
        made = work.makeFolder(PlaceName());
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-")) + word(why);
    for (int n = 1; made.ok() && n < 1000; ++n) {
        const QString batch = PlaceName() + QLatin1Char('/') + stamp
            + (n > 1 ? QLatin1Char('-') + QString::number(n) : QString());
        if (work.kindOf(batch) != Kind::Missing)
            continue;
        const SafeFolder places = work.folder(PlaceName());
        if (::mkdirat(places.descriptor(), QFile::encodeName(batch.section(QLatin1Char('/'), 1)).constData(), 0700) == 0) {
            if (outcome)
                *outcome = SafeFile::Outcome();
            return batch;
        }
        if (errno != EEXIST)
            made = SafeFile::failure(errno);
    }
    if (outcome)
        *outcome = made.ok() ? SafeFile::failure(EEXIST) : made;
    return QString();
}

SafeFile::Outcome move(const SafeFolder& work, const QString& rel, const QString& batch)
{
    return work.rename(rel, work, batch + QLatin1Char('/') + rel, true);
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
    for (const QString& name : folder.entries())
        if (isBookkeeping(name) && folder.kindOf(name) != Kind::Folder)
            folder.removeFile(name);
    if (!folder.entries().isEmpty())
        return true;
    work.removeEmptyFolder(kept);
    // A place left holding nothing goes with its last folder.
    if (kept.startsWith(PlaceName() + QLatin1Char('/')))
        work.removeEmptyFolder(PlaceName());
    return false;
}

QString keep(const SafeFolder& work, const QString& folder, Why why, SafeFile::Outcome* outcome)
{
    if (outcome)
        *outcome = SafeFile::Outcome();
    if (work.kindOf(folder) == Kind::Missing || !prune(work, folder, why))
        return QString();
    // Into a new batch by one rename, which takes the empty folder's place.
    SafeFile::Outcome made;
    const QString batch = newBatch(work, why, &made);
    if (batch.isEmpty()) {
        if (outcome)
            *outcome = made;
        return QString();
    }
    const SafeFile::Outcome moved = work.rename(folder, work, batch);
    if (!moved.ok())
        work.removeEmptyFolder(batch);
    if (outcome)
        *outcome = moved;
    return moved.ok() ? batch : QString();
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
