/*
 * Runs the software update dialog, which checks the application, then the Gandry daemon, then the
 * modules and plug-ins, and offers whatever is newer. GD_Updater reports each stage through
 * signals. Each "starting" handler adds a row to the UpdateList, and each "done" handler settles
 * that row and then either stops, readying the main button, or starts the next check through
 * commands(). The strings NewAppVersionAvailable, NewEngineVersionAvailable and
 * NewModulesVersionAvailable carry each stage's result ("0" for nothing pending, "-1" or "-2" for
 * a stage that is off or failed, otherwise the offer), and BottoneOK_Action reads them in that
 * order to decide what the main button does. A daemon update is fetched with HttpClient and
 * installed on a BackgroundJob, and modules are downloaded and installed by the engine. At most
 * one window lives at a time, and it is reached through instance().
 */
#include "ui/update/WindowUpdate.h"

#include "core/AppBase.h"
#include "core/BackgroundJob.h"
#include "core/DaemonCommands.h"
#include "core/DaemonService.h"
#include "core/LocalizationModule.h"
#include "core/NetworkErrors.h"
#include "core/PackageInstaller.h"
#include "platform/Dialogs.h"
#include "platform/HttpClient.h"
#include "platform/ProgressWheel.h"
#include "platform/WindowKeys.h"
#include "ui/common/Accessibility.h"
#include "ui/common/DebugLog.h"
#include "ui/common/DesktopOpen.h"
#include "ui/common/Pictures.h"
#include "ui/update/UpdateList.h"
#include "ui/windows/WindowParts.h"
#include "update/GD_Updater.h"
#include "update/UpdaterHost.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTextLayout>
#include <QUrl>

#include <cmath>
#include <memory>

using LocalizationModule::isItalian;
using windowparts::setTypeSize;

namespace {
// Holds the one open window; the QPointer becomes null when WA_DeleteOnClose deletes it, which
// lets instance() build a new one.
QPointer<WindowUpdate> current;
// Set by setEngineCommands; while it is null, commands() forwards to the engine through its own
// object.
WindowUpdate::EngineCommands* injected = nullptr;

// Serves as the line separator in status texts and after each module name in the list handed to
// DownloadUpdate_Modules.
const QString CR = QStringLiteral("\r");
// The fixed names of the first two rows, written again both when their check starts and when it
// ends.
const QString kApplicationRow = QStringLiteral("Tolvane application");
const QString kDaemonRow = QStringLiteral("Gandry engine (gandryd service)");

// The language is checked at each call, and both texts are read as UTF-8.
QString tr2(const char* english, const char* italianText)
{
    return isItalian() ? QString::fromUtf8(italianText) : QString::fromUtf8(english);
}

// A row's state in words when it cannot be updated, with the reason if known.
QString cannotBeUpdated(const QString& reason)
{
    const QString state = LocalizationModule::ValoreStatoNonAggiornabile();
    // For example, the reason "X" gives the state word followed by ": X"; an empty reason gives
    // the state word alone.
    return reason.isEmpty() ? state : state + QStringLiteral(": ") + reason;
}

QString continueCaption() { return tr2("Continue...", "Continua..."); }
QString closeCaption() { return tr2("Close", "Chiudi"); }
QString updateCaption() { return tr2("Update...", "Aggiorna..."); }

void debugLog(const QString& text)
{
    DebugLog::instance()->logMessage(text);
}

// Only the exact text "0" counts as zero.
bool isZero(const QString& s) { return s == QLatin1String("0"); }
// "-1" is what a check reports for a service that is off, and "-2" is what UpdateProcessError
// stores after a failed stage.
bool isOffOrError(const QString& s) { return s == QLatin1String("-1") || s == QLatin1String("-2"); }

// The lines of text as a box of the given size shows them: wrapped at word
// boundaries (anywhere inside a word too long for a line), and cut after the
// last line that fits, which then ends in an ellipsis. *cut tells whether
// anything was left out.
QString fitText(const QString& text, const QFont& font, const QSize& box, bool* cut)
{
    const QFontMetricsF metrics(font);
    // Both width and line count have a floor of 1, so a box shorter than one line still shows one
    // line. For example, a height of 62 with a line spacing of 15 allows 4 lines.
    const qreal width = qMax(1, box.width());
    const int maxLines = qMax(1, int(box.height() / metrics.lineSpacing()));
    QStringList lines;
    QStringList rests;   // what follows from the start of each line on
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const QString& paragraph = paragraphs.at(p);
        // The later paragraphs are joined by spaces, so an ellipsised last line can run on into
        // them.
        const QString after = paragraphs.mid(p + 1).join(QLatin1Char(' '));
        if (paragraph.isEmpty()) {
            // An empty paragraph still takes one line, and its rest is everything after it.
            lines << QString();
            rests << after;
            continue;
        }
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Each line gets the full width; trimming the stored text keeps the spaces at wrap
            // points from showing.
            line.setLineWidth(width);
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
            rests << paragraph.mid(line.textStart()) + QLatin1Char(' ') + after;
        }
        layout.endLayout();
    }
    *cut = lines.size() > maxLines;
    if (!*cut)
        return lines.join(QLatin1Char('\n'));
    // For example, 6 laid-out lines with room for 4 keep the first 4. The 4th is then replaced by
    // the simplified rest from its start, which spans later lines and paragraphs, elided to the
    // width.
    lines = lines.mid(0, maxLines);
    // The last line shown takes as much of the rest as fits, then "…"; the
    // ellipsis is always there, so the reader sees that text is missing.
    const QString rest = rests.at(maxLines - 1).simplified() + QChar(0x2026);
    lines.last() = metrics.elidedText(rest, Qt::ElideRight, width);
    return lines.join(QLatin1Char('\n'));
}

// Kilobytes with grouped thousands and a point as the decimal mark.
QString kilobytes(qint64 bytes, int decimals)
{
    // A fixed en_US locale makes the output independent of the system's settings. For example,
    // 1536000 bytes with 1 decimal gives "1,500.0".
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(double(bytes) / 1024.0, 'f', decimals);
}
} // namespace

// --- Engine commands

void WindowUpdate::EngineCommands::StartUpdateCheck(GD_Updater* engine) { engine->StartUpdateCheck(); }
// Each of these forwards one call to the engine; a substitute installed through setEngineCommands
// receives the same calls instead.
void WindowUpdate::EngineCommands::CheckUpdate_Engine(GD_Updater* engine) { engine->CheckUpdate_Engine(); }
void WindowUpdate::EngineCommands::CheckUpdate_Modules(GD_Updater* engine) { engine->CheckUpdate_Modules(); }
void WindowUpdate::EngineCommands::DownloadUpdate_Modules(GD_Updater* engine, const QString& list)
{
    engine->DownloadUpdate_Modules(list);
}
void WindowUpdate::EngineCommands::ResetUpdateProcess(GD_Updater* engine) { engine->ResetUpdateProcess(); }

void WindowUpdate::setEngineCommands(EngineCommands* commands)
{
    // The pointer is not owned. It stays in use until it is replaced, and nullptr returns to the
    // built-in forwarding.
    injected = commands;
}

