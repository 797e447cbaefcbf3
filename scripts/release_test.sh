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
# Before each run, what scripts/windows.sh leaves is put in the copy's
# build-windows/, and what scripts/windows.sh --win32 leaves in its
# build-windows32/: the kestrova.exe that the stand-in build makes, and the
# record of its tests written by scripts/tested.sh as windows.sh writes it,
# or, for the cases of the release refusing to pack one, no record, one of
# another commit, one made with a change not committed, or one of other
# bytes than the build then makes (the other program's record good).
#
# Then a release made over a developer's -D values in its folders, and one
# after the maintainer is committed, every configure a real one: each
# builds what the commit says, since the release configures its folders
# anew (--fresh). Last, real configures in folders of their own, tests off:
# the settings keep the cache's own rule, a -D staying over reconfigures
# and over another setting's change, in a folder configured at 1.3.0 too
# (made from that commit, when this clone has it).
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
# The release's configures, with --fresh or without: the cases of the
# release made twice show which it must be.
fresh=
case "\$*" in
    "--workflow --preset release --fresh" | "--fresh --preset windows" | "--fresh --preset windows32") fresh=--fresh ;;
esac
case "\$*" in
    "--workflow --preset release" | "--workflow --preset release --fresh")
        if [ "\${STANDIN_CONFIGURE:-}" = real ]; then
            "$real_cmake" \$fresh --preset release -DKESTROVA_TESTS=OFF >build-release.log 2>&1 ||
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
    "--preset windows" | "--fresh --preset windows" | "--preset windows32" | "--fresh --preset windows32")
        preset=\${*: -1}
        if [ "\${STANDIN_CONFIGURE:-}" = real ]; then
            "$real_cmake" \$fresh --preset "\$preset" -DKESTROVA_TESTS=OFF >"build-\$preset.log" 2>&1 ||
                { cat "build-\$preset.log"; exit 1; }
        fi
        mkdir -p "build-\$preset"
        standin "\$preset-configure"
        ;;
    "--build --preset windows" | "--build --preset windows32")
        echo 'made-up program' >"build-\${*: -1}/kestrova.exe"
        standin "\${*: -1}"
        ;;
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
    # shellcheck disable=SC2016 # lines of the stand-ins, expanded where they run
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

