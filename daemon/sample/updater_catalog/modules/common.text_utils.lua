-- Sample shared module offered by the stand-in's updater catalog.
-- Being a module, not a plug-in, it installs as modules/include/common/text_utils.lua.

MODULE_VERSION = "1.0.0"
MODULE_REQUIRE_VERSION = "0.2.0"

function trim(text)
  return (string.gsub(text, "^%s*(.-)%s*$", "%1"))
end