WindowUpdate::EngineCommands& WindowUpdate::commands()
{
    static EngineCommands own;
    return injected ? *injected : own;
}

// --- Construction

WindowUpdate* WindowUpdate::instance()
{
    // A new window is built, and the check chain started, only when none is alive; an existing
    // window is returned as it is, without a new check.
    if (!current) {
        current = new WindowUpdate;
        current->Event_Open();
    }
    return current;
}

bool WindowUpdate::exists()
{
    return !current.isNull();
}

WindowUpdate::WindowUpdate()
{
    // Closing deletes the window, which clears `current`.
    setAttribute(Qt::WA_DeleteOnClose);
    Layout();
    CreateControls();
}

WindowUpdate::~WindowUpdate()
{
    // Nothing of the engine or the download may reach a window on its way out.
    m_UpdateHTTPSocket->Abort();
    m_UpdateHTTPSocket->disconnect(this);
    m_UpdaterEngine->disconnect(this);
}

void WindowUpdate::Layout()
{
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint);
    setWindowTitle(QStringLiteral("Aggiornamento software..."));
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    // The designed size, in whose coordinates all the fixed geometries below are given.
    resize(480, 316);
}

void WindowUpdate::CreateControls()
{
    _CreateControls0();
}

void WindowUpdate::_CreateControls0()
{
    m_BottoneOK = new QPushButton(LocalizationModule::LabelAggiorna(), this);
    m_BottoneOK->setObjectName(QStringLiteral("BottoneOK"));
    m_BottoneOK->setGeometry(365, 281, 100, 20);
    setTypeSize(m_BottoneOK, 12);
    // The button stays disabled until a check result readies it, through readyMainButton or the
    // end of the module check.
    m_BottoneOK->setEnabled(false);
    // Return is routed by WindowKeys further down, not by the auto-default mechanism.
    m_BottoneOK->setAutoDefault(false);
    connect(m_BottoneOK, &QPushButton::clicked, this, [this] { BottoneOK_Action(); });

    m_LabelStato = new QLabel(this);
    m_LabelStato->setObjectName(QStringLiteral("LabelStato"));
    m_LabelStato->setGeometry(88, 11, 380, 62);
    m_LabelStato->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // setStatus() breaks the lines itself.
    m_LabelStato->setWordWrap(false);
    m_LabelStato->setTextFormat(Qt::PlainText);
    m_LabelStato->setTextInteractionFlags(Qt::NoTextInteraction);
    setTypeSize(m_LabelStato, 11);
    // This runs before the bar and the list exist, which is why placeStatus tests both for null
    // before moving them.
    setStatus(LocalizationModule::LabelStatoText());

    m_SimboloAttesa = new platform::ProgressWheel(m_LabelStato);
    m_SimboloAttesa->setObjectName(QStringLiteral("SimboloAttesa"));
    // The wheel is a child of the status label, so window coordinates are converted into the
    // label's: 446-88 = 358 and 39-11 = 28.
    m_SimboloAttesa->setGeometry(446 - 88, 39 - 11, 16, 16);
    m_SimboloAttesa->hide();
    m_SimboloAttesa->setAccessibleName(LocalizationModule::NomeAttesa());

    m_Canvas1 = new QLabel(this);
    m_Canvas1->setObjectName(QStringLiteral("Canvas1"));
    m_Canvas1->setGeometry(10, 10, 64, 64);
    m_Canvas1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_Canvas1->setFocusPolicy(Qt::NoFocus);
    // Without a picture the label simply stays empty.
    if (const QPixmap* picture = Pictures::UpdateCheck())
        m_Canvas1->setPixmap(*picture);

    m_BottoneAnnulla = new QPushButton(LocalizationModule::LabelAnnulla(), this);
    m_BottoneAnnulla->setObjectName(QStringLiteral("BottoneAnnulla"));
    m_BottoneAnnulla->setGeometry(247, 281, 100, 20);
    setTypeSize(m_BottoneAnnulla, 12);
    m_BottoneAnnulla->setAutoDefault(false);
    connect(m_BottoneAnnulla, &QPushButton::clicked, this, [this] { BottoneAnnulla_Action(); });

    m_ProgressUpdateBar = new QProgressBar(this);
    m_ProgressUpdateBar->setObjectName(QStringLiteral("ProgressUpdateBar"));
    m_ProgressUpdateBar->setGeometry(88, 61, 374, 13);
    m_ProgressUpdateBar->setTextVisible(false);
    m_ProgressUpdateBar->setAccessibleName(LocalizationModule::NomeAvanzamento());
    // A range of 0 to 0 turns the bar into a busy indicator until a real maximum is set.
    m_ProgressUpdateBar->setRange(0, 0);
    m_ProgressUpdateBar->setValue(0);

    m_UpdateHTTPSocket = new platform::HttpClient(this);
    m_UpdateHTTPSocket->setObjectName(QStringLiteral("UpdateHTTPSocket"));
    connect(m_UpdateHTTPSocket, &platform::HttpClient::Connected, this, [this] { UpdateHTTPSocket_Connected(); });
    connect(m_UpdateHTTPSocket, &platform::HttpClient::ReceiveProgress, this,
            [this](qint64 bytes, qint64 total) { UpdateHTTPSocket_ReceiveProgress(bytes, total); });
    connect(m_UpdateHTTPSocket, &platform::HttpClient::Error, this, [this](int code) { UpdateHTTPSocket_Error(code); });
    connect(m_UpdateHTTPSocket, &platform::HttpClient::DownloadComplete, this,
            [this](int status, const QString& file) { UpdateHTTPSocket_DownloadComplete(status, file); });

    m_ListBoxUpdate = new UpdateList(this);
    m_ListBoxUpdate->setObjectName(QStringLiteral("ListBoxUpdate"));
    m_ListBoxUpdate->setGeometry(14, 86, 450, 180);
    m_ListBoxUpdate->setAccessibleName(LocalizationModule::NomeListaAggiornamenti());
    setTypeSize(m_ListBoxUpdate, 11);
    // These are the Italian headings; ListBoxUpdate_Open replaces three of them when the language
    // is not Italian.
    m_ListBoxUpdate->setHorizontalHeaderLabels({QStringLiteral("•"), QStringLiteral("Nome elemento"),
                                                QStringLiteral("Installato"), QStringLiteral("Disponibile"),
                                                QStringLiteral("√"), QStringLiteral("iconastato")});
    m_ListBoxUpdate->onCellAction = [this](int row, int column) { ListBoxUpdate_CellAction(row, column); };
    ListBoxUpdate_Open();

    // Tab reads the window from the top: the list, then the buttons from the
    // left; a screen reader the picture, the status and its bar first.
    windowparts::setTabOrder({m_ListBoxUpdate, m_BottoneAnnulla, m_BottoneOK});
    accessibility::setReadingOrder({m_Canvas1, m_LabelStato, m_ProgressUpdateBar, m_ListBoxUpdate, m_BottoneAnnulla,
                                    m_BottoneOK});
    // The main button is the default, which Return reaches from a row with
    // nothing to tick too; Escape cancels, except while a new daemon is
    // being fetched.
    platform::WindowKeys* keys = platform::WindowKeys::of(this);
    keys->setMainButton(m_BottoneOK);
    keys->passReturnFrom(m_ListBoxUpdate);
    // Only Escape is held back during a download; the cancel button still closes the window, and
    // Event_Close then aborts the download.
    keys->setEscape([this] {
        if (!m_UpdateHTTPSocket->IsRunning())
            close();
    });

    m_UpdaterEngine = new GD_Updater(this);
    m_UpdaterEngine->setObjectName(QStringLiteral("UpdaterEngine"));
    m_UpdaterEngine->SomeUpdatesAvailables = false;
    m_UpdaterEngine->FastCheckMode = false;
    auto* e = m_UpdaterEngine;
    // The checks advance only from these handlers: each "done" handler decides whether to call the
    // next check or to stop.
    connect(e, &GD_Updater::application_check_starting, this, &WindowUpdate::UpdaterEngine_application_check_starting);
    connect(e, &GD_Updater::application_check_done, this, &WindowUpdate::UpdaterEngine_application_check_done);
    connect(e, &GD_Updater::engine_check_starting, this, &WindowUpdate::UpdaterEngine_engine_check_starting);
    connect(e, &GD_Updater::engine_check_done, this, &WindowUpdate::UpdaterEngine_engine_check_done);
    connect(e, &GD_Updater::modules_check_starting, this, &WindowUpdate::UpdaterEngine_modules_check_starting);
    connect(e, &GD_Updater::modules_check_fetching_metadata, this,
            &WindowUpdate::UpdaterEngine_modules_check_fetching_metadata);
    connect(e, &GD_Updater::modules_check_running, this, &WindowUpdate::UpdaterEngine_modules_check_running);
    connect(e, &GD_Updater::module_check_done, this, &WindowUpdate::UpdaterEngine_module_check_done);
    connect(e, &GD_Updater::modules_check_done, this, &WindowUpdate::UpdaterEngine_modules_check_done);
    connect(e, &GD_Updater::modules_download_starting, this, &WindowUpdate::UpdaterEngine_modules_download_starting);
    connect(e, &GD_Updater::modules_download_running, this, &WindowUpdate::UpdaterEngine_modules_download_running);
    connect(e, &GD_Updater::module_download_done, this, &WindowUpdate::UpdaterEngine_module_download_done);
    connect(e, &GD_Updater::module_install_done, this, &WindowUpdate::UpdaterEngine_module_install_done);
    connect(e, &GD_Updater::modules_download_done, this, &WindowUpdate::UpdaterEngine_modules_download_done);
    connect(e, &GD_Updater::UpdateProcessStopped, this, &WindowUpdate::UpdaterEngine_UpdateProcessStopped);
    connect(e, &GD_Updater::UpdateProcessError, this, &WindowUpdate::UpdaterEngine_UpdateProcessError);
}

