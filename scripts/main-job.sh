#!/usr/bin/env bash
# The main job: build instarc (Linux and Windows), then pack the demo product into
# XVT_SETUP.inst, list it, test it and extract it again, with progress on a terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

cmake --preset native >/dev/null
cmake --build --preset native
cmake --preset windows >/dev/null
cmake --build --preset windows --target instarc

instarc=build/native/bin/instarc
work=build/demo
rm -rf "$work"
mkdir -p "$work"

echo "== pack demo/payload into $work/XVT_SETUP.inst"
"$instarc" pack demo/payload "$work/XVT_SETUP.inst"
echo "== list"
"$instarc" list --long "$work/XVT_SETUP.inst"
echo "== test"
"$instarc" test "$work/XVT_SETUP.inst"
echo "== extract into $work/extracted"
"$instarc" extract "$work/XVT_SETUP.inst" "$work/extracted"
diff -r demo/payload "$work/extracted" && echo "== extracted tree is identical to demo/payload"
echo "== the Windows build of the tool is build/windows/bin/instarc.exe"
