#!/usr/bin/env bash
# The stages that land every change seen failing: scripts/windows.sh,
# scripts/s390x.sh, scripts/checks.sh and scripts/bench.sh run in a copy of
# this checkout (scripts/cases.sh's tree_of_checkout), with stand-ins for
# the long steps: first on the PATH, cmake, ctest, wine,
# wineserver and clang-tidy-14; made by the stand-in cmake, the fuzzer; in
# the copy, scripts/check_docs_test.py and bench/whole_run.sh, which makes
# the in-process benchmark. A stand-in says how it was called, and passes,
# or fails with a given status when STANDIN_FAIL=NAME[:STATUS] names it
# (status 1 when none is given). scripts/windows.sh runs with and without
# --win32 (where a stand-in of scripts/i386.sh says the machine runs 32-bit
# code), and the record of the tests that each writes is read by the
# release's own check (scripts/tested.sh). The stand-in ctest runs a preset only in a
# tree that the stand-in cmake configured and built, and the end-to-end
# presets only with the cross-built tool there, so that a stage that skips
# a build fails: each such guard is seen failing on a stage script with
# the lines of a step taken out, run right after a whole run of it, so
# that folders left by a case before could not hide it. The stand-in
# ctest's wine that started a second server makes that server's folder
# where Debian's wine makes it, one level down, TMPDIR/wine-XXXXXX/
# server-DEV-INODE (checked once against wine64 8.0~repack-4: wineserver
# -p for a new prefix, with TMPDIR=T, made T/wine-r5xBAZ/server-fe00-a78241,
# the prefix's device and inode in hex). The presets' execution settings,
# which no stand-in reads, are seen with the real cmake and ctest on a
# made-up tree: windows-e2e, windows32-e2e and s390x-e2e fail when they
# find no test of their label, and only the two of Windows run a failed
# test once more. The formatting is the real clang-format-14's, seen failing
# on a file misformatted on purpose; the documents' check is the real
# check_docs.py, seen failing on a dead link; one case runs the real
# clang-tidy-14 on a file with a warning. The lint is that of the real
# tools, shellcheck and pyflakes3, seen failing on a script of each kind
# with a fault planted (checks.sh lint, and once the whole run). Each case names the status the
# stage must end with: the failing step's own, passed through.
#
# Needs git, python3, cmake, ninja-build, clang-format-14, clang-tidy-14,
# the lint's two tools (the task checks of doc/needs.txt); no build, no
# wine, no network.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/cases.sh
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-stages-test-XXXXXX")
case_tmp=$tmp
trap 'rm -rf "$tmp"' EXIT

prelude=$standin_prelude

mkdir "$tmp/bin"
# A build folder's compile_commands.json naming FILE...: what checks.sh
# reads clang-tidy's sources from.
# shellcheck disable=SC2016
compile_commands='compile_commands() { # DIR FILE...
    local dir=$1 sep=""
    shift
    mkdir -p "$dir"
    {
        echo "["
        for f in "$@"; do
            printf "%s{\n  \"directory\": \"%s\",\n  \"command\": \"/usr/bin/clang++-14 -std=c++17 -I%s -c %s\",\n  \"file\": \"%s\"\n}" \
                "$sep" "$PWD/$dir" "$PWD" "$f" "$f"
            sep=",
"
        done
        printf "\n]\n"
    } >"$dir/compile_commands.json"
}'
cat >"$tmp/bin/cmake" <<EOF
$prelude
$compile_commands
# The sources a build compiles: STANDIN_SOURCES names them instead.
sources() { # PATTERN
    if [ -n "\${STANDIN_SOURCES:-}" ]; then
        printf '%s\n' \$STANDIN_SOURCES
    else
        git ls-files -- '*.cpp' | grep -E "\$1" | sed "s|^|\$PWD/|"
        echo "\$PWD/build-made/generated.cpp"
    fi
}
case "\$*" in
    "--preset "*)
        args="\$*"
        preset=\${args#--preset }
        folder=build-\$preset
        mkdir -p "\$folder"
        [ "\$preset" != sanitize ] || compile_commands build-sanitize \$(sources '^(common|console|hotlap|tests)/')
        # A record of a kestrova.exe's tests that a run before left.
        for record in build-windows/kestrova.exe.tested build-windows32/kestrova.exe.tested; do
            [ ! -e "\$record" ] || echo "stand-in cmake: a record of the tests is there: \$record"
        done
        touch "\$folder/configured"
        standin "cmake-\$preset"
        ;;
    "--build --preset "*)
        args="\$*"
        preset=\${args#--build --preset }
        folder=build-\$preset
        [ -f "\$folder/configured" ] || { echo "stand-in cmake: \$folder not configured"; exit 1; }
        standin "build-\$preset"
        case "\$preset" in
            windows) echo 'made-up program' >build-windows/kestrova.exe ;;
            windows32) echo 'made-up program' >build-windows32/kestrova.exe ;;
            s390x) echo 'made-up program' >build-s390x/kestrova ;;
        esac
        touch "\$folder/built"
        ;;
    "-S . -B build-fuzz "*)
        compile_commands build-fuzz \$(sources '^(fuzz|hotlap)/')
        touch build-fuzz/configured
        standin cmake-fuzz
        ;;
    "--build build-fuzz")
        [ -f build-fuzz/configured ] || { echo "stand-in cmake: build-fuzz not configured"; exit 1; }
        standin build-fuzz
        mkdir -p build-fuzz/fuzz/seeds
        cp "\$STANDINS/fuzzer" build-fuzz/fuzz/hotlap_fuzz
        ;;
    *) echo "stand-in cmake: not a call of the stages: \$*"; exit 1 ;;
