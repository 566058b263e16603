#!/usr/bin/env bash
# The main job: build everything, look into the demo archive with the maker's tool, then start
# the installer setup.exe under Wine with the demo archive XVT_SETUP.inst beside it.
#   - With a display, the installer is yours to click through.
#   - Without one, it runs under Xvfb, driven through the whole install by the end-to-end driver,
#     which saves a screenshot of each step in build/main-job/screenshots.
# Wine runs in a prefix of its own in build/main-job, with a HOME of its own: the installer's
# Desktop shortcut lands in build/main-job/wineprefix-home/Desktop, never in your home folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

cmake --preset native >/dev/null
cmake --build --preset native
cmake --preset windows >/dev/null
cmake --build --preset windows

bin=build/windows/bin
work=build/main-job
mkdir -p "$work"

echo "== the demo archive, packed by the build with instarc: $bin/XVT_SETUP.inst"
build/native/bin/instarc list --long "$bin/XVT_SETUP.inst"
build/native/bin/instarc test "$bin/XVT_SETUP.inst"

export WINEPREFIX=$PWD/$work/wineprefix
export HOME=$WINEPREFIX-home
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    echo "== setup.exe under Wine on $DISPLAY: click it through (prefix $WINEPREFIX)"
    mkdir -p "$HOME/Desktop"
    [ -f "$WINEPREFIX/.ready" ] || { /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
                                     touch "$WINEPREFIX/.ready"; }
    (cd "$bin" && /usr/lib/wine/wine64 setup.exe)
    /usr/lib/wine/wineserver -w 2>/dev/null || true
    echo "== installed into $WINEPREFIX/drive_c/ProgramData/SOLVAMIRENT_P (or where you chose)"
else
    echo "== no display: setup.exe under Xvfb, driven through the whole install"
    shots=$work/screenshots
    # What an earlier run installed must not pass for this run's result.
    rm -rf "$shots" "$WINEPREFIX/drive_c/ProgramData/SOLVAMIRENT_P"
    xvfb-run -a -s "-screen 0 1280x1024x24" \
        bash app/tests/run-window-tests.sh "$bin/setup_install_driver.exe" "$shots" \
        "$WINEPREFIX" --demo
    echo "== screenshots of each step:"
    ls -1 "$shots"/*.png
    echo "== installed files: $WINEPREFIX/drive_c/ProgramData/SOLVAMIRENT_P"
    ls -R "$WINEPREFIX/drive_c/ProgramData/SOLVAMIRENT_P"
fi
