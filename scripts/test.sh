#!/bin/sh
# Installs the packages, builds Tolvane with its tests and runs every test through CTest.
set -e
cd "$(dirname "$0")/.."
sh scripts/packages.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug
cmake --build build
cd build
ctest --output-on-failure -j"$(nproc)"
