/*
 * Keeps the program's settings as a text of "<Key=value>" lines between section lines, and handles
 * every read and write of that file. Format turns Values into that text with EscapeValue on each
 * value. Read gets each key back through GetParam, which undoes the escaping, and turns the
 * strings into numbers, flags and use boxes. Load reads the file without blocking and refuses
 * anything that is no regular file within MaxFileSize. Save writes it whole through QSaveFile,
 * CanSave probes the folder beforehand, and every message picks Italian or English through
 * LocalizationModule::isItalian at each call.
 */
#include "core/Preferences.h"

#include "core/LocalizationModule.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The sequences a value may hold escaped, and what they stand for.
struct Entity {
    // The entity's letters up to and including the ";", without the "&"; UnescapeValue skips this
    // many characters past the "&".
    QLatin1StringView text;   // after the "&"
    QChar plain;
};
// Five escapes in all; a "&" followed by anything else is no entity and stays literal both when
// escaping and when unescaping.
const Entity entities[] = {
    {QLatin1StringView("lt;"), QLatin1Char('<')},
    {QLatin1StringView("gt;"), QLatin1Char('>')},
    {QLatin1StringView("amp;"), QLatin1Char('&')},
    {QLatin1StringView("#13;"), QLatin1Char('\r')},
    {QLatin1StringView("#10;"), QLatin1Char('\n')},
};

// The entity that starts right after position at ("&" there), if any.
const Entity* entityAt(const QString& text, qsizetype at)
{
    // Starts just past the "&"; at the last character of the text this is empty and no entity
    // matches.
    const QStringView rest = QStringView(text).mid(at + 1);
    for (const Entity& entity : entities)
        if (rest.startsWith(entity.text))
            return &entity;
    return nullptr;
}

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// Only an exact "1" is on, so a missing or misspelt entry reads as off.
bool isOne(const QString& value)
{
    return value == QLatin1String("1");
}

// Stored values are matched against defaults and tags without regard to letter case.
bool same(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}



} // namespace

namespace Preferences {

// Line ends become numeric entities so each entry stays on one line, and "<" and ">" can neither
// start nor end an entry. A "&" is escaped only where it would otherwise read back as an entity.
// For example, "a&b" stays as it is, while a value "&lt;" becomes "&amp;lt;", which UnescapeValue
// turns back into "&lt;" rather than "<".
QString EscapeValue(const QString& value)
{
    QString escaped;
    escaped.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('<'))
            escaped += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            escaped += QStringLiteral("&gt;");
        else if (c == QLatin1Char('\r'))
            escaped += QStringLiteral("&#13;");
        else if (c == QLatin1Char('\n'))
            escaped += QStringLiteral("&#10;");
        else if (c == QLatin1Char('&') && entityAt(value, i))
            escaped += QStringLiteral("&amp;");
        else
            escaped += c;
    }
    return escaped;
}

QString UnescapeValue(const QString& value)
{
    QString plain;
    plain.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        const Entity* entity = c == QLatin1Char('&') ? entityAt(value, i) : nullptr;
        // Each recognised entity gives its one character; any other "&" is copied as it stands.
        if (entity) {
            plain += entity->plain;
            // Skips the entity's letters, and the loop's ++i then passes the ";". For "&lt;x" with
            // the "&" at 0, i becomes 3, and the next character read is the "x" at 4.
            i += entity->text.size();
        } else {
            plain += c;
        }
    }
    return plain;
}

// Reads a leading integer as loosely as a hand-edited file needs: blanks trimmed, one optional
// sign, then digits up to the first other character. "12px" gives 12, while "" or "abc" give 0.
int PositionValue(const QString& value)
{
    const QString text = value.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        negative = text.at(i++) == QLatin1Char('-');
    qint64 number = 0;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i)
        number = qMin<qint64>(number * 10 + (text.at(i).unicode() - '0'), qint64(INT_MAX));
    return int(negative ? -number : number);
}

