// The Plug-ins tab's handlers: the list and its drawer live in PluginsTab.

#include "ui/control/WindowCtrl.h"

#include "ui/plugins/PluginsTab.h"

#include <QTabWidget>

void WindowCtrl::TabPanel1_Change()
{
    m_pluginsTab->TabPanel1_Change(m_TabPanel1->currentIndex());
}

bool WindowCtrl::ListBoxPlugIns_HeaderPressed(int column)
{
    return m_pluginsTab->ListBoxPlugIns_HeaderPressed(column);
}

void WindowCtrl::ListBoxPlugIns_Change()
{
    m_pluginsTab->ListBoxPlugIns_Change();
}

void WindowCtrl::BevelButton2_Action()
{
    m_pluginsTab->BevelButton2_Action();
}
