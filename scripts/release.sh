#!/usr/bin/env bash
# The release: makes the four packages and the source archive of the
# commit, checks them (scripts/packages.sh) while Debian's reprotest builds
# the packages once more from the source archive, in another folder and in
# a changed world, and compares them byte for byte; where they differ,
# diffoscope says which file and how. They end in build-packages/
# with SHA256SUMS, the file that a download is checked against.
#
#   bash scripts/release.sh               all of it
#   bash scripts/release.sh --second DIR  the comparison with the packages
#                                         in DIR, made elsewhere, instead
#   bash scripts/release.sh --no-win32    (with or without --second) without
#                                         the win32 zip: its packages are then
#                                         not for publishing
#
# The win32 zip's kestrova.exe is tested under wine's 32-bit half, which
# needs a machine that runs 32-bit x86 code: before anything else the
# release asks scripts/i386.sh (or the script I386_CHECK_SCRIPT names),
# and where it says no, it refuses, with status 1 and a line that says
# why: a package that no test ran is never made. --no-win32 leaves the zip
# out instead (for CI on such a machine), tells packages.sh and the second
# build so (RELEASE_NO_WIN32=1), and the last lines say that the packages
# are not for publishing.
#
# The second build varies everything reprotest knows how to vary
# (scripts/second_build.sh, which also checks, before the first build, that
# all it needs is there and usable by the user it runs as, and fails at
# once on what is not). Run by root, it runs as nobody:nogroup; run by
# another user, it leaves out the change of user and group and says so at
# the end. The comparison's own tests run first of all
# (scripts/second_build_test.sh).
#
# Run scripts/windows.sh and scripts/windows.sh --win32 first: they test
# the kestrova.exe that each zip packs, and record that its tests passed, at
# which commit and on which bytes (build-windows/kestrova.exe.tested and
# build-windows32/kestrova.exe.tested, scripts/tested.sh). The release packs
# each only when its record names HEAD, a tree with no change not
# committed, and the bytes of the kestrova.exe it is about to pack: it
# looks before any build (after the comparison's tests and the check), and
# again after its own build of that kestrova.exe, made anew in a folder
# configured anew and, the build being reproducible, the same bytes as
# windows.sh's when the commit is the same, before its cpack; else it
# fails, saying why in one line. With --no-win32 it asks no record of the
# 32-bit one, which it does not build.
# It never runs the Windows tests itself.
# The source archive and the second build are of the commit (HEAD): changes
# not committed are not in them. Needs what the builds need, what
# scripts/packages.sh lists, and reprotest, diffoscope-minimal, disorderfs,
# faketime, locales-all and xxd.
# Status 0: released; 1: a build, a check or the comparison failed, the
# second build lacks something, or a kestrova.exe has no record of its
# tests at HEAD on its bytes; 2: a wrong option. A release whose .deb
# names a maintainer under a reserved name passes, and its last lines say
# that its packages are not for publishing, and what to set.
set -eEuo pipefail
# Whatever fails, the status is 1 (not the failed command's own).
trap 'exit 1' ERR
cd "$(dirname "$0")/.."

usage() {
    echo "usage: $0 [--second DIR] [--no-win32]" >&2
    exit 2
}
second=
no_win32=0
while [ $# -gt 0 ]; do
    case $1 in
        --second)
            if [ $# -lt 2 ] || [ ! -d "$2" ] || [ -n "$second" ]; then usage; fi
            second=$(realpath "$2")
            shift 2
            ;;
        --no-win32)
            no_win32=1
            shift
            ;;
        *) usage ;;
    esac
done
# Only the option leaves the win32 zip out, never the caller's environment.
if [ "$no_win32" -eq 1 ]; then
    export RELEASE_NO_WIN32=1
else
    unset RELEASE_NO_WIN32
fi

. scripts/package_names.sh
step() { printf '\n=== %s\n' "$*"; }
# Before a long step, so that a quiet terminal is not taken for a stuck one.
long_step() { step "$* (a long step: bench/README.md has the times it takes)"; }
failed=0

if [ "$no_win32" -eq 0 ]; then
    step "This machine runs 32-bit x86 code, which the tests of the win32 zip's kestrova.exe need (scripts/i386.sh)"
    if ! bash "${I386_CHECK_SCRIPT:-scripts/i386.sh}"; then
        echo "release.sh: REFUSED: the win32 zip cannot be made here: this machine runs no 32-bit x86 code (above), so no test of its kestrova.exe can run, and a package that no test ran is never made. Make the release on a machine that runs 32-bit code (doc/releasing.md), or give --no-win32 for packages without it, which are not for publishing." >&2
        exit 1
    fi
fi

step "The comparison of the two builds, seen failing (scripts/second_build_test.sh)"
bash scripts/second_build_test.sh || exit 1
if [ -z "$second" ]; then
    # Before the first build, a long step: a second build that cannot run.
    step "What the second build needs (scripts/second_build.sh check)"
    bash scripts/second_build.sh check || exit 1
