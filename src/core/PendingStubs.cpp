// The update request arrives with the update window.
#include "core/App.h"

void App::CheckUpdate() {}
