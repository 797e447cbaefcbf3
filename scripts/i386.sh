#!/usr/bin/env bash
# Whether this machine runs 32-bit x86 code, which the 32-bit kestrova.exe
# needs under wine (its 32-bit half, wine32, is i386 Linux code): a tiny
# static i386 Linux program, written here byte by byte, must run and end
# with its status, 42. A kernel without 32-bit support (IA32 emulation
# left out or turned off, a processor of another kind) refuses it ("Exec
# format error"); so does a container that forbids it. No guess from the
# processor's name or the kernel's configuration: the program either runs
# or it does not.
#
# Status 0, with a line saying so, where it runs; 1, with a line naming
# what came instead, where it does not. scripts/windows32.sh, .ci/run and
# scripts/release.sh ask this script, or the one that I386_CHECK_SCRIPT
# names instead (a stand-in that plays a machine without 32-bit code, for
# their tests).
set -euo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-i386-XXXXXX")
trap 'rm -rf "$work"' EXIT
program=$work/exit42
# The ELF header (52 bytes), one program header (32 bytes) that loads the
# whole file read-only and executable at 0x08048000, and the code at 84:
# mov eax, 1 (exit); mov ebx, 42; int 0x80.
{
    printf '\177ELF\001\001\001\000\000\000\000\000\000\000\000\000'
    printf '\002\000\003\000\001\000\000\000\124\200\004\010\064\000\000\000'
    printf '\000\000\000\000\000\000\000\000\064\000\040\000\001\000\000\000\000\000\000\000'
    printf '\001\000\000\000\000\000\000\000\000\200\004\010\000\200\004\010'
    printf '\140\000\000\000\140\000\000\000\005\000\000\000\000\020\000\000'
    printf '\270\001\000\000\000\273\052\000\000\000\315\200'
} >"$program"
chmod +x "$program"
status=0
"$program" >"$work/out" 2>&1 || status=$?
if [ "$status" -eq 42 ]; then
    echo "i386.sh: this machine runs 32-bit x86 code (a static i386 program ended with its status, 42)"
    exit 0
fi
said=$(tr '\n' ' ' <"$work/out" | sed 's/ *$//')
echo "i386.sh: this machine runs no 32-bit x86 code: a static i386 program ended with status $status, not 42${said:+ ($said)}"
exit 1
