/*
 * Supplies every text the program shows, in the chosen language. Two X-macro lists pair each
 * getter's name with its English default; expanding them defines one getter per name and two
 * static Entry tables. Each getter goes through lookup(), which loads the active table at most
 * once (ensureLoaded) and returns the table's text for "LocalizationModule.<name>", or else the
 * English default. All of this shares one State built on first use. setLanguage() only records the
 * request and clears the loaded flag, so the next lookup reads again, while textInEveryLanguage()
 * reads all tables apart from the active one.
 */
#include "core/LocalizationModule.h"

#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QtGlobal>

// getter name, English default (UTF-8; "\r" is the texts' line break)
#define TOLVANE_LOCALIZED_TEXTS(X) \
    X(LabelExtraOptions, "Extra options:") \
    X(LabelBottoneControlloOFF, "Start gandryd service") \
    X(AppLanguage, "EN") \
    X(LabelBottoneControlloON, "Stop gandryd service") \
    X(LabelStatoOFF, "radurir service is not running") \
    X(LabelStatoON, "radurir service is running.\r(to configure/update it click stop)") \
    X(LabelCheckPorta, "Answer on the port:") \
    X(LabelCheckIndirizzo, "of the address:") \
    X(LabelCheckIdentificazione, "Identify as:") \
    X(LabelCheckConnessioni, "Max number of concurrent connections:") \
    X(LabelCheckFormatoResoconto, "Create the log file with the format:") \
    X(LabelCheckProxy, "Use the proxy:") \
    X(LabelProxyPortText, "port:") \
    X(LabelCheckProxyAuth, "proxy require authentication:") \
    X(LabelBottoneParametri, "Parameters list...") \
    X(LabelCheckCustomParam, "Ignore all the previous parameters and use:") \
    X(LabelAutoScroll, "Auto scroll text") \
    X(LabelBottoneCancellaResoconto, "Delete") \
    X(LabelFileMenu, "File") \
    X(labelMenuAvviaArrestaServer, "Start/Stop gandryd service") \
    X(LabelMenuAggiornaServer, "Check For Updates...") \
    X(LabelFileQuit, "Quit") \
    X(LabelEditMenu, "Edit") \
    X(LabelEditUndo, "Undo") \
    X(LabelEditCut, "Cut") \
    X(LabelEditCopy, "Copy") \
    X(LabelEditPaste, "Paste") \
    X(LabelEditClear, "Clear") \
    X(LabelViewMenu, "View") \
    X(LabelMenuOpzioni, "Show/Hide Extra Options") \
    X(LabelMenuFinestra, "Show/Hide Window") \
    X(LabelMenuResoconto, "Show Log...") \
    X(LabelAppleAboutBox, "About Tolvane...") \
    X(LabelStatoText, "Checking for new updates...") \
    X(LabelAnnulla, "Cancel") \
    X(LabelAggiorna, "Update") \
    X(LabelChiudi, "Close") \
    X(LabelErroreConnessione, "A connection error occurred!!!") \
    X(HelpCheckPorta, "Tell gandryd to listen on the specified port number.\rThe default port is 2000 (the port must be available and greater than 1023).") \
    X(HelpCheckIndirizzo, "Bind gandryd to the IP address specified.\rThe default value is INADDR_ANY (all IP address assigned for the computer).") \
    X(HelpCheckIdentificazione, "radurir identify itself with the specified string when connect via HTTP to the webmail web server.\rThe default value is a random one choosen between the major browser identity strings.") \
    X(HelpCheckConnessioni, "Specify the maximum number of concurrent connection handled by the gandryd service.") \
    X(HelpCheckFormatoResoconto, "Set the output format of the log file.") \
    X(HelpCheckProxy, "If you use a proxy server to connect to the Internet set its address here.") \
    X(HelpProxyPort, "If you use a proxy server to connect to the Internet set its port number here.") \
    X(HelpCheckProxyAuth, "If your proxy server require authentication check this option and specify your username and password here.") \
    X(HelpCheckCustomParam, "Specify directly the parameters list passed when starting the gandryd service.") \
    X(LabelMenuCartellaPlugin, "Show Plug-ins Folder...") \
    X(LabelVisualizza, "Show:") \
    X(XML_LabelNomePlugin, "Name: ") \
    X(XML_LabelVersionePlugin, "Versione: ") \
    X(XML_LabelVersioneMinima, "Required Gandry version: ") \
    X(XML_LabelLicenzaPlugin, "License: ") \
    X(XML_LabelURLPlugin, "URL: ") \
    X(XML_LabelHomePagePlugin, "Home page: ") \
    X(XML_LabelAutoriPlugin, "Authors:") \
    X(XML_LabelDescrizionePlugin, "Description:") \
    X(XML_LabelParametriPlugin, "Parameters:") \
    X(XML_MessaggioErroreParse, "Unable to parse the plug-in!!!") \
    X(XML_MessaggioErroreFind, "Unable to find the plug-in file.") \
    X(XML_LabelDominiPlugin, "Domains:") \
    X(XML_MessaggioErroreVersione, "Warning: this plug-in requires a more recent Gandry version and could not be used.") \
    X(XML_QueryLanguageAttribute, "@lang=\"en\"") \
    X(XML_QueryLanguageAttributeDefault, "@lang=\"en\"") \
    X(ValueUnBrowserCasuale, "(a random browser)") \
    X(LabelMakeDonation, "Make donation...") \
    X(LabelMenuResettaTolvane, "Reset/Uninstall Tolvane...") \
    X(MessaggioMenuStatoNonDisponibile, "The status menu cannot be used.")

