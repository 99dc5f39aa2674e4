#include "app/App.h"

#include "platform/Dialogs.h"
#include "ui/control/WindowCtrl.h"
#include "ui/control/WindowPreferences.h"

#include <QFile>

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
    QFile file(PreferencesFilePath());
    if (!file.open(QIODevice::ReadOnly)) {
        Preferences::ApplyDefaultsToWindow(*window);
        return;
    }
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    const Preferences::Values values = Preferences::ReadForWindow(text, *window);
    Preferences::ApplyToWindow(values, *window);
    DisableDonationWindow = values.disableDonationWindow;
}