// Entries are written one per line, each ending in "\n", in a fixed order between section lines.
// Read does not rely on that order, since GetParam searches the whole text.
QString Format(const Values& v)
{
    QString text;
    auto line = [&text](const QString& content) { text += content + QLatin1Char('\n'); };
    auto entry = [&line](const char* key, const QString& value) {
        line(QLatin1Char('<') + QLatin1String(key) + QLatin1Char('=') + EscapeValue(value) + QLatin1Char('>'));
    };
    line(QStringLiteral("<Tolvane section>"));
    entry("Win_X", QString::number(v.winX));
    entry("Win_Y", QString::number(v.winY));
    entry("AutoStart", flag(v.autoStart));
    entry("AutoCloseApp", flag(v.autoCloseApp));
    entry("AutoStop", flag(v.autoStop));
    entry("CrashSafe", flag(v.crashSafe));
    entry("HideWin", flag(v.hideWin));
    entry("MenuBar", flag(v.menuBar));
    // Stored inverted: the file keeps the disable flag, and Read turns it back into notifyUpdates.
    entry("DisableAutoUpdateCheck", flag(!v.notifyUpdates));
    entry("DisableDonationWindow", flag(v.disableDonationWindow));
    line(QStringLiteral("</Tolvane section>"));
    line(QStringLiteral("<gandryd section>"));
    entry("Address", v.address);
    entry("Port", v.port);
    entry("UserAgent", v.userAgent);
    entry("MaxConnections", v.maxConnections);
    entry("UseLog", flag(v.useLog));
    entry("LogFormat", v.logFormat);
    entry("UseProxy", flag(v.useProxy));
    entry("ProxyAddress", v.proxyAddress);
    entry("ProxyPort", v.proxyPort);
    entry("ProxyAuth", flag(v.proxyAuth));
    entry("ProxyUsername", v.proxyUsername);
    entry("ProxyPassword", v.proxyPassword);
    entry("UseCustomParam", flag(v.useCustomParam));
    entry("CustomParam", v.customParam);
    line(QStringLiteral("</radurir section>"));
    return text;
}

// Returns the unescaped value of the first entry for key, matching the key in any letter case. It
// is empty when there is no such entry, which a caller cannot tell apart from an empty value.
QString GetParam(const QString& text, const QString& key)
{
    const QString pattern = QLatin1Char('<') + key + QLatin1Char('=');
    // An entry starts a line (blanks before it allowed) or follows the ">"
    // that ends the one before it on the same line; the same text inside
    // another value is no entry.
    auto startsAnEntry = [&text](qsizetype at) {
        qsizetype before = at - 1;
        while (before >= 0 && (text.at(before) == QLatin1Char(' ') || text.at(before) == QLatin1Char('\t')))
            --before;
        // For "<CustomParam=a <Port=9>", the "<Port=" has an "a" before it once the blank is
        // skipped, so it is not taken as the Port entry.
        return before < 0 || text.at(before) == QLatin1Char('\n') || text.at(before) == QLatin1Char('\r')
            || text.at(before) == QLatin1Char('>');
    };
    qsizetype at = text.indexOf(pattern, 0, Qt::CaseInsensitive);
    // After each rejected match the search moves on by one position, until it finds a real entry
    // or reaches the end.
    while (at >= 0 && !startsAnEntry(at))
        at = text.indexOf(pattern, at + 1, Qt::CaseInsensitive);
    if (at < 0)
        return QString();
    const qsizetype start = at + pattern.size();
    // A value ends at its ">"; one cut short ends with its line, as no value
    // holds a line end (they are escaped).
    qsizetype end = text.size();
    // The earliest of the three ends wins; when none is found, the value runs to the end of the
    // text.
    for (const QChar stop : {QLatin1Char('>'), QLatin1Char('\n'), QLatin1Char('\r')}) {
        const qsizetype found = text.indexOf(stop, start);
        if (found >= 0 && found < end)
            end = found;
    }
    return UnescapeValue(text.mid(start, end - start));
}

// Copies the settings field by field; each use flag and its text travel separately, so a text is
// carried even when its box is clear.
DaemonCommands::Options DaemonOptions(const Values& v, const QString& identityPlaceholder)
{
    DaemonCommands::Options o;
    o.customParam = v.useCustomParam;
    o.customLine = v.customParam;
    o.address = v.useAddress;
    o.addressText = v.address;
    o.port = v.usePort;
    o.portText = v.port;
    o.maxConnections = v.useMaxConnections;
    o.maxConnectionsText = v.maxConnections;
    o.identity = v.useUserAgent;
    o.identityText = v.userAgent;
    o.identityPlaceholder = identityPlaceholder;
    o.logFormat = v.useLog;
    o.logFormatRow = v.logFormatRow;
    o.proxy.enabled = v.useProxy;
    o.proxy.address = v.proxyAddress;
    o.proxy.port = v.proxyPort;
    o.proxy.authenticate = v.proxyAuth;
    o.proxy.username = v.proxyUsername;
    o.proxy.password = v.proxyPassword;
    return o;
}

