#!/usr/bin/env bash
# The checks beyond the native tests: the documents' links, presets,
# settings and the README's packages (scripts/check_docs.py), the lint of
# every shell and Python script (shellcheck, pyflakes3), the formatting,
# the whole test suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the fuzzer for FUZZ_SECONDS (60 unless set), and clang-tidy.
# Any finding fails the run, with the status of the step that found it
# (clang-format's and clang-tidy's through xargs, 123; the lint's, 1, once
# both of its tools have run). The fuzzer uses one core, and clang-tidy
# runs beside it while it fuzzes.
#
#   bash scripts/checks.sh          every step
#   bash scripts/checks.sh lint     the lint alone
#
# Needs the packages of the task checks of doc/needs.txt. FUZZ_SECONDS
# overrides the fuzzing time.
set -euo pipefail
cd "$(dirname "$0")/.."

case ${1:-} in
    '' | lint) ;;
    *)
        echo "usage: $0 [lint]" >&2
        exit 2
        ;;
esac

jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}

# Every C++ file of the project; untracked ones too, so that a change is
# checked before it is committed. Build folders are ignored by git.
cpp_files() {
    git ls-files --cached --others --exclude-standard -- '*.cpp' '*.hpp' |
        while read -r f; do [ -f "$f" ] && printf '%s\n' "$f"; done
}

step() { printf '\n=== %s\n' "$*"; }

# Every file of the project that is there, untracked ones too, each name
# ended by a zero byte.
project_files() {
    git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' f; do [ -f "$f" ] && printf '%s\0' "$f"; done
}
# The shell scripts among them: a name in .sh, a first line #! naming bash
# or sh, or a line "# shellcheck shell=NAME" (a file that is only sourced);
# and the Python ones: a name in .py or a first line #! naming python.
scripts_of() { # sh|py FILE...
    local kind=$1 file first shebang
    shift
    case $kind in
        sh) shebang='^#!.*[/ ](ba)?sh([[:space:]]|$)' ;;
        py) shebang='^#!.*[/ ]python' ;;
    esac
    for file in "$@"; do
        # The first line, of the first bytes (a file may be binary).
        first=''
        IFS= read -r -N 200 first <"$file" || true
        first=${first%%$'\n'*}
        if [[ $file == *."$kind" || $first =~ $shebang ]] ||
            { [ "$kind" = sh ] && grep -q -E '^# shellcheck shell=' "$file"; }; then
            printf '%s\n' "$file"
        fi
    done
}
lint() {
    local files shell python status=0 python_status=0
    mapfile -d '' files < <(project_files)
    [ "${#files[@]}" -ne 0 ] || { echo "checks.sh: no files of the project found" >&2; return 1; }
    mapfile -t shell < <(scripts_of sh "${files[@]}")
    mapfile -t python < <(scripts_of py "${files[@]}")
    # Every finding counts, down to the notes (the default severity, style).
    # -x follows the scripts a script sources, as they are named from the
    # checkout's top, where they run.
    # (Neither is run on no file: pyflakes3 would read its standard input.)
    echo "shellcheck: ${#shell[@]} scripts"
    [ "${#shell[@]}" -eq 0 ] || shellcheck -x "${shell[@]}" || status=$?
    echo "pyflakes3: ${#python[@]} scripts"
    [ "${#python[@]}" -eq 0 ] || pyflakes3 "${python[@]}" || python_status=$?
    [ "$status" -ne 0 ] || status=$python_status
    return "$status"
}

if [ "${1:-}" = lint ]; then
    step "Lint: shellcheck on every shell script, pyflakes3 on every Python script"
    lint
    step "The lint passed"
    exit 0
fi

step "Documents: every link, path, preset and setting resolves; the README installs the task default"
# First the check itself, on made-up documents: the tree's own are right, so
# a check that finds nothing would pass on them as well.
python3 scripts/check_docs_test.py
python3 scripts/check_docs.py

