#!/usr/bin/env bash
# The tests of the scripts and build files that gate a landing and a
# release: each suite tries a script on made-up input, or with one of the
# steps it calls replaced by a stand-in that fails, and fails where the
# script lets through what it is there to stop. Every suite runs, the later
# ones after one that failed too; the status is 1 if any failed.
#
#   bash scripts/tooling_test.sh            every suite
#   bash scripts/tooling_test.sh NAME...    those named (as --help lists
#                                           them, or as scripts/NAME)
#   bash scripts/tooling_test.sh --in-ci    every suite but those that an
#                                           earlier stage of CI runs
#   bash scripts/tooling_test.sh --jobs N   N suites at once (1, one after
#                                           the other, if not given)
#   bash scripts/tooling_test.sh --help     this, and the names
#
# The suites of the helper every suite rests on (scripts/cases.sh), of this
# runner and of .ci/run come first: a fault there can make every later
# suite pass whatever it finds. A few suites are also run by a stage of CI,
# before the step they stand guard over (the documents' check before
# scripts/checks.sh checks the documents, the comparison's before
# scripts/release.sh compares the builds); the list names that stage, and
# .ci/run, which runs this after those stages, passes --in-ci so that no
# suite runs twice in one run of CI. A developer's run, with no option,
# runs every suite. scripts/tooling_test_test.sh shows that the stage named
# runs the suite and fails when it fails, and that the list holds every
# scripts/*_test.sh and scripts/*_test.py.
#
# With --jobs N above 1, the first three suites of the list (those of the
# helper, of this runner and of .ci/run) still run one after the other,
# each printing as it goes, and every one of them has ended, passed or
# failed, before any other starts; then the rest run, N at most at once,
# each in a process group of its own with its output (standard output and
# error together) in a file of its own in a temp folder. A suite's file is
# printed whole, between the same "=== NAME" lines as a run one after the
# other, once it and every suite before it in the list have ended: the
# output reads as that of --jobs 1, only sooner. The temp folder goes at
# the end; an INT or TERM ends the suites running (their process groups)
# and removes it. Suites side by side share the checkout: each makes its
# files in a folder of its own under TMPDIR, and none writes in the
# checkout.
#
# Status 0: every suite run passed; 1: one or more failed, named on the
# last line; 2: a name that is no suite, an option that is none, or an N
# that is no whole number above 0 (then nothing runs, and the names are
# listed).
#
# Needs what .ci/run installs; each suite makes its files and builds in a
# folder of its own and leaves the checkout's build folders as they are.
set -euo pipefail
cd "$(dirname "$0")/.."

# NAME|STAGE|COMMAND: STAGE the stage of CI that runs the suite too, or
# empty.
suites=(
    "cases_test.sh||bash scripts/cases_test.sh"
    "tooling_test_test.sh||bash scripts/tooling_test_test.sh"
    "ci_run_test.sh||bash scripts/ci_run_test.sh"
    "second_build_test.sh|scripts/release.sh|bash scripts/second_build_test.sh"
    "release_test.sh||bash scripts/release_test.sh"
    "debian13_test.sh||bash scripts/debian13_test.sh"
    "make_packages_test.sh||bash scripts/make_packages_test.sh"
    "packages_test.sh||bash scripts/packages_test.sh"
    "notices_test.py||python3 scripts/notices_test.py"
    "check_docs_test.py|scripts/checks.sh|python3 scripts/check_docs_test.py"
    "needs_test.sh||bash scripts/needs_test.sh"
    "distro_test.sh||bash scripts/distro_test.sh"
    "stages_test.sh||bash scripts/stages_test.sh"
    "wine_test.sh||bash scripts/wine_test.sh"
)

usage() {
    echo "usage: bash scripts/tooling_test.sh [--in-ci] [--jobs N] [NAME...]"
    echo "the suites, in the order they run (--in-ci leaves out those an earlier stage of CI runs):"
    local suite name stage command
    for suite in "${suites[@]}"; do
        IFS='|' read -r name stage command <<<"$suite"
        printf '  %s%s\n' "$name" "${stage:+ (run by $stage)}"
    done
}
wrong() {
    echo "tooling_test.sh: $*" >&2
    usage >&2
    exit 2
}
# NAME WORD...: NAME is one of the words.
is_one_of() {
    local name=$1 word
    shift
    for word in "$@"; do [ "$word" != "$name" ] || return 0; done
    return 1
}

