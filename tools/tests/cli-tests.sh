#!/usr/bin/env bash
# Black-box tests of instarc: each case runs the program in a scratch folder and checks its exit
# status, output and files. Usage: cli-tests.sh INSTARC [RUNNER]; with RUNNER (the Wine
# wrapper) the same cases run the Windows program.
set -uo pipefail
instarc=$(realpath "$1")
runner=${2:-}
native=${3:-}
if [ -n "$native" ] && [ ! -x "$native" ]; then
    echo "SKIP: no native instarc at $native (build the native preset first): bytes not compared"
    native=
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/instarc-cli.XXXXXX")
chmod 755 "$scratch"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

failures=0
passes=0
# As root every file is readable: the rows about unreadable files run instarc as nobody.
as_user=()
ia() { if [ -n "$runner" ]; then "$runner" "$instarc" "$@"; else "${as_user[@]}" "$instarc" "$@"; fi; }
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
for bad in "" "frobnicate" "pack onlyone" "pack -j 0 src a.inst" "pack -l abc src a.inst" "pack -l 42 src a.inst" \
           "list --keep a.inst" "extract a.inst" "test -x a.inst"; do
    # shellcheck disable=SC2086
    run 2 $bad && check 'grep -q "^instarc: " err && grep -q "instarc --help" err' "usage error for '$bad' says so"
done

# --- pack, list, extract, test -----------------------------------------------------------
run 0 pack -q src demo.inst && check '[ -s demo.inst ]' "pack writes the archive"
check '[ "$(cat err)" = "instarc: warning: 1 empty file and 1 empty folder not stored (the format keeps no empty folders; --keep-empty stores empty files)" ]' "quiet pack prints only the warning: $(cat err)"
run 0 pack -q --keep-empty src keep-empty.inst && run 0 list --long keep-empty.inst
check 'grep -qx "0	0	empty.txt" out' "--keep-empty stores an empty entry: $(tr '\t\n' '| ' <out)"
run 0 extract -q keep-empty.inst ke && check '[ -f ke/empty.txt ] && [ ! -s ke/empty.txt ]' "the empty entry unpacks as an empty file"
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
run 2 pack -q -l 10 src bad.inst && check 'grep -qx "instarc: -l takes a level from -1 to 9, got .10." err && [ ! -e bad.inst ]' "level 10 is a usage error: $(cat err)"
run 2 pack -q -j 0 src bad.inst && check 'grep -qx "instarc: -j takes a number of threads from 1 to 1024, got .0." err' "-j 0 states the range: $(cat err)"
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
run 0 pack --fake-stderr-is-console src p.inst && check 'grep -q "\[#* *\] *[0-9]*%  [0-9.]*/0.5 MB  [0-9]*/4 files" err' "pack shows progress by bytes on a terminal: $(tail -c 300 err)"
check 'grep -q "^instarc: 4 files, 0.5 MB in, 0.[0-9] MB out ([0-9.]* %), [0-9.]* s$" err' "pack ends with a summary: $(tail -1 err)"
run 0 extract --fake-stderr-is-console demo.inst pdest && check 'grep -q "%" err && grep -q "4 files" err' "extract shows progress on a terminal"
run 0 pack src np.inst && check '! grep -q "\[" err && grep -q "^instarc: 4 files" err' "no progress but the summary when stderr is not a terminal: $(cat err)"

