#!/bin/sh
# Fails when a source file includes a header of a layer above its own:
# the base layer (the platform pieces without widgets, core/, update/)
# includes neither ui/ nor app/, and ui/ (with the widget platform pieces)
# never includes app/.
src="${1:?usage: check_layers.sh SRC_DIR}"
cd "$src" || exit 2
status=0
base_platform='platform/(Shell|ShellQuote|Timer|HttpClient|ProcessList|SafeFile)\.(h|cpp)$'
for file in $(find platform core update ui -name '*.h' -o -name '*.cpp' | sort); do
    case "$file" in
        core/*|update/*) forbidden='"(ui|app)/' ;;
        platform/*)
            if echo "$file" | grep -Eq "$base_platform"; then forbidden='"(ui|app)/|"platform/(Dialogs|Modal|Drawer|ProgressWheel|MaskedPicture|Desktop)\.h"'
            else forbidden='"app/'; fi ;;
        ui/*) forbidden='"app/' ;;
    esac
    if grep -En "^#include $forbidden" "$file" >/dev/null; then
        grep -En "^#include $forbidden" "$file" | sed "s|^|$file:|"
        status=1
    fi
done
[ $status -eq 0 ] && echo "layers: no upward include"
exit $status
