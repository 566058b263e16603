#!/usr/bin/env bash
# Profiles the component's DecompressFile path (the installer's), instarc pack -j1, extract and
# test on a corpus picked from the benchmark's, with perf (sampling, call graphs by DWARF) or
# valgrind's callgrind (exact instruction counts, about 50 times slower).
#
#   bash bench/profile.sh [--tool perf|callgrind] [--size-mb M] [--build-dir DIR] [--commit REV]
#                         [--variant-patch FILE]
#
# With --variant-patch, REV (or HEAD) with the patch applied is profiled instead.
#
# Defaults: perf, 100 MB (callgrind: 20 MB). Reports go to build/bench/profile/<step>.txt: the
# flat profile (self time per function) and the inclusive one (time in a function and below).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

tool=perf
size_mb=""
build=""
commit=""
variant_patch=""
while [ $# -gt 0 ]; do
    case "$1" in
        --tool) tool="$2"; shift 2 ;;
        --size-mb) size_mb="$2"; shift 2 ;;
        --build-dir) build=$(realpath -m "$2"); shift 2 ;;
        --commit) commit="$2"; shift 2 ;;
        --variant-patch) variant_patch=$(realpath "$2"); shift 2 ;;
        -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
        *) echo "profile.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
case "$tool" in
    perf) size_mb=${size_mb:-100}; extra=(linux-perf) ;;
    callgrind) size_mb=${size_mb:-20}; extra=(valgrind) ;;
    *) echo "profile.sh: --tool is perf or callgrind" >&2; exit 2 ;;
esac

[ -n "$build" ] || build="$root/build/bench-native${commit:+-snapshot}"
source bench/setup.sh
bash "$root/scripts/install-deps.sh" "${extra[@]}"
[ -n "$instarc" ] || { echo "profile.sh: instarc is not built yet" >&2; exit 1; }
driver="$out/bin/decompress_driver"
if [ -n "$variant_patch" ]; then
    instarc="$variant_instarc"
    driver="$variant_driver"
fi

corpus="$out/corpus-${size_mb}mb"
python3 bench/bench.py corpus --out "$corpus" --size-mb "$size_mb"
work="$out/profile"
rm -rf "$work"
mkdir -p "$work"
archive="$work/corpus.inst"
"$instarc" pack -q "$corpus" "$archive"

# report OPTIONS...: perf report of $work/$name.data, flat, without its comment header.
report() {
    perf report -i "$work/$name.data" --stdio -g none --percent-limit 0.3 "$@" 2>/dev/null |
        grep -v -e '^#' -e '^$' | sed -E 's/ +- +- *$//; s/ +$//' || true
}

# profile NAME COMMAND...: records one run and writes $work/NAME.txt.
profile() {
    local name="$1"; shift
    rm -rf "$work/dest"
    sync
    echo "== $tool: $name"
    if [ "$tool" = perf ]; then
        perf record -q -F 1999 --call-graph dwarf,16384 -o "$work/$name.data" -- "$@" \
            2>"$work/$name.err" >/dev/null
        {
            echo "# $name: $*"
            echo "## share per binary (zlib's internal functions carry no symbols: see libz)"
            report --no-children --sort dso
            echo "## self time per function, outside zlib"
            report --no-children --sort dso,symbol | grep -v 'libz\.so' | head -40 || true
            echo "## inclusive time (a function and what it calls), our code and libc"
            report --children --sort symbol --percent-limit 1 | grep -v '\] 0x0000' |
                cut -c1-160 | head -50 || true
        } >"$work/$name.txt"
        rm -f "$work/$name.data"
    else
        valgrind --tool=callgrind --callgrind-out-file="$work/$name.callgrind" "$@" \
            2>"$work/$name.err" >/dev/null
        {
            echo "# $name: $*"
            echo "## self instructions per function"
            callgrind_annotate "$work/$name.callgrind" 2>/dev/null | head -45
            echo "## inclusive instructions"
            callgrind_annotate --inclusive=yes "$work/$name.callgrind" 2>/dev/null | head -45
        } >"$work/$name.txt"
    fi
    rm -rf "$work/dest"
    sed -n '1,40p' "$work/$name.txt"
}

profile DecompressFile "$driver" "$archive" "$work/dest"
profile pack-j1 "$instarc" pack -j1 -q "$corpus" "$work/again.inst"
profile extract "$instarc" extract -q "$archive" "$work/dest"
profile test "$instarc" test -q "$archive"
rm -f "$work/again.inst" "$archive"
echo "reports: $work/*.txt"