# --- pack refuses what would not come back out, and never loses the old archive ---------------
# One row per case: a fresh folder with src/ (made by SETUP) and an old archive o.inst; pack must
# exit with WANT, leave o.inst byte for byte, and leave nothing else behind (no temporary file).
# row NAME WANT SETUP [PACK ARGS...] (default: pack -q src o.inst)
row() {
    local name=$1 want=$2 setup=$3; shift 3
    [ $# -gt 0 ] || set -- pack -q src o.inst
    rm -rf row; mkdir -p row/src; chmod 755 row
    (cd row && eval "$setup")
    printf 'old archive' >row/o.inst
    pushd row >/dev/null
    if run "$want" "$@"; then
        check '[ "$(cat o.inst)" = "old archive" ]' "$name: the old archive was replaced"
        check '[ "$(ls -A | grep -v -x -e src -e o.inst -e out.raw -e err.raw -e out -e err -e afile -e new.inst)" = "" ]' "$name: left behind: $(ls -A | tr '\n' ' ')"
        check 'grep -q "^instarc: " err' "$name: says nothing"
    else
        fail "$name (see above)"
    fi
    popd >/dev/null
    chmod -R u+rwx row 2>/dev/null
}
name_row() {  # a row whose source holds one file (or folder) of a given name
    row "name '$1'" 1 "mkdir -p \"src/\$(dirname '$1')\"; echo x >'src/$1' && [ -e 'src/$1' ]"
}
row "missing source" 1 ":" pack -q nosuchdir o.inst
row "source is a file" 1 "echo x >afile" pack -q afile o.inst
for name in CON.txt nul trail. 'sp ' 'q?.txt' 'a|b' 'dir./x' "$(printf '\344\270\255.txt')"; do
    if [ -n "$runner" ] && [ "$name" != CON.txt ] && [ "$name" != nul ] && [ "$name" != "$(printf '\344\270\255.txt')" ]; then
        # Wine shows a name Windows cannot hold under a made-up short name: not this row's case.
        echo "SKIP under Wine: name '$name' (Windows lists it under another name)"; continue
    fi
    name_row "$name"
done
long=src; for i in 0 1 2 3 4; do long=$long/folder0${i}_$(printf '%050d' 0); done
row "folder path over 255 bytes" 1 "mkdir -p '$long' && echo x >'$long/file.txt'"
row "file of 4 GiB + 100 bytes" 1 "truncate -s 4294967396 src/big.bin"
row "folder link loop" 1 "mkdir -p src/d && echo x >src/d/f && ln -s .. src/d/up"
row "level 42" 2 "echo x >src/a" pack -q -l 42 src o.inst
row "-j 0" 2 "echo x >src/a" pack -q -j 0 src o.inst
if [ -z "$runner" ]; then
    [ "$(id -u)" = 0 ] && as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    row "unreadable file" 1 "echo x >src/a; echo y >src/locked; chmod 000 src/locked; chmod 777 ."
    row "unreadable folder" 1 "mkdir src/closed; echo y >src/closed/f; chmod 000 src/closed; chmod 777 ."
    as_user=()
else
    echo "SKIP under Wine: unreadable files and folders (Wine runs as root here and reads them)"
fi
# Lenient packing gives the old behaviour back, with the warnings.
row "lenient" 0 "echo x >src/ok; echo x >src/CON.txt" pack -q --lenient src new.inst
check 'grep -q "warning: .*CON.txt: name is refused by unpacking" row/err' "--lenient warns: $(cat row/err)"
if [ -z "$runner" ]; then  # on Windows the name opens the console device
    run 1 list row/new.inst && check 'grep -qx CON.txt out && grep -qx ok out && grep -q "1 entry path that unpacking refuses" err' "--lenient packs the refused name: $(tr '\n' ' ' <out)"
fi

# An interrupt while packing: the old archive stays, the temporary file goes.
mkdir -p sig/src
head -c 48000000 /dev/urandom >sig/src/big.bin
for signal in INT TERM; do
    [ -n "$runner" ] && [ $signal = TERM ] && { echo "SKIP under Wine: SIGTERM (no Windows counterpart)"; continue; }
    printf 'old archive' >sig/o.inst
    (cd sig && exec "${runner:-env}" "$instarc" pack -q -j 1 -l 9 src o.inst >out 2>err) &
    pid=$!
    for _ in $(seq 200); do ls sig | grep -q partial && break; sleep 0.05; done
    sleep 0.3
    kill -$signal $pid
    wait $pid
    status=$?
    want=$((128 + $(kill -l $signal)))
    check '[ $status = $want ]' "SIG$signal: exit $status, wanted $want; $(cat sig/err)"
    check '[ "$(cat sig/o.inst)" = "old archive" ] && [ "$(ls sig)" = "$(printf "err\no.inst\nout\nsrc")" ]' "SIG$signal: old archive kept, nothing left: $(ls sig | tr '\n' ' ')"
    check 'grep -q "interrupted" sig/err' "SIG$signal: says so: $(cat sig/err)"
done

# The same tree gives the same bytes whatever order it was made in, in NTFS order.
for tree in t1 t2; do
    mkdir -p $tree
    names=(b.txt B2.txt a.txt _u.txt Zed.txt sub/y.txt Sub2/x.txt "$(printf 'Z\303\251.txt')" "$(printf '\303\211t\303\251.txt')" f.txt)
    [ $tree = t2 ] && names=("${names[@]}" ) && readarray -t names < <(printf '%s\n' "${names[@]}" | sort -r)
    for n in "${names[@]}"; do mkdir -p "$tree/$(dirname "$n")"; printf '%s' "$n" >"$tree/$n"; done
done
run 0 pack -q t1 t1.inst && run 0 pack -q t2 t2.inst && run 0 list --raw t1.inst
check 'cmp -s t1.inst t2.inst' "one tree made in two orders gives the same bytes"
printf '%s\n' a.txt b.txt B2.txt f.txt 'sub\y.txt' 'Sub2\x.txt' Zed.txt "$(printf 'Z\303\251.txt')" _u.txt "$(printf '\303\211t\303\251.txt')" >want-order
check 'cmp -s out want-order' "entries in NTFS order: $(tr '\n' ' ' <out)"
if [ -n "$native" ]; then
    "$native" pack -q t1 native.inst 2>/dev/null
    check 'cmp -s t1.inst native.inst' "the Windows program and the native one give the same bytes"
fi

# Names with control characters are shown escaped by list and test, raw by list --raw.
run 0 pack -q --top-only t1 esc.inst
# "a.txt" (entry 1) becomes a<ESC>] ... : same length, so the entry stays valid.
printf '%s' 'a.txt' >/dev/null
cp t1.inst esc.inst
for bytes in '\033' '\007' '\177' '\235' '\201'; do
    printf "a${bytes}txt" | dd of=esc.inst bs=1 seek=2 conv=notrunc 2>/dev/null
    shown=$(printf "${bytes}" | od -An -tx1 | tr -d ' \n')
    # C0 controls are refused by unpacking, so list says the file is no good archive.
    want=0; case $shown in 1b|07) want=1 ;; esac
    run $want list esc.inst
    check 'grep -qx "a\\\\x${shown}txt" out && ! LC_ALL=C grep -q "[[:cntrl:]]" out && ! grep -q "$(printf "\302[\200-\237]")" out' "list escapes byte $shown: $(head -1 out | od -c | head -2 | tr '\n' ' ')"
    run $want list --raw esc.inst
    check '[ "$(head -1 out | od -An -tx1 | tr -d " \n" | cut -c3-4)" != 5c ]' "list --raw keeps byte $shown"