// The program's own texts beyond the designed getters: what a refused command
// says, and the names a screen reader gives the controls that show no text.
#define TOLVANE_PROGRAM_TEXTS(X) \
    X(MessaggioResetServizioAttivo, "The gandryd service is running: stop it before resetting or uninstalling Tolvane.") \
    X(MessaggioBloccoServizioRifiutato, "This program does not start or restart the gandryd service: the lock that " \
      "lets only one program look after the service of this working folder cannot be used, because\r%1\r%2.\r\r" \
      "It only shows the service's state. Remove that item to have it look after the service again.") \
    X(MessaggioBloccoServizioImpossibile, "The working folder cannot hold the lock that lets only one program " \
      "look after its service:\r%1\r%2.\r\rThis program looks after the service all the same: do not open " \
      "another one on the same working folder.") \
    X(MessaggioBloccoAvvioRifiutato, "Tolvane does not open: it cannot tell whether it is running already, " \
      "because its lock file\r%1\r%2.\rRemove that item and open Tolvane again.") \
    X(MessaggioBloccoAvvioImpossibile, "Tolvane's lock file\r%1\r%2, so a second launch may not find this " \
      "program; it opens all the same.") \
    X(MessaggioAvvioBloccoRifiutato, "The service was not started: the lock that lets only one program look " \
      "after the service of this working folder cannot be used, because\r%1\r%2.\r\rRemove that item, then " \
      "start the service again.") \
    X(MessaggioAvvioNonRisponde, "Tolvane does not open: another Tolvane of yours is running but does not " \
      "answer.\r\rWait a moment and open Tolvane again. If it still does not answer, end the other Tolvane (for " \
      "example with the system monitor), then open Tolvane again.") \
    X(MotivoBloccoCartella, "is a folder, not a file") \
    X(MotivoBloccoCollegamento, "is a link, not a file") \
    X(MotivoBloccoSpeciale, "is a pipe, a device or a socket, not a file") \
    X(MotivoBloccoAltroUtente, "belongs to another user") \
    X(MotivoBloccoNonApribile, "cannot be opened (%1)") \
    X(MotivoBloccoNonBloccabile, "cannot be locked (%1)") \
    X(MotivoBloccoNonCreabile, "cannot be made (%1)") \
    X(NomeSchedeOpzioni, "Option pages") \
    X(NomeMenuIdentificazione, "Browser identities") \
    X(NomeListaPlugin, "Installed plug-ins") \
    X(NomeBottoneMostraFile, "Show the file in the file manager") \
    X(NomeCassettoPlugin, "Plug-in information") \
    X(NomeDescrizionePlugin, "Plug-in description") \
    X(NomeCassettoClient, "Mail client settings") \
    X(LabelMenuClientPosta, "Mail Client Settings") \
    X(NomeTestoResoconto, "Log text") \
    X(NomeLinkPaginaProgramma, "Tolvane web page") \
    X(NomeLinkSitoMotore, "gandry project web site") \
    X(LabelEditSelectAll, "Select All") \
    X(NomeListaAggiornamenti, "Updates") \
    X(NomeAvanzamento, "Progress") \
    X(NomeAttesa, "Working") \
    X(NomeVerificaAggiornamenti, "Checking for updates") \
    X(NomeCampoDebug, "Debug field %1") \
    X(ValorePluginCompatibile, "compatible") \
    X(ValorePluginIncompatibile, "incompatible: needs a later radurir") \
    X(ValorePluginInVerifica, "compatibility being checked") \
    X(ValorePluginRichiede, "incompatible: needs radurir %1") \
    X(NomeColonnaStato, "Status") \
    X(NomeColonnaInstalla, "Install") \
    X(NomeColonnaCompatibilita, "Compatibility") \
    X(NomeColonnaCodiceStato, "Status code") \
    X(NomeColonnaCodiceCompatibilita, "Compatibility code") \
    X(NomeCasellaInstalla, "Install %1") \
    X(ValoreStatoInControllo, "Checking") \
    X(ValoreStatoAggiornato, "Up to date") \
    X(ValoreStatoInstallato, "Installed") \
    X(ValoreStatoAggiornabile, "Can be updated") \
    X(ValoreStatoNonAggiornabile, "Cannot be updated") \
    X(ValoreStatoNonInstallato, "Not installed") \
    X(ValoreMotivoVersione, "needs radurir %1") \
    X(ValoreMotivoServizioSpento, "the update service is off") \
    X(ValoreMotivoErrore, "the check failed") \
    X(ValoreMotivoServizioMuto, "the installed service did not answer its version")

