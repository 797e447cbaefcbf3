#!/usr/bin/env bash
# The distribution's build seen failing, each of its checks on its own:
# scripts/distro.sh as it is now, run in a made-up tree (a git repository
# of distro.sh, package_names.sh and a CMakeLists.txt that names a version),
# with a TMPDIR of the suite's own and a stand-in for cmake first on its
# PATH. Everything else is real: dpkg-buildflags, the source archive that
# git makes of the tree's HEAD, its unpacking, ctest (on the tests that the
# stand-in lists) and readelf (on small programs that the compiler links
# here once: dynamic with debug information, static, and without it).
#
# The stand-in configures and builds as the file build-as of the unpacked
# archive says (so a case commits it, and distro.sh must build the commit):
# the build passes, its configuration or build fails, a test fails, there
# is no test, no program, a program without debug information, or notices
# that name a shared library. It links statically and writes no notices
# unless told otherwise (-DKESTROVA_STATIC=OFF, -DKESTROVA_NOTICES=ON), as
# the project's own options do, so a distro.sh without either fails too.
# Passing, distro.sh leaves nothing in that TMPDIR; failing, it ends with
# status 1 and names what failed, and the folder it leaves.
#
# A whole build of the project would prove no more here: CI's own run of
# scripts/distro.sh is one, and shows that the project's build passes these
# checks (linked dynamically, its tests found and passing, its debug
# information kept, notices written that name no shared library).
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

# The programs the stand-in's build gives.
mkdir "$tmp/programs"
printf 'int main(void) { return 0; }\n' >"$tmp/main.c"
gcc -g -o "$tmp/programs/dynamic" "$tmp/main.c"
gcc -g -static -o "$tmp/programs/static" "$tmp/main.c"
gcc -g0 -o "$tmp/programs/no-debug-information" "$tmp/main.c"

mkdir "$tmp/bin"
cat >"$tmp/bin/cmake" <<'EOF'
#!/usr/bin/env bash
# cmake -S SOURCE -B BUILD -G Ninja -D...: the configuration; cmake --build BUILD.
set -euo pipefail
programs=$(dirname "$0")/../programs
if [ "$1" = -S ]; then
    source=$2 build=$4
    how=$(cat "$source/build-as")
    echo "stand-in cmake: configures $source as \"$how\", CXXFLAGS=$CXXFLAGS"
    [ "$how" != configure-fails ] || { echo "CMake Error: planted"; exit 1; }
    static=ON notices=OFF
    for word in "$@"; do
        case $word in
            -DKESTROVA_STATIC=*) static=${word#*=} ;;
            -DKESTROVA_NOTICES=*) notices=${word#*=} ;;
        esac
    done
    mkdir -p "$build"
    printf '%s %s %s\n' "$how" "$static" "$notices" >"$build/settings"
    case $how in
        test-fails) printf 'add_test([=[planted.Fails]=] "/bin/false")\n' ;;
        no-tests) ;;
        *) printf 'add_test([=[runs]=] "/bin/true")\n' ;;
    esac >"$build/CTestTestfile.cmake"
elif [ "$1" = --build ]; then
    build=$2
    read -r how static notices <"$build/settings"
    [ "$how" != build-fails ] || { echo "ninja: build stopped: subcommand failed."; exit 1; }
    program=dynamic
    [ "$static" = OFF ] || program=static
    [ "$how" != no-debug-information ] || program=no-debug-information
    [ "$how" = no-program ] || cp "$programs/$program" "$build/kestrova"
    if [ "$notices" = ON ]; then
        echo '  File:    /usr/lib/x86_64-linux-gnu/libc_nonshared.a (libc6-dev 2.36-9)'
        [ "$how" != notices-name-a-so ] ||
            echo '  File:    /usr/lib/x86_64-linux-gnu/libstdc++.so.6 (libstdc++6 12.2.0-14)'
    fi >"$build/THIRD-PARTY-NOTICES.new"
    [ "$notices" != ON ] || mv "$build/THIRD-PARTY-NOTICES.new" "$build/THIRD-PARTY-NOTICES"
else
    echo "stand-in cmake: $* is not what distro.sh runs"
    exit 2
fi
EOF
chmod +x "$tmp/bin/cmake"