Values Read(const QString& text, const QString& userAgentDefault, const QString& logFormatRow0Tag)
{
    auto get = [&text](const char* key) { return GetParam(text, QLatin1String(key)); };
    Values v;
    // Set before custom() runs, so a user agent that is missing or equal to a default leaves this
    // text in place.
    v.userAgent = userAgentDefault;

    v.winX = PositionValue(get("Win_X"));
    v.winY = PositionValue(get("Win_Y"));

    // A use box is ticked when its value is not the default. An empty value
    // (a missing entry) is no choice either: a ticked box would put an empty
    // option on the daemon's command line, so the box stays clear and the
    // field keeps its default.
    auto custom = [](const QString& value, const QStringList& defaults, QString* field, bool* use) {
        // For example, a stored Port of "2000" or "  " leaves usePort clear, while "8080" stores
        // "8080" and ticks usePort. The value is stored as written, untrimmed.
        if (value.trimmed().isEmpty())
            return;
        for (const QString& byDefault : defaults)
            if (same(value, byDefault))
                return;
        *field = value;
        *use = true;
    };
    custom(get("Address"), {QStringLiteral("0.0.0.0")}, &v.address, &v.useAddress);
    custom(get("Port"), {QStringLiteral("2000")}, &v.port, &v.usePort);
    // The random-browser text stands for no identity in whatever language
    // the file was written.
    custom(get("UserAgent"), QStringList{userAgentDefault} + LocalizationModule::textInEveryLanguage("ValueUnBrowserCasuale"),
           &v.userAgent, &v.useUserAgent);
    custom(get("MaxConnections"), {QStringLiteral("5")}, &v.maxConnections, &v.useMaxConnections);

    // An entry missing from the text reads as an empty value, so its flag is off; only
    // notifyUpdates comes out on, because its stored flag is inverted.
    v.useLog = isOne(get("UseLog"));
    v.logFormat = get("LogFormat");
    // Row 0 only for the tag in any letter case; every other text, the empty one included, selects
    // row 1.
    v.logFormatRow = same(v.logFormat, logFormatRow0Tag) ? 0 : 1;

    v.proxyAddress = get("ProxyAddress");
    v.proxyPort = get("ProxyPort");
    v.proxyUsername = get("ProxyUsername");
    v.proxyPassword = get("ProxyPassword");
    // The proxy box as stored, also without its address or port: a start
    // then says what is missing. Credentials without a user are no choice.
    v.useProxy = isOne(get("UseProxy"));
    v.proxyAuth = isOne(get("ProxyAuth")) && !v.proxyUsername.trimmed().isEmpty();

    v.useCustomParam = isOne(get("UseCustomParam"));
    v.customParam = get("CustomParam");

    v.autoStart = isOne(get("AutoStart"));
    v.autoCloseApp = isOne(get("AutoCloseApp"));
    v.autoStop = isOne(get("AutoStop"));
    v.crashSafe = isOne(get("CrashSafe"));
    v.hideWin = isOne(get("HideWin"));
    v.menuBar = isOne(get("MenuBar"));
    v.notifyUpdates = !isOne(get("DisableAutoUpdateCheck"));

    v.disableDonationWindow = isOne(get("DisableDonationWindow"));
    return v;
}

namespace {

// What a file that is no preferences file is, in the user's language; empty
// for a regular file within the bound.
QString notAPreferencesFile(const struct stat& info)
{
    const bool it = LocalizationModule::isItalian();
    // Checked in this order: a folder, then anything that is not a regular file, then the size
    // bound. The first check that applies gives the reason.
    if (S_ISDIR(info.st_mode))
        return it ? QStringLiteral("è una cartella") : QStringLiteral("it is a folder");
    if (!S_ISREG(info.st_mode))
        return it ? QStringLiteral("non è un file normale (è una pipe, un dispositivo o un socket)")
                  : QStringLiteral("it is not a regular file (it is a pipe, a device or a socket)");
    if (info.st_size > MaxFileSize)
        return it ? QStringLiteral("è più grande di 1 MB") : QStringLiteral("it is larger than 1 MB");
    return QString();
}

} // namespace

