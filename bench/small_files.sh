#!/usr/bin/env bash
# Many small files: `instarc extract` against `tar xzf` on FILES files of 100 bytes (1,000 per
# folder), and the system calls per entry of each (strace -c on a tenth of them).
#
#   bash bench/small_files.sh [--files N] [--rounds R] [--instarc PATH]
#
#   --files N       files in the tree (default 200000)
#   --rounds R      timed rounds of each, in turn (default 3)
#   --instarc PATH  the program to measure (default build/native/bin/instarc)
#
# Scratch files go to build/bench/small. Caches are warm; `sync` runs before each step, untimed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

files=200000
rounds=3
instarc="$root/build/native/bin/instarc"
while [ $# -gt 0 ]; do
    case "$1" in
        --files) files=$2; shift 2 ;;
        --rounds) rounds=$2; shift 2 ;;
        --instarc) instarc=$(realpath "$2"); shift 2 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done

work="$root/build/bench/small"
mkdir -p "$work"
cd "$work"

# The tree, its archive and its tarball, each once per size.
make_tree() {  # <folder> <files>
    python3 - "$1" "$2" <<'EOF'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    folder = os.path.join(root, "d%04d" % (i // 1000))
    if i % 1000 == 0:
        os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%04d.txt" % (i % 1000)), "wb") as f:
        f.write(("%d-" % i * 40).encode()[:100])
EOF
}
for n in "$files" $((files / 10)); do
    if [ ! -e "tree-$n.inst" ]; then
        rm -rf "tree-$n"
        make_tree "tree-$n" "$n"
        "$instarc" pack -q "tree-$n" "tree-$n.inst"
        tar czf "tree-$n.tgz" -C "tree-$n" .
        rm -rf "tree-$n"
    fi
done

timed() {  # <label> <command...>: prints wall seconds
    rm -rf out && mkdir out && sync
    local start end
    start=$(date +%s.%N)
    "${@:2}" >/dev/null
    end=$(date +%s.%N)
    printf '%-16s %6.2f s\n' "$1" "$(echo "$end - $start" | bc)"
}

echo "== $files files of 100 bytes, wall time"
for _ in $(seq "$rounds"); do
    timed "instarc extract" "$instarc" extract -q "tree-$files.inst" out
    timed "tar xzf" tar xzf "tree-$files.tgz" -C out
done

if command -v strace >/dev/null; then
    n=$((files / 10))
    echo "== system calls per entry ($n files; strace -c -f)"
    for tool in instarc tar; do
        rm -rf out && mkdir out
        if [ "$tool" = instarc ]; then
            strace -c -f -o strace.txt "$instarc" extract -q "tree-$n.inst" out
        else
            strace -c -f -o strace.txt tar xzf "tree-$n.tgz" -C out
        fi
        awk -v n="$n" -v tool="$tool" '
            $NF ~ /^[a-z_0-9]+$/ && $4 ~ /^[0-9]+$/ && $NF != "total" { calls[$NF] = $4; sum += $4 }
            END {
                printf "%-8s %5.2f calls per entry:", tool, sum / n
                for (c in calls) if (calls[c] / n >= 0.05) printf " %s %.2f", c, calls[c] / n
                printf "\n"
            }' strace.txt
    done
fi
rm -rf out