esac
EOF
cat >"$tmp/bin/ctest" <<EOF
$prelude
[[ "\$*" == "--preset "* ]] || { echo "stand-in ctest: not a call of the stages: \$*"; exit 1; }
args="\$*"
preset=\${args#--preset }
preset=\${preset%% *}
case "\$preset" in
    windows-e2e) folder=build-cross-e2e tool=build-windows/kestrova.exe ;;
    windows32-e2e) folder=build-cross-e2e tool=build-windows32/kestrova.exe ;;
    s390x-e2e) folder=build-cross-e2e tool=build-s390x/kestrova ;;
    *) folder=build-\$preset tool='' ;;
esac
[ -f "\$folder/built" ] || { echo "stand-in ctest: \$folder not built"; exit 1; }
[ -z "\$tool" ] || [ -f "\$tool" ] || { echo "stand-in ctest: no \$tool to run"; exit 1; }
# A wine that found another server than the prefix's: its folder as
# Debian's wine makes it (this suite's header).
case "\${STANDIN_SECOND_SERVER:+\$preset}" in
    windows-e2e | windows32-e2e) mkdir "\$(mktemp -d "\$TMPDIR/wine-XXXXXX")/server-fe00-a78241" ;;
esac
# A file of the checkout changed while the tests run.
[ -z "\${STANDIN_EDIT:-}" ] || echo 'changed during the tests' >>"\$STANDIN_EDIT"
standin "ctest-\$preset"
EOF
# shellcheck disable=SC2016
# A 32-bit prefix's command interpreter says what 32-bit Windows says.
printf '%s\n' "$prelude" 'if [ "$1 ${3:-}" = "cmd echo kestrova-wine32 %PROCESSOR_ARCHITECTURE% %PROCESSOR_ARCHITEW6432%" ]; then' \
    '    [ "${WINEARCH:-}" != win32 ] || echo "kestrova-wine32 x86 %PROCESSOR_ARCHITEW6432%"' \
    '    exit 0' 'fi' 'standin "wine $1"' >"$tmp/bin/wine"
# shellcheck disable=SC2016
printf '%s\n' "$prelude" 'standin "wineserver $1"' >"$tmp/bin/wineserver"
# shellcheck disable=SC2016
printf '%s\n' "$prelude" 'file=${*: -1}' \
    'fail=${STANDIN_FAIL:-}' 'if [ "${fail%%:*}" = "clang-tidy $(basename "$file")" ]; then' \
    '    echo "$file:1:1: error: made-up finding [bugprone-made-up,-warnings-as-errors]"' \
    'fi' \
    'standin "clang-tidy $(basename "$file")"' >"$tmp/bin/clang-tidy-14"
mkdir "$tmp/standins"
# The fuzzer: a finding is a file written where -artifact_prefix says.
# shellcheck disable=SC2016
printf '%s\n' "$prelude" 'for arg; do' \
    '    case "$arg" in' \
    '        -artifact_prefix=*) prefix=${arg#*=} ;;' \
    '        -*) ;;' \
    '        *) [ -d "$arg" ] || { echo "stand-in fuzzer: no corpus $arg"; exit 1; } ;;' \
    '    esac' \
    'done' \
    'fail=${STANDIN_FAIL:-}' 'if [ "${fail%%:*}" = fuzzer ]; then' \
    '    echo "==1== ERROR: libFuzzer: deadly signal"' \
    '    echo "made-up input" >"${prefix}crash-da39a3ee"' \
    'fi' \
    'standin fuzzer' >"$tmp/standins/fuzzer"
