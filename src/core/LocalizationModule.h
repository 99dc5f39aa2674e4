#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <span>

// The texts the program shows in the user's language. Each getter looks its
// key ("LocalizationModule." + the getter's name) up in the active language
// table and falls back to its English default. Texts keep "\r" as their line
// break; widgets show it as one.
//
// Tables are resources/localization/<code in lower case>.tsv. The language is
// the one set with setLanguage(), else $TOLVANE_LANG, else the user's locale
// (LC_ALL / LC_MESSAGES / LANG); a code without a table means English.
namespace LocalizationModule {

QString LabelExtraOptions();
QString LabelBottoneControlloOFF();
QString AppLanguage();
QString LabelBottoneControlloON();
QString LabelStatoOFF();
QString LabelStatoON();
QString LabelCheckPorta();
QString LabelCheckIndirizzo();
QString LabelCheckIdentificazione();
QString LabelCheckConnessioni();
QString LabelCheckFormatoResoconto();
QString LabelCheckProxy();
QString LabelProxyPortText();
QString LabelCheckProxyAuth();
QString LabelBottoneParametri();
QString LabelCheckCustomParam();
QString LabelAutoScroll();
QString LabelBottoneCancellaResoconto();
QString LabelFileMenu();
QString labelMenuAvviaArrestaServer();
QString LabelMenuAggiornaServer();
QString LabelFileQuit();
QString LabelEditMenu();
QString LabelEditUndo();
QString LabelEditCut();
QString LabelEditCopy();
QString LabelEditPaste();
QString LabelEditClear();
QString LabelViewMenu();
QString LabelMenuOpzioni();
QString LabelMenuFinestra();
QString LabelMenuResoconto();
QString LabelAppleAboutBox();
QString LabelStatoText();
QString LabelAnnulla();
QString LabelAggiorna();
QString LabelChiudi();
QString LabelErroreConnessione();
QString HelpCheckPorta();
QString HelpCheckIndirizzo();
QString HelpCheckIdentificazione();
QString HelpCheckConnessioni();
QString HelpCheckFormatoResoconto();
QString HelpCheckProxy();
QString HelpProxyPort();
QString HelpCheckProxyAuth();
QString HelpCheckCustomParam();
QString LabelMenuCartellaPlugin();
QString LabelVisualizza();
QString XML_LabelNomePlugin();
QString XML_LabelVersionePlugin();
QString XML_LabelVersioneMinima();
QString XML_LabelLicenzaPlugin();
QString XML_LabelURLPlugin();
QString XML_LabelHomePagePlugin();
QString XML_LabelAutoriPlugin();
QString XML_LabelDescrizionePlugin();
QString XML_LabelParametriPlugin();
QString XML_MessaggioErroreParse();
QString XML_MessaggioErroreFind();
QString XML_LabelDominiPlugin();
QString XML_MessaggioErroreVersione();
QString XML_QueryLanguageAttribute();
QString XML_QueryLanguageAttributeDefault();
QString ValueUnBrowserCasuale();
QString LabelMakeDonation();
QString LabelMenuResettaTolvane();
QString MessaggioMenuStatoNonDisponibile();

// The program's own texts, in the same table.
// Reset refused while the daemon runs.
QString MessaggioResetServizioAttivo();
// A lock file that cannot be used ("%1": its path; "%2": why, a Motivo...
// text): the working folder's, which lets one program look after the
// service, and the launch's, which lets one program run.
QString MessaggioBloccoServizioRifiutato();
QString MessaggioBloccoServizioImpossibile();
QString MessaggioBloccoAvvioRifiutato();
QString MessaggioBloccoAvvioImpossibile();
// A start refused because the watch lock cannot be used (as above).
QString MessaggioAvvioBloccoRifiutato();
// A launch that ends because the running program does not answer it.
QString MessaggioAvvioNonRisponde();
// Why ("%1": the system's words).
QString MotivoBloccoCartella();
QString MotivoBloccoCollegamento();
QString MotivoBloccoSpeciale();
QString MotivoBloccoAltroUtente();
QString MotivoBloccoNonApribile();
QString MotivoBloccoNonBloccabile();
QString MotivoBloccoNonCreabile();
// The caption of the main window's daemon-options tab: in Italian whatever
// the language, as designed.
inline QString DaemonOptionsTab() { return QStringLiteral("Servizio gandryd"); }
// Names of controls that show no text of their own, for screen readers.
QString NomeSchedeOpzioni();          // the tab bar of the options
QString NomeMenuIdentificazione();    // the browser-identity chooser
QString NomeListaPlugin();            // the plug-in list
QString NomeBottoneMostraFile();      // a button that reveals a file
QString NomeCassettoPlugin();         // the plug-in information drawer
QString NomeDescrizionePlugin();      // its text
QString NomeCassettoClient();         // the mail-client settings drawer
// The View menu's command that moves the keyboard into that drawer and back.
QString LabelMenuClientPosta();
QString NomeTestoResoconto();         // the report's text
QString NomeLinkPaginaProgramma();    // the about box's link to the program's page
QString NomeLinkSitoMotore();         // and to the engine project's site
QString NomeListaAggiornamenti();     // the update window's list
QString NomeAvanzamento();            // a progress bar
QString NomeAttesa();                 // a busy sign
QString NomeVerificaAggiornamenti();  // the background update check's busy sign
QString NomeCampoDebug();             // a spare field of the debug log ("%1": its number)
// The report's own menu: "Select All" beside LabelEditCopy.
QString LabelEditSelectAll();
// A plug-in's compatibility, as its row tells it in words.
QString ValorePluginCompatibile();
QString ValorePluginIncompatibile();
QString ValorePluginInVerifica();
QString ValorePluginRichiede();        // incompatible, "%1": the version it needs
// Names of list headings that show a picture or a symbol.
QString NomeColonnaStato();
QString NomeColonnaInstalla();
QString NomeColonnaCompatibilita();
// The hidden columns that hold what a picture beside them shows.
QString NomeColonnaCodiceStato();
QString NomeColonnaCodiceCompatibilita();
// An update list row's Install box ("%1": the item's name).
QString NomeCasellaInstalla();
// An update list row's state, as its picture tells it.
QString ValoreStatoInControllo();
QString ValoreStatoAggiornato();
QString ValoreStatoInstallato();
QString ValoreStatoAggiornabile();
QString ValoreStatoNonAggiornabile();
QString ValoreStatoNonInstallato();
// Why an item cannot be updated.
QString ValoreMotivoVersione();        // "%1": the version it needs
QString ValoreMotivoServizioSpento();
QString ValoreMotivoErrore();
QString ValoreMotivoServizioMuto();    // the installed daemon did not answer its version

// Whether texts that code holds in two languages take the Italian one
// (AppLanguage() is "IT", whatever its letter case).
bool isItalian();
// The language asked for (setLanguage, TOLVANE_LANG or the locale), as a
// code ("EN", "IT"), without loading any table: usable before the
// application object exists (the command line).
QString wantedLanguage();

// Every getter, in the module's order.
struct Entry {
    const char* name;            // the getter's name, also the key's tail
    const char* englishDefault;  // UTF-8
    QString (*get)();
};
std::span<const Entry> entries();
// The program's own getters (beyond the designed ones), in their order.
std::span<const Entry> programEntries();

// The full key of a getter name: "LocalizationModule." + name.
QString keyFor(const char* name);

// A getter's text in every language there is a table for, the English
// default first, each text once. A value stored under one language (the
// random-browser placeholder in the preferences) is recognised under any.
QStringList textInEveryLanguage(const char* name);

// Chooses the language: "" goes back to $TOLVANE_LANG / the locale, "EN"
// means no table, any other code uses its table when there is one. Takes
// effect at the next lookup (the table is read again).
void setLanguage(const QString& code);

// Code of the table in use, upper case ("EN" when none is in use).
QString activeLanguage();

// Language code a locale asks for: its two-letter language in upper case,
// "EN" for the C locale.
QString codeForLocale(const QLocale& locale);

} // namespace LocalizationModule
