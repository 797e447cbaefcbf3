#!/usr/bin/env bash
# The release seen failing: scripts/release.sh run for real in a copy of
# this checkout (scripts/cases.sh's tree_of_checkout), with every step it
# calls replaced by a stand-in that says it ran and passes, or fails with a
# given status: in the copy, scripts/second_build_test.sh,
# scripts/second_build.sh (check, compare, reprotest) and scripts/packages.sh;
# first on the PATH, cmake and cpack, which make small made-up packages
# where the builds would leave theirs, the .deb a real one (dpkg-deb) whose
# Maintainer is the KESTROVA_DEB_MAINTAINER of the copy's CMakeLists.txt
# (with STANDIN_CONFIGURE=real, the one that a real configure of the preset
# release, tests off, writes into build-release/'s control file). The
# stand-in reprotest fails where the .deb names another maintainer than the
# source archive's CMakeLists.txt, as the real second build then differs.
# STANDIN_FAIL=NAME[:STATUS] says which stand-in fails (status 1 when none
# is given). Each case names the status it expects, a line the output must
# hold and one it must not; a release that passes must leave SHA256SUMS
# naming exactly the four packages and the source archive, each checksum
# right. The copy's scripts/i386.sh is a stand-in that says the machine runs
# 32-bit code; one named by I386_CHECK_SCRIPT says it does not, and the
# release must refuse before any step, or, given --no-win32, make the
# packages but the win32 zip, tell the checks and the second build so
# (RELEASE_NO_WIN32), and say that they are not for publishing.
#
# Last, real configures in folders of their own, tests off: the settings
# that a release depends on follow the commit and each other when a folder
# is configured again, and a value given with -D stays.
#
# Needs git, dpkg-deb and what the preset release configures with; no
# build, no reprotest, no network.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/package_names.sh
. scripts/cases.sh
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-release-test-XXXXXX")
case_tmp=$tmp
trap 'rm -rf "$tmp"' EXIT

# What every stand-in starts with: it says how it was called, and fails
# when STANDIN_FAIL names it. Those of the builds call it after making
# their files: a failed step may leave its packages, and the release must
# stop on the status all the same.
# shellcheck disable=SC2016 # the stand-ins' own variables
prelude="$standin_prelude"'
# The maintainer that the CMakeLists.txt on standard input sets.
maintainer_of() { sed -n "s/^[a-z_]*(KESTROVA_DEB_MAINTAINER [^\"]*\"\([^\"]*\)\".*/\1/p"; }'

real_cmake=$(command -v cmake)

mkdir "$tmp/bin"
cat >"$tmp/bin/cmake" <<EOF
$prelude
. scripts/package_names.sh
case "\$*" in
    "--workflow --preset release")
        if [ "\${STANDIN_CONFIGURE:-}" = real ]; then
            "$real_cmake" --preset release -DKESTROVA_TESTS=OFF >build-release.log 2>&1 ||
                { cat build-release.log; exit 1; }
            maintainer=\$(sed -n 's/^Maintainer: //p' build-release/debian/control.in)
        else
            maintainer=\$(maintainer_of <CMakeLists.txt)
        fi
        [ -n "\$maintainer" ] || { echo "stand-in cmake: no KESTROVA_DEB_MAINTAINER"; exit 1; }
        mkdir -p build-release/tgz/bin build-release/deb/DEBIAN build-release/deb/usr/bin
        echo 'made-up program' >build-release/tgz/bin/kestrova
        tar -czf "build-release/\$tgz_name" -C build-release/tgz bin
        echo 'made-up program' >build-release/deb/usr/bin/kestrova
        printf 'Package: kestrova\nVersion: %s\nArchitecture: %s\nMaintainer: %s\nDescription: made up\n' \\
            "\$version" "\$deb_arch" "\$maintainer" >build-release/deb/DEBIAN/control
        dpkg-deb --root-owner-group -Zgzip --build build-release/deb "build-release/\$deb_name" >/dev/null
        standin workflow
        ;;
    "--preset windows") mkdir -p build-windows; standin windows-configure ;;
    "--build --preset windows") echo 'made-up program' >build-windows/kestrova.exe; standin windows ;;
    "--preset windows32") mkdir -p build-windows32; standin windows32-configure ;;
    "--build --preset windows32") echo 'made-up program' >build-windows32/kestrova.exe; standin windows32 ;;
    *) echo "stand-in cmake: not a call of the release: \$*"; exit 1 ;;
