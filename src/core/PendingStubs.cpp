// Operations whose real bodies arrive with the preferences file and the
// status-bar item.
#include "core/App.h"

void App::CreaMenuStato() {}
void App::CheckUpdate() {}
