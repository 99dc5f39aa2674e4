-- Sample plug-in shipped with the Tolvane stand-in daemon.
-- It serves the invented example mail domains and does no real work.

PLUGIN_NAME = "Mailbox Example"
PLUGIN_VERSION = "1.0.0"
PLUGIN_REQUIRE_VERSION = "0.2.0"
PLUGIN_LICENSE = "MIT"
PLUGIN_URL = "http://plugins.example.org/tolvane/mailbox_example.lua"
PLUGIN_HOMEPAGE = "http://plugins.example.org/tolvane/"

local domains = { "mailbox.example.com", "mailbox.example.net" }

-- Tells whether an address belongs to one of the served domains.
function serves(address)
  for _, domain in ipairs(domains) do
    if string.sub(address, -#domain - 1) == "@" .. domain then
      return true
    end
  end
  return false
end