esac
EOF
cat >"$tmp/bin/cpack" <<EOF
$prelude
. scripts/package_names.sh
case "\$*" in
    "--preset windows") echo 'made-up zip' >"build-windows/\$zip_name"; standin cpack ;;
    "--preset windows32") echo 'made-up zip' >"build-windows32/\$zip32_name"; standin cpack32 ;;
    *) echo "stand-in cpack: not a call of the release: \$*"; exit 1 ;;
esac
EOF
chmod +x "$tmp/bin/cmake" "$tmp/bin/cpack"

# A copy of the checkout with the stand-ins in place of the steps,
# committed, so that the release finds nothing uncommitted.
stand_in_tree() { # DIR
    local tree=$1
    tree_of_checkout "$tree"
    printf '%s\nstandin second_build_test\n' "$prelude" >"$tree/scripts/second_build_test.sh"
    # With CHECKS_ENDED set, the checks take a second, then make that file.
    # shellcheck disable=SC2016 # the stand-in's own variables
    printf '%s\nstandin packages\n%s\n%s\n' "$prelude" \
        '[ -z "${CHECKS_ENDED:-}" ] || { sleep 1; : >"$CHECKS_ENDED"; }' \
        'echo "packages: RELEASE_NO_WIN32=${RELEASE_NO_WIN32:-unset}"' >"$tree/scripts/packages.sh"
    printf '#!/bin/sh\necho "i386.sh: this machine runs 32-bit x86 code (stand-in)"\n' >"$tree/scripts/i386.sh"
    cat >"$tree/scripts/second_build.sh" <<EOF
$prelude
case "\$#:\$1" in
    1:check) standin check ;;
    3:compare) [ -d "\$2" ] && [ -d "\$3" ] || { echo "stand-in compare: no folder"; exit 2; }; standin compare ;;
    4:reprotest)
        [ -f "\$3" ] || { echo "stand-in reprotest: no source archive \$3"; exit 2; }
        . scripts/package_names.sh
        first=\$(dpkg-deb -f "\$2/\$deb_name" Maintainer)
        second=\$(tar -xzOf "\$3" "kestrova-\$version/CMakeLists.txt" | maintainer_of)
        if [ "\$first" != "\$second" ]; then
            echo "stand-in reprotest: the .deb names \$first, the source archive \$second: the builds differ"
            exit 1
        fi
        if [ -n "\${CHECKS_ENDED:-}" ]; then
            [ -e "\$CHECKS_ENDED" ] && echo "stand-in reprotest: after the checks" ||
                echo "stand-in reprotest: beside the checks"
        fi
        echo "reprotest: RELEASE_NO_WIN32=\${RELEASE_NO_WIN32:-unset}"
        standin reprotest
        ;;
    *) echo "stand-in second_build.sh: a wrong call: \$*"; exit 2 ;;
esac
EOF
    commit_all "$tree"
}
commit_all() { # DIR
    git -C "$1" -c user.name=tests -c user.email=tests@localhost -c commit.gpgsign=false \
        commit -q -a -m "the stand-ins"
}

tree=$tmp/tree
stand_in_tree "$tree"
mkdir "$tmp/second"

# The release in DIR, the stand-in FAIL failing ('' none), with the
# release's ARGS; each run begins with no build folders.
release_in() { # DIR FAIL ARGS...
    local dir=$1 fail=$2
    shift 2
    rm -rf "$dir/build-packages" "$dir/build-release" "$dir/build-windows" "$dir/build-windows32"
    (cd "$dir" && env PATH="$tmp/bin:$PATH" STANDIN_FAIL="$fail" bash scripts/release.sh "$@")
}
release() { release_in "$tree" "$@"; }