// --- Helpers

void WindowUpdate::settleRow(int row, const QString& available, const QString& key, const QString& state)
{
    // Turns the check cell plain, removing the box, and sets the text and the icon key. The status
    // name is changed only when state is not empty; otherwise the previous one stays.
    m_ListBoxUpdate->SetCell(row, UpdateList::ColAvailable, available);
    m_ListBoxUpdate->SetCellPlain(row);
    m_ListBoxUpdate->SetCell(row, UpdateList::ColKey, key);
    if (!state.isEmpty())
        m_ListBoxUpdate->SetStatusName(row, state);
}

void WindowUpdate::readyMainButton(const QString& caption)
{
    m_BottoneOK->setText(caption);
    m_BottoneOK->setEnabled(true);
    // A stage that waits for the user no longer needs the bar.
    m_ProgressUpdateBar->hide();
}

void WindowUpdate::setStatus(const QString& text)
{
    // The full text is kept here, while the label may show a shortened form.
    m_statusText = text;
    const QFont font = m_LabelStato->font();
    const int width = m_LabelStato->contentsRect().width();
    // The frame is the part of the label's height that lies outside its contents, so the text is
    // fitted into the contents alone.
    const int frame = m_LabelStato->height() - m_LabelStato->contentsRect().height();
    QString shown = platform::displayText(text);
    bool cut = false;
    QString fitted = fitText(shown, font, QSize(width, StatusHeight - frame), &cut);
    int height = StatusHeight;
    if (cut) {
        // The blank line most texts begin with only moves them down: a
        // longer text (an error with its reason) takes its place first,
        // then the status line grows over the list, as far as it may.
        while (shown.startsWith(QLatin1Char('\n')))
            shown.remove(0, 1);
        // A box 1<<20 pixels tall cuts nothing, so counting the newlines plus one gives the whole
        // text's line count.
        const int lines = int(fitText(shown, font, QSize(width, 1 << 20), &cut).count(QLatin1Char('\n'))) + 1;
        // For example, 7 lines at a spacing of 15 need ceil(105) plus the frame, and the result is
        // clamped between StatusHeight and StatusMaxHeight.
        height = qBound(StatusHeight, int(std::ceil(lines * QFontMetricsF(font).lineSpacing())) + frame, StatusMaxHeight);
        fitted = fitText(shown, font, QSize(width, height - frame), &cut);
    }
    placeStatus(height);
    // Longer still (an updater's flood): cut to the lines there is room for,
    // the whole text in the tooltip.
    m_LabelStato->setText(fitted);
    // Escaped, so that no text an updater or a server sent is read as markup.
    m_LabelStato->setToolTip(cut ? QStringLiteral("<p style=\"white-space:pre-wrap\">") + shown.trimmed().toHtmlEscaped()
                                       + QStringLiteral("</p>")
                                 : QString());
}

void WindowUpdate::placeStatus(int height)
{
    // The designed places for the designed height; a taller status line
    // moves the bar along its bottom and the list's top down.
    m_LabelStato->setGeometry(88, 11, 380, height);
    // For example, a status 30 pixels taller than StatusHeight puts the bar at y 91 and the list
    // at y 116, 150 pixels tall.
    const int grown = height - StatusHeight;
    // Both are null while CreateControls makes its first setStatus call.
    if (m_ProgressUpdateBar)
        m_ProgressUpdateBar->setGeometry(87, 61 + grown, 375, 13);
    if (m_ListBoxUpdate)
        m_ListBoxUpdate->setGeometry(14, 86 + grown, 450, 180 - grown);
}

void WindowUpdate::setBarMaximum(int maximum)
{
    // A maximum of 0 or below means nothing measured yet: a busy bar.
    m_ProgressUpdateBar->setMaximum(maximum > 0 ? maximum : 0);
}

void WindowUpdate::setBarValue(int value)
{
    m_ProgressUpdateBar->setValue(value);
}

QString WindowUpdate::installedDaemonVersion() const
{
    UpdaterHost* host = m_UpdaterEngine->host();
    // With no host the version word is taken from an empty line. Only when the daemon is known to
    // be silent does the "no answer" text replace an empty version.
    const QString version = DaemonCommands::versionWord(host ? host->daemonVersionLine() : QString());
    if (version.isEmpty() && host && host->daemonSilent())
        return DaemonCommands::noAnswerText(AppBase::instance()->DaemonBinaryName);
    return version;
}

