#!/bin/sh
# Pictures of Tolvane running natively on a Wayland compositor (weston with
# its headless back end, started by the test) into docs/screenshots/:
# wayland-drawers.png (the main window with both drawers attached),
# wayland-client-drawer.png, wayland-minimised.png, wayland-brought-back.png.
# Needs weston and qt6-wayland (scripts/packages.sh installs them).
set -e
cd "$(dirname "$0")/.."
cmake --build build --target tst_desktop_wayland tolvane
TOLVANE_WAYLAND_SHOTS="$PWD/docs/screenshots" LANG=C.UTF-8 LC_ALL=C.UTF-8 \
    ./build/tests/tst_desktop_wayland
