#!/usr/bin/env bash
# Runs a Windows program under Wine in a throwaway prefix that lives in the build folder.
# The prefix (and a HOME of its own, so that Wine's Desktop links never reach the user's home)
# is made once, under a lock, by whichever test gets here first.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${WINE_BUILD_DIR:-$PWD}
while [ "$build" != / ] && [ ! -f "$build/CMakeCache.txt" ]; do build=$(dirname "$build"); done
[ -f "$build/CMakeCache.txt" ] || build=${WINE_BUILD_DIR:-$PWD}

export WINEPREFIX=${WINEPREFIX_OVERRIDE:-$build/wineprefix}
export HOME=$build/winehome
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)

mkdir -p "$HOME"
(
    flock 9
    if [ ! -f "$WINEPREFIX/.ready" ]; then
        "$wine" wineboot -i >/dev/null 2>&1 || true
        /usr/lib/wine/wineserver -w 2>/dev/null || true
        touch "$WINEPREFIX/.ready"
    fi
) 9>"$build/.wineprefix.lock"

exec "$wine" "$@"
