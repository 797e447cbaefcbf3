#!/usr/bin/env bash
# Builds the Windows tool, kestrova.exe (preset windows), and runs its tests
# under wine: the unit tests cross-built beside it, then the end-to-end cases,
# driven from Linux by a native runner. The runner's tree (preset cross-e2e,
# build-cross-e2e) serves s390x.sh and the 32-bit run too, each of which runs
# its own label: whichever runs first builds it, and the others find it built.
#
#   bash scripts/windows.sh           the 64-bit kestrova.exe (build-windows)
#   bash scripts/windows.sh --win32   the 32-bit one (preset windows32,
#                                     build-windows32), on 32-bit Windows as
#                                     wine gives it: a prefix of its own made
#                                     with WINEARCH=win32 (scripts/wine.sh)
#
# The 32-bit run needs a machine that runs 32-bit x86 code, which
# scripts/i386.sh (or the script I386_CHECK_SCRIPT names in its place)
# tells before anything else: where it does not, the run ends at once with
# status 1 and a line that says so, never with a pass on nothing. Then wine
# must be seen running a 32-bit program (start_wine win32).
# Its status is that of the ctest run that failed, 1 when a wine started a
# second server for the prefix, when the 32-bit run cannot run here, or
# when the checkout changed while the tests ran (below); 2 for a wrong
# option.
#
# When every test passed, and only then, it writes the record that
# scripts/release.sh asks for before it packs the program:
# build-windows/kestrova.exe.tested (build-windows32/kestrova.exe.tested
# with --win32), with the commit, whether the tree had changes not
# committed, and the program's sha256 (scripts/tested.sh). Its first step
# after reading its options removes the record of a run before, so that a
# run that fails, or is stopped, leaves none; a commit made or a file
# changed while it runs leaves none either, and fails it.
set -euo pipefail
cd "$(dirname "$0")/.."

case "$#:${1:-}" in
    0:) bits=64 ;;
    1:--win32) bits=32 ;;
    *)
        echo "usage: $0 [--win32]" >&2
        exit 2
        ;;
esac
if [ "$bits" = 32 ]; then
    preset=windows32 arch=win32 what="the 32-bit kestrova.exe"
else
    preset=windows arch='' what="kestrova.exe"
fi

. scripts/tested.sh
program=build-$preset/kestrova.exe
forget_tested "$program"
# The commit and the tree that the build is of: the record names them.
begun=$(tree_state)

step() { printf '\n=== %s\n' "$*"; }

if [ "$bits" = 32 ]; then
    step "Does this machine run 32-bit x86 code (scripts/i386.sh)"
    if ! bash "${I386_CHECK_SCRIPT:-scripts/i386.sh}"; then
        echo "windows.sh: $what cannot be tested here: this machine runs no 32-bit x86 code, which wine's 32-bit half needs (above)" >&2
        exit 1
    fi
fi

. scripts/wine.sh
# The end-to-end cases run with a TMPDIR of their own, not the one
# start_wine saw: wine must find the prefix's one server all the same.
tests_tmpdir=$(mktemp -d)
trap 'stop_wine; rm -rf "$tests_tmpdir"' EXIT
step "Making a ${arch:+32-bit }wine prefix of its own: wine's first start"
start_wine $arch

cmake --preset "$preset"
step "Building $what and its unit tests with MinGW-w64 (bench/README.md has the times it takes)"
cmake --build --preset "$preset"
ctest --preset "$preset"

cmake --preset cross-e2e
step "Building the native runner of the end-to-end cases (none if another run built it)"
cmake --build --preset cross-e2e
step "Running the end-to-end cases against $what under wine" \
    "($preset.WineTerminal shows nothing until it ends; bench/README.md has the times it takes)"
status=0
TMPDIR=$tests_tmpdir ctest --preset "$preset-e2e" || status=$?
# A wine that missed the server makes its own folder under its TMPDIR.
servers=$(find "$tests_tmpdir" -name 'server-*' -print -quit)
if [ -n "$servers" ]; then
    echo "windows.sh: a wine with another TMPDIR started a second server for the prefix: $servers" >&2
    exit 1
fi
[ "$status" -eq 0 ] || exit "$status"
record_tested "$program" "$begun"