# A release that passes, then its SHA256SUMS: the five names (four with
# --no-win32), no other, each checksum right; a line "SHA256SUMS WRONG"
# where it is not.
release_and_sums() { # ARGS...
    local status=0 out=$tree/$out
    release '' "$@" || status=$?
    [ "$status" -eq 0 ] || return "$status"
    local names expected zips=("$zip_name" "$zip32_name") count=five
    if [[ " $* " == *" --no-win32 "* ]]; then
        zips=("$zip_name") count=four
    fi
    names=$(sed 's/^[0-9a-f]\{64\}  //' "$out/SHA256SUMS" | sort)
    expected=$(printf '%s\n' "$tgz_name" "$deb_name" "${zips[@]}" "$src_name" | sort)
    if [ "$names" != "$expected" ]; then
        echo "SHA256SUMS WRONG: it names $(paste -sd ' ' <<<"$names")"
        return 1
    fi
    (cd "$out" && sha256sum --strict --quiet -c SHA256SUMS) || {
        echo "SHA256SUMS WRONG: a checksum"
        return 1
    }
    echo "SHA256SUMS: the $count files, each checksum right"
}

# The last N lines of COMMAND's output, and its status.
last_lines() { # N COMMAND...
    local n=$1 status=0
    shift
    "$@" >"$tmp/whole" 2>&1 || status=$?
    tail -n "$n" "$tmp/whole"
    return "$status"
}

released='^=== Released'
check "every step passes" 0 '^SHA256SUMS: the five files' "^SHA256SUMS WRONG|^stand-in: .*fails" -- \
    release_and_sums
check "every step passes: Released" 0 "$released" '' -- release ''
check "--second: every step passes" 0 '^SHA256SUMS: the five files' "^SHA256SUMS WRONG|^stand-in: reprotest" -- \
    release_and_sums --second "$tmp/second"
check "the comparison's tests fail" 1 '^stand-in: second_build_test: fails' "$released|^stand-in: (check|workflow)" -- \
    release second_build_test
check "the check fails: no build runs" 1 '^stand-in: check: fails' "$released|^stand-in: (workflow|windows|cpack)" -- \
    release check
check "the workflow release fails" 1 '^stand-in: workflow: fails' "$released|^stand-in: windows" -- \
    release workflow:3
check "the windows configure fails" 1 '^stand-in: windows-configure: fails' "$released|^stand-in: (windows|cpack): " -- \
    release windows-configure
check "the windows build fails" 1 '^stand-in: windows: fails' "$released|^stand-in: cpack" -- \
    release windows
check "cpack fails" 1 '^stand-in: cpack: fails' "$released|^stand-in: packages" -- \
    release cpack:2
check "the windows32 configure fails" 1 '^stand-in: windows32-configure: fails' "$released|^stand-in: (windows32|cpack32): " -- \
    release windows32-configure
check "the windows32 build fails" 1 '^stand-in: windows32: fails' "$released|^stand-in: cpack32" -- \
    release windows32
check "cpack of the win32 zip fails" 1 '^stand-in: cpack32: fails' "$released|^stand-in: packages" -- \
    release cpack32:2

# A machine that runs no 32-bit code.
printf '#!/bin/sh\necho "i386.sh: this machine runs no 32-bit x86 code: Exec format error (stand-in)"\nexit 1\n' \
    >"$tmp/no-i386.sh"
no_i386() { I386_CHECK_SCRIPT=$tmp/no-i386.sh "$@"; }
check "no 32-bit code: refused before any step" 1 '^release\.sh: REFUSED: the win32 zip cannot be made here: this machine runs no 32-bit x86 code' \
    "$released|^stand-in: " -- no_i386 release ''
