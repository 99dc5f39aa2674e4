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

// The engine's reports raised as it raises them, up to what a test needs.
namespace enginesteps {

// The application and daemon checks found nothing newer; the plug-in check started.
inline void throughDaemonCheck(GD_Updater* e)
{
    emit e->application_check_starting(e, QString());
    emit e->application_check_done(e, QStringLiteral("0"), QString());
    emit e->engine_check_starting(e, QString());
    emit e->engine_check_done(e, QStringLiteral("0"), QString());
    emit e->modules_check_starting(e, QString());
}

// The plug-in check reports a plug-in with version 2.0.0 to offer:
// installable, or not for the reason given (needing the daemon version given).
inline void plugIn(GD_Updater* e, const QString& name, const QString& local, const QString& why = QString(),
                   const QString& needs = QString())
{
    e->ModulesArray_local_version[name] = local;
    e->ModulesArray_available_version[name] = QStringLiteral("2.0.0");
    e->ModulesArray_require_gandry_version[name] = needs;
    e->ModulesArray_can_update[name] = why.isEmpty() ? QStringLiteral("true") : QStringLiteral("false");
    e->ModulesArray_why_cannont_update[name] = why;
    emit e->module_check_done(e, name);
}

// The plug-in check has ended (the engine idle) with these to update.
inline void plugInCheckDone(GD_Updater* e, const QStringList& names)
{
    e->UpdateStage = QStringLiteral("idle");
    emit e->modules_check_done(e, names.join(QLatin1Char('\r')) + QLatin1Char('\r'), QString());
}

} // namespace enginesteps