printf '%s\n' "$prelude" 'standin hotlap_bench' >"$tmp/standins/hotlap_bench"
# The lint's two tools, in the runs of the whole stage: the real ones see a
# tree of their own below.
printf '%s\n' "$prelude" 'standin shellcheck' >"$tmp/bin/shellcheck"
printf '%s\n' "$prelude" 'standin pyflakes3' >"$tmp/bin/pyflakes3"
chmod +x "$tmp/bin/"* "$tmp/standins/"*
# The same but for clang-tidy-14 and the lint's tools, the real ones.
mkdir "$tmp/bin-real-tidy"
cp "$tmp/bin/cmake" "$tmp/bin/ctest" "$tmp/bin/wine" "$tmp/bin/wineserver" "$tmp/bin-real-tidy/"
bin=$tmp/bin

tree=$tmp/tree
tree_of_checkout "$tree"
# shellcheck disable=SC2016
printf '%s\n' "$prelude" 'standin whole_run' 'mkdir -p build-bench/bench' \
    'cp "$STANDINS/hotlap_bench" build-bench/bench/' >"$tree/bench/whole_run.sh"
cat >"$tree/scripts/check_docs_test.py" <<'EOF'
import os
import sys
name, _, status = os.environ.get("STANDIN_FAIL", "").partition(":")
if name == "check_docs_test":
    print(f"stand-in: check_docs_test: fails with status {status or 1}")
    sys.exit(int(status or 1))
print("stand-in: check_docs_test: passes")
EOF
# Committed, as a checkout that CI runs the stages on has no change.
git -C "$tree" -c user.name=tests -c user.email=tests@localhost -c commit.gpgsign=false \
    commit -q -a -m "the stand-ins"