namespace {

// Shared by every getter: loaded keeps the table from being read on each lookup, and code stays
// "EN" whenever no table was chosen, so activeLanguage() tells English then.
struct State {
    bool loaded = false;
    QString requested;              // from setLanguage(); empty = automatic
    QString code = QStringLiteral("EN");
    QHash<QString, QString> table;  // full key -> text
};

// Built on the first call, so its members are set up before the first getter uses them, whatever
// order static objects are built in.
State& state()
{
    static State s;
    return s;
}

// A language code names a file, so it may hold letters, digits, '_' and '-' only.
bool isValidCode(const QString& code)
{
    // A letter, then up to 15 letters, digits, '_' or '-': "pt_BR" passes, while "../x" fails on
    // '.' and '/'. The code is later put into a file path, so it cannot name anything outside the
    // localization folder.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9_-]{0,15}$"));
    return pattern.match(code).hasMatch();
}

// Undoes the table's escapes: \r, \n, \t and \\. Any other backslash stays.
QString unescape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A backslash that is the last character has no escape letter after it and is copied as it
        // stands.
        if (c != QLatin1Char('\\') || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const QChar next = text.at(i + 1);
        switch (next.unicode()) {
        // Advancing i makes the escape letter consumed, so "a\rb" (backslash, r) yields 'a',
        // carriage return, 'b'.
        case 'r': out += QLatin1Char('\r'); ++i; break;
        case 'n': out += QLatin1Char('\n'); ++i; break;
        case 't': out += QLatin1Char('\t'); ++i; break;
        case '\\': out += QLatin1Char('\\'); ++i; break;
        // Only the backslash is copied and i is not advanced, so "\x" stays backslash and 'x', the
        // 'x' being copied on the next pass.
        default: out += c; break;
        }
    }
    return out;
}

