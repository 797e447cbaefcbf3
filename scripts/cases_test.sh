#!/usr/bin/env bash
# The helper that every other suite rests on, scripts/cases.sh, seen
# failing. Its cases are judged here by plain shell, never by check itself,
# so that a fault of check cannot hide the case that is there to see it:
# each case writes a little suite (the real cases.sh sourced, the case's
# lines, then cases_end), runs it in a child bash, and compares the
# child's status with the one expected and its output with whole lines
# that must be there and a text that must not. The made-up suites use two
# commands of their own: says LINE... prints the lines, ends STATUS LINE...
# prints them and returns STATUS.
#
# Then q, path_without and tree_of_checkout, each in a child as well: what
# q quotes is taken by grep -E as the text itself and nothing else; the
# PATH of path_without lacks the commands named and runs the others, the
# real ones; tree_of_checkout copies the files as they are, committed or
# not, ignored ones left out, as one commit with nothing left to commit.
#
# Last, this suite judged in turn: run once more on a cases.sh broken on
# purpose (its cases_end returning 0 for a suite that failed; saying the
# suite passed; its count of failures said otherwise), it must fail, and
# each case of a made-up suite that must fail must fail as that helper's
# fault shows, so that a judge that overlooks a status, a line or a text,
# or a count of failures that misses one, is seen. That run is judged by
# plain shell, not by judge, which it is there to see; it is made only by
# the first run, to which no helper is given.
#
#   bash scripts/cases_test.sh [HELPER]   HELPER in place of scripts/cases.sh
#
# Needs git and tar; no build, no network.
set -euo pipefail
cd "$(dirname "$0")/.."

cases=${1:-$PWD/scripts/cases.sh}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-cases-test-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failures=0

# NAME STATUS LINES NOT: the last child's status is STATUS, each line of
# LINES is a whole line of its output, and NOT (a text) is nowhere in it.
judge() {
    local name=$1 expected=$2 lines=$3 not=$4 status wrong='' line
    status=$(cat "$tmp/status")
    [ "$status" = "$expected" ] || wrong+=" status $status, expected $expected;"
    while IFS= read -r line; do
        [ -z "$line" ] || grep -q -x -F -e "$line" "$tmp/out" || wrong+=" no line \"$line\";"
    done <<<"$lines"
    if [ -n "$not" ] && grep -q -F -e "$not" "$tmp/out"; then wrong+=" a line holding \"$not\";"; fi
    if [ -n "$wrong" ]; then
        printf 'FAIL: %s:%s\n' "$name" "$wrong"
        sed 's/^/  | /' "$tmp/out"
        failures=$((failures + 1))
    else
        printf 'ok: %s\n' "$name"
    fi
}

# BODY: a made-up suite of the lines BODY, run in a child.
suite() {
    cat >"$tmp/suite.sh" <<EOF
set -euo pipefail
. "$cases"
case_tmp=\$(mktemp -d "$tmp/case-XXXXXX")
says() { printf '%s\n' "\$@"; }
ends() { local status=\$1; shift; printf '%s\n' "\$@"; return "\$status"; }
$1
cases_end "the made-up suite"
EOF
    local status=0
    # A here-string, not a pipe: the suite may end without reading it, and
    # a pipe's writer would then die of SIGPIPE, its status the suite's.
    bash "$tmp/suite.sh" <<<"a line on the suite's input" >"$tmp/out" 2>&1 || status=$?
    echo "$status" >"$tmp/status"
}
# SCRIPT ARGS...: bash -c SCRIPT in a child that has sourced cases.sh, with
# case_tmp a folder of its own, in the folder $tmp/work.
child() {
    local script=$1 status=0
    shift
    mkdir -p "$tmp/work"
    (cd "$tmp/work" && bash -c 'set -euo pipefail; . "$0"; case_tmp=$(mktemp -d "$1/case-XXXXXX"); shift; '"$script" \
        "$cases" "$tmp" "$@") >"$tmp/out" 2>&1 </dev/null || status=$?
    echo "$status" >"$tmp/status"
}
ok='the made-up suite: every case as expected'
one='1 cases of the made-up suite failed'

