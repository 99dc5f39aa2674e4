#include "update/UpdaterHost.h"

#include "ui/common/DeactivableControls.h"
#include "ui/control/WindowCtrl.h"

ProxySettings WindowCtrlUpdaterHost::proxy()
{
    ProxySettings settings;
    WindowCtrl* window = WindowCtrl::instance();
    if (!window || !window->CheckProxy() || !window->CheckProxy()->isChecked())
        return settings;
    settings.enabled = true;
    if (window->FieldProxyAddress())
        settings.address = window->FieldProxyAddress()->text();
    if (window->FieldProxyPort())
        settings.port = window->FieldProxyPort()->text();
    if (window->CheckProxyAuth() && window->CheckProxyAuth()->isChecked()) {
        settings.authenticate = true;
        if (window->FieldProxyUsername())
            settings.username = window->FieldProxyUsername()->text();
        if (window->FieldProxyPassword())
            settings.password = window->FieldProxyPassword()->text();
    }
    return settings;
}

QString WindowCtrlUpdaterHost::daemonVersionLine()
{
    WindowCtrl* window = WindowCtrl::instance();
    return window ? window->ParseVersion() : QString();
}
