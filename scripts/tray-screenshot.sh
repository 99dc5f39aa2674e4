#!/bin/sh
# Screenshots of the status-bar menu under Xvfb with trayer as the tray host,
# in English (window shown) and Italian (window hidden), and while a start is
# under way (a daemon slow to serve) and a stop is (a daemon that ignores the
# stop signal) in both, into docs/screenshots/.
# Needs xvfb, trayer and imagemagick.
set -e
cd "$(dirname "$0")/.."
cmake --build build --target tray_screenshot
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
cat > "$home/run.sh" <<'INNER'
#!/bin/sh
trayer --edge top --align right --widthtype request --height 28 --transparent false &
tray=$!
sleep 1.5
"$@"
status=$?
kill "$tray"
exit $status
INNER
for run in "EN shown" "IT hidden" "EN starting" "IT starting" "EN stopping" "IT stopping"; do
    set -- $run
    out="docs/screenshots/tray-menu-$(echo "$1" | tr 'A-Z' 'a-z').png"
    case "$2" in starting | stopping) out="docs/screenshots/tray-menu-$2-$(echo "$1" | tr 'A-Z' 'a-z').png" ;; esac
    slow="RADURIR_FAIL_AFTER=30"
    [ "$2" = stopping ] && slow="RADURIR_IGNORE_SIGTERM=1"
    # A working folder of its own each: a start under way outlives its run.
    env HOME="$home" XDG_DATA_HOME="$home/$1-$2/data" XDG_CONFIG_HOME="$home/$1-$2/config" "$slow" \
        xvfb-run -a -s "-screen 0 800x600x24" sh "$home/run.sh" ./build/bin/tray_screenshot "$home/full.png" "$1" "$2"
    # The tray and its menu, at the screen's top right.
    convert "$home/full.png" -crop 440x220+360+0 +repage "$out"
    echo "$out"
done
