-- Sample plug-in offered only by the stand-in's updater catalog (not bundled).
-- Its dotted name installs it as src/lua/tools/inbox_sorter.lua.

PLUGIN_NAME = "Inbox Sorter"
PLUGIN_VERSION = "0.1.0"
PLUGIN_REQUIRE_VERSION = "0.2.0"

function sort_key(subject)
  return string.lower(subject)
end
