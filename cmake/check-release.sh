#!/usr/bin/env bash
# Checks the programs in build/windows/release as they are handed out: no debug information
# in them, a link to the debug file beside each, that file holding the debug information,
# setup.exe below 1 MiB, and complete version information.
#   check-release.sh <objdump> <release folder>
set -uo pipefail
objdump=$1 release=$2
failures=0
report() {  # report <ok: 0 or 1> <description>
    if [ "$1" -eq 0 ]; then echo "  ok    $2"; else echo "  FAIL  $2"; failures=$((failures + 1)); fi
}
sections() { "$objdump" -h "$1" 2>/dev/null | awk '$1 ~ /^[0-9]+$/ { print $2 }'; }
has_section() { sections "$1" | grep -qx -- "$2"; }

for program in setup.exe instarc.exe; do
    exe=$release/$program debug=$release/$program.debug
    echo "== $program"
    [ -f "$exe" ]; report $? "it is there"
    ! sections "$exe" | grep -q '^\.debug'; report $? "no debug sections in it"
    has_section "$exe" .gnu_debuglink; report $? "it names its debug file"
    has_section "$debug" .debug_info; report $? "the debug file holds the debug information"
    fields=$(strings -e l "$exe")
    for field in CompanyName FileDescription FileVersion LegalCopyright OriginalFilename \
                 ProductName ProductVersion; do
        grep -qx "$field" <<<"$fields"; report $? "version information: $field"
    done
done
size=$(stat -c %s "$release/setup.exe" 2>/dev/null || echo 0)
[ "$size" -gt 0 ] && [ "$size" -lt 1048576 ]; report $? "setup.exe below 1 MiB: $size bytes"

if [ "$failures" -ne 0 ]; then echo "$failures failed"; exit 1; fi
echo "PASS"
