#!/usr/bin/env bash
# The distribution's build seen failing: scripts/distro.sh run in a copy of
# the checkout as it is now (the change being made, committed there), with
# a TMPDIR of the suite's own. Passing, it leaves nothing in that TMPDIR;
# with a test planted in the copy that fails, with the program stripped by
# the build (the default of KESTROVA_SPLIT_DEBUG made ON again, as it was
# for every build), or with TMPDIR inside a git repository, it fails with
# status 1 and names what failed. Each case is a whole build, but the last.
#
# Needs the packages of the task distro of doc/needs.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v dpkg-buildflags >/dev/null; then
    echo "$0: no dpkg-buildflags: apt-get install dpkg-dev" >&2
    exit 1
fi

. scripts/cases.sh
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-distro-test-XXXXXX")
case_tmp=$tmp
trap 'rm -rf "$tmp"' EXIT

tree=$tmp/tree
tree_of_checkout "$tree"
mkdir "$tmp/tmpdir"
distro() { env TMPDIR="$tmp/tmpdir" bash "$tree/scripts/distro.sh"; }
# What the last run left in the suite's TMPDIR; emptied for the next case.
nothing_left() {
    if [ -z "$(ls -A "$tmp/tmpdir")" ]; then echo "nothing left"; else ls -A "$tmp/tmpdir"; fi
    rm -rf "${tmp:?}/tmpdir" && mkdir "$tmp/tmpdir"
}
# The copy's files changed as "$@" says (a command run in it), committed:
# distro.sh builds the commit.
change() {
    local what=$1
    shift
    (cd "$tree" && "$@")
    git -C "$tree" -c user.name=tests -c user.email=tests@localhost -c commit.gpgsign=false \
        commit -q -a -m "$what"
}
undo() { git -C "$tree" reset -q --hard HEAD~1; }

check "the build passes" 0 "^The distribution's build of .*: built, tested, linked dynamically, its debug" '^FAIL' -- \
    distro
check "passing, it leaves nothing in TMPDIR" 0 '^nothing left$' '' -- nothing_left

change "a test that fails" sh -c 'echo "add_test(NAME planted.Fails COMMAND \${CMAKE_COMMAND} -E false)" >>tests/CMakeLists.txt'
check "a test fails" 1 '[0-9]+ - planted\.Fails \(Failed\)' "^The distribution's build of" -- distro
cp "$case_tmp/out" "$tmp/a-test-fails.out"
check "a test fails: the run says so" 0 '^FAIL: a test of the dynamic build' '' -- cat "$tmp/a-test-fails.out"
check "a test fails: the run names its folder" 0 "^FAIL: the source and the build are left in $(q "$tmp/tmpdir")/" '' -- \
    cat "$tmp/a-test-fails.out"
undo
nothing_left >/dev/null

change "the program stripped, as every build did" sed -i \
    's/set(kestrova_split_debug_default OFF)/set(kestrova_split_debug_default ON)/' cmake/hardening.cmake
check "the program stripped" 1 '^FAIL: .*/kestrova has no debug information \(\.debug_info\)' \
    "^The distribution's build of" -- distro
undo
nothing_left >/dev/null

mkdir "$tree/inside"
check "TMPDIR inside a git repository" 1 '^FAIL: .* lies inside a git repository' \
    "^The distribution's build of" -- env TMPDIR="$tree/inside" bash "$tree/scripts/distro.sh"

cases_end "the distribution's build"