void WindowUpdate::markLastRowError()
{
    const int row = m_ListBoxUpdate->LastIndex();
    // An empty list has LastIndex -1, and then nothing is marked.
    if (row < 0)
        return;
    settleRow(row, QStringLiteral("(error)"), QStringLiteral("icona_cannotupdate"),
              cannotBeUpdated(LocalizationModule::ValoreMotivoErrore()));
}

// --- The window's own events

void WindowUpdate::Event_Open()
{
    if (AppBase* app = AppBase::instance())
        app->ReopenWindow = false;
    // Each value is cleared to empty, not to "0".
    NewAppVersionAvailable.clear();
    NewEngineVersionAvailable.clear();
    NewModulesVersionAvailable.clear();
    // Starts the chain, whose first signal is application_check_starting.
    commands().StartUpdateCheck(m_UpdaterEngine);
}

void WindowUpdate::closeEvent(QCloseEvent* event)
{
    // The new daemon is going in: the window stays until it is in place or
    // the old one is back.
    if (m_unpack && m_unpack->isRunning()) {
        event->ignore();
        return;
    }
    // m_closed keeps Event_Close to a single run, even if a close event arrives again.
    if (!m_closed) {
        m_closed = true;
        Event_Close();
    }
    event->accept();
}

void WindowUpdate::Event_Close()
{
    // A download under way ends with the window: none of its events may
    // reach a closed dialog, and its partial file is removed.
    m_UpdateHTTPSocket->Abort();
    // The engine is reset along with the download.
    commands().ResetUpdateProcess(m_UpdaterEngine);
}

void WindowUpdate::Event_EnableMenuItems()
{
    // The About action is enabled and the other menu actions are disabled; any of them may be
    // absent, and is then skipped.
    if (QAction* a = AppleAboutBox())
        a->setEnabled(true);
    for (QAction* a : {MenuAvviaArrestaServer(), MenuFinestra(), MenuResoconto(), MenuCartellaPlugins(),
                       MenuMakeDonation()})
        if (a)
            a->setEnabled(false);
}

void WindowUpdate::BottoneAnnulla_Action()
{
    // This goes through closeEvent, so it is refused while the daemon package is being installed.
    close();
}

// --- The list

void WindowUpdate::ListBoxUpdate_Open()
{
    // Only the name, installed and available headings have English texts; the other columns keep
    // their labels in both languages.
    if (!isItalian()) {
        auto heading = [this](int column, const QString& text) {
            m_ListBoxUpdate->setHorizontalHeaderItem(column, new QTableWidgetItem(text));
        };
        heading(UpdateList::ColName, QStringLiteral("Item name"));
        heading(UpdateList::ColInstalled, QStringLiteral("Installed"));
        heading(UpdateList::ColAvailable, QStringLiteral("Update"));
    }
    m_ListBoxUpdate->NameHeadings();
}

void WindowUpdate::ListBoxUpdate_CellAction(int /*row*/, int column)
{
    // Ignored while the engine is busy, so a tick made during a check or install does not enable
    // the button.
    if (!m_UpdaterEngine->isIdle())
        return;
    int ticked = 0;
    // Ticks are counted only for an action in the check column. For any other column the count
    // stays 0 and the button is disabled.
    for (int row = 0; row < m_ListBoxUpdate->ListCount(); ++row)
        if (column == UpdateList::ColCheck && m_ListBoxUpdate->CellCheck(row))
            ++ticked;
    m_BottoneOK->setEnabled(ticked > 0);
}

// --- Application and daemon checks

void WindowUpdate::UpdaterEngine_application_check_starting(GD_Updater*, const QString&)
{
    const QString name = AppBase::instance()->AppName;
    m_ProgressUpdateBar->show();
    setStatus(isItalian() ? CR + QStringLiteral("Controllo la versione dell'applicazione ") + name + QStringLiteral("...")
                        : CR + QStringLiteral("Checking for ") + name + QStringLiteral(" application version..."));
    // The application row is always row 0, because it is added first after the window opens.
    m_ListBoxUpdate->AddRow();
    const int row = m_ListBoxUpdate->LastIndex();
    m_ListBoxUpdate->SetCell(row, UpdateList::ColName, kApplicationRow);
    m_ListBoxUpdate->SetCell(row, UpdateList::ColInstalled, AppBase::instance()->AppVersion);
    // The key stays empty while checking, so no icon shows yet.
    settleRow(row, QStringLiteral("(checking...)"), QString(), LocalizationModule::ValoreStatoInControllo());
}

void WindowUpdate::UpdaterEngine_application_check_done(GD_Updater* engine, const QString& data, const QString&)
{
    AppBase* app = AppBase::instance();
    NewAppVersionAvailable = data;
    const int row = m_ListBoxUpdate->LastIndex();
    m_ListBoxUpdate->SetCell(row, UpdateList::ColName, kApplicationRow);
    m_ListBoxUpdate->SetCell(row, UpdateList::ColInstalled, app->AppVersion);
    // Three outcomes: "-1" means the service is off, "0" means nothing newer, and anything else is
    // "version->page", as in "2.1->page", whose version part is "2.1".
    if (data == QLatin1String("-1")) {
        settleRow(row, QStringLiteral("(inactive)"), QStringLiteral("icona_cannotupdate"),
                  cannotBeUpdated(LocalizationModule::ValoreMotivoServizioSpento()));
        setStatus(CR + tr2("The on-line update service for Tolvane is currently unavailable. Please try again later.",
                           "Il sistema di aggiornamento on-line per Tolvane è momentaneamente disattivato. "
                           "Riprovare più tardi."));
        readyMainButton(continueCaption());
        // With "-1" stored, the Continue press in BottoneOK_Action resets it to "0" and goes on to
        // the daemon check.
        NewAppVersionAvailable = QStringLiteral("-1");
    } else if (!isZero(data)) {
        const QString version = data.section(QStringLiteral("->"), 0, 0);
        m_ListBoxUpdate->SetCell(row, UpdateList::ColAvailable, version);
        m_ListBoxUpdate->SetCellCheck(row, true);
        m_ListBoxUpdate->SetCell(row, UpdateList::ColKey, QStringLiteral("icona_newversion"));
        setStatus(isItalian() ? QStringLiteral("E' disponibile una nuova versione (") + version
                                  + QStringLiteral(") dell'intera applicazione ") + app->AppName + QStringLiteral(".")
                                  + CR + QStringLiteral("Clicca sul bottone Download per essere reindirizzato al sito web.")
                            : QStringLiteral("A new version (") + version + QStringLiteral(") of whole ") + app->AppName
                                  + QStringLiteral(" application is available.") + CR
                                  + QStringLiteral("Click the Download button to be redirected to the web site."));
        // The main button now opens the download page; the chain stops here until it is pressed.
        readyMainButton(QStringLiteral("Download"));
    } else {
        settleRow(row, QStringLiteral("-"), QStringLiteral("icona_ok"));
        // The chain moves on by itself only when the application has nothing newer.
        commands().CheckUpdate_Engine(engine);
    }
}

