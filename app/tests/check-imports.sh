#!/usr/bin/env bash
# setup.exe may import only libraries that Windows never takes from the program's own folder:
# its known system libraries (KnownDLLs), and the common controls, which the manifest binds to
# the system's side-by-side copy. ntdll.dll is mapped into every process by the system itself
# before any library is looked up, so it is never searched for either. Anything else it imports would be loaded from beside
# setup.exe, the Downloads folder, before main() can restrict the search (see app/main.cpp).
#   check-imports.sh <objdump> <program.exe>
set -euo pipefail
objdump=$1 program=$2
allowed=" advapi32.dll comdlg32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll
          shell32.dll shlwapi.dll user32.dll imm32.dll rpcrt4.dll combase.dll ws2_32.dll
          comctl32.dll ntdll.dll "
imports=$("$objdump" -p "$program" | awk '/DLL Name:/ { print tolower($3) }' | sort -u)
[ -n "$imports" ] || { echo "FAIL: no import table read from $program"; exit 1; }
status=0
for dll in $imports; do
    if [[ "$allowed" == *" $dll "* ]]; then
        echo "  ok    $dll"
    else
        echo "  FAIL  $dll: not a known system library; load it with LoadLibraryExW(...,"
        echo "        LOAD_LIBRARY_SEARCH_SYSTEM32) or do without it"
        status=1
    fi
done
exit $status
