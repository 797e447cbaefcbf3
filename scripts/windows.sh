#!/usr/bin/env bash
# Builds the Windows tool, kestrova.exe (preset windows), and runs its tests
# under wine: the unit tests cross-built beside it, then the end-to-end cases,
# driven from Linux by a native runner (preset windows-e2e).
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n=== %s\n' "$*"; }

. scripts/wine.sh
trap stop_wine EXIT
step "Making a wine prefix of its own: wine's first start (several seconds)"
start_wine

cmake --preset windows
step "Building kestrova.exe and its unit tests with MinGW-w64 (about a minute)"
cmake --build --preset windows
ctest --preset windows

cmake --preset windows-e2e
step "Building the native runner of the end-to-end cases (about a minute)"
cmake --build --preset windows-e2e
step "Running the end-to-end cases against kestrova.exe under wine (about a minute;" \
    "windows.WineTerminal shows nothing until it ends, after half a minute)"
ctest --preset windows-e2e
