#!/usr/bin/env bash
# Black-box tests of instarc: each case runs the program in a scratch folder and checks its exit
# status, output and files. Usage: cli-tests.sh INSTARC [RUNNER]; with RUNNER (the Wine
# wrapper) the same cases run the Windows program.
set -uo pipefail
instarc=$(realpath "$1")
runner=${2:-}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/instarc-cli.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

failures=0
passes=0
ia() { if [ -n "$runner" ]; then "$runner" "$instarc" "$@"; else "$instarc" "$@"; fi; }
# run EXPECTED_STATUS ARGS...: runs instarc, keeps stdout/stderr (CRs dropped) in out/err.
run() {
    local want=$1; shift
    ia "$@" >out.raw 2>err.raw </dev/null
    status=$?
    tr -d '\r' <out.raw >out; tr -d '\r' <err.raw >err
    if [ "$status" != "$want" ]; then
        fail "instarc $* exited $status, wanted $want; stderr: $(head -c 400 err)"
        return 1
    fi
    return 0
}
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { passes=$((passes + 1)); }
check() { if eval "$1"; then pass; else fail "$2"; fi; }

# A small product tree: text, binary, nested folders, an empty file and an empty folder.
mkdir -p src/Sub/Deep src/Empty
seq 1 20000 >src/numbers.txt
head -c 300000 /dev/urandom >src/Sub/random.bin
printf 'x' >src/Sub/Deep/one.txt
: >src/empty.txt
cp src/numbers.txt src/Sub/Deep/copy.txt

# --- usage -------------------------------------------------------------------------------
run 0 --help && check 'grep -q "instarc pack" out && grep -q -- "--ignore-exclusive" out' "help lists commands and options"
run 0 --version && check 'grep -q "^instarc [0-9]" out' "version"
for bad in "" "frobnicate" "pack onlyone" "pack -j 0 src a.inst" "pack -l abc src a.inst" \
           "list --keep a.inst" "extract a.inst" "test -x a.inst"; do
    # shellcheck disable=SC2086
    run 2 $bad && check 'grep -q "^instarc: " err && grep -q "instarc --help" err' "usage error for '$bad' says so"
done

# --- pack, list, extract, test -----------------------------------------------------------
run 0 pack -q src demo.inst && check '[ -s demo.inst ]' "pack writes the archive"
check '[ ! -s err ]' "quiet pack prints nothing"
run 0 list demo.inst
sort out >listed
printf '%s\n' 'Sub\Deep\copy.txt' 'Sub\Deep\one.txt' 'Sub\random.bin' 'numbers.txt' | sort >want
check 'cmp -s listed want' "list shows the stored paths: $(tr '\n' ' ' <out)"
run 0 list --long demo.inst
check 'grep -q "^108894	[0-9]*	numbers.txt$" out && [ "$(wc -l <out)" = 4 ]' "list --long: $(head -2 out | tr '\t\n' '| ')"
run 0 extract -q demo.inst dest
check 'cmp -s src/numbers.txt dest/numbers.txt && cmp -s src/Sub/random.bin dest/Sub/random.bin && cmp -s src/Sub/Deep/one.txt dest/Sub/Deep/one.txt' "extract restores the files"
check '[ ! -e dest/empty.txt ] && [ ! -e dest/Empty ]' "empty files and folders are not stored"
run 0 test demo.inst && check 'grep -q "4 entries OK" err' "test reports a good archive"
run 0 test -q demo.inst && check '[ ! -s err ]' "quiet test prints nothing"

# The same archive for every thread count, and for each level its own header.
run 0 pack -q -j 1 src j1.inst; run 0 pack -q -j 2 src j2.inst; run 0 pack -q -j 7 src j7.inst
check 'cmp -s j1.inst j2.inst && cmp -s j1.inst j7.inst && cmp -s j1.inst demo.inst' "-j1, -j2, -j7 give identical bytes"
for level in 0 1 9; do
    run 0 pack -q -l $level --top-only src l$level.inst
    want=$(case $level in 0|1) echo 7801;; 9) echo 78da;; esac)
    got=$(od -An -tx1 -j 21 -N 2 l$level.inst | tr -d ' \n')
    check '[ "$got" = "$want" ]' "level $level header $got, wanted $want"
done
run 1 pack -q -l 10 src bad.inst && check 'grep -qx "instarc: zlib returned: Stream error" err && [ ! -e bad.inst ]' "level 10 fails as the component does: $(cat err)"
run 0 pack -q --no-paths src flat.inst && run 0 list flat.inst
check '! grep -q "\\\\" out && [ "$(wc -l <out)" = 4 ]' "--no-paths stores bare names"

# --- extract settings ----------------------------------------------------------------------
mkdir -p keep && echo mine >keep/numbers.txt
run 0 extract -q --keep demo.inst keep && check 'grep -qx mine keep/numbers.txt && [ -s keep/Sub/random.bin ]' "--keep leaves existing files"
run 0 extract -q --flat demo.inst flatdest && check '[ -s flatdest/random.bin ] && [ -s flatdest/one.txt ] && [ -d flatdest/Sub/Deep ]' "--flat drops folders"
mkdir -p nomk
run 1 extract -q --no-mkdir demo.inst nomk && check 'grep -q "kann nicht erstellt werden" err' "--no-mkdir fails on a missing folder: $(cat err)"

# --- failures --------------------------------------------------------------------------------
run 1 extract -q missing.inst x && check 'grep -q "^instarc: Datei .*missing.inst kann nicht ge.ffnet werden\. ." err' "missing archive: $(cat err)"
cp demo.inst damaged.inst
size=$(wc -c <damaged.inst)
printf '\xff\xff\xff\xff\xff\xff\xff\xff' | dd of=damaged.inst bs=1 seek=$((size - 40)) conv=notrunc 2>/dev/null
run 1 test damaged.inst && check 'grep -q "entries failed" err && grep -q "^instarc: .*: zlib returned: data error\|^instarc: .*cut short" err' "test names the damaged entry: $(cat err)"
head -c $((size - 3)) demo.inst >cut.inst
run 1 test -q cut.inst && check 'grep -q "Stream-Lesefehler\|ends inside" err' "test finds an archive cut short"
run 1 extract -q cut.inst cutdest && check 'grep -qx "instarc: Stream-Lesefehler" err' "extract of a cut archive: $(cat err)"
: >zero.inst
run 0 list zero.inst && check '[ ! -s out ]' "an empty archive lists nothing"

# --- progress ----------------------------------------------------------------------------------
run 0 pack --fake-stderr-is-console src p.inst && check 'grep -q "%" err && grep -q "files" err' "pack shows progress on a terminal"
run 0 extract --fake-stderr-is-console demo.inst pdest && check 'grep -q "%" err && grep -q "4 files" err' "extract shows progress on a terminal"
run 0 pack src np.inst && check '[ ! -s err ]' "no progress when stderr is not a terminal"

echo "instarc CLI: $passes passed, $failures failed"
[ "$failures" = 0 ]
