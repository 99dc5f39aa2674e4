#include "core/App.h"

#include "ui/common/KTN_Debug.h"

void App::Event_Open()
{
    KTN_Debug::instance()->enableLog();
    DaemonBinaryName = QStringLiteral("radurir");
    AppVersion = QStringLiteral("2.9");
    AppName = QStringLiteral("Tolvane");
    AppPreferencesFileName = QStringLiteral("Preferenze Tolvane 2.9");
    BinaryDistributionArchiveName = QStringLiteral("gandry_engine_osx.tar.gz");
}