fi
. scripts/tested.sh
exe=build-windows/kestrova.exe
exe32=build-windows32/kestrova.exe
step "kestrova.exe tested at this commit (the record of scripts/windows.sh)"
check_tested "$exe" scripts/windows.sh || exit 1
if [ "$no_win32" -eq 0 ]; then
    step "The 32-bit kestrova.exe tested at this commit (the record of scripts/windows.sh --win32)"
    check_tested "$exe32" "scripts/windows.sh --win32" || exit 1
fi

# Every folder configured anew (--fresh): a folder keeps the values of its
# cache, a -D given there or the default of an older commit, and the
# release builds what the commit says, as its second build does.
long_step "Linux packages: configure anew, build, run every test, package (workflow release)"
cmake --workflow --preset release --fresh

long_step "Windows package: configure anew, build kestrova.exe and the zip (preset windows)"
cmake --fresh --preset windows
cmake --build --preset windows
step "The kestrova.exe to pack: the one scripts/windows.sh tested"
check_tested "$exe" scripts/windows.sh || exit 1
cpack --preset windows

if [ "$no_win32" -eq 0 ]; then
    long_step "32-bit Windows package: configure anew, build the 32-bit kestrova.exe and the win32 zip (preset windows32)"
    cmake --fresh --preset windows32
    cmake --build --preset windows32
    step "The 32-bit kestrova.exe to pack: the one scripts/windows.sh --win32 tested"
    check_tested "$exe32" "scripts/windows.sh --win32" || exit 1
    cpack --preset windows32
fi

step "The packages, the source archive and SHA256SUMS in $out"
assemble_packages "$out"
cat "$out/SHA256SUMS"

left_out=
if [ -n "$second" ]; then
    long_step "Check the packages (scripts/packages.sh)"
    bash scripts/packages.sh || failed=1
    step "The same bytes as the packages in $second"
    bash scripts/second_build.sh compare "$out" "$second" || failed=1
else
    # The second build runs on one core (reprotest's num_cpus), so the
    # checks, one process at a time, run beside it; their output is shown
    # when both have ended.
    checks_log=$(mktemp "${TMPDIR:-/tmp}/kestrova-release-checks-XXXXXX")
    bash scripts/packages.sh </dev/null >"$checks_log" 2>&1 &
    checks=$!
    # Stopped with the script only while they run: once they have ended,
    # bash has reaped them, and their id may be another process's by then
    # (bash lists a job as running until it has reaped it).
    stop_checks() {
        if [ -n "$checks" ] && [[ " $(jobs -p -r | paste -sd ' ') " == *" $checks "* ]]; then
            kill -TERM "$checks" 2>/dev/null || true
        fi
    }
    trap 'stop_checks; rm -f "$checks_log"' EXIT
    long_step "A second build of the commit by reprotest, every variation, compared by diffoscope," \
        "beside the checks of the packages"
    if [ "$(id -u)" -ne 0 ]; then
        left_out="(run by $(id -un), not root: the second build did not vary the user and group)"
    fi
    if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
        echo "(changes not committed here are not in the source archive, nor in the second build)"
    fi
    bash scripts/second_build.sh reprotest "$out" "$out/$src_name" build-reprotest || failed=1
    wait "$checks" || failed=1
    checks=''
    step "Check the packages (scripts/packages.sh), run beside the second build"
    cat "$checks_log"
fi

[ -z "$left_out" ] || printf '\n%s\n' "$left_out"
if [ "$failed" -ne 0 ]; then
    step "The release failed"
    exit 1
fi
step "Released: the packages (${release_packages[*]}), the source archive and SHA256SUMS are in $out/"
if [ "$no_win32" -eq 1 ]; then
    printf '\nNOT FOR PUBLISHING: made without the win32 zip (--no-win32), which a release must have: make it on a machine that runs 32-bit x86 code.\n'
fi

# A maintainer under a name that never answers is the default of
# CMakeLists.txt: the release passes with it (CI's does), but its last lines
# say what the .deb names and what to set. Only a setting committed in
# CMakeLists.txt reaches both builds: the first configures its folders
# anew, and the second builds the source archive of HEAD, which neither a
# -D nor build-release's cache is in.
maintainer=$(dpkg-deb -f "$out/$deb_name" Maintainer)
if grep -q -i -E -e "$reserved_names" <<<"$maintainer"; then
    printf '\nNOT FOR PUBLISHING: the .deb names as its maintainer "%s", an address that never answers (its Maintainer, its copyright'"'"'s Upstream-Contact, its changelog'"'"'s signatures).\n' "$maintainer"
    printf 'Set KESTROVA_DEB_MAINTAINER in CMakeLists.txt to a name and an address that answers, commit it, and run the release again.\n'
fi
