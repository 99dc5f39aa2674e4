#!/bin/sh
# Installs the missing packages, builds Tolvane with its tests in build/
# (a debug build) and runs every test through CTest.
# JOBS=N sets the parallelism of the build and of the tests.
#
# --sanitize (or SANITIZE=1) builds everything in build-sanitize/ with the
# address and undefined-behaviour sanitizers (leaks included) and runs every
# test that way: any report of either, a leak too, fails the test it came from.
#
# Both builds treat compiler warnings as errors (WERROR=0 turns that off).
set -e
cd "$(dirname "$0")/.."
SANITIZE=${SANITIZE:-0}
for arg in "$@"; do
    case "$arg" in
        --sanitize) SANITIZE=1 ;;
        *)
            echo "usage: [JOBS=N] sh scripts/test.sh [--sanitize]" >&2
            exit 2 ;;
    esac
done
. scripts/jobs.sh
sh scripts/packages.sh
case "${WERROR:-1}" in
    0) WERROR_FLAG=-DTOLVANE_WERROR=OFF ;;
    *) WERROR_FLAG=-DTOLVANE_WERROR=ON ;;
esac
if [ "$SANITIZE" = 1 ]; then
    BUILD_DIR=build-sanitize
    SANITIZERS="-fsanitize=address,undefined -fno-sanitize-recover=undefined"
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug "$WERROR_FLAG" \
        -DCMAKE_CXX_FLAGS="$SANITIZERS -fno-omit-frame-pointer" \
        -DCMAKE_EXE_LINKER_FLAGS="$SANITIZERS" >/dev/null
    # The first report ends the program with a failure; leaks are looked for
    # at every exit, the stand-in daemon's included.
    ASAN_OPTIONS="detect_leaks=1:halt_on_error=1"
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    # Leaks of system libraries the program cannot free (the file says which).
    LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt"
    export ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS
else
    BUILD_DIR=build
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug "$WERROR_FLAG" >/dev/null
fi
# shellcheck disable=SC2086 # empty or "-j N"
cmake --build "$BUILD_DIR" $BUILD_JOBS
cd "$BUILD_DIR"
ctest --output-on-failure -j"$TEST_JOBS"
