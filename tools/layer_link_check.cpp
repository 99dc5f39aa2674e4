// Linked with a lower layer whole (see CMakeLists.txt): the build fails when
// anything in that layer reaches a layer above it.
#include "core/AppBase.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    AppBase base;
    return base.AppName.isEmpty() ? 0 : 1;
}
