#pragma once

#include "platform/Shell.h"

#include <QPointer>

class GD_Updater;

// The engine's asynchronous shell: hands each piece of output and the
// completion of every command (an empty one included) to the engine it is
// bound to. Closing it ends the command's whole process group, and nothing of
// that command reaches the engine afterwards.
class GD_Updater_Shell : public platform::Shell
{
    Q_OBJECT
public:
    explicit GD_Updater_Shell(QObject* parent = nullptr);

    void Event_Completed();
    void Event_DataAvailable();
    void bindTo(GD_Updater* engine);

    GD_Updater* linkedUpdater() const { return LinkedUpdater; }

protected:
    QPointer<GD_Updater> LinkedUpdater;
};