names=()
for suite in "${suites[@]}"; do names+=("${suite%%|*}"); done
in_ci=0
jobs=1
wanted=()
while [ "$#" -gt 0 ]; do
    arg=$1
    shift
    case "$arg" in
        -h | --help) usage; exit 0 ;;
        --in-ci) in_ci=1 ;;
        --jobs)
            [ "$#" -gt 0 ] || wrong "--jobs needs a number of suites"
            [[ "$1" =~ ^[1-9][0-9]*$ ]] || wrong "--jobs: not a number of suites above 0: $1"
            jobs=$1
            shift
            ;;
        -*) wrong "not an option: $arg" ;;
        *)
            name=${arg#./}
            name=${name#scripts/}
            is_one_of "$name" "${names[@]}" || wrong "no suite $arg"
            wanted+=("$name")
            ;;
    esac
done

# The list's first suites that run alone, before any other starts.
alone=3
failed=()
# The parallel path: item I of the run (a suite or a "left out" line) has
# its output in $out/I and, once it has ended, its last line in
# $out/I.end; shown=the first item not printed yet, started=the items
# started, running=the suites running, pids=their process groups.
out=''
shown=0 started=0 running=0
pids=()
end_running() {
    local pid
    for pid in "${pids[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
    [ -z "$out" ] || rm -rf "$out"
}
# Print every item, in order, that has ended and has none before it that
# has not.
show_ended() {
    local name result
    while [ "$shown" -lt "$started" ] && [ -f "$out/$shown.end" ]; do
        cat "$out/$shown"
        read -r name result <"$out/$shown.end"
        [ "$result" != FAILED ] || failed+=("$name")
        shown=$((shown + 1))
    done
}
if [ "$jobs" -gt 1 ]; then
    out=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-tooling-test-XXXXXX")
    trap 'end_running' EXIT
    # (2>/dev/null: bash's notices of the jobs it ended.)
    trap 'end_running 2>/dev/null; trap - EXIT; exit 130' INT
    trap 'end_running 2>/dev/null; trap - EXIT; exit 143' TERM
    set -m
fi

index=-1
for suite in "${suites[@]}"; do
    IFS='|' read -r name stage command <<<"$suite"
    index=$((index + 1))
    if [ "${#wanted[@]}" -ne 0 ] && ! is_one_of "$name" "${wanted[@]}"; then
        continue
    fi
    if [ "$jobs" -gt 1 ] && [ "$index" -ge "$alone" ]; then
        # Wait for a free place, printing what has ended meanwhile.
        while [ "$running" -ge "$jobs" ]; do
            wait -n || true
            running=$((running - 1))
            show_ended
        done
        item=$started
        started=$((started + 1))
        if [ "$in_ci" -eq 1 ] && [ -n "$stage" ]; then
            printf '\n=== %s: left out, %s runs it\n' "$name" "$stage" >"$out/$item"
            echo "$name left" >"$out/$item.end"
        else
            (
                printf '\n=== %s\n' "$name"
                start=$SECONDS
                if bash -c "$command" </dev/null 2>&1; then
                    result=passed
                else
                    result=FAILED
                fi
                printf '=== %s: %s (%d s)\n' "$name" "$result" "$((SECONDS - start))"
                # (No folder, no message: an INT or TERM is ending the run.)
                { echo "$name $result" >"$out/$item.end"; } 2>/dev/null
            ) >"$out/$item" &
            pids+=("$!")
            running=$((running + 1))
        fi
        show_ended
        continue
    fi
    if [ "$in_ci" -eq 1 ] && [ -n "$stage" ]; then
        printf '\n=== %s: left out, %s runs it\n' "$name" "$stage"
        continue
    fi
    printf '\n=== %s\n' "$name"
    start=$SECONDS
    if bash -c "$command" </dev/null; then
        printf '=== %s: passed (%d s)\n' "$name" "$((SECONDS - start))"
    else
        printf '=== %s: FAILED (%d s)\n' "$name" "$((SECONDS - start))"
        failed+=("$name")
    fi
done
while [ "$running" -gt 0 ]; do
    wait -n || true
    running=$((running - 1))
    show_ended
done
if [ "${#failed[@]}" -ne 0 ]; then
    printf '\nThe tooling tests failed: %s\n' "${failed[*]}"
    exit 1
fi
printf '\nEvery tooling test passed\n'
