#!/bin/sh
# Installs the Debian 12 packages that building, running and testing Tolvane
# need, those that are missing only: with everything in place it needs no
# root and touches nothing.
set -e

# One package a line.
PACKAGES="
build-essential
cmake
ninja-build
pkg-config
qt6-base-dev
qt6-base-dev-tools
libgl-dev
libxcb1-dev
libpugixml-dev
libarchive-dev
qt6-qpa-plugins
fonts-dejavu-core
procps
python3
psmisc
curl
tar
gzip
ca-certificates
xvfb
xauth
dbus-x11
dbus-daemon
openbox
icewm
trayer
xdotool
x11-utils
imagemagick
qt6-wayland
weston
"

# shellcheck disable=SC2086 # one word per package
installed=$(dpkg-query -W -f='${Package} ${Status}\n' $PACKAGES 2>/dev/null |
    awk '$2 == "install" && $3 == "ok" && $4 == "installed" { print $1 }')
missing=
for package in $PACKAGES; do
    if ! printf '%s\n' "$installed" | grep -qx -- "$package"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    SUDO=
elif command -v sudo >/dev/null 2>&1; then
    SUDO=sudo
else
    echo "These packages are missing:$missing" >&2
    echo "Install them as root (apt-get install$missing), then run this command again." >&2
    exit 1
fi
echo "Installing the missing packages:$missing"
$SUDO apt-get update -qq
# shellcheck disable=SC2086 # one word per package
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
