#!/bin/sh
# Installs the packages, builds Tolvane, installs its desktop entry for the
# user and starts it.
set -e
cd "$(dirname "$0")/.."
sh scripts/packages.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
sh scripts/install-desktop-entry.sh
exec ./build/bin/tolvane "$@"
