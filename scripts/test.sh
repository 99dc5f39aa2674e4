#!/bin/sh
# Installs the missing packages, builds Tolvane with its tests in build/
# (a debug build) and runs every test through CTest.
# JOBS=N sets the parallelism of the build and of the tests.
set -e
cd "$(dirname "$0")/.."
. scripts/jobs.sh
sh scripts/packages.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
# shellcheck disable=SC2086 # empty or "-j N"
cmake --build build $BUILD_JOBS
cd build
ctest --output-on-failure -j"$TEST_JOBS"
