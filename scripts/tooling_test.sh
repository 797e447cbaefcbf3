#!/usr/bin/env bash
# Every test of the scripts, by the old name of their run: ctest runs them
# now (scripts/CMakeLists.txt, doc/building.md), and this is the command
# that runs every one. It is no suite itself.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$#" -eq 0 ] || { echo "tooling_test.sh: takes no names; one suite: ctest --preset tooling -R NAME" >&2; exit 2; }
exec cmake --workflow --preset tooling
