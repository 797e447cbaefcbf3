#!/usr/bin/env bash
# The tests of the scripts and build files that gate a landing and a
# release: each suite tries a script on made-up input, or with one of the
# steps it calls replaced by a stand-in that fails, and fails where the
# script lets through what it is there to stop. Every suite runs, the later
# ones after one that failed too; the status is 1 if any failed.
#
#   bash scripts/tooling_test.sh            every suite
#   bash scripts/tooling_test.sh NAME...    those named (as listed below)
#
# Needs what .ci/run installs; each suite makes its files and builds in a
# folder of its own and leaves the checkout's build folders as they are.
set -euo pipefail
cd "$(dirname "$0")/.."

suites=(
    "second_build_test.sh:bash scripts/second_build_test.sh"
    "release_test.sh:bash scripts/release_test.sh"
    "debian13_test.sh:bash scripts/debian13_test.sh"
    "make_packages_test.sh:bash scripts/make_packages_test.sh"
    "packages_test.sh:bash scripts/packages_test.sh"
    "notices_test.py:python3 scripts/notices_test.py"
    "check_docs_test.py:python3 scripts/check_docs_test.py"
    "needs_test.sh:bash scripts/needs_test.sh"
    "distro_test.sh:bash scripts/distro_test.sh"
    "wine_test.sh:bash scripts/wine_test.sh"
)

wanted=("$@")
failed=()
for suite in "${suites[@]}"; do
    name=${suite%%:*}
    if [ "${#wanted[@]}" -ne 0 ] && ! printf '%s\n' "${wanted[@]}" | grep -q -x -F "$name"; then
        continue
    fi
    printf '\n=== %s\n' "$name"
    start=$SECONDS
    if bash -c "${suite#*:}" </dev/null; then
        printf '=== %s: passed (%d s)\n' "$name" "$((SECONDS - start))"
    else
        printf '=== %s: FAILED (%d s)\n' "$name" "$((SECONDS - start))"
        failed+=("$name")
    fi
done
if [ "${#failed[@]}" -ne 0 ]; then
    printf '\nThe tooling tests failed: %s\n' "${failed[*]}"
    exit 1
fi
printf '\nEvery tooling test passed\n'
