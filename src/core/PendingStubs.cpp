// Operations whose real bodies arrive with the update request.
#include "core/App.h"

void App::CheckUpdate() {}
