#!/usr/bin/env bash
# Runs a window driver under Wine, inside Wine's own desktop: there windows get frames,
# activation and focus behave as on Windows, and screenshots show whole windows. The driver
# starts the installer itself and leaves screenshots and result.txt in <shots>.
#
#   run-window-tests.sh <driver.exe> <shots folder> <wine prefix> [driver arguments...]
#
# The prefix is made on first use and kept. It gets a HOME of its own, <prefix>-home, made
# before the prefix so that Wine links the prefix's Desktop to <prefix>-home/Desktop: shortcuts
# that the installer puts on the Desktop stay inside the build folder.
#
# With FOREIGN_FOLDER set (a path below drive C:, with "/"), that folder is made afresh and
# given to another Unix user, so that Wine reports it as owned by somebody else.
#
# With SMALL_DRIVE set (<letter>:<MiB>, such as t:8), a tmpfs of that size is mounted afresh
# beside the prefix and mapped as that drive, a volume that fills up quickly; it is unmounted
# when the run ends. Mounting needs root; without it the drive is left out (the driver says so).
#
# WINDOW_TEST_TIMEOUT (seconds, default 180) bounds one run of the driver.
#
# Needs an X display (the project's test command provides one with xvfb-run); without one the
# test is skipped (exit code 77), or fails when REQUIRE_DISPLAY is set.
set -euo pipefail
driver=$(readlink -f "$1") shots=$(readlink -m "$2") prefix=$(readlink -m "$3")
shift 3

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    if [ -n "${REQUIRE_DISPLAY:-}" ]; then
        echo "FAILED: no usable X display at '${DISPLAY:-}', although one is required"
        exit 1
    fi
    echo "SKIPPED: no X display; run the Windows tests under xvfb-run (scripts/with-display.sh)"
    exit 77
fi

export WINEPREFIX=$prefix
export HOME=$prefix-home
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

mkdir -p "$HOME/Desktop" "$shots"
if [ ! -f "$WINEPREFIX/.ready" ]; then
    "$wine" wineboot -i >/dev/null 2>&1 || true
    "$wineserver" -w 2>/dev/null || true
    # Wine's fonts: the window's font (Tahoma behind "MS Shell Dlg 2") and the caption buttons
    # (Marlett) then look as on Windows.
    for font in /usr/share/wine/fonts/*.ttf; do
        [ -e "$font" ] && cp -n "$font" "$WINEPREFIX/drive_c/windows/Fonts/" || true
    done
    touch "$WINEPREFIX/.ready"
fi

desktop=$(readlink -f "$WINEPREFIX/drive_c/users/$(id -un)/Desktop" || true)
if [ "$desktop" != "$(readlink -f "$HOME/Desktop")" ]; then
    echo "FAILED: the prefix's Desktop is $desktop, not inside $HOME"
    exit 1
fi

if [ -n "${FOREIGN_FOLDER:-}" ]; then
    foreign=$WINEPREFIX/drive_c/$FOREIGN_FOLDER
    rm -rf "$foreign"
    mkdir -p "$foreign"
    chown 65534:65534 "$foreign" 2>/dev/null || echo "note: cannot give $foreign to another user"
fi

small_mount=
unmount_small_drive() { [ -z "$small_mount" ] || umount "$small_mount" 2>/dev/null || true; }
trap unmount_small_drive EXIT
if [ -n "${SMALL_DRIVE:-}" ]; then
    letter=${SMALL_DRIVE%%:*} mib=${SMALL_DRIVE#*:}
    link=$WINEPREFIX/dosdevices/${letter,,}:
    rm -f "$link"
    mountpoint=$prefix-drive-${letter,,}
    mkdir -p "$mountpoint"
    umount "$mountpoint" 2>/dev/null || true
    if mount -t tmpfs -o "size=${mib}m,mode=0777" tmpfs "$mountpoint" 2>/dev/null; then
        small_mount=$mountpoint
        ln -s "$mountpoint" "$link"
    else
        echo "note: cannot mount a tmpfs for drive ${letter^^}: (not root?)"
    fi
fi

to_windows() { local p; p=$(readlink -f "$1"); echo "Z:${p//\//\\}"; }
rm -f "$shots/result.txt"

# explorer returns when the driver has ended; its exit code is not passed on, hence result.txt.
launch() {
    timeout "${WINDOW_TEST_TIMEOUT:-180}" "$wine" explorer "/desktop=setuptest,1024x768" \
        "$(to_windows "$driver")" "$(to_windows "$shots")" "$@" 2>&1 | tee "$shots/explorer.log" || true
    "$wineserver" -k 2>/dev/null || true
}
cd "$(dirname "$driver")"
launch "$@"
# In a prefix made moments before, explorer now and then fails to start the program at all.
# That failure is Wine's, not the driver's (which never ran), so the launch gets one more go.
if [ ! -f "$shots/result.txt" ] && grep -q "could not be started" "$shots/explorer.log"; then
    echo "note: Wine could not start the driver; starting it once more"
    sleep 3
    launch "$@"
fi

if [ ! -f "$shots/result.txt" ]; then
    echo "FAILED: the driver left no result (crashed or timed out)"
    exit 1
fi
echo "result: $(cat "$shots/result.txt"); screenshots in $shots"
grep -q '^PASS' "$shots/result.txt"
