#!/bin/sh
# Installs what building, running and testing Tolvane needs (Debian 12, as root).
set -e
export DEBIAN_FRONTEND=noninteractive
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
    build-essential cmake ninja-build pkg-config \
    qt6-base-dev qt6-base-dev-tools libgl-dev libpugixml-dev \
    qt6-qpa-plugins fonts-dejavu-core \
    procps psmisc curl tar gzip ca-certificates xvfb xauth dbus-x11 \
    openbox trayer xdotool x11-utils imagemagick >/dev/null
