#!/bin/sh
# Screenshots of the status-bar menu under Xvfb with trayer as the tray host,
# in English (window shown) and Italian (window hidden), and while a start is
# under way (a daemon slow to serve) in both, into docs/screenshots/.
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
for run in "EN shown" "IT hidden" "EN starting" "IT starting"; do
    set -- $run
    out="docs/screenshots/tray-menu-$(echo "$1" | tr 'A-Z' 'a-z').png"
    [ "$2" = starting ] && out="docs/screenshots/tray-menu-starting-$(echo "$1" | tr 'A-Z' 'a-z').png"
    # A working folder of its own each: a start under way outlives its run.
    HOME="$home" XDG_DATA_HOME="$home/$1-$2/data" XDG_CONFIG_HOME="$home/$1-$2/config" RADURIR_FAIL_AFTER=30 \
        xvfb-run -a -s "-screen 0 800x600x24" sh "$home/run.sh" ./build/bin/tray_screenshot "$home/full.png" "$1" "$2"
    # The tray and its menu, at the screen's top right.
    convert "$home/full.png" -crop 440x220+360+0 +repage "$out"
    echo "$out"
done
