#pragma once

#include "ui/update/WindowUpdate.h"
#include "update/GD_Updater.h"

#include <QStringList>

// Records what the update window asks of its engine instead of running it;
// the test raises the engine's events itself. A reset stops, as the engine does.
class FakeEngineCommands : public WindowUpdate::EngineCommands
{
public:
    FakeEngineCommands() { WindowUpdate::setEngineCommands(this); }
    ~FakeEngineCommands() override { WindowUpdate::setEngineCommands(nullptr); }

    QStringList calls;
    QString moduleList;

    void StartUpdateCheck(GD_Updater*) override { calls << QStringLiteral("StartUpdateCheck"); }
    void CheckUpdate_Engine(GD_Updater*) override { calls << QStringLiteral("CheckUpdate_Engine"); }
    void CheckUpdate_Modules(GD_Updater*) override { calls << QStringLiteral("CheckUpdate_Modules"); }
    void DownloadUpdate_Modules(GD_Updater*, const QString& list) override
    {
        calls << QStringLiteral("DownloadUpdate_Modules");
        moduleList = list;
    }
    void ResetUpdateProcess(GD_Updater* engine) override
    {
        calls << QStringLiteral("ResetUpdateProcess");
        emit engine->UpdateProcessStopped(engine);
    }
};
