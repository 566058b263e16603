#!/usr/bin/env bash
# Builds everything natively and for Windows, then runs every test: native first, then the
# Windows programs under Wine (in a prefix inside build/windows) and under Xvfb for the window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

for preset in native windows; do
    echo "== configure and build: $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
done

echo "== tests: native"
ctest --preset native

echo "== tests: Windows, under Wine"
bash scripts/with-display.sh ctest --preset windows
