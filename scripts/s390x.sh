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
step "Building the s390x tool and its unit tests (a minute or two)"
cmake --build --preset s390x
step "Running the unit tests under qemu-s390x (a minute or more)"
ctest --preset s390x

cmake --preset s390x-e2e
step "Building the native runner of the end-to-end cases (a minute)"
cmake --build --preset s390x-e2e
step "Running the end-to-end cases against the s390x tool under qemu-s390x (a few minutes)"
ctest --preset s390x-e2e
