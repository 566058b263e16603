#!/usr/bin/env bash
# Install speed under Wine: setup.exe installs an archive of at least 50 MB, driven by the
# end-to-end driver (timed from the click on "Installieren " to the confirmation box), and
# instarc.exe extracts the same archive under the same Wine (timed from its start to its end),
# in turn, for some rounds. Prints each round, the medians and their ratio; the target is an
# install no slower than 1.3 times the extraction.
#
#   bash bench/install-speed.sh [--rounds N] [--size-mb M] [--setup PATH]
#
#   --rounds N    rounds (default 3)
#   --size-mb M   the corpus's size before packing (default 160, which packs to about 55 MB)
#   --setup PATH  time this setup.exe instead of the one just built (another commit's, say),
#                 with the same driver and instarc.exe
#
# The corpus is bench.py's (build/bench/corpus-<M>mb), packed once into
# build/bench/install/XVT_SETUP.inst; Wine runs in build/bench/wineprefix-install.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
rounds=3 size_mb=160 setup=""
while [ $# -gt 0 ]; do
    case "$1" in
        --rounds) rounds="$2"; shift 2 ;;
        --size-mb) size_mb="$2"; shift 2 ;;
        --setup) setup=$(realpath "$2"); shift 2 ;;
        -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
        *) echo "install-speed.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done

bash scripts/install-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target setup instarc setup_install_driver SOLVAMIRENT_P

out=$root/build/bench
bin=$root/build/windows/bin
prefix=$out/wineprefix-install
corpus=$out/corpus-${size_mb}mb
archive_dir=$out/install
archive=$archive_dir/XVT_SETUP.inst
to_windows() { local p; p=$(readlink -f "$1"); echo "Z:${p//\//\\}"; }

python3 bench/bench.py corpus --out "$corpus" --size-mb "$size_mb"
if [ ! -f "$archive" ] || [ "$corpus.json" -nt "$archive" ]; then
    echo "== packing $corpus with instarc.exe"
    mkdir -p "$archive_dir"
    rm -f "$archive"
    WINEPREFIX_OVERRIDE=$out/wineprefix-pack WINE_BUILD_DIR=$root/build/windows \
        bash cmake/wine-run.sh "$bin/instarc.exe" pack -q "$(to_windows "$corpus")" \
        "$(to_windows "$archive_dir")\\XVT_SETUP.inst"
fi
size=$(stat -c %s "$archive")
echo "== archive: $archive, $((size / 1000000)) MB"
[ "$size" -ge 50000000 ] || { echo "install-speed.sh: the archive is below 50 MB; raise --size-mb" >&2; exit 1; }

shots=$out/install-speed
args=(--bench "$(to_windows "$archive")" "$rounds")
[ -z "$setup" ] || args+=("$(to_windows "$setup")")
WINDOW_TEST_TIMEOUT=$((rounds * 1200 + 120)) bash scripts/with-display.sh \
    bash app/tests/run-window-tests.sh "$bin/setup_install_driver.exe" "$shots" "$prefix" \
    "${args[@]}" >"$out/install-speed.log" 2>&1 || { tail -n 30 "$out/install-speed.log"; exit 1; }
echo "== setup.exe: ${setup:-$bin/setup.exe}"
cat "$shots/bench.txt"