# What a run of scripts/windows.sh (FOLDER build-windows) or of
# scripts/windows.sh --win32 (build-windows32) left in DIR, HOW says which:
#   passed        kestrova.exe, the stand-in build's, and the record of its
#                 tests at HEAD, the tree clean
#   none          kestrova.exe and no record, as a run that failed leaves it
#   other-commit  the record made, then a commit made
#   dirty         the record made with a change not committed, which stays
#   other-bytes   the record of a kestrova.exe other than the one the
#                 stand-in build then makes
#   cut-short     the record's first line alone
#   no-program    neither kestrova.exe nor a record
# The record is scripts/tested.sh's, as windows.sh ($0) writes it.
program_left() { # DIR FOLDER HOW
    local dir=$1 folder=$2 how=$3
    mkdir -p "$dir/$folder"
    echo 'made-up program' >"$dir/$folder/kestrova.exe"
    case $how in
        none) return ;;
        no-program) rm "$dir/$folder/kestrova.exe" && return ;;
        dirty) echo 'a change not committed' >>"$dir/README.md" ;;
        other-bytes) echo 'the program tested' >"$dir/$folder/kestrova.exe" ;;
    esac
    # shellcheck disable=SC2016 # the record's own shell
    (cd "$dir" && bash -c '. scripts/tested.sh && record_tested "$1/kestrova.exe" "$(tree_state)"' \
        scripts/windows.sh "$folder") >/dev/null
    case $how in
        other-commit)
            git -C "$dir" -c user.name=tests -c user.email=tests@localhost -c commit.gpgsign=false \
                commit -q --allow-empty -m "a commit after the tests"
            ;;
        cut-short) sed -i 1q "$dir/$folder/kestrova.exe.tested" ;;
    esac
}
# What the two runs left in DIR, HOW for build-windows and HOW32 for
# build-windows32, in an order that keeps each fault to its own record:
# one of another commit made before that commit, one with a change not
# committed after the other.
windows_left() { # DIR HOW HOW32
    local dir=$1 phase i folders=(build-windows build-windows32) hows=("$2" "$3")
    for phase in other-commit '' dirty; do
        for i in 0 1; do
            case ${hows[i]} in
                other-commit | dirty) [ "$phase" = "${hows[i]}" ] || continue ;;
                *) [ -z "$phase" ] || continue ;;
            esac
            program_left "$dir" "${folders[i]}" "${hows[i]}"
        done
    done
}
# The release in DIR, the stand-in FAIL failing ('' none), with the
# release's ARGS, after a scripts/windows.sh that left what $windows says
# and a scripts/windows.sh --win32 that left what $windows32 says
# (windows_left; passed unless set); each run begins with no other build
# folders.
windows=passed
windows32=passed
release_in() { # DIR FAIL ARGS...
    local dir=$1 fail=$2 status=0
    shift 2
    rm -rf "$dir/build-packages" "$dir/build-release" "$dir/build-windows" "$dir/build-windows32"
    windows_left "$dir" "$windows" "$windows32"
    (cd "$dir" && env PATH="$tmp/bin:$PATH" STANDIN_FAIL="$fail" bash scripts/release.sh "$@") || status=$?
    # A change made for the case goes.
    git -C "$dir" checkout -q README.md
    return "$status"
}
release() { release_in "$tree" "$@"; }
# The release after a scripts/windows.sh that left HOW (windows_left).
release_after() { # HOW FAIL ARGS...
    local windows=$1
    shift
    release "$@"
}
# The release after a scripts/windows.sh --win32 that left HOW.
release32_after() { # HOW FAIL ARGS...
    local windows32=$1
    shift
    release "$@"
}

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
check "--second: packages.sh fails" 1 '^stand-in: packages: fails' "$released" -- \
    release packages --second "$tmp/second"
check "a wrong option" 2 '^usage: ' "$released|^stand-in" -- release '' --first
check "--second twice" 2 '^usage: ' "$released|^stand-in" -- release '' --second "$tmp/second" --second "$tmp/second"
check "--second: not a folder" 2 '^usage: ' "$released|^stand-in" -- release '' --second "$tmp/none"

# kestrova.exe packed only as scripts/windows.sh tested it, at HEAD, on its
# bytes: else the release stops, saying why in one line (before any build,
# or, where its own build made other bytes, before cpack).
refused='^release\.sh: refusing to pack build-windows/kestrova\.exe: '
while IFS='|' read -r how args why before; do
    # shellcheck disable=SC2086 # the release's ARGS, words
    check "kestrova.exe ${how}${args:+ (${args%% *})}: refused" 1 "$refused$why" "$released|^stand-in: ($before)" -- \
        release_after "$how" '' $args
