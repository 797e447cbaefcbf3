#!/usr/bin/env bash
# Builds and tests the tool as a distribution builds it: from the source
# archive of the commit (HEAD, as scripts/release.sh makes it), unpacked
# where no git repository is, linked dynamically (KESTROVA_STATIC=OFF),
# build type None, and the compiler and linker flags of dpkg-buildflags,
# which CMake takes from the environment. CMake reads no CPPFLAGS, so they
# go with the compiler's flags, as Debian's tools do. The tests must run
# and pass: a build that found none fails (ctest --no-tests=error), since
# no test run is not a pass. The notices are written too, to see that they
# leave the shared libraries out: those are not part of the program; notices
# that are not there, or cannot be read, fail as their check, not as clean
# ones. Changes not committed are not in the archive.
#
# The program must keep its debug information (.debug_info): a
# distribution's packaging strips it into a debug package of its own, and
# keeps it whole when asked to (DEB_BUILD_OPTIONS=nostrip). The dynamic
# build therefore leaves it in (in its new folder, KESTROVA_SPLIT_DEBUG takes
# its default from KESTROVA_STATIC).
#
# A failed step ends the run with status 1, naming it; the source and the
# build are then left in their folder under TMPDIR for a look, and the last
# line names it. A run that passes leaves nothing there.
# Needs the packages of the task distro of doc/needs.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/package_names.sh

eval "$(dpkg-buildflags --export=sh)"
export CXXFLAGS="$CXXFLAGS $CPPFLAGS" CFLAGS="$CFLAGS $CPPFLAGS"

# The source and the build outside the checkout, so that nothing of its git
# repository can reach them; build-distro/ keeps the archive. They are left
# for a look after a failure.
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-distro-XXXXXX")
fail() {
    echo "FAIL: $*"
    exit 1
}
# Whatever ends the run, the status it was given stays.
on_exit() {
    local status=$?
    [ "$status" -eq 0 ] || echo "FAIL: the source and the build are left in $work"
    exit "$status"
}
trap on_exit EXIT
rm -rf build-distro
mkdir build-distro
make_source_archive "build-distro/$src_name"
tar -xzf "build-distro/$src_name" -C "$work"
source=$work/kestrova-$version
if git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
    fail "$source lies inside a git repository: set TMPDIR to a folder outside one"
fi

build=$work/build
cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DKESTROVA_STATIC=OFF \
    -DKESTROVA_NOTICES=ON || fail "the configuration of the dynamic build"
cmake --build "$build" || fail "the dynamic build"
ctest --test-dir "$build" --output-on-failure --no-tests=error ||
    fail "a test of the dynamic build (above), or none was found"

# The program's sections and its dynamic section, read whole before they
# are searched: grep -q ending first would leave readelf a closed pipe, and
# pipefail its status.
elf=$(LC_ALL=C readelf -S -d -W "$build/kestrova") || fail "readelf cannot read $build/kestrova (above)"
grep -q '(NEEDED)' <<<"$elf" || fail "$build/kestrova is not dynamic"
grep -q -F ' .debug_info ' <<<"$elf" ||
    fail "$build/kestrova has no debug information (.debug_info): the build stripped it, which leaves a distribution's packaging none to keep"
# grep's status 1 is "none named"; 2, a file that is not there or cannot be read.
shared=$(grep -E '^  File: .*\.so' "$build/THIRD-PARTY-NOTICES") || [ $? -eq 1 ] ||
    fail "the notices of the dynamic build cannot be read (above): the build wrote none (-DKESTROVA_NOTICES=ON writes them)"
if [ -n "$shared" ]; then
    printf '%s\n' "$shared"
    fail "the notices of the dynamic build name shared libraries"
fi
rm -rf "$work"
echo "The distribution's build of $src_name: built, tested, linked dynamically, its debug information kept"