check "no 32-bit code: the machine's answer shown" 1 '^i386\.sh: this machine runs no 32-bit x86 code: Exec format error \(stand-in\)$' \
    "$released" -- no_i386 release ''
check "no 32-bit code, --no-win32: released, SHA256SUMS without the win32 zip" 0 '^SHA256SUMS: the four files' \
    "^SHA256SUMS WRONG|^stand-in: .*fails|windows32|cpack32" -- no_i386 release_and_sums --no-win32
check "--no-win32: not for publishing" 0 '^NOT FOR PUBLISHING: made without the win32 zip \(--no-win32\)' '' -- \
    no_i386 release '' --no-win32
check "--no-win32: the checks told" 0 '^packages: RELEASE_NO_WIN32=1$' '' -- release '' --no-win32
check "--no-win32: the second build told" 0 '^reprotest: RELEASE_NO_WIN32=1$' '' -- release '' --no-win32
check "--second DIR --no-win32: released" 0 '^SHA256SUMS: the four files' '^stand-in: reprotest' -- \
    release_and_sums --second "$tmp/second" --no-win32
caller_no_win32() { RELEASE_NO_WIN32=1 release_and_sums "$@"; }
check "RELEASE_NO_WIN32=1 from the caller: the release still makes the win32 zip" 0 '^SHA256SUMS: the five files' \
    '^packages: RELEASE_NO_WIN32=1$' -- caller_no_win32
check "a release with every package: no such line" 0 "$released" 'NOT FOR PUBLISHING: made without' -- release ''
check "packages.sh fails" 1 '^stand-in: packages: fails' "$released" -- \
    release packages
# The release, its checks taking a second.
slow_checks() { CHECKS_ENDED=$tmp/checks-ended release ''; }
check "the checks beside the second build" 0 '^stand-in reprotest: beside the checks$' 'after the checks' -- \
    slow_checks
check "reprotest: the second build differs" 1 '^stand-in: reprotest: fails with status 1$' "$released" -- \
    release reprotest:1
check "reprotest: fails on its own" 1 '^stand-in: reprotest: fails with status 125$' "$released" -- \
    release reprotest:125
check "--second: the comparison fails" 1 '^stand-in: compare: fails' "$released|^stand-in: reprotest" -- \
    release compare --second "$tmp/second"
check "--second: the check is not run" 0 "$released" '^stand-in: check' -- \
    release check --second "$tmp/second"
check "a wrong option" 2 '^usage: ' "$released|^stand-in" -- release '' --first
check "--second twice" 2 '^usage: ' "$released|^stand-in" -- release '' --second "$tmp/second" --second "$tmp/second"
check "--second: not a folder" 2 '^usage: ' "$released|^stand-in" -- release '' --second "$tmp/none"

# The .deb's maintainer under a reserved name: the release passes, and its
# last lines say the packages are not for publishing and what to set.
check "maintainer a placeholder: not for publishing" 0 \
    "^NOT FOR PUBLISHING: .*$(q 'kestrova@pellimar.invalid')" '' -- last_lines 3 release ''
check "maintainer a placeholder: the setting to give" 0 \
    "^Set KESTROVA_DEB_MAINTAINER in CMakeLists\.txt.*commit" '' -- last_lines 3 release ''
# A tree of the stand-ins, its CMakeLists.txt naming the maintainer $2.
tree_with_maintainer() { # DIR MAINTAINER
    stand_in_tree "$1"
    set_maintainer "$@"
}
# CMakeLists.txt of DIR naming the maintainer MAINTAINER, committed.
set_maintainer() { # DIR MAINTAINER
    sed -i "s/^\([a-z_]*(KESTROVA_DEB_MAINTAINER [^\"]*\)\"[^\"]*\"/\1\"$2\"/" "$1/CMakeLists.txt"
    commit_all "$1"
}
other=$tmp/tree-localhost
tree_with_maintainer "$other" 'Jo Roe <jo@localhost>'
check "maintainer at localhost: not for publishing" 0 "^NOT FOR PUBLISHING: .*$(q 'jo@localhost')" '' -- \
    last_lines 3 release_in "$other" ''
