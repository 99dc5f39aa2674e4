#include "core/App.h"

void App::Event_Close() {}
bool App::_AppleAboutBox_Action() { return true; }
bool App::_MenuResoconto_Action() { return true; }
bool App::_MenuAvviaArrestaServer_Action() { return true; }
bool App::_MenuFinestra_Action() { return true; }
bool App::_MenuCartellaPlugins_Action() { return true; }
bool App::_MenuMakeDonation_Action() { return true; }