mkdir "$tmp/tmpdir"
# A stage run in the copy as CI runs it, from a fresh start: no build
# folder, the suite's own TMPDIR, FUZZ_SECONDS given, the stand-ins of the
# folder $bin first on the PATH. "$@" are variables for the run
# (NAME=VALUE), and after "--" the script's own arguments.
stage() { # SCRIPT NAME=VALUE... [-- ARGUMENT...]
    rm -rf "$tree"/build-*
    stage_again "$@"
}
# The same, with the build folders of the run before.
stage_again() { # SCRIPT NAME=VALUE... [-- ARGUMENT...]
    local script=$1 variables=()
    shift
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        variables+=("$1")
        shift
    done
    [ $# -eq 0 ] || shift
    (cd "$tree" && env PATH="$bin:$PATH" STANDINS="$tmp/standins" TMPDIR="$tmp/tmpdir" \
        FUZZ_SECONDS=7 "${variables[@]}" bash "scripts/$script" "$@")
}
# What the last run left in the suite's TMPDIR; emptied for the next case.
nothing_left() {
    if [ -z "$(ls -A "$tmp/tmpdir")" ]; then echo "nothing left"; else ls -A "$tmp/tmpdir"; fi
    rm -rf "${tmp:?}/tmpdir" && mkdir "$tmp/tmpdir"
}
# A case on the output of the last one: check LAST_NAME ... -- seen.
seen() { cat "$case_tmp/last"; }
keep() { cp "$case_tmp/out" "$case_tmp/last"; }

# Windows: kestrova.exe's unit tests under wine, then the end-to-end cases.
check "windows.sh passes" 0 '^stand-in: ctest-windows-e2e: passes' 'fails with' -- stage windows.sh
keep
check "windows.sh passes: the unit tests ran" 0 '^stand-in: ctest-windows: passes' '' -- seen
check "windows.sh passes: it leaves nothing in TMPDIR" 0 '^nothing left$' '' -- nothing_left
check "windows.sh: a unit test fails" 8 '^stand-in: ctest-windows: fails with status 8' \
    'ctest-windows-e2e' -- stage windows.sh STANDIN_FAIL=ctest-windows:8
check "windows.sh: an end-to-end case fails" 8 '^stand-in: ctest-windows-e2e: fails with status 8' \
    '' -- stage windows.sh STANDIN_FAIL=ctest-windows-e2e:8
check "windows.sh: kestrova.exe does not build" 5 '^stand-in: build-windows: fails with status 5' \
    'ctest-windows' -- stage windows.sh STANDIN_FAIL=build-windows:5
check "windows.sh: the runner does not build" 5 '^stand-in: build-cross-e2e: fails with status 5' \
    'ctest-windows-e2e' -- stage windows.sh STANDIN_FAIL=build-cross-e2e:5
check "windows.sh: a wine started a second server" 1 \
    '^windows\.sh: a wine with another TMPDIR started a second server for the prefix: .*/wine-[A-Za-z0-9]{6}/server-fe00-a78241$' \
    '' -- stage windows.sh STANDIN_SECOND_SERVER=1
nothing_left >/dev/null

# The 32-bit kestrova.exe, on a machine that runs 32-bit code (a stand-in
# for scripts/i386.sh that passes).
printf '#!/bin/sh\necho "i386.sh: this machine runs 32-bit x86 code (stand-in)"\n' >"$tmp/standins/i386.sh"
win32() { stage windows.sh I386_CHECK_SCRIPT="$tmp/standins/i386.sh" "$@" -- --win32; }
check "windows.sh --win32 passes" 0 '^stand-in: ctest-windows32-e2e: passes' 'fails with|ctest-windows(-e2e)?:' -- win32
keep
check "windows.sh --win32 passes: the unit tests ran" 0 '^stand-in: ctest-windows32: passes' '' -- seen
check "windows.sh --win32 passes: it leaves nothing in TMPDIR" 0 '^nothing left$' '' -- nothing_left
while IFS='|' read -r fails status must_not; do
    check "windows.sh --win32: $fails fails" "$status" "^stand-in: $fails: fails with status $status" "$must_not" -- \
        win32 "STANDIN_FAIL=$fails:$status"
done <<'EOF2'
ctest-windows32|8|ctest-windows32-e2e
ctest-windows32-e2e|8|
build-windows32|5|ctest-windows32
build-cross-e2e|5|ctest-windows32-e2e
EOF2
check "windows.sh --win32: a wine started a second server" 1 \
    '^windows\.sh: a wine with another TMPDIR started a second server for the prefix: .*/wine-[A-Za-z0-9]{6}/server-fe00-a78241$' \
    '' -- win32 STANDIN_SECOND_SERVER=1
nothing_left >/dev/null

# The records of the tests that scripts/release.sh asks for
# (scripts/tested.sh), of kestrova.exe by windows.sh and of the 32-bit one
# by windows.sh --win32: what the release's own check says of the record
# that a run left.
# windows.sh, --win32 when BITS is 32, run by RUN (stage, or stage_again)
# with NAME=VALUE...
windows_run() { # BITS RUN NAME=VALUE...
    local bits=$1 run=$2
    shift 2
    if [ "$bits" = 32 ]; then
        "$run" windows.sh I386_CHECK_SCRIPT="$tmp/standins/i386.sh" "$@" -- --win32
    else
        "$run" windows.sh "$@"
    fi
}
release_check() { # BITS
    local program=build-windows/kestrova.exe script=scripts/windows.sh
    [ "$1" != 32 ] || program=build-windows32/kestrova.exe script="scripts/windows.sh --win32"
    # shellcheck disable=SC2016 # the check's own shell
    (cd "$tree" && bash -c '. scripts/tested.sh && check_tested "$1" "$2"' release.sh "$program" "$script")
}
# windows.sh passing, then again with NAME=VALUE..., its build folders and
# its record kept: the status of the second run, and what the release's
# check says after it.
windows_again() { # BITS NAME=VALUE...
    local bits=$1 status=0
    shift
    windows_run "$bits" stage >"$tmp/first-run" 2>&1 || { cat "$tmp/first-run"; return 1; }
    windows_run "$bits" stage_again "$@" || status=$?
    release_check "$bits" || true
    git -C "$tree" checkout -q README.md
    return "$status"
}
for bits in 64 32; do
    suffix=${bits#64} run="windows.sh" what=kestrova.exe
    [ "$bits" = 64 ] || run="windows.sh --win32" what="the 32-bit kestrova.exe"
    program="build-windows$suffix/kestrova\\.exe"
    by="tested by scripts/$(q "$run")"
    check "$run passes: it records $what tested at HEAD" 0 \
        "^$program: tested at commit [0-9a-f]{40} \\(tree clean\\), sha256 [0-9a-f]{64}: recorded in $program\\.tested$" \
        '' -- windows_run "$bits" stage
    check "$run passes: the release takes the record" 0 \
        "^$program: $by at HEAD \\([0-9a-f]{12}\\), the same bytes" '' -- release_check "$bits"
    # A run that fails leaves no record, not even that of the run before:
    # it is gone before the build.
    no_record="^release\\.sh: refusing to pack $program: no record that its tests passed"
    while IFS='|' read -r name status variable; do
        check "$run again, $name: no record" "$status" "$no_record" \
            "^stand-in cmake: a record of the tests is there|$by" -- windows_again "$bits" "$variable"
    done <<EOF
a unit test fails|8|STANDIN_FAIL=ctest-windows$suffix:8
an end-to-end case fails|8|STANDIN_FAIL=ctest-windows$suffix-e2e:8
$what does not build|5|STANDIN_FAIL=build-windows$suffix:5
the runner does not build|5|STANDIN_FAIL=build-cross-e2e:5
a wine started a second server|1|STANDIN_SECOND_SERVER=1
EOF
    check "$run again, a file changed during the tests: no record" 1 \
        '^windows\.sh: the checkout changed while the tests ran \([0-9a-f]{40} clean, now [0-9a-f]{40} dirty\): no record' \
        "recorded in|$by" -- windows_again "$bits" STANDIN_EDIT=README.md
    keep
    check "$run again, a file changed during the tests: the release refuses" 0 "$no_record" '' -- seen
    nothing_left >/dev/null
done

# s390x: the unit tests under qemu, then the end-to-end cases.
check "s390x.sh passes" 0 '^stand-in: ctest-s390x-e2e: passes' 'fails with' -- stage s390x.sh
keep
check "s390x.sh passes: the unit tests ran" 0 '^stand-in: ctest-s390x: passes' '' -- seen
check "s390x.sh: a unit test fails" 6 '^stand-in: ctest-s390x: fails with status 6' 'ctest-s390x-e2e' -- \
    stage s390x.sh STANDIN_FAIL=ctest-s390x:6
check "s390x.sh: an end-to-end case fails" 6 '^stand-in: ctest-s390x-e2e: fails with status 6' '' -- \
    stage s390x.sh STANDIN_FAIL=ctest-s390x-e2e:6
check "s390x.sh: the tool does not build" 5 '^stand-in: build-s390x: fails with status 5' 'ctest-s390x' -- \
    stage s390x.sh STANDIN_FAIL=build-s390x:5

# A stage with the lines of a step taken out (LINES, whole lines, joined
# by ";"), run right after a whole run of it: the stand-ins find a folder
# not configured or not built, or no tool to run. The words after the
# script's name are its arguments (windows.sh --win32, on a machine that
# runs 32-bit code).
without() { # "SCRIPT [ARGUMENT...]" LINES
    local words script status=0 lines=() line
    read -r -a words <<<"$1"
    script=${words[0]}
    words=("${words[@]:1}")
    IFS=';' read -r -a lines <<<"$2"
    stage "$script" I386_CHECK_SCRIPT="$tmp/standins/i386.sh" -- "${words[@]}" >/dev/null 2>&1 ||
        { echo "without: $1 does not pass whole"; return 99; }
    for line in "${lines[@]}"; do
        grep -q -x -F -e "$line" "$tree/scripts/$script" || { echo "without: no line \"$line\" in $script"; return 99; }
    done
    grep -v -x -F "${lines[@]/#/-e}" "scripts/$script" >"$tree/scripts/$script"
    stage "$script" I386_CHECK_SCRIPT="$tmp/standins/i386.sh" -- "${words[@]}" || status=$?
    git -C "$tree" checkout -q "scripts/$script"
    return "$status"
}
while IFS='|' read -r script lines said; do
    check "$script without \"$lines\": $said" 1 "^stand-in (cmake|ctest): $(q "$said")$" '' -- without "$script" "$lines"
done <<'EOF'
windows.sh|cmake --preset "$preset"|build-windows not configured
windows.sh|cmake --build --preset "$preset"|build-windows not built
windows.sh|cmake --build --preset "$preset";ctest --preset "$preset"|no build-windows/kestrova.exe to run
windows.sh|cmake --preset cross-e2e|build-cross-e2e not configured
windows.sh|cmake --build --preset cross-e2e|build-cross-e2e not built
windows.sh --win32|cmake --preset "$preset"|build-windows32 not configured
windows.sh --win32|cmake --build --preset "$preset"|build-windows32 not built
windows.sh --win32|cmake --build --preset "$preset";ctest --preset "$preset"|no build-windows32/kestrova.exe to run
windows.sh --win32|cmake --preset cross-e2e|build-cross-e2e not configured
windows.sh --win32|cmake --build --preset cross-e2e|build-cross-e2e not built
s390x.sh|cmake --preset s390x|build-s390x not configured
s390x.sh|cmake --build --preset s390x|build-s390x not built
s390x.sh|cmake --build --preset s390x;ctest --preset s390x|no build-s390x/kestrova to run
s390x.sh|cmake --preset cross-e2e|build-cross-e2e not configured
s390x.sh|cmake --build --preset cross-e2e|build-cross-e2e not built
checks.sh|cmake --preset sanitize|build-sanitize not configured
checks.sh|cmake --build --preset sanitize|build-sanitize not built
EOF
nothing_left >/dev/null

# The end-to-end presets' execution, as the real cmake and ctest read the
# copy's CMakePresets.json, in a made-up tree configured with the preset
# cross-e2e: a project of no language whose tests are those that
# MADE_UP_TESTS names, each LABEL:FAILS, a test of that label that fails
# its first FAILS runs.
presets=$tmp/presets
mkdir "$presets"
cp "$tree/CMakePresets.json" "$presets/"
cat >"$presets/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(made_up NONE)
enable_testing()
foreach(test IN LISTS MADE_UP_TESTS)
  string(REPLACE ":" ";" test "${test}")
  list(GET test 0 label)
  list(GET test 1 fails)
  set(name ${label}.fails_${fails})
  add_test(NAME ${name} COMMAND sh ${CMAKE_SOURCE_DIR}/made_up_test.sh ${CMAKE_BINARY_DIR}/${name}.runs ${fails})
  set_tests_properties(${name} PROPERTIES LABELS ${label})
endforeach()
EOF
# shellcheck disable=SC2016 # the test's own
printf '%s\n' 'echo run >>"$1"' 'runs=$(wc -l <"$1")' 'echo "made-up test: run $runs"' '[ "$runs" -gt "$2" ]' \
    >"$presets/made_up_test.sh"
real_ctest() { # PRESET TEST...
    local preset=$1
    shift
    rm -rf "$presets/build-cross-e2e"
    (cd "$presets" && IFS=';' && cmake --preset cross-e2e -DMADE_UP_TESTS="$*" >"$tmp/configure" 2>&1) ||
        { cat "$tmp/configure"; return 99; }
    (cd "$presets" && ctest --preset "$preset")
}
while IFS='|' read -r preset status must must_not what tests; do
    # shellcheck disable=SC2086 # the tests, one a word
    check "the real ctest, $preset: $what" "$status" "$must" "$must_not" -- real_ctest "$preset" $tests
done <<'EOF'
windows-e2e|0|^100% tests passed, 0 tests failed out of 1$|s390x\.|its label's tests only|windows:0 s390x:0
windows-e2e|8|^No tests were found!!!$|Test +#|no test of its label fails|s390x:0
windows-e2e|0|^100% tests passed, 0 tests failed out of 1$||a test that fails once runs once more|windows:1
windows-e2e|8|^made-up test: run 2$|made-up test: run 3|a test that fails twice fails|windows:2
windows-e2e|8|^No tests were found!!!$|Test +#|no test of its label, one of windows32's there, fails|windows32:0
windows32-e2e|0|^100% tests passed, 0 tests failed out of 1$|[^2]\.fails_|its label's tests only|windows32:0 windows:0 s390x:0
windows32-e2e|8|^No tests were found!!!$|Test +#|no test of its label fails|windows:0 s390x:0
windows32-e2e|0|^100% tests passed, 0 tests failed out of 1$||a test that fails once runs once more|windows32:1
windows32-e2e|8|^made-up test: run 2$|made-up test: run 3|a test that fails twice fails|windows32:2
s390x-e2e|0|^100% tests passed, 0 tests failed out of 1$|windows\.|its label's tests only|windows:0 s390x:0
s390x-e2e|8|^No tests were found!!!$|Test +#|no test of its label fails|windows:0
s390x-e2e|8|^made-up test: run 1$|made-up test: run 2|a test that fails once fails|s390x:1
EOF

# The checks: every one passes, then each one fails alone.
check "checks.sh passes" 0 '^=== All checks passed' 'fails with|checks\.sh:' -- stage checks.sh
keep
check "checks.sh passes: the fuzzer ran, printed" 0 '^stand-in: fuzzer: passes' '' -- seen
check "checks.sh passes: the lint ran shellcheck" 0 '^stand-in: shellcheck: passes' '' -- seen
check "checks.sh passes: the lint ran pyflakes3" 0 '^stand-in: pyflakes3: passes' '' -- seen
check "checks.sh passes: clang-tidy ran on a project source" 0 '^stand-in: clang-tidy setup_report\.cpp: passes' '' -- seen
check "checks.sh passes: clang-tidy ran on the fuzzer's source" 0 '^stand-in: clang-tidy hotlap_fuzz\.cpp: passes' '' -- seen
check "checks.sh passes: clang-tidy left the build's files alone" 0 '' 'generated\.cpp' -- seen
check "checks.sh passes: the sanitizers' tests ran" 0 '^stand-in: ctest-sanitize: passes' '' -- seen
check "checks.sh passes: it leaves nothing in TMPDIR" 0 '^nothing left$' '' -- nothing_left
check "checks.sh: the documents' check fails its own cases" 1 '^stand-in: check_docs_test: fails with status 1' \
    'All checks passed' -- stage checks.sh STANDIN_FAIL=check_docs_test
sed -i '1a See [the missing page](missing-page.md).' "$tree/doc/building.md"
check "checks.sh: a document links to no file" 1 'missing-page\.md' 'All checks passed' -- stage checks.sh
git -C "$tree" checkout -q doc/building.md
printf 'int  planted ( ) {return 1;}\n' >"$tree/hotlap/planted_format.cpp"
check "checks.sh: a file is not formatted (the real clang-format)" 123 'planted_format\.cpp:1:.*clang-format' \
    'All checks passed' -- stage checks.sh
rm "$tree/hotlap/planted_format.cpp"
# The lint: the real shellcheck and pyflakes3, on a file planted with a
# fault, each kind of script the lint must find, in a tree of their own
# that holds checks.sh, git's list of what it ignores, and what a case
# plants (the whole checkout is CI's own run of the lint). The lint alone
# first, then the whole run, which it stops before the formatting.
lint_tree=$tmp/lint-tree
mkdir -p "$lint_tree/scripts"
cp scripts/checks.sh "$lint_tree/scripts/"
cp .gitignore "$lint_tree/"
git -C "$lint_tree" init -q
lint_alone() { (cd "$lint_tree" && bash scripts/checks.sh lint); }
check "checks.sh lint: its tree holds checks.sh, linted" 0 '^shellcheck: 1 scripts$' '' -- lint_alone
check "checks.sh lint: the lint alone passes, no other step" 0 '^=== The lint passed$' \
    '^=== (Documents|Formatting|Sanitizers|Fuzzer)' -- lint_alone
while IFS='|' read -r path text must; do
    mkdir -p "$(dirname "$lint_tree/$path")"
    printf '%b\n' "$text" >"$lint_tree/$path"
    check "checks.sh lint: a fault in $path" 1 "$must" '^=== The lint passed' -- lint_alone
    rm "$lint_tree/$path"
done <<'EOF'
scripts/planted.sh|if [ $1 = x ]; then echo x; fi|^In scripts/planted\.sh line 1:$
.ci/planted|#!/bin/bash\nif [ $1 = x ]; then echo x; fi|^In \.ci/planted line 2:$
scripts/planted_lib|# shellcheck shell=bash\nplanted() { [ $1 = x ]; }|^In scripts/planted_lib line 2:$
tests/planted.py|print(nowhere)|^tests/planted\.py:1:[0-9]+:? undefined name 'nowhere'$
cmake/planted|#!/usr/bin/env python3\nprint(nowhere)|^cmake/planted:2:[0-9]+:? undefined name 'nowhere'$
EOF
# Both tools run, whichever finds a fault first.
# shellcheck disable=SC2016 # the planted script's own $1
unquoted_test='#!/usr/bin/env bash\nif [ $1 = x ]; then echo x; fi'
printf '%b\n' "$unquoted_test" >"$lint_tree/scripts/planted.sh"
printf 'print(nowhere)\n' >"$lint_tree/scripts/planted.py"
check "checks.sh lint: faults for both tools, shellcheck's named" 1 '^In scripts/planted\.sh line 2:$' '' -- lint_alone
keep
check "checks.sh lint: faults for both tools, pyflakes3's named" 0 "^scripts/planted\.py:1:[0-9]+:? undefined name 'nowhere'$" \
    '' -- seen
rm "$lint_tree/scripts/planted.sh" "$lint_tree/scripts/planted.py"
# The whole run, the real tools finding a fault in the checkout's copy.
printf 'print(nowhere)\n' >"$tree/scripts/planted.py"
bin=$tmp/bin-real-tidy check "checks.sh: a fault pyflakes3 finds stops the run before the formatting" 1 \
    "^scripts/planted\.py:1:[0-9]+:? undefined name 'nowhere'$" '^=== (Formatting|Sanitizers)|All checks passed' -- \
    stage checks.sh
rm "$tree/scripts/planted.py"
# What git ignores is not the project's: a build's own files.
mkdir -p "$lint_tree/out"
printf '%b\n' "$unquoted_test" >"$lint_tree/out/planted.sh"
check "checks.sh lint: a fault in a folder git ignores" 0 '^=== The lint passed$' 'planted' -- lint_alone
rm -r "$lint_tree/out"
check "checks.sh: the sanitizers' build fails" 2 '^stand-in: build-sanitize: fails with status 2' 'ctest-sanitize' -- \
    stage checks.sh STANDIN_FAIL=build-sanitize:2
check "checks.sh: a sanitizers' test fails" 8 '^stand-in: ctest-sanitize: fails with status 8' 'All checks passed' -- \
    stage checks.sh STANDIN_FAIL=ctest-sanitize:8
check "checks.sh: the fuzzer does not build" 4 '^stand-in: build-fuzz: fails with status 4' 'stand-in: fuzzer' -- \
    stage checks.sh STANDIN_FAIL=build-fuzz:4
check "checks.sh: the fuzzer finds a fault" 77 '^checks\.sh: the fuzzer ended with status 77; its findings, in build-fuzz/findings/: crash-da39a3ee$' \
    'All checks passed' -- stage checks.sh STANDIN_FAIL=fuzzer:77
keep
check "checks.sh: the fuzzer finds a fault: its output printed" 0 '^==1== ERROR: libFuzzer: deadly signal$' '' -- seen
check "checks.sh: the fuzzer finds a fault: clang-tidy's printed too" 0 '^stand-in: clang-tidy setup_report\.cpp: passes' '' -- seen
check "checks.sh: clang-tidy finds a fault in a project source" 123 \
    '/hotlap/setup_report\.cpp:1:1: error: made-up finding' 'All checks passed' -- \
    stage checks.sh 'STANDIN_FAIL=clang-tidy setup_report.cpp'
check "checks.sh: clang-tidy finds a fault in the fuzzer's source" 123 \
    '/fuzz/hotlap_fuzz\.cpp:1:1: error: made-up finding' 'All checks passed' -- \
    stage checks.sh 'STANDIN_FAIL=clang-tidy hotlap_fuzz.cpp'
keep
check "checks.sh: clang-tidy fails: the fuzzer's output printed too" 0 '^stand-in: fuzzer: passes' '' -- seen
check "checks.sh: clang-tidy fails: the run says so" 0 '^checks\.sh: clang-tidy ended with status 123$' '' -- seen
# The real clang-tidy-14, with the tree's .clang-tidy, on a file of the
# copy with a finding, among the sources of both builds: a warning must
# fail the run.
printf 'unsigned long planted() {\n    return sizeof(sizeof(int));\n}\n' >"$tree/fuzz/planted_tidy.cpp"
bin=$tmp/bin-real-tidy check "checks.sh: a warning of the real clang-tidy" 123 \
    'planted_tidy\.cpp:2:.*\[bugprone-sizeof-expression' 'All checks passed' -- \
    stage checks.sh STANDIN_SOURCES="$tree/fuzz/planted_tidy.cpp"
rm "$tree/fuzz/planted_tidy.cpp"
nothing_left >/dev/null

# The benchmarks' brief pass.
check "bench.sh passes" 0 '^stand-in: hotlap_bench: passes' 'fails with' -- stage bench.sh
check "bench.sh: a whole run fails" 3 '^stand-in: whole_run: fails with status 3' 'hotlap_bench' -- \
    stage bench.sh STANDIN_FAIL=whole_run:3
check "bench.sh: the in-process benchmark fails" 4 '^stand-in: hotlap_bench: fails with status 4' '' -- \
    stage bench.sh STANDIN_FAIL=hotlap_bench:4

cases_end "the stages"
