#!/usr/bin/env bash
# Prints or installs the Debian packages that tasks need, from the one list
# of them, doc/needs.txt (its header says the form of a line), each once, in
# the list's order:
#
#   bash scripts/needs.sh TASK...       the packages, on one line
#   bash scripts/needs.sh --no-install-recommends TASK...
#                                       those to install without what they
#                                       recommend, on one line
#   bash scripts/needs.sh --install TASK...
#                                       installs them, as root: apt-get
#                                       install -y with the first, then with
#                                       --no-install-recommends the second,
#                                       if there are any
#   bash scripts/needs.sh --tasks       the names of the tasks
#
# The task "all" is every task, as CI installs them (.ci/run). A task that
# the list lacks, a "+TASK" that names one, a line of another form, or a
# list that cannot be read fails with status 1, so that an install never
# goes on with a part of the list: --install reads the whole list and takes
# every task named before apt-get runs at all, which an install line of
# the form apt-get install -y $(bash scripts/needs.sh TASK) cannot do (it
# runs apt-get with no package, which ends 0). A failing apt-get ends the
# run with its status, before the second install.
# Plain bash, with nothing but the shell's own: CI runs it on a machine
# where the packages are not installed yet.
set -euo pipefail
set -f
cd "$(dirname "$0")/.."

list=doc/needs.txt
fail() {
    echo "$0: $*" >&2
    exit 1
}

mode=own
case "${1:-}" in
    --no-install-recommends) mode=bare && shift ;;
    --install) mode=install && shift ;;
esac
[ $# -gt 0 ] || fail "usage: $0 [--no-install-recommends | --install] TASK... | --tasks"
if [ ! -f "$list" ] || [ ! -r "$list" ]; then fail "cannot read $list"; fi

declare -A own=() bare=() taken=() printed=() printed_bare=()
tasks=()
number=0
while IFS= read -r line || [ -n "$line" ]; do
    number=$((number + 1))
    [[ $line =~ ^[[:space:]]*(#.*)?$ ]] && continue
    [[ $line =~ ^([a-z0-9][a-z0-9-]*)( --no-install-recommends)?:(.*)$ ]] ||
        fail "$list:$number: not a task's line: $line"
    name=${BASH_REMATCH[1]}
    [ "$name" != all ] || fail "$list:$number: \"all\" is every task, not a task of its own"
    if [ -n "${BASH_REMATCH[2]}" ]; then
        [ -z "${bare[$name]+set}" ] || fail "$list:$number: a second line of $name --no-install-recommends"
        bare[$name]=${BASH_REMATCH[3]}
    else
        [ -z "${own[$name]+set}" ] || fail "$list:$number: a second line of $name"
        own[$name]=${BASH_REMATCH[3]}
        tasks+=("$name")
    fi
done <"$list"
for name in "${!bare[@]}"; do
    [ -n "${own[$name]+set}" ] || fail "$list: $name --no-install-recommends, but no line of $name"
    [[ ! ${bare[$name]} =~ (^|[[:space:]])\+ ]] || fail "$list: $name --no-install-recommends takes in no task"
done

if [ "$1" = --tasks ]; then
    [ $# -eq 1 ] || fail "--tasks takes nothing more"
    echo "${tasks[*]}"
    exit 0
fi

# The packages of the tasks named, in two lists: those installed with what
# they recommend, and those without.
packages=()
bare_packages=()
take() { # TASK
    local task=$1 word
    [ -n "${own[$task]+set}" ] || fail "no task $task in $list; its tasks: ${tasks[*]}"
    [ -z "${taken[$task]+set}" ] || return 0
    taken[$task]=1
    for word in ${own[$task]}; do
        if [[ $word == +* ]]; then
            take "${word#+}"
        elif [ -z "${printed[$word]+set}" ]; then
            printed[$word]=1
            packages+=("$word")
        fi
    done
    for word in ${bare[$task]:-}; do
        if [ -z "${printed_bare[$word]+set}" ]; then
            printed_bare[$word]=1
            bare_packages+=("$word")
        fi
    done
}
for task in "$@"; do
    if [ "$task" = all ]; then
        for name in "${tasks[@]}"; do take "$name"; done
    else
        take "$task"
    fi
done
case $mode in
    own) echo "${packages[*]}" ;;
    bare) echo "${bare_packages[*]}" ;;
    install)
        echo "needs.sh: apt-get install -y ${packages[*]}"
        apt-get install -y "${packages[@]}"
        if [ "${#bare_packages[@]}" -ne 0 ]; then
            echo "needs.sh: apt-get install -y --no-install-recommends ${bare_packages[*]}"
            apt-get install -y --no-install-recommends "${bare_packages[@]}"
        fi
        ;;
esac
