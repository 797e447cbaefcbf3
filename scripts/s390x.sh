#!/usr/bin/env bash
# Builds kestrova for IBM Z (s390x), a big-endian Linux (preset s390x), and
# runs its tests under qemu-s390x: the unit tests cross-built beside it, then
# the end-to-end cases, driven from a native runner. Only a big-endian host
# tells a float assembled from its bytes from one copied in the host's order.
# The runner's tree (preset cross-e2e, build-cross-e2e) serves windows.sh
# too, which runs its other label: whichever of the two runs second finds it
# built. Its status is that of the ctest run that failed.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n=== %s\n' "$*"; }

cmake --preset s390x
step "Building the s390x tool and its unit tests (bench/README.md has the times it takes)"
cmake --build --preset s390x
ctest --preset s390x

cmake --preset cross-e2e
step "Building the native runner of the end-to-end cases (none if windows.sh built it)"
cmake --build --preset cross-e2e
ctest --preset s390x-e2e
