#!/usr/bin/env bash
# The runner of the tests of the scripts, scripts/tooling_test.sh, seen
# failing: the real one, run in a made-up tree whose scripts/ holds, in
# place of each suite it lists (as its --help lists them), a stand-in of
# the same name that records that it ran and passes, or fails with status
# 3 when FAIL_SUITES names it. A stand-in named by SLEEP_SUITES sleeps a
# while before it ends; one of PAIR_SUITES waits (a few seconds at most,
# then fails) until every one of them has begun, so they pass only side by
# side; one not in GATE_SUITES fails if it begins before those have ended. It runs every suite in the list's order, or
# only those named; a failing suite fails the run (status 1, named on the
# last line) and the later ones run all the same; a name that is no suite
# runs nothing and ends 2 with the list of names. --in-ci leaves out just
# the suites that the list marks as run by an earlier stage of CI; each
# such stage, the real script run in the made-up tree, runs the suite and
# stops there, failing, when it fails (scripts/ci_run_test.sh shows that
# .ci/run runs those stages, and this runner with --in-ci after them).
# --jobs 2 prints what --jobs 1 does (but the times) whichever suite ends
# first, fails as it does, really runs two suites at once, starts none
# before the first three have ended, and leaves no temp folder, after an
# end or a TERM; an N that is no whole number above 0 is refused (2).
# Last, the list holds every scripts/*_test.sh and scripts/*_test.py of the
# checkout, and each of its names is a file there.
#
# Needs python3; no build, no network.
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=scripts/cases.sh
. scripts/cases.sh
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-tooling-test-test-XXXXXX")
# shellcheck disable=SC2034 # cases.sh's
case_tmp=$tmp
trap 'rm -rf "$tmp"' EXIT

tree=$tmp/tree
mkdir -p "$tree/scripts"
cp scripts/tooling_test.sh "$tree/scripts/"
# Read in the tree before any stand-in is there: a --help that ran the
# suites would run none (and fails the case of --help below).
help=$(bash "$tree/scripts/tooling_test.sh" --help 2>/dev/null) || true
mapfile -t names < <(sed -n 's/^  \([^ ]*\).*/\1/p' <<<"$help")
# "NAME STAGE" for each suite that a stage runs too.
mapfile -t marks < <(sed -n 's/^  \([^ ]*\) (run by \([^ ]*\))$/\1 \2/p' <<<"$help")

# NAME WORD...: NAME is one of the words.
is_one_of() {
    local name=$1 word
    shift
    for word in "$@"; do [ "$word" != "$name" ] || return 0; done
    return 1
}

for name in "${names[@]}"; do
    case "$name" in
        *.py)
            cat >"$tree/scripts/$name" <<STANDIN
import os, sys
with open(os.environ["RAN_LOG"], "a") as log:
    log.write("$name\\n")
gate = os.environ.get("GATE_SUITES", "").split()
for first in gate if "$name" not in gate else []:
    if not os.path.exists(os.path.join(os.environ["MARKS"], first + ".ended")):
        print("stand-in $name: began before " + first + " ended")
        sys.exit(4)
if "$name" in os.environ.get("FAIL_SUITES", "").split():
    print("stand-in $name: fails")
    sys.exit(3)
print("stand-in $name: passes")
STANDIN
            ;;
        *)
            cat >"$tree/scripts/$name" <<STANDIN
#!/usr/bin/env bash
echo "$name" >>"\$RAN_LOG"
case " \${GATE_SUITES:-} " in
    *" $name "*) ;;
    *) for first in \${GATE_SUITES:-}; do
        [ -f "\$MARKS/\$first.ended" ] || { echo "stand-in $name: began before \$first ended"; exit 4; }
    done ;;
esac
case " \${PAIR_SUITES:-} " in
    *" $name "*)
        touch "\$MARKS/$name.began"
        for other in \$PAIR_SUITES; do
            waited=0
            until [ -f "\$MARKS/\$other.began" ]; do
                [ "\$waited" -lt 50 ] || { echo "stand-in $name: ran alone, \$other never began"; exit 4; }
                sleep 0.1
                waited=\$((waited + 1))
            done
        done ;;
