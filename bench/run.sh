#!/usr/bin/env bash
# Benchmark: instarc and the component's DecompressFile against the zlib limit and the peers
# zip/unzip, tar czf/xzf, tar with pigz and bsdtar. Prints the table and writes it to
# build/bench/results.md.
#
#   bash bench/run.sh [--rounds N] [--size-mb M] [--build-dir DIR] [--commit REV]
#                     [--variant-patch FILE]
#
#   --rounds N      rounds; every step runs once per round, in turn (default 5)
#   --size-mb M     a corpus of about M MB picked from the full one, for quick runs (default: all,
#                   about 800 MB)
#   --build-dir DIR where the native build goes (default build/bench-native, with --commit
#                   build/bench-native-snapshot)
#   --commit REV    benchmark the committed tree of REV (exported to build/bench/src) instead of
#                   the working tree with its edits in progress
#   --variant-patch FILE  also build REV (or HEAD) with this patch applied and measure its
#                   instarc and DecompressFile beside the baseline's in every round
#   --cases         also run the cases (memory of every reader on large entries, a bomb and a
#                   million empty entries; 200,000 small files against tar, bsdtar and unzip)
#   --cases-only    run only the cases
#
# Installs what it needs with apt-get first. The corpus is copied to build/bench/corpus (or
# corpus-<M>mb) once and reused; scratch files go to build/bench/work.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

rounds=5
size_mb=0
build=""
commit=""
variant_patch=""
cases=""
while [ $# -gt 0 ]; do
    case "$1" in
        --rounds) rounds="$2"; shift 2 ;;
        --size-mb) size_mb="$2"; shift 2 ;;
        --build-dir) build=$(realpath -m "$2"); shift 2 ;;
        --commit) commit="$2"; shift 2 ;;
        --variant-patch) variant_patch=$(realpath "$2"); shift 2 ;;
        --cases) cases=also; shift ;;
        --cases-only) cases=only; shift ;;
        -h|--help) sed -n '2,25p' "$0"; exit 0 ;;
        *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done

[ -n "$build" ] || build="$root/build/bench-native${commit:+-snapshot}"
source bench/setup.sh

if [ -n "$cases" ]; then
    python3 bench/bench.py cases --work "$out/cases" --bin "$out/bin" --instarc "$instarc" \
        --rounds "$rounds" --markdown "$out/cases.md"
    [ "$cases" = only ] && exit 0
fi

# --- corpus and run ---------------------------------------------------------------------------
corpus="$out/corpus"
[ "$size_mb" -gt 0 ] && corpus="$out/corpus-${size_mb}mb"
python3 bench/bench.py corpus --out "$corpus" --size-mb "$size_mb"
python3 bench/bench.py run --corpus "$corpus" --work "$out/work" --bin "$out/bin" \
    --instarc "$instarc" --rounds "$rounds" --markdown "$out/results.md" \
    --variant-instarc "$variant_instarc" --variant-driver "$variant_driver"