// One "key<TAB>text" per line; blank lines and lines starting with '#' are skipped.
QHash<QString, QString> readTable(const QString& path)
{
    QHash<QString, QString> table;
    QFile file(path);
    // An unreadable table yields an empty hash, so every getter falls back to English even though
    // ensureLoaded() still records the code.
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("Language table %s cannot be read: %s", qUtf8Printable(path),
                 qUtf8Printable(file.errorString()));
        return table;
    }
    // Splitting on '\n' and then chopping one '\r' per line accepts LF and CRLF files alike; a
    // carriage return meant inside a text must be written as the "\r" escape.
    const QString content = QString::fromUtf8(file.readAll());
    const QStringList lines = content.split(QLatin1Char('\n'));
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString line = lines.at(n);
        if (line.endsWith(QLatin1Char('\r')))   // a table saved with CRLF line ends
            line.chop(1);
        // Only a '#' in the first column marks a comment, so no key can begin with '#'.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        // tab is -1 when the line has no tab and 0 when the key is empty; both are refused. An
        // empty text after the tab is accepted, and lookup() then returns that empty text instead
        // of the English default.
        if (tab <= 0) {
            qWarning("%s:%lld: no key and tab-separated text, line ignored",
                     qUtf8Printable(path), static_cast<long long>(n + 1));
            continue;
        }
        const QString key = line.left(tab);
        // insert() replaces the earlier value, so the later line wins; the warning gives the
        // 1-based line number n + 1.
        if (table.contains(key))
            qWarning("%s:%lld: key %s given twice, the last one is used",
                     qUtf8Printable(path), static_cast<long long>(n + 1), qUtf8Printable(key));
        table.insert(key, unescape(line.mid(tab + 1)));
    }
    return table;
}

// The request from setLanguage() comes first, then TOLVANE_LANG, then the system locale.
// Upper-casing makes "it" and "IT" pick the same table.
QString wantedCode(const State& s)
{
    QString code = s.requested;
    if (code.isEmpty())
        code = qEnvironmentVariable("TOLVANE_LANG").trimmed();
    if (code.isEmpty())
        code = LocalizationModule::codeForLocale(QLocale::system());
    return code.toUpper();
}

// The flag is set before any early return, so an English, invalid or missing choice is settled
// once and not tried again at every lookup. Clearing the table and the code drops what an earlier
// language left.
void ensureLoaded()
{
    State& s = state();
    if (s.loaded)
        return;
    s.loaded = true;
    s.table.clear();
    s.code = QStringLiteral("EN");

    const QString code = wantedCode(s);
    // English is built in, so no file is read for it, not even an en.tsv.
    if (code == QLatin1String("EN"))
        return;
    if (!isValidCode(code)) {
        qWarning("Language code \"%s\" is not valid, English is used", qUtf8Printable(code));
        return;
    }
    // The file name is lower case: "IT" gives "<resources>/localization/it.tsv".
    const QString path = Paths::resourcesDir() + QStringLiteral("/localization/")
                         + code.toLower() + QStringLiteral(".tsv");
    // Without a file the code stays "EN". A file that exists but cannot be read still sets the
    // code, with an empty table.
    if (!QFile::exists(path))
        return;   // a language without a table of ours is shown in English
    s.table = readTable(path);
    s.code = code;
}

// The English default is converted from UTF-8 on each call; nothing is cached beyond the table.
QString lookup(const char* name, const char* englishDefault)
{
    ensureLoaded();
    const auto found = state().table.constFind(LocalizationModule::keyFor(name));
    if (found != state().table.constEnd())
        return found.value();
    return QString::fromUtf8(englishDefault);
}

} // namespace