esac
case " \${SLEEP_SUITES:-} " in *" $name "*) echo \$\$ >"\$MARKS/$name.pid"; sleep "\${SLEEP_FOR:-1}" ;; esac
touch "\$MARKS/$name.ended"
case " \${FAIL_SUITES:-} " in *" $name "*) echo "stand-in $name: fails"; exit 3 ;; esac
echo "stand-in $name: passes"
STANDIN
            ;;
    esac
done
# The stages named, real, and what they read before their first step.
cp CMakeLists.txt "$tree/"
cp scripts/package_names.sh "$tree/scripts/"
# The release's first step asks whether the machine runs 32-bit x86 code:
# a stand-in of scripts/i386.sh says it does.
printf '#!/bin/sh\necho "i386.sh: this machine runs 32-bit x86 code (stand-in)"\n' >"$tree/scripts/i386.sh"
# A stage that is not there fails its case below.
for mark in "${marks[@]}"; do cp "${mark#* }" "$tree/${mark#* }" 2>/dev/null || true; done

# The runner in the tree, the suites FAIL failing, with ARGS; then a line
# "ran: " and the names of the stand-ins that ran, in their order.
runner() { # FAIL ARGS...
    local fail=$1 status=0
    shift
    : >"$tmp/ran"
    rm -rf "$tmp/marks"
    mkdir "$tmp/marks"
    env RAN_LOG="$tmp/ran" MARKS="$tmp/marks" FAIL_SUITES="$fail" bash "$tree/scripts/tooling_test.sh" "$@" || status=$?
    echo "ran: $(paste -sd ' ' "$tmp/ran")"
    echo "ran, in any order: $(sort "$tmp/ran" | paste -sd ' ')"
    return "$status"
}
# VAR=VALUE... -- COMMAND...: COMMAND with those in its environment.
with() {
    local vars=()
    while [ "$1" != -- ]; do vars+=("$1"); shift; done
    shift
    (export "${vars[@]}"; "$@")
}
# FAIL ARGS...: the runner's output with --jobs 2 and ARGS is its output
# with --jobs 1, the times aside; and its status is the same.
as_one_by_one() {
    local status1=0 status2=0
    runner "$@" --jobs 1 >"$tmp/one" 2>&1 || status1=$?
    runner "$@" --jobs 2 >"$tmp/two" 2>&1 || status2=$?
    sed -i -e 's/ ([0-9]* s)$//' -e '/^ran: /d' "$tmp/one" "$tmp/two"
    if ! diff "$tmp/one" "$tmp/two" || [ "$status1" -ne "$status2" ]; then
        echo "--jobs 2 (status $status2) is not --jobs 1 (status $status1)"
        return 1
    fi
    echo "--jobs 2 as --jobs 1, status $status1"
}
# The runner with --jobs 2, a TERM once SLEEPER sleeps;
# then what is left: the runner's temp folder, SLEEPER still running.
termed() { # SLEEPER
    local dir=$tmp/termed pid sleeper
    rm -rf "$dir" "$tmp/marks"
    mkdir -p "$dir" "$tmp/marks"
    env TMPDIR="$dir" RAN_LOG="$tmp/ran" MARKS="$tmp/marks" SLEEP_SUITES="$1" SLEEP_FOR=20 \
        bash "$tree/scripts/tooling_test.sh" --jobs 2 >"$tmp/termed.out" 2>&1 &
    pid=$!
    for _ in $(seq 50); do [ -f "$tmp/marks/$1.pid" ] && break; sleep 0.1; done
    kill -TERM "$pid"
    wait "$pid" || true
    sleep 0.5
    sleeper=$(cat "$tmp/marks/$1.pid" 2>/dev/null) || sleeper=''
    [ -n "$sleeper" ] || echo "left: $1 never began"
    # Running: there, and no zombie (one ended, not yet reaped, is).
    if [ -n "$sleeper" ] && [ -r "/proc/$sleeper/stat" ] && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$sleeper/stat"; then
        echo "left: $1 running"
        kill "$sleeper"
    fi
    [ -z "$(ls -A "$dir")" ] || echo "left: the temp folder"
    echo "after the TERM"
}
# ARGS...: the runner, TMPDIR a new folder; then "left: " and what is in it.
left() {
    local dir=$tmp/left status=0
    rm -rf "$dir"
    mkdir "$dir"
    TMPDIR=$dir runner "$@" || status=$?
    echo "left: $(find "$dir" -mindepth 1 -maxdepth 1 -printf '%f\n' | paste -sd ' ')"
    return "$status"
}
# The stage STAGE (as the list names it) in the tree, the suite FAIL
# failing; then "ran: ", the suites that ran, ", the last line: " and the
# stage's last line of output. Status 1 if the stage failed, whatever its
# own.
stage() { # STAGE FAIL
    local status=0
    : >"$tmp/ran"
    (cd "$tree" && env RAN_LOG="$tmp/ran" FAIL_SUITES="$2" bash "$1") >"$tmp/stage" 2>&1 || status=$?
    cat "$tmp/stage"
    echo "ran: $(paste -sd ' ' "$tmp/ran"), the last line: $(tail -n 1 "$tmp/stage")"
    [ "$status" -eq 0 ]
}
ran() { printf '^ran: %s$' "$(q "$*")"; }
first=${names[0]} second=${names[1]} third=${names[2]} last=${names[-1]}