void WindowUpdate::UpdaterEngine_engine_check_starting(GD_Updater*, const QString&)
{
    // Cleared for each daemon check; set again only when the daemon stays silent.
    m_daemonUnanswered = false;
    m_ProgressUpdateBar->show();
    setStatus(CR + tr2("Checking for Gandry engine version...", "Controllo la versione del motore Gandry..."));
    m_ListBoxUpdate->AddRow();
    const int row = m_ListBoxUpdate->LastIndex();
    m_ListBoxUpdate->SetCell(row, UpdateList::ColName, kDaemonRow);
    m_ListBoxUpdate->SetCell(row, UpdateList::ColInstalled, installedDaemonVersion());
    settleRow(row, QStringLiteral("(checking...)"), QString(), LocalizationModule::ValoreStatoInControllo());
}

void WindowUpdate::UpdaterEngine_engine_check_done(GD_Updater* engine, const QString& data, const QString&)
{
    NewEngineVersionAvailable = data;
    const int row = m_ListBoxUpdate->LastIndex();
    m_ListBoxUpdate->SetCell(row, UpdateList::ColName, kDaemonRow);
    m_ListBoxUpdate->SetCell(row, UpdateList::ColInstalled, installedDaemonVersion());
    if (data == QLatin1String("-1")) {
        settleRow(row, QStringLiteral("(inactive)"), QStringLiteral("icona_cannotupdate"),
                  cannotBeUpdated(LocalizationModule::ValoreMotivoServizioSpento()));
        setStatus(CR + tr2("The on-line update service for Gandry engine is currently unavailable. Please try again later.",
                           "Il sistema di aggiornamento on-line per Gandry engine è momentaneamente disattivato. "
                           "Riprovare più tardi."));
        readyMainButton(continueCaption());
        // App "0" makes BottoneOK_Action skip to the daemon branch, and the daemon's "-1" makes
        // its Continue start the module check.
        NewAppVersionAvailable = QStringLiteral("0");
        NewEngineVersionAvailable = QStringLiteral("-1");
    } else if (!isZero(data)) {
        const QString daemon = AppBase::instance()->DaemonBinaryName;
        // The version file's own line end is no part of what is shown.
        const QString version = data.trimmed();
        m_ListBoxUpdate->SetCell(row, UpdateList::ColAvailable, version);
        m_ListBoxUpdate->SetCellCheck(row, true);
        m_ListBoxUpdate->SetCell(row, UpdateList::ColKey, QStringLiteral("icona_newversion"));
        setStatus(isItalian() ? CR + QStringLiteral("E' disponibile la versione ") + version + QStringLiteral(" del servizio ")
                                  + daemon + QStringLiteral(".") + CR
                                  + QStringLiteral("Clicca su Aggiorna per scaricarla ed installarla.")
                            : CR + QStringLiteral("A new version (") + version + QStringLiteral(") of ") + daemon
                                  + QStringLiteral(" service is available.") + CR
                                  + QStringLiteral("Click the Update button to download and install it."));
        // The chain stops here; the main button will download the daemon package.
        readyMainButton(updateCaption());
    } else if (UpdaterHost* host = engine->host(); host && host->daemonSilent()) {
        // Whether an update is due is unknown: nothing is offered, the rest
        // is checked.
        settleRow(row, QStringLiteral("-"), QStringLiteral("icona_cannotupdate"),
                  cannotBeUpdated(LocalizationModule::ValoreMotivoServizioMuto()));
        // Read by modules_check_done, which then explains that no daemon update was offered.
        m_daemonUnanswered = true;
        commands().CheckUpdate_Modules(engine);
    } else {
        settleRow(row, QStringLiteral("-"), QStringLiteral("icona_ok"));
        commands().CheckUpdate_Modules(engine);
    }
}

// --- Main button, errors and stop

void WindowUpdate::BottoneOK_Action()
{
    // The stages are checked in order: the application, then the daemon, then the modules, and
    // finally closing. The first value that is not "0" decides what the press does.
    if (!isZero(NewAppVersionAvailable)) {
        if (isOffOrError(NewAppVersionAvailable)) {
            // For example, after a "-1" application result, Continue stores "0" and starts the
            // daemon check.
            NewAppVersionAvailable = QStringLiteral("0");
            m_BottoneOK->setEnabled(false);
            commands().CheckUpdate_Engine(m_UpdaterEngine);
            return;
        }
        // The page between the first and a second "->", without its line end;
        // only a web address is handed to the browser.
        const QString address = NewAppVersionAvailable.section(QStringLiteral("->"), 1, 1).trimmed();
        // For example, "2.1->page->x" gives "page". Only a strictly parsed http or https address
        // that has a host is opened.
        const QUrl url(address, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            && !url.host().isEmpty()) {
            DesktopOpen::OpenAddress(address);
            close();
            return;
        }
        debugLog(QStringLiteral("WindowUpdate: download page refused: ") + address);
        setStatus(CR + tr2("The address of the download page sent by the update server is not valid.",
                           "L'indirizzo della pagina di download inviato dal server di aggiornamento non è valido."));
        // With every stage at "0", the next press of the main button closes the window.
        NewAppVersionAvailable = QStringLiteral("0");
        NewEngineVersionAvailable = QStringLiteral("0");
        NewModulesVersionAvailable = QStringLiteral("0");
        m_BottoneOK->setText(closeCaption());
        return;
    }
    if (!isZero(NewEngineVersionAvailable)) {
        if (isOffOrError(NewEngineVersionAvailable)) {
            NewEngineVersionAvailable = QStringLiteral("0");
            m_BottoneOK->setEnabled(false);
            commands().CheckUpdate_Modules(m_UpdaterEngine);
            return;
        }
        // A daemon offer leads to the package download.
        startPackageDownload();
        return;
    }
    if (!isZero(NewModulesVersionAvailable)) {
        m_BottoneOK->setEnabled(false);
        // What is installed is what the boxes say now: they stay so until
        // the installation has ended.
        m_ListBoxUpdate->SetBoxesLocked(true);
        QString list;
        // Only rows that offered a new version and are still ticked are sent, each name followed
        // by CR.
        for (int row = 0; row < m_ListBoxUpdate->ListCount(); ++row)
            if (m_ListBoxUpdate->Cell(row, UpdateList::ColKey) == QLatin1String("icona_newversion")
                && m_ListBoxUpdate->CellCheck(row))
                list += m_ListBoxUpdate->Cell(row, UpdateList::ColName) + CR;
        commands().DownloadUpdate_Modules(m_UpdaterEngine, list);
        return;
    }
    close();
}

