# shellcheck shell=bash
# Sourced by the tests of the scripts (scripts/*_test.sh): one line a case,
# and a failing case shows the command, what was expected and what came.
#
#   case_tmp=DIR   the folder of the suite's own files, set before the cases
#   check NAME STATUS MUST MUST_NOT -- COMMAND...
#       COMMAND's status is STATUS, its output (standard output and error
#       together) holds a line matching MUST (an extended regular
#       expression) and none matching MUST_NOT (none if empty)
#   q TEXT         TEXT quoted for a regular expression
#   cases_end WHAT the suite's last line; status 1 if any case failed
#   path_without NAME COMMAND...
#       a PATH without the commands named
#   standin_prelude
#       the first lines of a stand-in script: after them, "standin NAME"
#       says "stand-in: NAME: passes", or fails with STATUS when
#       STANDIN_FAIL is NAME:STATUS (1 when only NAME)
#   tree_of_checkout DIR
#       the files of this checkout as they are now, committed or not, as
#       the one commit of a new repository DIR: a script run there works on
#       the change being made, not on the last commit
case_failures=0

# shellcheck disable=SC2016,SC2034 # the stand-ins' own variables; the suites read it
standin_prelude='#!/usr/bin/env bash
set -euo pipefail
standin() { # NAME
    local fail=${STANDIN_FAIL:-} status=1
    [[ $fail == *:* ]] && status=${fail#*:}
    if [ "${fail%%:*}" = "$1" ]; then
        echo "stand-in: $1: fails with status $status"
        exit "$status"
    fi
    echo "stand-in: $1: passes"
}'

check() {
    local name=$1 expected=$2 must=$3 must_not=$4 status=0
    shift 5
    # shellcheck disable=SC2154 # the suite's, set before its cases (above)
    "$@" >"$case_tmp/out" 2>&1 </dev/null || status=$?
    local wrong=''
    [ "$status" -eq "$expected" ] || wrong+=" status $status, expected $expected;"
    grep -q -E -e "$must" "$case_tmp/out" || wrong+=" no line matching \"$must\";"
    if [ -n "$must_not" ] && grep -q -E -e "$must_not" "$case_tmp/out"; then
        wrong+=" a line matching \"$must_not\";"
    fi
    if [ -n "$wrong" ]; then
        printf 'FAIL: %s:%s the command: %s\n' "$name" "$wrong" "$*"
        sed 's/^/  | /' "$case_tmp/out"
        case_failures=$((case_failures + 1))
    else
        printf 'ok: %s\n' "$name"
    fi
}

# shellcheck disable=SC2016 # the $ of a regular expression, not the shell's
q() { printf '%s' "$1" | sed 's/[].[\*^$()+?{|]/\\&/g'; }

cases_end() {
    if [ "$case_failures" -ne 0 ]; then
        echo "$case_failures cases of $1 failed"
        return 1
    fi
    echo "$1: every case as expected"
}

tree_of_checkout() { # DIR
    local dir=$1
    mkdir -p "$dir"
    git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
        tar --null -T - -cf - | tar -xf - -C "$dir"
    git -C "$dir" init -q
    git -C "$dir" add -A
    git -C "$dir" -c user.name=tests -c user.email=tests@localhost -c commit.gpgsign=false \
        commit -q -m "the checkout as it is"
}

# A PATH of one folder that has links to every command of this PATH's but
# those named: for a case where a command is missing. Removing a link is all
# that is ever done in the folder, since a write would go to the command
# itself. The folder is $case_tmp/path-without-NAME.
path_without() { # NAME COMMAND...
    local folder=$case_tmp/path-without-$1 dir command
    shift
    if [ ! -d "$case_tmp/every-command" ]; then
        mkdir "$case_tmp/every-command"
        local IFS=:
        for dir in $PATH; do
            case "$dir" in /*) ;; *) continue ;; esac
            [ -d "$dir" ] && cp -r -s -n "$dir"/. "$case_tmp/every-command/"
        done
        unset IFS
    fi
    cp -a "$case_tmp/every-command" "$folder"
    for command in "$@"; do rm -f "$folder/$command"; done
    printf '%s' "$folder"
}
