/*
 * Keeps the one installed command set in a file-local pointer that setAppCommands replaces.
 */
#include "ui/common/AppCommands.h"

namespace {
AppCommands* installed = nullptr;
}

AppCommands* appCommands()
{
    return installed;
}

void setAppCommands(AppCommands* commands)
{
    installed = commands;
}
