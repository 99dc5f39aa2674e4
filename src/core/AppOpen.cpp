#include "core/App.h"

#include "core/DockMenu.h"
#include "core/Paths.h"
#include "core/StatusBarItem.h"
#include "platform/ShellQuote.h"

#include "ui/common/KTN_Debug.h"

#include <QDir>

void App::Event_Open()
{
    KTN_Debug::instance()->enableLog();
    DaemonBinaryName = QStringLiteral("radurir");
    AppVersion = QStringLiteral("2.9");
    AppName = QStringLiteral("Tolvane");
    AppPreferencesFileName = QStringLiteral("Preferenze Tolvane 2.9");
    BinaryDistributionArchiveName = QStringLiteral("gandry_engine_osx.tar.gz");
    WorkingMacDir = QDir::cleanPath(Paths::dataHome() + QLatin1Char('/') + AppName);
    WorkingUNIXDir = platform::ShellEscapePath(WorkingMacDir) + QLatin1Char('/');

    // The dock menu's listener, then the status-bar item, which reaches the
    // tray at the first status-menu build with its option ticked.
    delete aevents;
    aevents = new DockMenuListener(this);
    aevents->Listen();
    delete StatusItem;
    StatusItem = new StatusBarItem(this);
}
