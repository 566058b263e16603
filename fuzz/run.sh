#!/usr/bin/env bash
# Builds the archive fuzz target (clang, libFuzzer, ASan and UBSan) into build/fuzz and runs it.
#
#   bash fuzz/run.sh [SECONDS] [libFuzzer options...]
#
# SECONDS defaults to 60, the short run of the test command; give more for a long run, e.g.
# `bash fuzz/run.sh 3600`, or `bash fuzz/run.sh 0` to run until stopped. The inputs it finds
# worth keeping collect in build/fuzz/corpus and are fed back into every later run, after the
# generated seeds and the checked-in fuzz/corpus/. A failing input is saved in build/fuzz/findings/
# and the script exits non-zero; turn every such input into a case in archive/tests/.
set -euo pipefail
seconds=${1:-60}
shift || true
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$root/build/fuzz
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

# The archive library and its base, built by the project's own CMake files with the sanitizers
# and libFuzzer's coverage hooks.
cmake -G Ninja -S "$root" -B "$out/cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DBUILD_TESTING=OFF \
    -DCMAKE_CXX_FLAGS="$sanitize -fsanitize=fuzzer-no-link" >/dev/null
cmake --build "$out/cmake" --target archive -- -j2 >/dev/null

clang++ -std=c++20 -O1 -g $sanitize -fsanitize=fuzzer -I"$root" \
    "$root/fuzz/archive_fuzzer.cpp" "$out/cmake/lib/libarchive.a" "$out/cmake/lib/libplatform.a" \
    "$out/cmake/lib/librtl.a" \
    -lz -pthread -o "$out/archive_fuzzer"
clang++ -std=c++20 -O1 "$root/fuzz/make_seeds.cpp" -lz -o "$out/make_seeds"

mkdir -p "$out/corpus" "$out/seeds" "$out/findings"
"$out/make_seeds" "$out/seeds" >/dev/null
inputs=("$out/corpus" "$out/seeds")
[ -d "$root/fuzz/corpus" ] && inputs+=("$root/fuzz/corpus")

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exec "$out/archive_fuzzer" -max_total_time="$seconds" -max_len=16384 -timeout=20 \
    -rss_limit_mb=2048 -print_final_stats=1 -dict="$root/fuzz/archive.dict" \
    -artifact_prefix="$out/findings/" "$@" "${inputs[@]}"
