#!/bin/sh
# Pictures of every window of Tolvane, in English and Italian, with the
# default and a dark palette, into docs/screenshots/ (WINDOW-LANG-PALETTE.png).
# Runs under Xvfb with openbox; needs xvfb, openbox and imagemagick.
set -e
cd "$(dirname "$0")/.."
cmake --build build --target window_screenshots tolvane
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
cat > "$home/run.sh" <<'INNER'
#!/bin/sh
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
sleep 1
"$@"
status=$?
kill "$wm"
exit $status
INNER
for language in EN IT; do
    for palette in light dark; do
        rm -rf "$home/data" "$home/config"
        HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home" \
            QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" \
            sh "$home/run.sh" ./build/bin/window_screenshots docs/screenshots "$language" "$palette"
    done
done