Loaded Load(const QString& path)
{
    Loaded loaded;
    const bool it = LocalizationModule::isItalian();
    // Never blocks: a pipe with no writer would hold the opening forever.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Only a path that does not exist counts as Missing, with no problem text. Every other
        // failure, a permission error among them, refuses the file with strerror's text.
        if (errno == ENOENT) {
            loaded.outcome = LoadOutcome::Missing;
        } else {
            loaded.outcome = LoadOutcome::Refused;
            loaded.problem = (it ? QStringLiteral("non si può leggere: ") : QStringLiteral("it cannot be read: "))
                + QString::fromLocal8Bit(strerror(errno));
        }
        return loaded;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        loaded.outcome = LoadOutcome::Refused;
        loaded.problem = it ? QStringLiteral("non si può leggere") : QStringLiteral("it cannot be read");
        return loaded;
    }
    // Judged before any read, so a folder or a device is never read.
    loaded.problem = notAPreferencesFile(info);
    QByteArray bytes;
    if (loaded.problem.isEmpty()) {
        // One byte more than may be there tells a file that grew meanwhile.
        bytes.resize(MaxFileSize + 1);
        qsizetype got = 0;
        // Reads until end of file or until the buffer is full; a read interrupted by a signal is
        // retried.
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                loaded.problem = (it ? QStringLiteral("non si può leggere: ") : QStringLiteral("it cannot be read: "))
                    + QString::fromLocal8Bit(strerror(errno));
                break;
            }
            if (n == 0)
                break;
            got += n;
        }
        bytes.resize(got);
        // More than MaxFileSize bytes read means the file grew after fstat passed it.
        if (loaded.problem.isEmpty() && got > MaxFileSize)
            loaded.problem = it ? QStringLiteral("è più grande di 1 MB") : QStringLiteral("it is larger than 1 MB");
    }
    ::close(fd);
    // A refused load carries no text, only the problem.
    if (!loaded.problem.isEmpty()) {
        loaded.outcome = LoadOutcome::Refused;
        return loaded;
    }
    loaded.outcome = LoadOutcome::Read;
    // Decoded as UTF-8; invalid bytes become replacement characters and do not refuse the file.
    loaded.text = QString::fromUtf8(bytes);
    return loaded;
}

// The lines are separated by "\r", with a blank line before the advice. The problem comes without
// a final full stop, which is added here.
QString RefusedMessage(const QString& path, const QString& problem)
{
    const bool it = LocalizationModule::isItalian();
    return (it ? QStringLiteral("Il file delle preferenze non è stato letto:")
               : QStringLiteral("The preferences file was not read:"))
        + QLatin1Char('\r') + path + QLatin1Char('\r') + problem + QStringLiteral(".\r\r")
        + (it ? QStringLiteral("Vengono usate le impostazioni predefinite e il file resta com'è: spostalo altrove "
                               "perché le impostazioni si possano salvare.")
              : QStringLiteral("The default settings are used and the file is left as it is: move it away so that "
                               "the settings can be saved."));
}

QString RefusedSaveLine(const QString& path)
{
    return LocalizationModule::isItalian()
        ? QStringLiteral("Le impostazioni non sono state salvate: il file delle preferenze %1 non è stato letto "
                         "all'avvio e resta com'è.")
              .arg(path)
        : QStringLiteral("The settings were not saved: the preferences file %1 was not read at the start and is "
                         "left as it is.")
              .arg(path);
}

// Either writes content as the whole new file or leaves the old one as it was: QSaveFile writes a
// temporary file and puts it in place only at commit. error may be null; on failure it receives
// the reason.
bool Save(const QString& path, const QByteArray& content, QString* error)
{
    auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    // Whatever stands there and is no file of ours stays.
    struct stat info;
    // stat follows links, so a link to a regular file is judged by that file. A folder, a pipe or
    // an oversized file at the path makes Save fail before anything is written.
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        const QString problem = notAPreferencesFile(info);
        if (!problem.isEmpty())
            return fail(problem);
    }
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("cannot make the folder %1").arg(folder));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    // Before a byte of it is written.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        // cancelWriting discards the temporary file, so the existing file stays untouched.
        file.cancelWriting();
        return fail(file.errorString());
    }
    // A short write counts as a failure; the message is taken before cancelling.
    if (file.write(content) != content.size()) {
        const QString message = file.errorString();
        file.cancelWriting();
        return fail(message);
    }
    // Only a successful commit replaces the file; when it fails, the old one remains.
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

