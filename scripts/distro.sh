#!/usr/bin/env bash
# Builds and tests the tool as a distribution builds it: linked dynamically
# (KESTROVA_STATIC=OFF), build type None, and the compiler and linker flags
# of dpkg-buildflags, which CMake takes from the environment. CMake reads no
# CPPFLAGS, so they go with the compiler's flags, as Debian's tools do.
# The notices are written too, to see that they leave the shared libraries
# out: those are not part of the program.
# Needs dpkg-dev (dpkg-buildflags), besides what the default build needs.
set -euo pipefail
cd "$(dirname "$0")/.."

eval "$(dpkg-buildflags --export=sh)"
export CXXFLAGS="$CXXFLAGS $CPPFLAGS" CFLAGS="$CFLAGS $CPPFLAGS"

build=build-distro
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DKESTROVA_STATIC=OFF \
    -DKESTROVA_NOTICES=ON
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure

readelf -dW "$build/kestrova" | grep -q NEEDED || { echo "FAIL: $build/kestrova is not dynamic"; exit 1; }
if grep -E '^  File: .*\.so' "$build/THIRD-PARTY-NOTICES"; then
    echo "FAIL: the notices of the dynamic build name shared libraries"
    exit 1
fi
