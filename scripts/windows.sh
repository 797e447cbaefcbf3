#!/usr/bin/env bash
# Builds the Windows tool, kestrova.exe (preset windows), and runs its tests
# under wine: the unit tests cross-built beside it, then the end-to-end cases,
# driven from Linux by a native runner (preset windows-e2e).
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/wine.sh
trap stop_wine EXIT
start_wine

step() { printf '\n=== %s\n' "$*"; }

cmake --preset windows
step "Building kestrova.exe and its unit tests with MinGW-w64 (a minute or two)"
cmake --build --preset windows
step "Running the unit tests under wine (about a minute)"
ctest --preset windows

cmake --preset windows-e2e
step "Building the native runner of the end-to-end cases (a minute)"
cmake --build --preset windows-e2e
step "Running the end-to-end cases against kestrova.exe under wine (a few minutes)"
ctest --preset windows-e2e
