#!/usr/bin/env bash
# Builds kestrova for IBM Z (s390x), a big-endian Linux (preset s390x), and
# runs its tests under qemu-s390x: the unit tests cross-built beside it, then
# the end-to-end cases, driven from a native runner (preset s390x-e2e). Only
# a big-endian host tells a float assembled from its bytes from one copied in
# the host's order.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n=== %s\n' "$*"; }

cmake --preset s390x
step "Building the s390x tool and its unit tests (about a minute)"
cmake --build --preset s390x
ctest --preset s390x

cmake --preset s390x-e2e
step "Building the native runner of the end-to-end cases (about a minute)"
cmake --build --preset s390x-e2e
ctest --preset s390x-e2e