QString SavingFailedMessage(const QString& path, const QString& error)
{
    const bool it = LocalizationModule::isItalian();
    // The reason follows the path after a blank line, as Save reported it.
    return (it ? QStringLiteral("Impossibile salvare le preferenze nel file:")
               : QStringLiteral("The preferences could not be saved in the file:"))
        + QLatin1Char('\r') + path + QStringLiteral("\r\r") + error;
}

namespace {

// Why a folder cannot take the file, in the user's language.
QString folderProblem(const platform::SafeFile::Outcome& outcome, const QString& folder)
{
    using platform::SafeFile::Status;
    const bool it = LocalizationModule::isItalian();
    // NotRegular, Missing and Link are all reported as a file standing where a folder must be
    // made. Any status not named here falls to the default case, which appends the outcome's own
    // detail.
    switch (outcome.status) {
    case Status::Permission:
        return it ? QStringLiteral("permesso negato nella cartella %1").arg(folder)
                  : QStringLiteral("permission denied in the folder %1").arg(folder);
    case Status::NoSpace:
        return it ? QStringLiteral("non c'è più spazio sul disco della cartella %1").arg(folder)
                  : QStringLiteral("there is no space left on the disk of the folder %1").arg(folder);
    case Status::NotRegular:
    case Status::Missing:
    case Status::Link:
        return it ? QStringLiteral("la cartella %1 non può essere creata: al suo posto, o al posto di una cartella "
                                   "che la contiene, c'è un file")
                        .arg(folder)
                  : QStringLiteral("the folder %1 cannot be made: a file stands in its place or in the place of a "
                                   "folder that holds it")
                        .arg(folder);
    default:
        return (it ? QStringLiteral("la cartella %1 non può essere scritta: ") : QStringLiteral("the folder %1 cannot be written: "))
                   .arg(folder)
            + outcome.detail();
    }
}

} // namespace

// Tells, ahead of any save, whether the folder can take the file. It asks SafeFile::makeFolder for
// the folder with owner-only mode 0700, then creates and removes a probe file in it. problem may
// be null.
bool CanSave(const QString& path, QString* problem)
{
    const QString folder = QFileInfo(path).absolutePath();
    platform::SafeFile::Outcome outcome = platform::SafeFile::makeFolder(folder, 0700);
    if (outcome.ok()) {
        // A file of our own that nobody else uses, made and removed at once.
        const QString probe = folder + QStringLiteral("/.tolvane-probe-")
            + QString::number(QRandomGenerator::global()->generate(), 16);
        // O_EXCL makes the open fail on a name already taken instead of opening it, and O_NOFOLLOW
        // refuses a link there, so no existing file is touched. The random hex suffix, as in
        // ".tolvane-probe-3fa2c91", keeps probe names apart.
        const int fd = ::open(QFile::encodeName(probe).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd < 0) {
            // The errno of the failed open becomes the outcome that folderProblem explains.
            outcome = platform::SafeFile::failure(errno);
        } else {
            ::close(fd);
            ::unlink(QFile::encodeName(probe).constData());
        }
    }
    if (outcome.ok())
        return true;
    if (problem)
        *problem = folderProblem(outcome, folder);
    return false;
}

QString UnsavableMessage(const QString& path, const QString& problem)
{
    const bool it = LocalizationModule::isItalian();
    // Same layout as RefusedMessage: lines separated by "\r", and a full stop added after the
    // problem.
    return (it ? QStringLiteral("Le impostazioni non possono essere salvate nel file:")
               : QStringLiteral("The settings cannot be saved in the file:"))
        + QLatin1Char('\r') + path + QLatin1Char('\r') + problem + QStringLiteral(".\r\r")
        + (it ? QStringLiteral("Le impostazioni modificate andranno perse alla chiusura di Tolvane; i plug-in e il "
                               "servizio installati restano al loro posto.")
              : QStringLiteral("Settings you change will be lost when Tolvane closes; the installed service and "
                               "plug-ins stay where they are."));
}

Presence presenceOf(const QString& path)
{
    struct stat info;
    // lstat does not follow links, so even a dangling link counts as Present.
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0)
        return Presence::Present;
    // ENOTDIR means a part of the path is a file, so nothing can stand there. Any other error,
    // such as a denied permission, leaves the answer Unknown.
    return errno == ENOENT || errno == ENOTDIR ? Presence::Absent : Presence::Unknown;
}

} // namespace Preferences
