#!/usr/bin/env bash
# Builds the Windows tool, kestrova.exe (preset windows), and runs its tests
# under wine: the unit tests cross-built beside it, then the end-to-end cases,
# driven from Linux by a native runner (preset windows-e2e).
set -euo pipefail
cd "$(dirname "$0")/.."

export WINEDEBUG=-all
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-wine-XXXXXX")
export WINEPREFIX
stop_wine() {
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
}
trap stop_wine EXIT

# A server that stays up between runs, and the prefix's own processes
# (services, devices) started now, with nothing of the tests' to inherit:
# started by a test's run instead, they would keep its output pipes open
# after the tool has ended. The first start creates the prefix and writes
# its progress to standard error, which no test must see.
wineserver -p </dev/null >/dev/null 2>&1
wine wineboot --init </dev/null >/dev/null 2>&1

cmake --preset windows
cmake --build --preset windows
ctest --preset windows

cmake --preset windows-e2e
cmake --build --preset windows-e2e
ctest --preset windows-e2e
