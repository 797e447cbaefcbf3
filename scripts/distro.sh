#!/usr/bin/env bash
# Builds and tests the tool as a distribution builds it: from the source
# archive of the commit (HEAD, as scripts/release.sh makes it), unpacked
# where no git repository is, linked dynamically (KESTROVA_STATIC=OFF),
# build type None, and the compiler and linker flags of dpkg-buildflags,
# which CMake takes from the environment. CMake reads no CPPFLAGS, so they
# go with the compiler's flags, as Debian's tools do. The notices are
# written too, to see that they leave the shared libraries out: those are
# not part of the program. Changes not committed are not in the archive.
# Needs dpkg-dev (dpkg-buildflags) and groff-base, besides what the default
# build needs, and git.
set -eEuo pipefail
cd "$(dirname "$0")/.."

. scripts/package_names.sh

eval "$(dpkg-buildflags --export=sh)"
export CXXFLAGS="$CXXFLAGS $CPPFLAGS" CFLAGS="$CFLAGS $CPPFLAGS"

# The source and the build outside the checkout, so that nothing of its git
# repository can reach them; build-distro/ keeps the archive. They are left
# for a look after a failure.
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-distro-XXXXXX")
trap 'echo "FAIL: the source and the build are left in $work"' ERR
rm -rf build-distro
mkdir build-distro
make_source_archive "build-distro/$src_name"
tar -xzf "build-distro/$src_name" -C "$work"
source=$work/kestrova-$version
if git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
    echo "FAIL: $source lies inside a git repository: set TMPDIR to a folder outside one"
    exit 1
fi

build=$work/build
cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DKESTROVA_STATIC=OFF \
    -DKESTROVA_NOTICES=ON
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure

readelf -dW "$build/kestrova" | grep -q NEEDED || { echo "FAIL: $build/kestrova is not dynamic"; exit 1; }
if grep -E '^  File: .*\.so' "$build/THIRD-PARTY-NOTICES"; then
    echo "FAIL: the notices of the dynamic build name shared libraries"
    exit 1
fi
rm -rf "$work"
echo "The distribution's build of $src_name: built, tested, linked dynamically"