step "Lint: shellcheck on every shell script, pyflakes3 on every Python script"
lint

step "Formatting (clang-format)"
cpp_files | xargs clang-format-14 --dry-run --Werror

step "Sanitizers: build"
# The preset sanitize (CMakePresets.json): Debug keeps the accessors' range
# assertions; -O1 keeps the run quick.
cmake --preset sanitize
cmake --build --preset sanitize

step "Sanitizers: tests"
# The test preset sets ASAN_OPTIONS and UBSAN_OPTIONS. The end-to-end tests
# run the sanitized tool, which inherits them; a report on its standard error
# fails the case that ran it, and the exit codes (86, 87) keep a report apart
# from the tool's own status 1.
ctest --preset sanitize -j "$jobs"

step "Fuzzer: build"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DKESTROVA_WERROR=ON \
    -DKESTROVA_FUZZ=ON -DKESTROVA_TESTS=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
cmake --build build-fuzz

# The fuzzer runs on one core for its time, and clang-tidy beside it on the
# others. Each one's output goes to a file of its own, printed whole once
# both have ended; a status of either fails the run, the fuzzer's first.
#
# The corpus grows in a fresh folder beside the seeds; a finding is written to
# findings/ and ends the fuzzer with a non-zero status.
corpus=build-fuzz/corpus
findings=build-fuzz/findings
rm -rf "$corpus" "$findings"
mkdir -p "$corpus" "$findings"
outputs=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-checks-XXXXXX")
fuzzer=''
trap '[ -z "$fuzzer" ] || kill "$fuzzer" 2>/dev/null || true; rm -rf "$outputs"' EXIT
step "Fuzzer (${fuzz_seconds} s) and, beside it, clang-tidy"
build-fuzz/fuzz/hotlap_fuzz -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=2048 -print_final_stats=1 -artifact_prefix="$findings/" \
    "$corpus" build-fuzz/fuzz/seeds >"$outputs/fuzzer" 2>&1 &
fuzzer=$!

# Every source of the project that a build compiled, with that build's flags;
# the fuzzer's sources are compiled only by the fuzzing build.
project_sources() {
    sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$1/compile_commands.json" |
        grep -E "^$PWD/" | grep -vE "^$PWD/build" | grep -E "$2" | sort -u
}
# clang-tidy takes every core: it shares one with the fuzzer while that
# runs, and outlasts it on a machine of few cores, which then would sit
# idle if it had been left one fewer.
tidy_jobs=$jobs
tidy() {
    # Its count of the warnings it suppressed in system headers is noise.
    project_sources "$1" "$2" | xargs -r -P "$tidy_jobs" -n 1 clang-tidy-14 --quiet -p "$1" 2>&1 |
        sed '/^[0-9]* warnings\{0,1\} generated\.$/d'
}
tidy_status=0
tidy build-sanitize '.' >"$outputs/tidy" 2>&1 || tidy_status=$?
fuzz_sources_status=0
tidy build-fuzz "^$PWD/fuzz/" >>"$outputs/tidy" 2>&1 || fuzz_sources_status=$?
[ "$tidy_status" -ne 0 ] || tidy_status=$fuzz_sources_status
fuzz_status=0
wait "$fuzzer" || fuzz_status=$?
fuzzer=''

step "Fuzzer: ${fuzz_seconds} s"
cat "$outputs/fuzzer"
step "clang-tidy"
cat "$outputs/tidy"
if [ "$fuzz_status" -ne 0 ]; then
    echo "checks.sh: the fuzzer ended with status $fuzz_status; its findings, in $findings/:" \
        "$(ls "$findings")" >&2
fi
if [ "$tidy_status" -ne 0 ]; then
    echo "checks.sh: clang-tidy ended with status $tidy_status" >&2
fi
[ "$fuzz_status" -eq 0 ] || exit "$fuzz_status"
[ "$tidy_status" -eq 0 ] || exit "$tidy_status"

step "All checks passed"