set=$tmp/tree-maintainer
tree_with_maintainer "$set" 'Jo Roe <jo.roe@pellimar.eu>'
check "maintainer set: the release ends Released" 0 "$released" 'PUBLISHING|KESTROVA_DEB_MAINTAINER' -- \
    last_lines 3 release_in "$set" ''
check "maintainer set: the .deb has it" 0 '^Jo Roe <jo\.roe@pellimar\.eu>$' '' -- \
    dpkg-deb -f "$set/$out/$deb_name" Maintainer

# The maintainer's path: a release, its last lines asking for a maintainer;
# the maintainer set and committed; the release again in the same checkout,
# its build folders kept, every configure a real one. The .deb of the
# second release must name the new maintainer, as the second build of the
# commit does.
release_twice() { # DIR MAINTAINER
    local dir=$1
    (cd "$dir" && env PATH="$tmp/bin:$PATH" STANDIN_CONFIGURE=real bash scripts/release.sh) >"$tmp/first" 2>&1 ||
        { cat "$tmp/first"; return 1; }
    set_maintainer "$dir" "$2"
    (cd "$dir" && env PATH="$tmp/bin:$PATH" STANDIN_CONFIGURE=real bash scripts/release.sh) || return
    echo "Maintainer: $(dpkg-deb -f "$dir/$out/$deb_name" Maintainer)"
}
twice=$tmp/tree-twice
stand_in_tree "$twice"
check "released twice, the maintainer committed between: the .deb takes it" 0 \
    '^Maintainer: Jo Roe <jo\.roe@pellimar\.eu>$' "PUBLISHING|^stand-in: .*fails|builds differ|^Maintainer: .*invalid" -- \
    release_twice "$twice" 'Jo Roe <jo.roe@pellimar.eu>'

# A real configure of the checkout's copy in a folder of its own, tests
# off, with FIRST, then another with SECOND (each a list of -D, '' none):
# the settings that the packages depend on as the cache has them, and
# whether the build strips the program.
reconfigured() { # FIRST SECOND
    local dir
    dir=$(mktemp -d "$tmp/configure-XXXXXX")
    # shellcheck disable=SC2086 # one word a -D
    cmake -S "$tree" -B "$dir" -G Ninja -DKESTROVA_TESTS=OFF $1 >"$dir.log" 2>&1 || { cat "$dir.log"; return 1; }
    # shellcheck disable=SC2086
    cmake -S "$tree" -B "$dir" $2 >"$dir.log" 2>&1 || { cat "$dir.log"; return 1; }
    grep -E '^KESTROVA_(STATIC|SPLIT_DEBUG|DEB_MAINTAINER|HOMEPAGE|HARDENING):' "$dir/CMakeCache.txt"
    if grep -q -e '--only-keep-debug' "$dir/build.ninja"; then echo "build.ninja: strips the program"; fi
}
check "reconfigured dynamic: KESTROVA_SPLIT_DEBUG follows KESTROVA_STATIC" 0 '^KESTROVA_SPLIT_DEBUG:BOOL=OFF$' \
    '^KESTROVA_SPLIT_DEBUG:BOOL=ON$|strips' -- reconfigured '' -DKESTROVA_STATIC=OFF
check "reconfigured static again: KESTROVA_SPLIT_DEBUG follows back" 0 '^build.ninja: strips the program$' \
    '^KESTROVA_SPLIT_DEBUG:BOOL=OFF$' -- reconfigured -DKESTROVA_STATIC=OFF -DKESTROVA_STATIC=ON
check "a -DKESTROVA_SPLIT_DEBUG=OFF stays on a reconfigure" 0 '^KESTROVA_SPLIT_DEBUG:BOOL=OFF$' \
    '^KESTROVA_SPLIT_DEBUG:BOOL=ON$|strips' -- reconfigured -DKESTROVA_SPLIT_DEBUG=OFF ''

cases_end "the release"
