#!/bin/sh
# Installs Tolvane's desktop entry for the user, pointing at the program and
# icon of a build (its bin/ folder, by default build-run/bin), so the desktop
# offers the four dock actions.
set -e
cd "$(dirname "$0")/.."
bin="$(cd "${1:-build-run/bin}" && pwd)"
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps"
# A path in Exec is quoted, with \, " and $ escaped as the entry format asks;
# sed needs its own escapes for \, & and the | delimiter.
exec_path=$(printf '%s' "$bin/tolvane" | sed -e 's/[\\"$`]/\\\\&/g' -e 's/^/"/' -e 's/$/"/' -e 's/[\\&|]/\\&/g')
icon_path=$(printf '%s' "$bin/resources/tolvane.png" | sed -e 's/[\\&|]/\\&/g')
sed -e "s|^Exec=tolvane|Exec=$exec_path|" -e "s|^Icon=tolvane\$|Icon=$icon_path|" \
    "$bin/resources/tolvane.desktop" > "$apps/tolvane.desktop.tmp"
mv "$apps/tolvane.desktop.tmp" "$apps/tolvane.desktop"
if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$apps" || true
fi