tree=$tmp/tree
mkdir -p "$tree/scripts"
cp scripts/distro.sh scripts/package_names.sh "$tree/scripts/"
printf 'project(kestrova VERSION 9.8.7 LANGUAGES CXX)\n' >"$tree/CMakeLists.txt"
# distro.sh without one of its options, beside it, not committed.
without() { # OPTION NAME
    sed "s/ $1//" scripts/distro.sh >"$tree/scripts/$2"
    if cmp -s scripts/distro.sh "$tree/scripts/$2"; then
        echo "$0: scripts/distro.sh passes no $1" >&2
        exit 1
    fi
}
without -DKESTROVA_STATIC=OFF distro-static.sh
without -DKESTROVA_NOTICES=ON distro-no-notices.sh
git -C "$tree" init -q
mkdir "$tmp/tmpdir"
# distro.sh (or SCRIPT) on the tree's commit with build-as HOW.
distro() { # HOW [SCRIPT]
    printf '%s\n' "$1" >"$tree/build-as"
    git -C "$tree" add build-as CMakeLists.txt scripts/distro.sh scripts/package_names.sh
    git -C "$tree" -c user.name=tests -c user.email=tests@localhost -c commit.gpgsign=false \
        commit -q --allow-empty -m "built as $1"
    env PATH="$tmp/bin:$PATH" TMPDIR="$tmp/tmpdir" bash "$tree/scripts/${2:-distro.sh}"
}
# What the last run left in the suite's TMPDIR; emptied for the next case.
nothing_left() {
    if [ -z "$(ls -A "$tmp/tmpdir")" ]; then echo "nothing left"; else ls -A "$tmp/tmpdir"; fi
    rm -rf "${tmp:?}/tmpdir" && mkdir "$tmp/tmpdir"
}
# Each failing run of distro.sh names its folder and ends without the line
# of a pass.
passed="^The distribution's build of"
# Those of the tree's folder, as distro.sh runs there (-ffile-prefix-map).
flags=$(cd "$tree" && q "CXXFLAGS=$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)")

check "the build passes" 0 "^The distribution's build of kestrova-9\.8\.7\.tar\.gz: built, tested, linked dynamically, its debug" \
    '^FAIL' -- distro passes
cp "$case_tmp/out" "$tmp/passes.out"
check "passing, it leaves nothing in TMPDIR" 0 '^nothing left$' '' -- nothing_left
check "the compiler's flags: dpkg-buildflags', and CPPFLAGS with them" 0 \
    "^stand-in cmake: configures $(q "$tmp/tmpdir")/kestrova-distro-[^/]+/kestrova-9\.8\.7 as \"passes\", $flags\$" '' -- \
    cat "$tmp/passes.out"

check "a test fails" 1 '[0-9]+ - planted\.Fails \(Failed\)' "$passed" -- distro test-fails
cp "$case_tmp/out" "$tmp/a-test-fails.out"
check "a test fails: the run says so" 0 '^FAIL: a test of the dynamic build' '' -- cat "$tmp/a-test-fails.out"
check "a test fails: the run names its folder" 0 "^FAIL: the source and the build are left in $(q "$tmp/tmpdir")/" '' -- \
    cat "$tmp/a-test-fails.out"
check "a test fails: the folder is left" 0 '^kestrova-distro-' '^nothing left$' -- nothing_left

while IFS='|' read -r name how script must; do
    check "$name" 1 "$must" "$passed" -- distro "$how" "$script"
done <<'EOF'
the configuration fails|configure-fails|distro.sh|^FAIL: the configuration of the dynamic build$
the build fails|build-fails|distro.sh|^FAIL: the dynamic build$
no test found|no-tests|distro.sh|^FAIL: a test of the dynamic build \(above\), or none was found$
no program|no-program|distro.sh|^FAIL: readelf cannot read .*/build/kestrova \(above\)$
a static program: without -DKESTROVA_STATIC=OFF|passes|distro-static.sh|^FAIL: .*/build/kestrova is not dynamic$
a program without debug information|no-debug-information|distro.sh|^FAIL: .*/build/kestrova has no debug information \(\.debug_info\)
no notices: without -DKESTROVA_NOTICES=ON|passes|distro-no-notices.sh|^FAIL: the notices of the dynamic build cannot be read
EOF
check "notices that name a shared library" 1 '^FAIL: the notices of the dynamic build name shared libraries$' "$passed" -- \
    distro notices-name-a-so
cp "$case_tmp/out" "$tmp/notices.out"
check "notices that name a shared library: it is shown" 0 '^  File: +/usr/lib/x86_64-linux-gnu/libstdc\+\+\.so\.6 ' '' -- \
    cat "$tmp/notices.out"

mkdir "$tree/inside"
check "TMPDIR inside a git repository" 1 '^FAIL: .* lies inside a git repository' "$passed" -- \
    env PATH="$tmp/bin:$PATH" TMPDIR="$tree/inside" bash "$tree/scripts/distro.sh"

cases_end "the distribution's build"
