#!/usr/bin/env bash
# Runs the window driver under Wine, inside Wine's own desktop: there windows get frames,
# activation and focus behave as on Windows, and screenshots show whole windows. The driver
# starts the installer's builds itself and leaves screenshots and result.txt in <shots>.
#
#   run-window-tests.sh <wine-run.sh> <driver.exe> <shots folder> <build folder>
#
# Needs an X display (the project's test command provides one with xvfb-run); without one the
# test is skipped (exit code 77).
set -euo pipefail
wine_run=$1 driver=$2 shots=$3 build=$4

if [ -z "${DISPLAY:-}" ] || ! xdotool getdisplaygeometry >/dev/null 2>&1; then
    echo "SKIPPED: no X display; run the Windows tests under xvfb-run (scripts/with-display.sh)"
    exit 77
fi

# A prefix of its own, with Wine's fonts installed in it: the window's font (Tahoma behind
# "MS Shell Dlg 2") and the caption buttons (Marlett) then look as on Windows.
export WINEPREFIX_OVERRIDE=$build/wineprefix-window
export WINE_BUILD_DIR=$build
"$wine_run" cmd.exe /c exit 0 >/dev/null 2>&1 || true
fonts=$WINEPREFIX_OVERRIDE/drive_c/windows/Fonts
for font in /usr/share/wine/fonts/*.ttf; do
    [ -e "$font" ] && [ ! -e "$fonts/$(basename "$font")" ] && cp "$font" "$fonts/"
done

to_windows() { local p; p=$(readlink -f "$1"); echo "Z:${p//\//\\}"; }
mkdir -p "$shots"
rm -f "$shots/result.txt"

# explorer returns when the driver has ended; its exit code is not passed on, hence result.txt.
cd "$(dirname "$driver")"
timeout 300 "$wine_run" explorer "/desktop=setuptest,1024x768" \
    "$(to_windows "$driver")" "$(to_windows "$shots")" || true
WINEPREFIX=$WINEPREFIX_OVERRIDE /usr/lib/wine/wineserver -k 2>/dev/null || true

if [ ! -f "$shots/result.txt" ]; then
    echo "FAILED: the driver left no result (crashed or timed out)"
    exit 1
fi
echo "result: $(cat "$shots/result.txt"); screenshots in $shots"
grep -q '^PASS' "$shots/result.txt"
