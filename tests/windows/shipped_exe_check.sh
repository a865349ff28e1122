#!/bin/bash
# Checks the exe as it ships: no debug sections (they live in the symbols file named by its debug link, which
# must lie beside it), and imports from Windows's own DLLs only, so that the one static exe runs by itself.
# Then proves the check on two spoiled copies: one given a debug section, one importing a runtime DLL.
# Usage: shipped_exe_check.sh <objdump> <objcopy> <exe>

set -u

objdump=${1:?usage: shipped_exe_check.sh <objdump> <objcopy> <exe>}
objcopy=${2:?}
exe=${3:?}

# The system DLLs the program uses. A DLL that ships with Windows is added here when the program starts to
# use one; anything else (a C++ runtime, libgcc, winpthread) means the exe is no longer self-contained.
system_dlls=(advapi32.dll bcrypt.dll comctl32.dll crypt32.dll dwmapi.dll gdi32.dll kernel32.dll msvcrt.dll
    ole32.dll oleaut32.dll shell32.dll user32.dll uxtheme.dll winhttp.dll winmm.dll wintrust.dll wtsapi32.dll)

# Prints every fault of the exe given; fails when there is one.
exe_faults() {
    local file=$1 faults=0 sections dlls dll
    sections=$("$objdump" -h "$file") || { echo "cannot read the sections of $file"; return 1; }
    if grep -Eq '^ *[0-9]+ \.z?debug' <<<"$sections"; then
        echo "$file carries debug sections:"
        grep -E '^ *[0-9]+ \.z?debug' <<<"$sections" | awk '{print "  " $2}'
        faults=1
    fi
    dlls=$("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]')
    [ -n "$dlls" ] || { echo "$file imports no DLL at all: not a program of this build"; return 1; }
    for dll in $dlls; do
        if [[ " ${system_dlls[*]} " != *" $dll "* ]]; then
            echo "$file imports $dll, which is not a system DLL"
            faults=1
        fi
    done
    return $faults
}

status=0
exe_faults "$exe" || status=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The symbols stay at hand for reading crash entries: the debug link's file beside the exe, with the symbols.
debug_name=
if "$objcopy" --dump-section .gnu_debuglink="$work/link" "$exe" "$work/copy.exe" 2>/dev/null &&
    [ -s "$work/link" ]; then
    debug_name=$(tr '\0' '\n' <"$work/link" | head -n 1)
fi
if [ -z "$debug_name" ]; then
    echo "$exe has no debug link to its symbols file"
    status=1
elif ! "$objdump" -t "$(dirname "$exe")/$debug_name" 2>/dev/null | grep -q 'io_loop'; then
    echo "$(dirname "$exe")/$debug_name is missing or holds no symbols of the program"
    status=1
fi

printf 'spoil' >"$work/section"
# objcopy warns that the new section lies below the image base; the copy is only ever read, never run.
"$objcopy" --add-section .debug_info="$work/section" --set-section-flags .debug_info=noload,readonly,debug \
    "$exe" "$work/with-debug.exe" 2>/dev/null || status=1
if exe_faults "$work/with-debug.exe" >/dev/null; then
    echo "the check let through an exe with a debug section"
    status=1
fi
# Same length, so the import table stays whole: the exe now asks for a runtime DLL in place of msvcrt.
LC_ALL=C sed 's/msvcrt\.dll/libgcc\.dll/g' "$exe" >"$work/with-runtime-dll.exe"
if exe_faults "$work/with-runtime-dll.exe" >/dev/null; then
    echo "the check let through an exe that imports libgcc.dll"
    status=1
fi

[ "$status" -eq 0 ] && echo "PASS: $(basename "$exe") has no debug sections and imports system DLLs only"
exit "$status"
