/*
 * Keeps the pointer App::instance() returns, set by each App made and cleared only when that same
 * object goes, gives the boot volume's name (an override set by setBootVolumeName, else the root
 * volume's own), and looks the six menu-bar actions up by their names through MenuBar1.
 */
#include "core/App.h"

#include "core/MenuBar1.h"
#include "platform/Shell.h"

#include <QAction>
#include <QStorageInfo>

namespace {
App* theApp = nullptr;

QString& bootVolumeOverride()
{
    static QString name;
    return name;
}
} // namespace

App::App()
{
    theApp = this;
    // The empty first element is kept by CreaMenuStato's pruning, which stops before index 0.
    StatusItemMenuitems.append(QPointer<QAction>());
}

App::~App()
{
    if (theApp == this)
        theApp = nullptr;
}

App* App::instance()
{
    return theApp;
}

QString App::BootVolumeName()
{
    if (!bootVolumeOverride().isEmpty())
        return bootVolumeOverride();
    const QString name = QStorageInfo::root().name();
    // A root volume without a name answers "root".
    return name.isEmpty() ? QStringLiteral("root") : name;
}

void App::setBootVolumeName(const QString& name)
{
    bootVolumeOverride() = name;
}

QAction* AppleAboutBox()
{
    return MenuBar1::instance()->item(QStringLiteral("AppleAboutBox"));
}

QAction* MenuMakeDonation()
{
    return MenuBar1::instance()->item(QStringLiteral("MenuMakeDonation"));
}

QAction* MenuCartellaPlugins()
{
    return MenuBar1::instance()->item(QStringLiteral("MenuCartellaPlugins"));
}

QAction* MenuResoconto()
{
    return MenuBar1::instance()->item(QStringLiteral("MenuResoconto"));
}

QAction* MenuFinestra()
{
    return MenuBar1::instance()->item(QStringLiteral("MenuFinestra"));
}

QAction* MenuAvviaArrestaServer()
{
    return MenuBar1::instance()->item(QStringLiteral("MenuAvviaArrestaServer"));
}
