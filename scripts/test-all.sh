#!/usr/bin/env bash
# Builds everything natively and for Windows, fuzzes the archive reader briefly, then runs every
# test: native first, then the Windows programs under Wine (in a prefix inside build/windows)
# and under Xvfb for the windows.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

for preset in native windows; do
    echo "== configure and build: $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
done

echo "== fuzzing the archive reader for 60 s (bash fuzz/run.sh SECONDS runs it longer)"
mkdir -p build
if ! bash fuzz/run.sh 60 >build/fuzz-run.log 2>&1; then
    tail -n 60 build/fuzz-run.log
    echo "the fuzz target failed; failing inputs are kept in build/fuzz/findings"
    exit 1
fi
grep -E "^(Done [0-9]+ runs|stat::average_exec_per_sec)" build/fuzz-run.log || true

echo "== tests: native"
ctest --preset native

echo "== tests: Windows, under Wine"
# with-display.sh provides a display, so the window tests must run, never be skipped.
REQUIRE_DISPLAY=1 bash scripts/with-display.sh ctest --preset windows
