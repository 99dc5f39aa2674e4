#include "update/GD_Updater.h"

GD_Updater::GD_Updater(QObject* parent)
    : QObject(parent)
{
}
