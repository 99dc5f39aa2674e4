// The Plug-ins tab's handlers: the list and its drawer live in PluginsTab.

#include "ui/control/WindowCtrl.h"

#include "core/AppBase.h"
#include "core/DaemonAnswers.h"
#include "core/DaemonService.h"
#include "ui/plugins/PluginsTab.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTabWidget>
#include <QTreeView>

PluginsTab* WindowCtrl::pluginsTab()
{
    if (m_pluginsTab)
        return m_pluginsTab;
    // The list's reading, sorting and painting.
    m_pluginsTab = new PluginsTab(m_ListBoxPlugIns, [this] { return ParseVersion(); }, this);
    // The version is still to come while it is asked, and while the daemon
    // is being installed (its answer is then the one the installation had).
    m_pluginsTab->setVersionPending([this] {
        return AppBase::instance()->Daemon().isInstalling() || service().Answers().versionPending();
    });
    connect(m_ListBoxPlugIns->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { ListBoxPlugIns_HeaderPressed(column); });
    connect(m_ListBoxPlugIns->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { ListBoxPlugIns_Change(); });
    // Return on a row, or a double click.
    connect(m_ListBoxPlugIns, &QAbstractItemView::activated, m_pluginsTab, &PluginsTab::openChosen);
    ListBoxPlugIns_Open();
    return m_pluginsTab;
}

QTreeView* WindowCtrl::ListBoxPlugIns()
{
    pluginsTab();
    return m_ListBoxPlugIns;
}

void WindowCtrl::TabPanel1_Change()
{
    pluginsTab()->TabPanel1_Change(m_TabPanel1->currentIndex());
}

bool WindowCtrl::ListBoxPlugIns_HeaderPressed(int column)
{
    return pluginsTab()->ListBoxPlugIns_HeaderPressed(column);
}

void WindowCtrl::ListBoxPlugIns_Change()
{
    pluginsTab()->ListBoxPlugIns_Change();
}

void WindowCtrl::BevelButton2_Action()
{
    pluginsTab()->BevelButton2_Action();
}
