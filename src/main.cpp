#include "core/Startup.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tolvane"));
    QApplication::setDesktopFileName(QStringLiteral("tolvane"));
    // The program lives on while its main window is hidden; quitting goes
    // through the main window's close.
    QApplication::setQuitOnLastWindowClosed(false);

    Startup::run();
    return QApplication::exec();
}
