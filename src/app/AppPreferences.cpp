#include "app/App.h"

#include "platform/Dialogs.h"
#include "ui/control/WindowCtrl.h"
#include "ui/control/WindowPreferences.h"


void App::RegistraPreferenze()
{
    const WindowCtrl* window = WindowCtrl::instance();
    const QString text = Preferences::Format(Preferences::FromWindow(*window, DisableDonationWindow));
    const QString path = PreferencesFilePath();
    QString error;
    if (!Preferences::Save(path, text.toUtf8(), &error))
        platform::dialogs().MsgBox(Preferences::SavingFailedMessage(path, error), platform::Dialogs::Icon::Critical);
}

void App::LeggiPreferenze()
{
    WindowCtrl* window = WindowCtrl::instance();
    if (AppPreferencesFileName.isEmpty())
        return;
    const QString path = PreferencesFilePath();
    const Preferences::Loaded loaded = Preferences::Load(path);
    if (loaded.outcome != Preferences::LoadOutcome::Read) {
        Preferences::ApplyDefaultsToWindow(*window);
        // Told without holding the window up.
        if (loaded.outcome == Preferences::LoadOutcome::Refused)
            platform::dialogs().Notice(Preferences::RefusedMessage(path, loaded.problem), platform::Dialogs::Icon::Warning);
        return;
    }
    const Preferences::Values values = Preferences::ReadForWindow(loaded.text, *window);
    Preferences::ApplyToWindow(values, *window);
    DisableDonationWindow = values.disableDonationWindow;
}