done
printf 'a\033]0;OWNED\007\033[2Jb.txt' >ownname
# An entry whose whole name is the title-and-clear attack, made from a.txt's entry.
python3 - "$PWD/t1.inst" "$PWD/own.inst" <<'PY' 2>/dev/null || cp t1.inst own.inst
import sys, struct
data = open(sys.argv[1], 'rb').read()
flen = data[0]; nlen = data[1 + flen]; off = 2 + flen + nlen
orig, comp = struct.unpack('<II', data[off:off + 8])
name = b'a\x1b]0;OWNED\x07\x1b[2Jb.txt'
open(sys.argv[2], 'wb').write(bytes([0, len(name)]) + name + data[off:off + 8 + comp])
PY
run 1 list own.inst && check 'grep -qx "a\\\\x1b\]0;OWNED\\\\x07\\\\x1b\[2Jb.txt" out' "list shows the attack escaped: $(cat out)"
run 1 test own.inst && check 'grep -q "^instarc: a.x1b" err && ! LC_ALL=C grep -q "$(printf "\033")" err' "test refuses the name and prints no escape character: $(cat err)"
run 1 test -q own.inst.missing && check '! LC_ALL=C grep -q "$(printf "\033")" err' "errors print no escape character"

# The format has no signature: a file of another kind, an archive cut short or with bytes behind
# its last entry, and entry paths that unpacking refuses give it away. list shows what it read.
seq 1 3000 >notes.txt
run 1 list notes.txt && check 'grep -q "^instarc: notes.txt: damaged, or not an archive of this format (" err' "list recognises a text file: $(tail -1 err)"
run 1 test notes.txt && check 'grep -q "not an archive of this format" err' "test recognises a text file: $(tail -2 err)"
head -c 200000 demo.inst >cut2.inst
run 1 list cut2.inst && check '[ -s out ] && grep -q "archive ends inside" err' "list shows what a cut archive holds and says it is cut: $(tail -1 err)"
cat demo.inst notes.txt >trailing.inst
run 1 list trailing.inst && check 'grep -q "numbers.txt" out && grep -q "not an archive of this format" err' "list finds bytes behind the last entry: $(tail -1 err)"
run 1 test -q trailing.inst
run 0 list demo.inst && check '[ ! -s err ]' "a good archive lists without a word"

# Memory does not grow with the entry count (native only: the limit is the process's address
# space). list and test kept every entry's path or an index of them: a million empty entries
# (11 MB) ran them out of memory. One malloc arena, or each thread would reserve 64 MiB.
if [ -z "$runner" ]; then
    python3 -c "open('many.inst', 'wb').write((b'\\x00\\x01e' + bytes(8)) * 1000000)"
    for row in "list many.inst" "test -q -j1 many.inst" "test -q -j2 many.inst"; do
        # shellcheck disable=SC2086
        (ulimit -v 32768; MALLOC_ARENA_MAX=1 "$instarc" $row >/dev/null 2>err.raw)
        status=$?
        check '[ "$status" = 0 ]' "instarc $row within 32 MiB of address space: exit $status, $(head -c 300 err.raw)"
    done
    rm -f many.inst
fi

echo "instarc CLI: $passes passed, $failures failed"
[ "$failures" = 0 ]
