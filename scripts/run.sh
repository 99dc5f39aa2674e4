#!/bin/sh
# Installs the packages, builds Tolvane and starts it.
set -e
cd "$(dirname "$0")/.."
sh scripts/packages.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
exec ./build/bin/tolvane "$@"