check "the list: read from --help" 0 "^  $(q "$last")" '' -- printf '%s\n' "$help"
check "no name: every suite, in the list's order" 0 "$(ran "${names[@]}")" 'FAILED' -- runner ''
check "no name, none fails: the last line" 0 '^Every tooling test passed$' 'FAILED' -- runner ''
check "the first fails: the later ones run" 1 "$(ran "${names[@]}")" '' -- runner "$first"
check "the first fails: named" 1 "^The tooling tests failed: $(q "$first")$" 'Every tooling test passed' -- \
    runner "$first"
check "the last fails" 1 "^The tooling tests failed: $(q "$last")$" 'Every tooling test passed' -- runner "$last"
check "two fail: both named" 1 "^The tooling tests failed: $(q "$second $last")$" '' -- runner "$second $last"
check "names: those alone, in the list's order" 0 "$(ran "$second" "$third")" '' -- runner '' "$third" "$second"
check "a name as scripts/NAME" 0 "$(ran "$third")" '' -- runner '' "scripts/$third"
check "a suite named fails" 1 "^The tooling tests failed: $(q "$third")$" '' -- runner "$third" "$third"
check "one named, another fails: passes" 0 '^Every tooling test passed$' '' -- runner "$second" "$third"
check "a name that is no suite: status 2, said" 2 '^tooling_test\.sh: no suite nosuch_test\.sh$' '^=== ' -- \
    runner '' "$second" nosuch_test.sh
check "a name that is no suite: nothing runs" 2 '^ran: $' '' -- runner '' "$second" nosuch_test.sh
check "a name that is no suite: the names listed" 2 "^  $(q "$last")" '' -- runner '' nosuch_test.sh
check "an option that is none: status 2" 2 '^tooling_test\.sh: not an option: --nosuch$' '^=== ' -- runner '' --nosuch
check "--help: the usage, nothing runs" 0 '^usage: ' '^(=== |ran: .)' -- runner '' --help
check "-h: the names" 0 "^  $(q "$first")$" '^=== ' -- runner '' -h

# --in-ci: the marked suites alone are left out, each said, and each
# stage named runs its suite, and stops there when it fails.
unmarked=()
for name in "${names[@]}"; do
    is_marked=0
    for mark in "${marks[@]}"; do [ "${mark%% *}" != "$name" ] || is_marked=1; done
    [ "$is_marked" -eq 1 ] || unmarked+=("$name")
