#!/usr/bin/env bash
# Builds the Windows tool, kestrova.exe (preset windows), and runs its tests
# under wine: the unit tests cross-built beside it, then the end-to-end cases,
# driven from Linux by a native runner (preset windows-e2e).
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/wine.sh
trap stop_wine EXIT
start_wine

cmake --preset windows
cmake --build --preset windows
ctest --preset windows

cmake --preset windows-e2e
cmake --build --preset windows-e2e
ctest --preset windows-e2e