void WindowUpdate::UpdaterEngine_UpdateProcessError(GD_Updater*, const QString& stage, const QString& message)
{
    setStatus(CR + tr2("An error occurred during the updating process.",
                       "Si è verificato un errore nel processo di aggiornamento.")
              + CR + QStringLiteral("Update stage: ") + stage + CR + message);
    bool mark = false;
    QString caption;
    // The stage name decides the outcome, and the order of tests matters: a stage naming
    // "application" is handled before one naming "engine". Application and daemon failures offer
    // Continue on to the next check. Module failures offer Close, except during the "running"
    // stages, where the button is left as it is.
    if (stage.contains(QLatin1String("application"))) {
        mark = true;
        caption = continueCaption();
        NewAppVersionAvailable = QStringLiteral("-2");
    } else if (stage.contains(QLatin1String("engine"))) {
        mark = true;
        caption = continueCaption();
        NewAppVersionAvailable = QStringLiteral("0");
        NewEngineVersionAvailable = QStringLiteral("-2");
    } else if (stage.contains(QLatin1String("modules_check"))) {
        mark = true;
        if (stage != QLatin1String("modules_check_running"))
            caption = closeCaption();
    } else if (stage.contains(QLatin1String("modules_download"))) {
        if (stage != QLatin1String("modules_download_running")) {
            mark = true;
            caption = closeCaption();
        }
    }
    // Whenever the caption is Close, every stage is set to "0", so the press just closes the
    // window.
    if (caption == closeCaption()) {
        NewAppVersionAvailable = QStringLiteral("0");
        NewEngineVersionAvailable = QStringLiteral("0");
        NewModulesVersionAvailable = QStringLiteral("0");
    }
    if (mark)
        markLastRowError();
    if (!caption.isEmpty()) {
        readyMainButton(caption);
    }
    // Whatever the wheel stood for has ended with the error, an
    // installation too.
    m_SimboloAttesa->hide();
    // Boxes locked for an installation become usable again.
    m_ListBoxUpdate->SetBoxesLocked(false);
}

void WindowUpdate::UpdaterEngine_UpdateProcessStopped(GD_Updater*)
{
    // Everything is set to "0", so the Close button does only that.
    m_ListBoxUpdate->SetBoxesLocked(false);
    readyMainButton(closeCaption());
    m_SimboloAttesa->hide();
    NewAppVersionAvailable = QStringLiteral("0");
    NewEngineVersionAvailable = QStringLiteral("0");
    NewModulesVersionAvailable = QStringLiteral("0");
}

// --- Plug-in check

namespace {
QString checkingLine()
{
    return tr2("Checking modules and plug-ins version...", "Controllo la versione dei moduli e plug-ins...");
}
} // namespace

void WindowUpdate::UpdaterEngine_modules_check_starting(GD_Updater*, const QString&)
{
    m_ProgressUpdateBar->show();
    setStatus(CR + checkingLine());
    m_ListBoxUpdate->AddRow();
    const int row = m_ListBoxUpdate->LastIndex();
    // This third row serves as the heading over the plug-in rows added next.
    m_ListBoxUpdate->SetCell(row, UpdateList::ColName, QStringLiteral("Modules & Plug-ins:"));
    m_ListBoxUpdate->SetCell(row, UpdateList::ColInstalled, QString());
    settleRow(row, QStringLiteral("(checking...)"), QString(), LocalizationModule::ValoreStatoInControllo());
}

void WindowUpdate::UpdaterEngine_modules_check_fetching_metadata(GD_Updater*, const QString& progress)
{
    setStatus(CR + checkingLine() + CR + progress);
}

void WindowUpdate::UpdaterEngine_modules_check_running(GD_Updater*, const QString&, int number, int count,
                                                       const QString& progress)
{
    // For example, number 3 of 10 shows "(3/10)" and sets the bar to 2 of 10, so the bar counts
    // the modules already finished.
    setStatus(CR + checkingLine() + CR + QStringLiteral("(%1/%2) ").arg(number).arg(count) + progress);
    setBarMaximum(count);
    setBarValue(number - 1);
}

void WindowUpdate::UpdaterEngine_module_check_done(GD_Updater* engine, const QString& name)
{
    m_ListBoxUpdate->AddRow();
    const int row = m_ListBoxUpdate->LastIndex();
    m_ListBoxUpdate->SetCell(row, UpdateList::ColName, name);
    const QString local = engine->ModulesArray_local_version.value(name);
    m_ListBoxUpdate->SetCell(row, UpdateList::ColInstalled,
                             local == QLatin1String("0.0.0") ? tr2("(not installed)", "(non installato)") : local);
    m_ListBoxUpdate->SetCell(row, UpdateList::ColAvailable, engine->ModulesArray_available_version.value(name));
    // The engine gives "true" as text for a module that can be updated.
    if (engine->ModulesArray_can_update.value(name) == QLatin1String("true")) {
        m_ListBoxUpdate->SetCellCheck(row, true);
        m_ListBoxUpdate->SetCell(row, UpdateList::ColKey, QStringLiteral("icona_newversion"));
    } else {
        m_ListBoxUpdate->SetCellPlain(row);
        m_ListBoxUpdate->SetCell(row, UpdateList::ColKey, QStringLiteral("icona_cannotupdate"));
        // The name and the reason as the updater wrote them; the list shows
        // them on one line, nothing in them obeyed.
        const QString reason = engine->ModulesArray_why_cannont_update.value(name);
        // The reason is appended to the shown name, so this row never matches a plain module name
        // in module_install_done.
        m_ListBoxUpdate->SetCell(row, UpdateList::ColName, name + QStringLiteral(" (") + reason + QStringLiteral(")"));
        // In the user's language where the reason is the daemon's version.
        const QString required = engine->ModulesArray_require_gandry_version.value(name).trimmed();
        // When a required daemon version is given and CheckNewVersion_3Level holds for the
        // installed and the required version, the status names the required version in the user's
        // words instead of the updater's reason.
        const bool needsNewer = !required.isEmpty()
            && AppBase::CheckNewVersion_3Level(installedDaemonVersion(), required);
        m_ListBoxUpdate->SetStatusName(
            row, cannotBeUpdated(needsNewer ? LocalizationModule::ValoreMotivoVersione().arg(required) : reason));
    }
}

