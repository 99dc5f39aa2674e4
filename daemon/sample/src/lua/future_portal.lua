-- Sample plug-in shipped with the Tolvane stand-in daemon.
-- It asks for a daemon far newer than any stand-in, so it always shows as incompatible.

PLUGIN_NAME = "Future Portal"
PLUGIN_VERSION = "2.0.0"
PLUGIN_REQUIRE_VERSION = "9.0.0"
PLUGIN_LICENSE = "MIT"
PLUGIN_URL = "http://plugins.example.org/tolvane/future_portal.lua"
PLUGIN_HOMEPAGE = "http://portal.example.com/"

function serves(address)
  return string.find(address, "@portal.example.com", 1, true) ~= nil
end
