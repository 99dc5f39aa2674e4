#include "app/App.h"

#include "core/DaemonService.h"
#include "core/Preferences.h"
#include "platform/Dialogs.h"
#include "ui/common/DebugLog.h"
#include "ui/control/WindowCtrl.h"
#include "ui/control/WindowPreferences.h"

#include <cstdio>


void App::RegistraPreferenze()
{
    const WindowCtrl* window = WindowCtrl::instance();
    const QString text = Preferences::Format(Preferences::FromWindow(*window, DisableDonationWindow));
    const QString path = PreferencesFilePath();
    if (m_preferencesRefused && Preferences::presenceOf(path) != Preferences::Presence::Absent) {
        // Told at the start; the user's file stays whatever the window holds.
        const QString line = Preferences::RefusedSaveLine(path);
        std::fprintf(stderr, "Tolvane: %s\n", line.toLocal8Bit().constData());
        std::fflush(stderr);
        DebugLog::instance()->logMessage(line);
        return;
    }
    QString error;
    if (Preferences::Save(path, text.toUtf8(), &error))
        return;
    const QString message = Preferences::SavingFailedMessage(path, error);
    // No quit waits on a box (a signal or a logout could not answer it, and
    // Ctrl+Q must quit), and what the user was told once is not told again:
    // standard error and the debug log keep it. Only the main window's
    // rebuild after a new daemon goes on, and tells a failure not told yet.
    const bool quitting = !ReopenWindow;
    if (m_quittingBySignal || quitting || m_preferencesTold) {
        QString line = message;
        line.replace(QLatin1Char('\r'), QLatin1Char(' '));
        std::fprintf(stderr, "Tolvane: %s\n", line.toLocal8Bit().constData());
        std::fflush(stderr);
        DebugLog::instance()->logMessage(line);
        return;
    }
    m_preferencesTold = true;
    platform::dialogs().MsgBox(message, platform::Dialogs::Icon::Critical);
}

void App::LeggiPreferenze()
{
    WindowCtrl* window = WindowCtrl::instance();
    if (AppPreferencesFileName.isEmpty())
        return;
    const QString path = PreferencesFilePath();
    const Preferences::Loaded loaded = Preferences::Load(path);
    m_preferencesRefused = loaded.outcome == Preferences::LoadOutcome::Refused;
    if (loaded.outcome != Preferences::LoadOutcome::Read) {
        Preferences::ApplyDefaultsToWindow(*window);
        // Told without holding the window up, once: the file that stands
        // there is not saved over while it stays.
        if (loaded.outcome == Preferences::LoadOutcome::Refused && !m_preferencesTold) {
            m_preferencesTold = true;
            platform::dialogs().Notice(Preferences::RefusedMessage(path, loaded.problem), platform::Dialogs::Icon::Warning);
        }
        return;
    }
    const Preferences::Values values = Preferences::ReadForWindow(loaded.text, *window);
    Preferences::ApplyToWindow(values, *window);
    DisableDonationWindow = values.disableDonationWindow;
}

void App::tellLeftRunning(const DaemonLeftRunning& left)
{
    AppBase::tellLeftRunning(left);
    const QString text = DaemonService::stopFailureText(left, true);
    DebugLog::instance()->logMessage(QString(text).replace(QLatin1Char('\r'), QLatin1Char(' ')));
    // Ctrl+Q or a menu: told before the program ends. A signal or a logout
    // cannot answer a box.
    if (!m_quittingBySignal)
        platform::dialogs().MsgBox(text, platform::Dialogs::Icon::Warning);
}