# check and cases_end. Each right case, alone, makes a suite that passes;
# each wrong one a suite that fails, the case named with what was wrong.
suite 'check right 0 "^hello$" "^bye$" -- says hello'
judge "all right: the case ok, the suite passes" 0 "ok: right
$ok" 'FAIL'
suite 'check right 3 "^hello$" "" -- ends 3 hello'
judge "the status expected, not 0: passes" 0 "ok: right
$ok" 'FAIL'
suite 'check right 0 "^on error$" "" -- bash -c "echo on error >&2"'
judge "standard error is of the output" 0 "$ok" 'FAIL'
suite 'check right 0 "^read$" "line" -- bash -c "cat; echo read"'
judge "the command reads nothing of the suite's input" 0 "$ok" 'FAIL'
suite 'check status 0 "^hello$" "" -- ends 3 hello'
judge "a wrong status fails" 1 "FAIL: status: status 3, expected 0; the command: ends 3 hello
  | hello
$one" "$ok"
suite 'check status 2 "^hello$" "" -- ends 3 hello'
judge "a wrong status other than 0 fails" 1 "FAIL: status: status 3, expected 2; the command: ends 3 hello
$one" "$ok"
suite 'check status 1 "^hello$" "" -- says hello'
judge "0 where a failure is expected fails" 1 "FAIL: status: status 0, expected 1; the command: says hello
$one" "$ok"
suite 'check must 0 "^hello$" "" -- says hello. bye'
judge "no line matching MUST fails" 1 "FAIL: must: no line matching \"^hello$\"; the command: says hello. bye
$one" "$ok"
suite 'check must 0 "^hello$" "" -- says'
judge "no output, MUST fails" 1 "FAIL: must: no line matching \"^hello$\"; the command: says
$one" "$ok"
suite 'check must_not 0 "^hello$" "^bye$" -- says hello bye'
judge "a line matching MUST_NOT fails" 1 "FAIL: must_not: a line matching \"^bye$\"; the command: says hello bye
  | bye
$one" "$ok"
suite 'check must_not 0 "^hello$" "^bye$" -- bash -c "echo hello; echo bye >&2"'
judge "MUST_NOT on standard error fails" 1 "FAIL: must_not: a line matching \"^bye$\"; the command: bash -c echo hello; echo bye >&2
$one" "$ok"
suite 'check all 0 "^hello$" "^bye$" -- ends 4 bye'
judge "every kind of wrong at once: each said" 1 "FAIL: all: status 4, expected 0; no line matching \"^hello$\"; a line matching \"^bye$\"; the command: ends 4 bye
$one" "$ok"
suite 'check wrong 0 "^hello$" "" -- ends 1 hello
check right 0 "^hello$" "" -- says hello'
judge "a failing case, then a right one: the suite fails" 1 "FAIL: wrong: status 1, expected 0; the command: ends 1 hello
ok: right
$one" "$ok"
suite 'check one 0 "^hello$" "" -- ends 1 hello
check right 0 "^hello$" "" -- says hello
check two 0 "^hello$" "" -- says bye'
judge "two failing cases: the suite fails, counting two" 1 "2 cases of the made-up suite failed" "$ok"
suite 'check one 0 "" "" -- ends 1 a
check two 0 "" "" -- ends 1 b
check three 0 "" "" -- ends 1 c'
judge "three failing cases: counting three" 1 "3 cases of the made-up suite failed" "$ok"

# q: the text quoted is matched by grep -E as that text, whole, and a text
# one character off is not.
specials=(. '[' ']' "\\" '*' '^' '$' '(' ')' '+' '?' '{' '|' '.*' 'a{2}' '[a-z]+$')
# shellcheck disable=SC2016 # the child's own variables
child 'for s in "$@"; do
        printf "%s\n" "x${s}y" | grep -q -x -E -e "$(q "x${s}y")" && echo "x${s}y: itself"
        printf "%s\n" "x${s//?/z}y" | grep -q -x -E -e "$(q "x${s}y")" && echo "x${s}y: one off too"
    done; true' "${specials[@]}"
judge "q: each text matches itself, and no text one off" 0 "$(printf 'x%sy: itself\n' "${specials[@]}")" 'one off too'