void WindowUpdate::UpdaterEngine_modules_check_done(GD_Updater*, const QString& data, const QString&)
{
    NewModulesVersionAvailable = data;
    // "0" means no module is newer: the heading row becomes an OK row, and the main button offers
    // Close.
    if (isZero(data)) {
        if (m_daemonUnanswered)
            setStatus(CR + tr2("The installed Gandry engine did not answer its version, so no update of it is "
                               "offered now (try again later); everything else is at the latest available version.",
                               "Il motore Gandry installato non ha indicato la sua versione, quindi per ora non ne "
                               "viene proposto alcun aggiornamento (riprovare più tardi); tutto il resto è "
                               "all'ultima versione disponibile."));
        else
            setStatus(CR + tr2("All software is already updated at the latest available version.",
                               "Tutto il software è aggiornato all'ultima versione disponibile."));
        readyMainButton(closeCaption());
        const int row = m_ListBoxUpdate->LastIndex();
        m_ListBoxUpdate->SetCell(row, UpdateList::ColName, QStringLiteral("Modules & Plug-ins"));
        m_ListBoxUpdate->SetCell(row, UpdateList::ColInstalled, QStringLiteral("OK"));
        settleRow(row, QStringLiteral("-"), QStringLiteral("icona_ok"));
        return;
    }
    // Row 2 is the modules row added by modules_check_starting, after the application and daemon
    // rows.
    m_ListBoxUpdate->SetCell(2, UpdateList::ColAvailable, QString());
    m_ListBoxUpdate->SetStatusName(2, QString());   // a heading over the plug-ins now
    int ticked = 0;
    // Ticks are counted over every row, so a box the user can untick before pressing still counts
    // here.
    for (int row = 0; row < m_ListBoxUpdate->ListCount(); ++row)
        if (m_ListBoxUpdate->CellCheck(row))
            ++ticked;
    if (ticked > 0) {
        setStatus(CR + tr2("Some updates are availables.", "Sono disponibili alcuni aggiornamenti.") + CR
                  + tr2("Select the desired updates and click the Update buton to download end install them.",
                        "Seleziona quelli di interesse e clicca sul bottone Aggiorna per scaricarli ed installarli."));
        m_BottoneOK->setText(updateCaption());
    } else {
        // With nothing tickable, the module stage is set to "0", so the Close button only closes.
        setStatus(tr2("Some updates are available but they can't be installed now.",
                      "Sono disponibili alcuni aggiornamenti dei moduli ma non possono essere installati ora.")
                  + CR
                  + tr2("An updated version of Gandry engine (gandryd service) is probably needed and it will be "
                        "released as soon as possible.",
                        "Probabilmente è necessaria una versione aggiornata di Gandry engine (gandryd service) che "
                        "verrà rilasciata il prima possibile."));
        m_BottoneOK->setText(closeCaption());
        NewModulesVersionAvailable = QStringLiteral("0");
    }
    m_BottoneOK->setEnabled(true);
    m_ProgressUpdateBar->hide();
}

// --- Plug-in installation

namespace {
QString moduleLine()
{
    return tr2("Downloading and installing new version of modules and plug-ins...",
               "Scarico e installo le nuove versioni dei moduli e plug-ins...");
}
QString moduleStatus(int number, int count, const QString& progress)
{
    return CR + moduleLine() + CR + QStringLiteral("(%1/%2) ").arg(number).arg(count) + progress;
}
} // namespace

void WindowUpdate::UpdaterEngine_modules_download_starting(GD_Updater*, const QString&)
{
    // Failures are counted over one download run; modules_download_done reads the count.
    m_moduleFailures = 0;
    m_ProgressUpdateBar->show();
    setStatus(CR + tr2("Downloading new version of modules and plug-ins...",
                       "Scarico le nuove versioni dei moduli e plug-ins..."));
    // Busy until the first running report gives the bar a real maximum.
    setBarMaximum(-1);
    m_SimboloAttesa->show();
}

void WindowUpdate::UpdaterEngine_modules_download_running(GD_Updater*, const QString&, int number, int count,
                                                          const QString& progress)
{
    setStatus(moduleStatus(number, count, progress));
    setBarMaximum(count);
    setBarValue(number - 1);
}

void WindowUpdate::UpdaterEngine_module_download_done(GD_Updater*, bool success, const QString&, int number,
                                                      int count, const QString& progress)
{
    setStatus(moduleStatus(number, count, progress));
    if (!success)
        ++m_moduleFailures;
}

void WindowUpdate::UpdaterEngine_module_install_done(GD_Updater* engine, bool success, const QString& name, int number,
                                                     int count, const QString& progress)
{
    setStatus(moduleStatus(number, count, progress));
    // Why a module did not go in, as the engine tells it: shown on its row.
    const QString reason = success || !engine ? QString() : engine->ModulesArray_install_error.value(name);
    if (!success) {
        ++m_moduleFailures;
        debugLog(QStringLiteral("WindowUpdate: module ") + name + QStringLiteral(" not installed: ") + reason);
    }
    // The first row whose shown name equals the module's name is updated. Rows whose name already
    // carries a reason do not match.
    for (int row = 0; row < m_ListBoxUpdate->ListCount(); ++row) {
        if (m_ListBoxUpdate->Cell(row, UpdateList::ColName) == name) {
            m_ListBoxUpdate->SetCell(row, UpdateList::ColKey,
                                     success ? QStringLiteral("icona_ok") : QStringLiteral("icona_cannotupdate"));
            const QString notInstalled = LocalizationModule::ValoreStatoNonInstallato();
            m_ListBoxUpdate->SetStatusName(row, success           ? LocalizationModule::ValoreStatoInstallato()
                                                : reason.isEmpty() ? notInstalled
                                                                   : notInstalled + QStringLiteral(": ") + reason);
            // The row loses its box once its module has been handled.
            m_ListBoxUpdate->SetCellPlain(row);
            if (!reason.isEmpty())
                m_ListBoxUpdate->SetCell(row, UpdateList::ColName, name + QStringLiteral(" (") + reason + QLatin1Char(')'));
            break;
        }
    }
}

void WindowUpdate::UpdaterEngine_modules_download_done(GD_Updater*, const QString&, const QString&)
{
    // Success is claimed only when every plug-in went in.
    setStatus(CR + (m_moduleFailures == 0
                        ? tr2("The selected updates are successfully installed.",
                              "Gli aggiornamenti selezionati sono stati installati con successo.")
                        : tr2("Some of the selected updates could not be installed.",
                              "Alcuni degli aggiornamenti selezionati non sono stati installati.")));
    m_ListBoxUpdate->SetBoxesLocked(false);
    readyMainButton(closeCaption());
    m_SimboloAttesa->hide();
    // The modules stage is finished, so the Close button only closes.
    NewModulesVersionAvailable = QStringLiteral("0");
}

// --- Daemon package download

void WindowUpdate::startPackageDownload()
{
    AppBase* app = AppBase::instance();
    m_BottoneOK->setEnabled(false);
    // The list is disabled for the whole download and install and is never enabled again here.
    m_ListBoxUpdate->setEnabled(false);
    m_ProgressUpdateBar->show();
    setBarMaximum(0);
    setStatus(CR + tr2("Downloading new version ...", "Scaricamento della nuova versione in corso..."));

    // A proxy set in the main window is used; its credentials go to it alone.
    m_UpdateHTTPSocket->ClearProxy();
    if (UpdaterHost* host = m_UpdaterEngine->host()) {
        const ProxySettings proxy = host->proxy();
        bool portOk = false;
        const int port = proxy.port.trimmed().toInt(&portOk);
        // The port must parse and lie between 1 and 65535. The user name and password are passed
        // only when the proxy asks for authentication.
        if (proxy.enabled && !proxy.address.trimmed().isEmpty() && portOk && port > 0 && port < 65536)
            m_UpdateHTTPSocket->SetProxy(proxy.address.trimmed(), quint16(port),
                                         proxy.authenticate ? proxy.username : QString(),
                                         proxy.authenticate ? proxy.password : QString());
    }
    // The package is saved in the working directory under its own file name, and the URL is the
    // base address followed by that same name.
    const QString target = app->WorkingMacDir + QLatin1Char('/') + app->EngineVersionDownloadFileName;
    m_UpdateHTTPSocket->Get(app->EngineVersionDownloadURL + app->EngineVersionDownloadFileName, target);
}

