# Shared by run.sh and profile.sh (sourced, not run): installs the tools, builds the native
# preset into $build, and builds the limit program and the DecompressFile driver into
# build/bench/bin. Expects $root, $build and $commit (empty: build the working tree; else a
# revision whose committed tree is exported to build/bench/src and built there, untouched by
# edits in progress); sets $instarc (empty while instarc is not built) and $out.

# --- tools ------------------------------------------------------------------------------------
bash "$root/scripts/install-deps.sh" cmake ninja-build g++ zlib1g-dev libgtest-dev python3 time \
    zip unzip pigz libarchive-tools wine64

# --- build ------------------------------------------------------------------------------------
out="$root/build/bench"
src="$root"
if [ -n "$commit" ]; then
    src="$out/src"
    rm -rf "$src"
    mkdir -p "$src"
    git -C "$root" archive "$commit" | tar -x -C "$src"
    echo "== source: $commit ($(git -C "$root" rev-parse --short "$commit")) exported to $src"
fi
echo "== build: native preset in $build"
(cd "$src" && cmake --preset native -B "$build" >/dev/null)
targets=(archive rtl)
if cmake --build "$build" --target help | grep -q '^instarc:'; then targets+=(instarc); fi
cmake --build "$build" -j 2 --target "${targets[@]}"
instarc=""
[ -x "$build/bin/instarc" ] && [[ " ${targets[*]} " == *" instarc "* ]] && instarc="$build/bin/instarc"
[ -n "$instarc" ] || echo "note: instarc is not in the build yet; its rows are left out"

mkdir -p "$out/bin"
flags=(-std=c++20 -O2 -g -DNDEBUG -Wall -Wextra)
# The libraries the archive library needs, in link order (older trees have no platform base).
archive_libs() { for lib in archive platform rtl; do [ -f "$1/lib/lib$lib.a" ] && echo "$1/lib/lib$lib.a"; done; }
g++ "${flags[@]}" -o "$out/bin/zlib_limit" bench/zlib_limit.cpp -lz -pthread
g++ "${flags[@]}" -I "$src" -o "$out/bin/decompress_driver" bench/decompress_driver.cpp \
    $(archive_libs "$build") -lz -pthread

# --- variant: the same tree with a proposed change applied, built beside it --------------------
variant_instarc=""
variant_driver=""
if [ -n "${variant_patch:-}" ]; then
    vsrc="$out/src-variant"
    vbuild="$root/build/bench-native-variant"
    rm -rf "$vsrc"
    mkdir -p "$vsrc"
    git -C "$root" archive "${commit:-HEAD}" | tar -x -C "$vsrc"
    # The exported tree lies inside this repository: without the ceiling, git apply would work
    # relative to the repository and skip, silently, every file outside the tree's folder.
    (cd "$vsrc" && GIT_CEILING_DIRECTORIES="$(dirname "$vsrc")" git apply "$variant_patch")
    echo "== variant: ${commit:-HEAD} + $variant_patch, built in $vbuild"
    (cd "$vsrc" && cmake --preset native -B "$vbuild" >/dev/null)
    cmake --build "$vbuild" -j 2 --target archive rtl instarc
    variant_instarc="$vbuild/bin/instarc"
    variant_driver="$out/bin/decompress_driver-variant"
    g++ "${flags[@]}" -I "$vsrc" -o "$variant_driver" bench/decompress_driver.cpp \
        $(archive_libs "$vbuild") -lz -pthread
fi