done
check "--in-ci: every suite but the marked ones" 0 "$(ran "${unmarked[@]}")" 'FAILED' -- runner '' --in-ci
for mark in "${marks[@]}"; do
    name=${mark%% *} stage=${mark#* }
    check "--in-ci: $name left out, said" 0 "^=== $(q "$name: left out, $stage runs it")$" '' -- runner '' --in-ci
    check "--in-ci: $name failing fails nothing" 0 '^Every tooling test passed$' '' -- runner "$name" --in-ci
    check "$stage runs $name, and stops where it fails" 1 \
        "^ran: $(q "$name, the last line: stand-in $name: fails")$" '' -- stage "$stage" "$name"
done

# --jobs 2: the suites after the first three two at once. later=those,
# pair=the first two of them that are shell (they wait for each other).
later=("${names[@]:3}")
pair=()
for name in "${later[@]}"; do case "$name" in *.sh) pair+=("$name") ;; esac; done
pair=("${pair[@]:0:2}")
sorted() { printf '^ran, in any order: %s$' "$(q "$(printf '%s\n' "$@" | sort | paste -sd ' ')")"; }
check "--jobs 2: the output in the list's order, the first of the later ones ending last" 0 '^--jobs 2 as --jobs 1, status 0$' '' -- \
    with SLEEP_SUITES="${later[0]}" -- as_one_by_one ''
check "--jobs 2: one failing, the output as --jobs 1's" 0 '^--jobs 2 as --jobs 1, status 1$' '' -- \
    with SLEEP_SUITES="${later[0]}" -- as_one_by_one "${later[1]}"
check "--jobs 2: --in-ci, the output as --jobs 1's" 0 '^--jobs 2 as --jobs 1, status 0$' '' -- as_one_by_one '' --in-ci
check "--jobs 2: a later suite fails: named" 1 "^The tooling tests failed: $(q "${later[0]} $last")$" 'Every tooling test passed' -- \
    runner "${later[0]} $last" --jobs 2
check "--jobs 2: a later suite fails: every suite runs" 1 "$(sorted "${names[@]}")" '' -- runner "${later[0]}" --jobs 2
check "--jobs 2: the first fails: named, every suite runs" 1 "$(sorted "${names[@]}")" 'Every tooling test passed' -- \
    runner "$first" --jobs 2
check "--jobs 2: two suites at once" 0 '^Every tooling test passed$' 'FAILED' -- with PAIR_SUITES="${pair[*]}" -- runner '' --jobs 2
check "--jobs 2: none begins before the first three have ended" 0 '^Every tooling test passed$' 'FAILED' -- \
    with GATE_SUITES="$first $second $third" SLEEP_SUITES="$third" -- runner '' --jobs 2
check "--jobs 5: none begins before the first three have ended" 0 '^Every tooling test passed$' 'FAILED' -- \
    with GATE_SUITES="$first $second $third" SLEEP_SUITES="$third" -- runner '' --jobs 5
check "--jobs 2: names: those alone" 0 "$(sorted "$second" "${later[1]}")" '' -- runner '' --jobs 2 "${later[1]}" "$second"
check "--jobs 2: no temp folder left" 0 '^left: $' '' -- left '' --jobs 2
check "--jobs 2: a TERM ends the suites, no temp folder left" 0 '^after the TERM$' '^left: ' -- termed "${later[0]}"
for bad in 0 x -1 ''; do
    check "--jobs '$bad': status 2, said, nothing runs" 2 "^tooling_test\.sh: --jobs: not a number of suites above 0: $(q "$bad")$" \
        '^(=== |ran: .)' -- runner '' --jobs "$bad"
done
check "--jobs with no number: status 2" 2 '^tooling_test\.sh: --jobs needs a number of suites$' '^(=== |ran: .)' -- runner '' --jobs

# The list and the checkout's suites (the runner itself aside): each the
# other's.
listed() {
    local file name status=0
    for file in scripts/*_test.sh scripts/*_test.py; do
        [ "$file" != scripts/tooling_test.sh ] || continue
        is_one_of "${file#scripts/}" "${names[@]}" || { echo "not in the list: $file"; status=1; }
    done
    for name in "${names[@]}"; do
        [ -f "scripts/$name" ] || { echo "in the list, no file: scripts/$name"; status=1; }
    done
    [ "$status" -ne 0 ] || echo "the list: every suite of scripts/, and no other"
    return "$status"
}
check "the list: every scripts/*_test.sh and *_test.py, each a file" 0 '^the list: every suite' '' -- listed

cases_end "the runner of the tests of the scripts"