void WindowUpdate::UpdateHTTPSocket_Connected()
{
    // Once connected, the bar becomes a 0 to 100 share.
    setBarMaximum(100);
}

void WindowUpdate::UpdateHTTPSocket_ReceiveProgress(qint64 bytes, qint64 total)
{
    const bool it = isItalian();
    const QString first = it ? QStringLiteral("Scaricamento della nuova versione in corso...")
                             : QStringLiteral("Downloading new version...");
    if (total <= 0) {
        // Without an announced length there is no share to show.
        setBarMaximum(0);
        setStatus(CR + first + CR + kilobytes(bytes, 1) + (it ? QStringLiteral(" KBytes") : QStringLiteral(" KBytes ")));
        return;
    }
    setBarMaximum(100);
    // For example, 512000 bytes of 2048000 give a bar at 25 and the text "500.0 of 2,000 KBytes".
    setBarValue(int(double(bytes) / double(total) * 100.0));
    setStatus(CR + first + CR + kilobytes(bytes, 1) + (it ? QStringLiteral(" di ") : QStringLiteral(" of "))
              + kilobytes(total, 0) + (it ? QStringLiteral(" KBytes") : QStringLiteral(" KBytes ")));
}

void WindowUpdate::UpdateHTTPSocket_Error(int code)
{
    // The bar is set to full and stops being busy. Cancel turns into Close, and the main button
    // stays disabled.
    m_ProgressUpdateBar->setRange(0, 100);
    m_ProgressUpdateBar->setValue(100);
    const QString text = LocalizationModule::LabelErroreConnessione() + QStringLiteral(" (") + QString::number(code)
        + QStringLiteral(")") + CR
        + NetworkErrors::downloadFailure(code, {m_UpdateHTTPSocket->IdleTimeOut, m_UpdateHTTPSocket->MaxUnpackedSize});
    setStatus(text);
    m_BottoneAnnulla->setText(LocalizationModule::LabelChiudi());
}

void WindowUpdate::stopBusyBar(int value)
{
    // Only a busy bar (a maximum of 0 or below) is stopped; a bar that shows a share keeps its
    // value.
    if (m_ProgressUpdateBar->maximum() > 0)
        return;
    m_ProgressUpdateBar->setRange(0, 100);
    m_ProgressUpdateBar->setValue(value);
}

void WindowUpdate::UpdateHTTPSocket_DownloadComplete(int status, const QString& file)
{
    AppBase* app = AppBase::instance();
    if (status != 200) {
        // The server refused the package: the status line says so, and the
        // cancel button and the bar stay as they were (a busy bar stops).
        stopBusyBar(0);
        const QString why = NetworkErrors::httpStatus(status);
        setStatus(LocalizationModule::LabelErroreConnessione() + QStringLiteral(" (") + QString::number(status)
                  + QStringLiteral(")") + CR + why.at(0).toUpper() + why.mid(1) + QLatin1Char('.'));
        return;
    }
    // A 200 answer without a saved file is reported as a connection error, with the status as its
    // code.
    if (!QFileInfo(file).isFile()) {
        UpdateHTTPSocket_Error(status);
        return;
    }
    setStatus(tr2("Decompressing and installing new version...", "Decomprimo ed installo la nuova versione..."));
    // Unpacked and moved in on a thread of its own; the window shows its
    // status line meanwhile and cannot be closed half-way.
    m_BottoneAnnulla->setEnabled(false);
    // The result is shared between the worker and the completion callback. The paths and names are
    // copied into the worker by value, so it does not touch AppBase.
    auto result = std::make_shared<PackageInstaller::Result>();
    const QString workingDir = app->WorkingMacDir;
    const QString package = app->EngineVersionDownloadFileName;
    const QString daemon = app->DaemonBinaryName;
    if (!m_unpack)
        m_unpack = new BackgroundJob(this);
    // Nothing starts the daemon while its files are being replaced.
    app->Daemon().beginInstalling();
    m_unpack->start([=] { *result = PackageInstaller::Install(workingDir, package, daemon); },
                    [this, result] {
                        if (AppBase* app = AppBase::instance())
                            app->Daemon().endInstalling();
                        packageInstalled(*result);
                    });
}

bool WindowUpdate::isInstallingPackage() const
{
    return m_unpack && m_unpack->isRunning();
}

void WindowUpdate::packageInstalled(const PackageInstaller::Result& result)
{
    AppBase* app = AppBase::instance();
    m_BottoneAnnulla->setEnabled(true);
    // A failed install leaves a message and a Close button; the row and the version stay as they
    // were.
    if (!result.ok) {
        debugLog(QStringLiteral("WindowUpdate: package not installed: ") + result.detail);
        setStatus(CR + PackageInstaller::Message(result, LocalizationModule::AppLanguage()));
        m_ProgressUpdateBar->hide();
        m_BottoneAnnulla->setText(LocalizationModule::LabelChiudi());
        return;
    }
    // A bar that was still busy shows as complete.
    stopBusyBar(100);   // a package without a length is whole now
    // Nothing was lost: where the files it replaced of the user's are kept.
    const QString kept = PackageInstaller::Message(result, LocalizationModule::AppLanguage());
    setStatus(CR + tr2("Gandry engine update completed successfully.",
                       "Aggiornamento di Gandry engine completato con successo.")
              + (kept.isEmpty() ? QString() : CR + kept));
    if (!kept.isEmpty()) {
        if (!result.keptIn.isEmpty())
            debugLog(QStringLiteral("WindowUpdate: what the package replaced is kept in ") + result.keptIn);
        if (result.keepRefused.refused())
            debugLog(QStringLiteral("WindowUpdate: what the package replaced could not be set aside (")
                     + result.keepRefused.outcome.detail() + QStringLiteral("); it stays in ")
                     + result.leftIn.join(QStringLiteral(", ")));
        // The full bar tells nothing more; the path needs its room.
        m_ProgressUpdateBar->hide();
    }
    // This is the daemon row: the chain stopped after the daemon check offered the update, so no
    // module rows follow it.
    const int row = m_ListBoxUpdate->LastIndex();
    // The row shows the daemon now installed, as the new daemon reports
    // itself once the daemon service has its answer; nothing waits for it.
    m_ListBoxUpdate->SetCell(row, UpdateList::ColInstalled, QString());
    if (UpdaterHost* host = m_UpdaterEngine->host())
        host->whenDaemonVersionKnown(this, [this, row] {
            m_ListBoxUpdate->SetCell(row, UpdateList::ColInstalled, installedDaemonVersion());
        });
    m_ListBoxUpdate->SetCell(row, UpdateList::ColKey, QStringLiteral("icona_ok"));
    m_ListBoxUpdate->SetStatusName(row, LocalizationModule::ValoreStatoInstallato());
    m_ListBoxUpdate->SetCell(row, UpdateList::ColIcon, QString());
    m_ListBoxUpdate->SetCellPlain(row);
    // ReopenWindow is set only after a successful daemon install.
    app->ReopenWindow = true;
    app->DisableDonationWindow = false;
    m_BottoneAnnulla->setText(LocalizationModule::LabelChiudi());
}