namespace LocalizationModule {

// Each X(name, text) becomes name() returning lookup("name", text). #name stringizes the getter's
// own name, so the key's tail always matches it.
#define TOLVANE_DEFINE_GETTER(name, text) \
    QString name() { return lookup(#name, text); }
TOLVANE_LOCALIZED_TEXTS(TOLVANE_DEFINE_GETTER)
TOLVANE_PROGRAM_TEXTS(TOLVANE_DEFINE_GETTER)
#undef TOLVANE_DEFINE_GETTER

std::span<const Entry> entries()
{
// Kept defined until programEntries() has used it. Each Entry points to a getter defined above, so
// entry.get() gives the same text as calling it by name.
#define TOLVANE_ENTRY(name, text) Entry{#name, text, &name},
    // Static arrays are built once; the spans returned point into them and stay valid for the
    // whole run.
    static const Entry all[] = {TOLVANE_LOCALIZED_TEXTS(TOLVANE_ENTRY)};
    return all;
}

std::span<const Entry> programEntries()
{
    static const Entry all[] = {TOLVANE_PROGRAM_TEXTS(TOLVANE_ENTRY)};
#undef TOLVANE_ENTRY
    return all;
}

QString wantedLanguage()
{
    // Reads no file and leaves the loaded state alone, unlike activeLanguage().
    return wantedCode(state());
}

bool isItalian()
{
    // Goes by the text the active table gives for AppLanguage, not by the code: without a table
    // its default "EN" makes this false, and any table whose AppLanguage reads "it" in any case
    // makes it true.
    return AppLanguage().compare(QLatin1String("IT"), Qt::CaseInsensitive) == 0;
}

QString keyFor(const char* name)
{
    // Must match the keys written in the .tsv files, e.g. "LocalizationModule.LabelFileQuit".
    return QStringLiteral("LocalizationModule.") + QLatin1String(name);
}

void setLanguage(const QString& code)
{
    // Trimmed here because wantedCode() only trims the environment variable. An empty request
    // falls back to TOLVANE_LANG and then the locale.
    state().requested = code.trimmed();
    state().loaded = false;
}

QStringList textInEveryLanguage(const char* name)
{
    QStringList texts;
    // A name found in neither list returns an empty list at once, without reading any table.
    for (const std::span<const Entry> list : {entries(), programEntries()})
        for (const Entry& entry : list)
            if (qstrcmp(entry.name, name) == 0)
                texts << QString::fromUtf8(entry.englishDefault);
    if (texts.isEmpty())
        return texts;
    // The tables are read once per resources folder.
    static QString tablesFolder;
    // Cached per resources folder: the tables are read again only when Paths::resourcesDir() names
    // another folder, and not when the files change.
    static QList<QHash<QString, QString>> tables;
    const QString folderPath = Paths::resourcesDir() + QStringLiteral("/localization");
    if (folderPath != tablesFolder) {
        tablesFolder = folderPath;
        tables.clear();
        const QDir folder(folderPath);
        // Files are read in name order, which sets the order of the texts added after the English
        // default.
        for (const QString& file : folder.entryList({QStringLiteral("*.tsv")}, QDir::Files, QDir::Name))
            tables << readTable(folder.filePath(file));
    }
    const QString key = keyFor(name);
    for (const QHash<QString, QString>& table : tables) {
        const QString text = table.value(key);
        // Empty texts and repeats are skipped, so each text appears once and the English default
        // stays first even when a table repeats it.
        if (!text.isEmpty() && !texts.contains(text))
            texts << text;
    }
    return texts;
}

QString activeLanguage()
{
    // Loads the table if needed, so the code returned is the one the getters use right now.
    ensureLoaded();
    return state().code;
}

QString codeForLocale(const QLocale& locale)
{
    // The C locale and AnyLanguage have no language code of their own and count as English.
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return QStringLiteral("EN");
    // Italian gives "IT", matching the upper case that wantedCode() produces.
    return QLocale::languageToCode(locale.language()).toUpper();
}

} // namespace LocalizationModule
