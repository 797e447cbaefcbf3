#!/usr/bin/env bash
# Builds the Windows tool, kestrova.exe (preset windows), and runs its tests
# under wine: the unit tests cross-built beside it, then the end-to-end cases,
# driven from Linux by a native runner. The runner's tree (preset cross-e2e,
# build-cross-e2e) serves s390x.sh too, which runs its other label: whichever
# of the two runs second finds it built. Its status is that of the ctest run
# that failed, or 1 when a wine started a second server for the prefix (or
# when the checkout changed while the tests ran, below).
#
# When every test passed, and only then, it writes the record that
# scripts/release.sh asks for before it packs kestrova.exe:
# build-windows/kestrova.exe.tested, with the commit, whether the tree had
# changes not committed, and the program's sha256 (scripts/tested.sh). Its
# first step removes the record of a run before, so that a run that fails,
# or is stopped, leaves none; a commit made or a file changed while it runs
# leaves none either, and fails it.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/tested.sh
program=build-windows/kestrova.exe
forget_tested "$program"
# The commit and the tree that the build is of: the record names them.
begun=$(tree_state)

step() { printf '\n=== %s\n' "$*"; }

. scripts/wine.sh
# The end-to-end cases run with a TMPDIR of their own, not the one
# start_wine saw: wine must find the prefix's one server all the same.
tests_tmpdir=$(mktemp -d)
trap 'stop_wine; rm -rf "$tests_tmpdir"' EXIT
step "Making a wine prefix of its own: wine's first start"
start_wine

cmake --preset windows
step "Building kestrova.exe and its unit tests with MinGW-w64 (bench/README.md has the times it takes)"
cmake --build --preset windows
ctest --preset windows

cmake --preset cross-e2e
step "Building the native runner of the end-to-end cases (none if s390x.sh built it)"
cmake --build --preset cross-e2e
step "Running the end-to-end cases against kestrova.exe under wine" \
    "(windows.WineTerminal shows nothing until it ends; bench/README.md has the times it takes)"
status=0
TMPDIR=$tests_tmpdir ctest --preset windows-e2e || status=$?
# A wine that missed the server makes its own folder under its TMPDIR.
servers=$(find "$tests_tmpdir" -name 'server-*' -print -quit)
if [ -n "$servers" ]; then
    echo "windows.sh: a wine with another TMPDIR started a second server for the prefix: $servers" >&2
    exit 1
fi
[ "$status" -eq 0 ] || exit "$status"
record_tested "$program" "$begun"