done <<EOF
none||no record that its tests passed \(build-windows/kestrova\.exe\.tested\): run bash scripts/windows\.sh|workflow|cpack
none|--second $tmp/second|no record that its tests passed|workflow|cpack
other-commit||it was tested at commit [0-9a-f]{12}, not at HEAD \([0-9a-f]{12}\): run bash scripts/windows\.sh on this commit|workflow|cpack
dirty||it was tested with changes not committed, on [0-9a-f]{12}: commit them|workflow|cpack
other-bytes||it is not the program that was tested \(sha256 [0-9a-f]{16}\.\.\., the tested one's [0-9a-f]{16}\.\.\.\)|cpack
other-bytes|--second $tmp/second|it is not the program that was tested|cpack
cut-short||build-windows/kestrova\.exe\.tested is not a record that scripts/windows\.sh writes: run bash scripts/windows\.sh|workflow|cpack
no-program||there is none: build and test it with bash scripts/windows\.sh$|workflow|cpack
EOF
# The same of the 32-bit kestrova.exe, as scripts/windows.sh --win32
# tested it: before any build, or before the win32 zip's cpack where its
# own build made other bytes; the 64-bit one's record good each time.
refused32='^release\.sh: refusing to pack build-windows32/kestrova\.exe: '
while IFS='|' read -r how args why before; do
    # shellcheck disable=SC2086 # the release's ARGS, words
    check "the 32-bit kestrova.exe ${how}${args:+ (${args%% *})}: refused" 1 "$refused32$why" \
        "$released|^stand-in: ($before)|^release\.sh: refusing to pack build-windows/" -- release32_after "$how" '' $args
done <<EOF
none||no record that its tests passed \(build-windows32/kestrova\.exe\.tested\): run bash scripts/windows\.sh --win32, then this again$|workflow|cpack
other-commit||it was tested at commit [0-9a-f]{12}, not at HEAD \([0-9a-f]{12}\): run bash scripts/windows\.sh --win32 on this commit|workflow|cpack
dirty||it was tested with changes not committed, on [0-9a-f]{12}: commit them \(or git stash them\), run bash scripts/windows\.sh --win32 again|workflow|cpack
other-bytes||it is not the program that was tested \(sha256 [0-9a-f]{16}\.\.\., the tested one's [0-9a-f]{16}\.\.\.\).*run bash scripts/windows\.sh --win32,|cpack32
other-bytes|--second $tmp/second|it is not the program that was tested|cpack32
EOF
# --no-win32 builds no 32-bit kestrova.exe, and asks no record of one.
check "--no-win32, the 32-bit kestrova.exe with no record: released" 0 "$released" \
    "^release\.sh: refusing|build-windows32" -- release32_after none '' --no-win32
# The records of runs that passed, and the release's own builds of each
# kestrova.exe, which make the same bytes.
check "kestrova.exe tested at HEAD: packed" 0 '^build-windows/kestrova\.exe: tested by scripts/windows\.sh at HEAD \([0-9a-f]{12}\), the same bytes' \
    "^release\.sh: refusing" -- release ''
check "the 32-bit kestrova.exe tested at HEAD: packed" 0 \
    '^build-windows32/kestrova\.exe: tested by scripts/windows\.sh --win32 at HEAD \([0-9a-f]{12}\), the same bytes' \
    "^release\.sh: refusing" -- release ''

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
# The maintainer under each of RFC 2606's second-level names, or under one
# that merely ends with one: NOT FOR PUBLISHING for the first, not the
# second.
reserved=$tmp/tree-reserved
stand_in_tree "$reserved"
maintained_by() { # MAINTAINER
    set_maintainer "$reserved" "$1"
    last_lines 3 release_in "$reserved" ''
}
while IFS='|' read -r maintainer must must_not; do
    check "maintainer $maintainer" 0 "$must" "$must_not" -- maintained_by "$maintainer"
done <<EOF
Jo Roe <jo@example.com>|^NOT FOR PUBLISHING: .*$(q 'jo@example.com')|
Jo Roe <jo@example.net>|^NOT FOR PUBLISHING: .*$(q 'jo@example.net')|
Jo Roe <jo@example.org>|^NOT FOR PUBLISHING: .*$(q 'jo@example.org')|
Jo Roe <jo@x.Example.COM>|^NOT FOR PUBLISHING: .*$(q 'jo@x.Example.COM')|
Jo Roe <Jo@EXAMPLE.COM>|^NOT FOR PUBLISHING: .*$(q 'Jo@EXAMPLE.COM')|
Jo Roe <jo@notexample.com>|$released|PUBLISHING
Jo Roe <jo@my-example.org>|$released|PUBLISHING
EOF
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
# scripts/windows.sh runs before each, on the commit.
release_twice() { # DIR MAINTAINER
    local dir=$1
    windows_left "$dir" passed passed
    (cd "$dir" && env PATH="$tmp/bin:$PATH" STANDIN_CONFIGURE=real bash scripts/release.sh) >"$tmp/first" 2>&1 ||
        { cat "$tmp/first"; return 1; }
    set_maintainer "$dir" "$2"
    windows_left "$dir" passed passed
    (cd "$dir" && env PATH="$tmp/bin:$PATH" STANDIN_CONFIGURE=real bash scripts/release.sh) || return
    echo "Maintainer: $(dpkg-deb -f "$dir/$out/$deb_name" Maintainer)"
}
twice=$tmp/tree-twice
stand_in_tree "$twice"
check "released twice, the maintainer committed between: the .deb takes it" 0 \
    '^Maintainer: Jo Roe <jo\.roe@pellimar\.eu>$' "PUBLISHING|^stand-in: .*fails|builds differ|^Maintainer: .*invalid" -- \
    release_twice "$twice" 'Jo Roe <jo.roe@pellimar.eu>'

# A developer's values left in the three folders of the release (-D of the
# maintainer and the home page), then the release in the same checkout,
# every configure a real one: it builds what the commit says, not what the
# folders held, and so passes (the stand-in reprotest fails where the .deb
# names another maintainer than the source archive's CMakeLists.txt).
released_over_values() { # DIR
    local dir=$1 folder
    for folder in release windows windows32; do
        (cd "$dir" && cmake --preset "$folder" -DKESTROVA_TESTS=OFF -DKESTROVA_HOMEPAGE=https://dev.pellimar.eu/ \
            "-DKESTROVA_DEB_MAINTAINER=Dev <dev@pellimar.eu>") >"$tmp/values.log" 2>&1 ||
            { cat "$tmp/values.log"; return 1; }
    done
    windows_left "$dir" passed passed
    (cd "$dir" && env PATH="$tmp/bin:$PATH" STANDIN_CONFIGURE=real bash scripts/release.sh) || return
    echo "the folders' home pages: [$(sed -n 's/^KESTROVA_HOMEPAGE:STRING=//p' "$dir/build-release/CMakeCache.txt")]" \
        "[$(sed -n 's/^KESTROVA_HOMEPAGE:STRING=//p' "$dir/build-windows/CMakeCache.txt")]" \
        "[$(sed -n 's/^KESTROVA_HOMEPAGE:STRING=//p' "$dir/build-windows32/CMakeCache.txt")]"
    echo "Maintainer: $(dpkg-deb -f "$dir/$out/$deb_name" Maintainer)"
}
values=$tmp/tree-values
stand_in_tree "$values"
check "a -D left in the three folders: the release configures them anew" 0 '^the folders. home pages: \[\] \[\] \[\]$' \
    "builds differ|^stand-in: .*fails|^Maintainer: Dev" -- released_over_values "$values"

# Real configures of the checkout's copy in a folder of its own, tests off,
# one after the other, each with the words up to the next "/" (none for a
# plain configure again): the settings that the packages depend on as the
# cache has them then, and whether the build strips the program. The
# settings are the cache's own: a folder keeps what it holds, a default
# taken or a -D, until -D, -U or --fresh changes it.
reconfigured() { # WORD... [/ WORD...]...
    local dir args=(-G Ninja -DKESTROVA_TESTS=OFF) word
    dir=$(mktemp -d "$tmp/configure-XXXXXX")
    for word in "$@" /; do
        if [ "$word" != / ]; then
            args+=("$word")
            continue
        fi
        cmake -S "$tree" -B "$dir" "${args[@]}" >"$dir.log" 2>&1 || { cat "$dir.log"; return 1; }
        args=()
    done
    grep -E '^KESTROVA_(STATIC|SPLIT_DEBUG|DEB_MAINTAINER|HOMEPAGE|HARDENING|ASSERTIONS):' "$dir/CMakeCache.txt"
    if grep -q -e '--only-keep-debug' "$dir/build.ninja"; then echo "build.ninja: strips the program"; fi
}
split_on='^KESTROVA_SPLIT_DEBUG:BOOL=ON$'
split_off='^KESTROVA_SPLIT_DEBUG:BOOL=OFF$'
# NAME|CONFIGURES|MUST|MUST_NOT
while IFS='|' read -r name configures must must_not; do
    # shellcheck disable=SC2086 # one word a -D
    check "$name" 0 "$must" "$must_not" -- reconfigured $configures
done <<EOF
configured dynamic: KESTROVA_SPLIT_DEBUG takes the default of KESTROVA_STATIC=OFF|-DKESTROVA_STATIC=OFF|$split_off|$split_on|strips
reconfigured dynamic: KESTROVA_SPLIT_DEBUG keeps the folder's value|/ -DKESTROVA_STATIC=OFF|^build.ninja: strips the program$|$split_off
reconfigured dynamic with -U KESTROVA_SPLIT_DEBUG: it takes the default anew|/ -DKESTROVA_STATIC=OFF -UKESTROVA_SPLIT_DEBUG|$split_off|$split_on|strips
configured anew (--fresh): the defaults again|-DKESTROVA_STATIC=OFF -DKESTROVA_HOMEPAGE=https://pellimar.eu/ / --fresh -G Ninja -DKESTROVA_TESTS=OFF|^build.ninja: strips the program$|$split_off|^KESTROVA_STATIC:BOOL=OFF$|pellimar\.eu/
a -DKESTROVA_SPLIT_DEBUG=OFF stays on a reconfigure|-DKESTROVA_SPLIT_DEBUG=OFF /|$split_off|$split_on|strips
a -DKESTROVA_SPLIT_DEBUG=OFF stays over another setting's -D, then its -U|--fresh -DKESTROVA_SPLIT_DEBUG=OFF / -DKESTROVA_STATIC=OFF / -UKESTROVA_STATIC|$split_off|$split_on|strips
a -D of each setting stays over reconfigures and another's -D|-DKESTROVA_DEB_MAINTAINER=jo.roe@pellimar.eu -DKESTROVA_ASSERTIONS=OFF -DKESTROVA_HARDENING=pie / / -DKESTROVA_HOMEPAGE=https://pellimar.eu/|^KESTROVA_DEB_MAINTAINER:STRING=jo\.roe@pellimar\.eu$|invalid|^KESTROVA_ASSERTIONS:BOOL=ON$|^KESTROVA_HARDENING:STRING=pie;
EOF

# A folder configured at 1.3.0, whose settings were each an option() or a
# set(... CACHE ...) (their help strings took the place of the -D's own,
# "No help ..."), with a -D of the linking and of the maintainer, then
# configured again after the checkout of this commit, in the same source
# folder: it keeps both.
v130=8749f3ecf6168bb83adeeb27c6c9422c4e532c2c
updated_from_1_3_0() {
    local source=$tmp/checkout-1.3.0 dir=$tmp/checkout-1.3.0/build
    mkdir "$source"
    git archive "$v130" | tar -xf - -C "$source"
    cmake -S "$source" -B "$dir" -G Ninja -DKESTROVA_TESTS=OFF -DKESTROVA_STATIC=OFF \
        "-DKESTROVA_DEB_MAINTAINER=Jo Roe <jo.roe@pellimar.eu>" >"$tmp/1.3.0.log" 2>&1 || { cat "$tmp/1.3.0.log"; return 1; }
    # The checkout of this commit: 1.3.0's files replaced by its own.
    find "$source" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
    (cd "$tree" && git archive HEAD) | tar -xf - -C "$source"
    cmake -S "$source" -B "$dir" >"$tmp/1.3.0.log" 2>&1 || { cat "$tmp/1.3.0.log"; return 1; }
    echo "the folder keeps: $(sed -n 's/^KESTROVA_STATIC:BOOL=//p' "$dir/CMakeCache.txt")," \
        "$(sed -n 's/^KESTROVA_DEB_MAINTAINER:STRING=//p' "$dir/CMakeCache.txt")"
}
if git cat-file -e "$v130^{commit}" 2>/dev/null; then
    check "a folder of 1.3.0 configured after the checkout: its -D values stay" 0 \
        '^the folder keeps: OFF, Jo Roe <jo\.roe@pellimar\.eu>$' '' -- updated_from_1_3_0
else
    echo "skipped: a folder of 1.3.0 (this clone lacks its commit $v130)"
fi

cases_end "the release"
