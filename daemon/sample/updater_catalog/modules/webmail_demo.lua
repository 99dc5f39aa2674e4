-- Sample plug-in shipped with the Tolvane stand-in daemon.
-- It stands for a web-mail service that needs a newer daemon than the first releases.

PLUGIN_NAME = "Webmail Demo"
PLUGIN_VERSION = "0.3.1"
PLUGIN_REQUIRE_VERSION = "0.2.5"
PLUGIN_LICENSE = "MIT"
PLUGIN_URL = "http://plugins.example.org/tolvane/webmail_demo.lua"
PLUGIN_HOMEPAGE = "http://webmail-demo.example.net/"

local settings = { page_size = 25 }

-- Number of pages needed to list the given number of messages.
function pages_for(count)
  return math.ceil(count / settings.page_size)
end
