// Operations whose real bodies arrive with the preferences file and the
// status-bar item.
#include "core/App.h"

void App::RegistraPreferenze() {}
void App::LeggiPreferenze() {}
void App::CreaMenuStato() {}
void App::CheckUpdate() {}