# path_without: the commands named are missing from its PATH, the others
# are the real ones, and a second call for other commands leaves the first
# PATH as it was.
real_sed=$(readlink -f "$(command -v sed)")
real_git=$(readlink -f "$(command -v git)")
# shellcheck disable=SC2016 # the child's own variables
child 'first=$(path_without a git tar); second=$(path_without b sed)
    PATH=$first command -v git || echo "a: no git"
    PATH=$first command -v tar || echo "a: no tar"
    echo "a: sed $(readlink -f "$(PATH=$first command -v sed)")"
    PATH=$second command -v sed || echo "b: no sed"
    echo "b: git $(readlink -f "$(PATH=$second command -v git)")"
    echo "a: $(PATH=$first sed -n "s/l/L/p" <<<hello)"
    echo "folder ${first#"$case_tmp"/}"
    echo "real $(readlink -f "$(command -v git)")"'
judge "path_without: the commands named are missing, the others real" 0 "a: no git
a: no tar
a: sed $real_sed
b: no sed
b: git $real_git
a: heLlo
real $real_git
folder path-without-a" ''

# tree_of_checkout: a made-up repository with a file changed and not
# committed, one new, one with a space in its name, one deleted, one
# ignored.
repo=$tmp/repo
mkdir -p "$repo/sub"
git -C "$repo" init -q
printf 'committed\n' >"$repo/changed"
printf 'to go\n' >"$repo/deleted"
printf 'kept\n' >"$repo/sub/kept"
printf 'ignored\n' >"$repo/.gitignore"
git -C "$repo" add -A
git -C "$repo" -c user.name=t -c user.email=t@localhost -c commit.gpgsign=false commit -q -m one
printf 'changed, not committed\n' >"$repo/changed"
printf 'new\n' >"$repo/new file"
printf 'left out\n' >"$repo/ignored"
rm "$repo/deleted"
# shellcheck disable=SC2016
child 'cd "$1" && tree_of_checkout "$2/copy"
    cd "$2/copy" && find . -path ./.git -prune -o -type f -print | sort | sed "s/^/file /"
    echo "changed: $(cat changed)"
    echo "commits: $(git rev-list --count HEAD)"
    echo "left to commit: $(git status --porcelain | wc -l)"' "$repo" "$tmp"
judge "tree_of_checkout: the files as they are, as one commit" 0 "file ./.gitignore
file ./changed
file ./new file
file ./sub/kept
changed: changed, not committed
commits: 1
left to commit: 0" 'file ./deleted'
judge "tree_of_checkout: an ignored file left out" 0 "" 'file ./ignored'

# This suite on a broken helper: WHAT, the sed script that breaks
# scripts/cases.sh, how many cases must fail, and what each must say was
# wrong (an extended regular expression).
if [ $# -eq 0 ]; then
    while IFS='|' read -r what edit count said; do
        broken=$tmp/broken-cases.sh
        sed "$edit" "$cases" >"$broken"
        status=0 wrong=''
        : >"$tmp/self"
        if cmp -s "$cases" "$broken"; then
            wrong=" \"$edit\" changes nothing in scripts/cases.sh;"
        else
            bash scripts/cases_test.sh "$broken" >"$tmp/self" 2>&1 || status=$?
            [ "$status" -eq 1 ] || wrong+=" status $status, expected 1;"
            failed=$(grep -c '^FAIL: ' "$tmp/self" || true)
            [ "$failed" -eq "$count" ] || wrong+=" $failed cases failed, expected $count;"
            if grep '^FAIL: ' "$tmp/self" | grep -q -v -E -e "^FAIL: .*:$said\$"; then
                wrong+=" a case failed with another fault than \"$said\";"
            fi
            grep -q -x -F -e "$count cases of the test helper failed" "$tmp/self" ||
                wrong+=" no line \"$count cases of the test helper failed\";"
        fi
        if [ -n "$wrong" ]; then
            printf 'FAIL: this suite, %s:%s\n' "$what" "$wrong"
            sed 's/^/  | /' "$tmp/self"
            failures=$((failures + 1))
        else
            printf 'ok: this suite, %s: fails, each case as it must\n' "$what"
        fi
    done <<'EOF'
cases_end returning 0 for a failing suite|s/^\( *\)return 1$/\1return 0/|11| status 0, expected 1;
cases_end saying that a failing suite passed|s/^\( *\)return 1$/\1echo "$1: every case as expected"; &/|11| a line holding "the made-up suite: every case as expected";
cases_end's count said otherwise|s/\$case_failures cases of/& the/|11| no line "[0-9] cases of the made-up suite failed";
EOF
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures cases of the test helper failed"
    exit 1
fi
echo "the test helper: every case as expected"
