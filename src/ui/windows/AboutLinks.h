#pragma once

#include <QString>

// The about box's author line and its two web addresses, kept in one place.
// Each address can be changed without a rebuild through its environment
// variable.
namespace AboutLinks {

// $TOLVANE_PROGRAM_PAGE_URL, else the program's page.
QString ProgramPageURL();
// $TOLVANE_ENGINE_SITE_URL, else the engine project's site.
QString EngineSiteURL();
// The author's name and e-mail address in parentheses.
QString AuthorLine();

} // namespace AboutLinks
