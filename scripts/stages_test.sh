#!/usr/bin/env bash
# The stages that land every change seen failing: scripts/windows.sh,
# scripts/s390x.sh, scripts/checks.sh and scripts/bench.sh run in a copy of
# this checkout (scripts/cases.sh's tree_of_checkout), with stand-ins for
# the steps that take minutes: first on the PATH, cmake, ctest, wine,
# wineserver and clang-tidy-14; made by the stand-in cmake, the fuzzer; in
# the copy, scripts/check_docs_test.py and bench/whole_run.sh, which makes
# the in-process benchmark. A stand-in says how it was called, and passes,
# or fails with a given status when STANDIN_FAIL=NAME[:STATUS] names it
# (status 1 when none is given). The stand-in ctest runs a preset only in a
# tree that the stand-in cmake configured and built, and the end-to-end
# presets only with the cross-built tool there, so that a stage that skips
# a build fails. The formatting is the real clang-format-14's, seen failing
# on a file misformatted on purpose; the documents' check is the real
# check_docs.py, seen failing on a dead link; one case runs the real
# clang-tidy-14 on a file with a warning. Each case names the status the
# stage must end with: the failing step's own, passed through.
#
# Needs git, python3, clang-format-14 and clang-tidy-14 (the task checks of
# doc/needs.txt); no build, no wine, no network.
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
# A wine that found another server than the prefix's.
[ -z "\${STANDIN_SECOND_SERVER:-}" ] || [ "\${preset%-e2e}" = "\$preset" ] || [ "\${preset#windows}" = "\$preset" ] ||
    mkdir "\$TMPDIR/server-fd01-42"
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
chmod +x "$tmp/bin/"* "$tmp/standins/"*
# The same but for clang-tidy-14, the real one.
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
mkdir "$tmp/tmpdir"
# A stage run in the copy as CI runs it, from a fresh start: no build
# folder, the suite's own TMPDIR, FUZZ_SECONDS given, the stand-ins of the
# folder $bin first on the PATH. "$@" are variables for the run
# (NAME=VALUE).
# (NAME=VALUE), and after "--" the script's own arguments.
stage() { # SCRIPT NAME=VALUE... [-- ARGUMENT...]
    local script=$1 variables=()
    shift
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        variables+=("$1")
        shift
    done
    [ $# -eq 0 ] || shift
    rm -rf "$tree"/build-*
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
check "windows.sh: a wine started a second server" 1 "^windows.sh: a wine with another TMPDIR started a second server" \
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
    "^windows.sh: a wine with another TMPDIR started a second server" '' -- win32 STANDIN_SECOND_SERVER=1
nothing_left >/dev/null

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

# The checks: every one passes, then each one fails alone.
check "checks.sh passes" 0 '^=== All checks passed' 'fails with|checks\.sh:' -- stage checks.sh
keep
check "checks.sh passes: the fuzzer ran, printed" 0 '^stand-in: fuzzer: passes' '' -- seen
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
