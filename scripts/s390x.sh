#!/usr/bin/env bash
# Builds kestrova for IBM Z (s390x), a big-endian Linux (preset s390x), and
# runs its tests under qemu-s390x: the unit tests cross-built beside it, then
# the end-to-end cases, driven from a native runner (preset s390x-e2e). Only
# a big-endian host tells a float assembled from its bytes from one copied in
# the host's order.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset s390x
cmake --build --preset s390x
ctest --preset s390x

cmake --preset s390x-e2e
cmake --build --preset s390x-e2e
ctest --preset s390x-e2e
