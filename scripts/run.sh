#!/bin/sh
# Installs the missing packages, builds the program (with the stand-in
# daemon, its archive and the resources, nothing else) in build-run/,
# installs its desktop entry for the user and starts it.
# JOBS=N sets the build's parallelism.
set -e
cd "$(dirname "$0")/.."
. scripts/jobs.sh
sh scripts/packages.sh
if [ "$(id -u)" -eq 0 ]; then
    cat >&2 <<'NOTE'
Note: you are root, so Tolvane will run as root, with root's settings and
working folder. Once the packages are installed, run it as a normal user
instead: as that user, in a copy of the project that user owns, run
    sh scripts/run.sh
NOTE
fi
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# shellcheck disable=SC2086 # empty or "-j N"
cmake --build build-run --target tolvane $BUILD_JOBS
sh scripts/install-desktop-entry.sh build-run/bin
exec ./build-run/bin/tolvane "$@"
