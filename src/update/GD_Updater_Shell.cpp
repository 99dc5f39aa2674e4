/*
 * Forwards the asynchronous shell's output and completions to the bound engine; once that engine
 * is destroyed the QPointer reads null and events are dropped.
 */
#include "update/GD_Updater_Shell.h"

#include "update/GD_Updater.h"

GD_Updater_Shell::GD_Updater_Shell(QObject* parent)
    : platform::Shell(parent)
{
    // Asynchronous, so a command returns at once and its results arrive only through the two
    // connected events.
    Mode = Asynchronous;
    connect(this, &platform::Shell::DataAvailable, this, &GD_Updater_Shell::Event_DataAvailable);
    connect(this, &platform::Shell::Completed, this, &GD_Updater_Shell::Event_Completed);
}

void GD_Updater_Shell::bindTo(GD_Updater* engine)
{
    LinkedUpdater = engine;
}

void GD_Updater_Shell::Event_DataAvailable()
{
    const QString text = ReadAll();
    if (LinkedUpdater)
        LinkedUpdater->ShellDataAvailable(text);
}

void GD_Updater_Shell::Event_Completed()
{
    if (LinkedUpdater)
        LinkedUpdater->ShellCommandCompleted();
}
