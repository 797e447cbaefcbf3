#!/usr/bin/env bash
# CI's own script, .ci/run, seen failing at each of its stages: the real
# one, run in a made-up tree with stand-ins in place of what it calls. On
# the PATH, apt-get, which succeeds, and cmake; in the tree's scripts/, a
# stand-in of each stage script. Each records its name and arguments, and
# fails with STATUS when STANDIN_FAIL=NAME:STATUS names it (NAME cmake, or
# the script's file name). Every stage runs, once, in the order below; a
# failing stage ends the run with its own status, and no later stage runs.
# The Debian 13 stage runs beside the first ones: once, its output shown,
# its failure ending the run after the checks, before the distribution's
# build; and a run that fails before then stops it (its stand-in, told to
# by DEBIAN13_WAIT, waits to be stopped and records that it was).
# Last, each stage that scripts/tooling_test.sh names as running a suite
# already runs before tooling_test.sh, so that its --in-ci leaves out only
# suites that have run (scripts/tooling_test_test.sh shows that those
# stages run them).
#
# The installs at the top of .ci/run, from doc/needs.txt, are
# scripts/needs_test.sh's; here they only have to pass, with the
# checkout's own list.
#
# No build, no network, no root.
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=scripts/cases.sh
. scripts/cases.sh
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-ci-run-test-XXXXXX")
# shellcheck disable=SC2034 # cases.sh's
case_tmp=$tmp
trap 'rm -rf "$tmp"' EXIT

# The stages of a run, in their order, as the stand-ins record them.
stages=(
    "cmake --workflow --preset default"
    "windows.sh"
    "s390x.sh"
    "checks.sh"
    "distro.sh"
    "release.sh"
    "tooling_test.sh --in-ci --jobs 2"
    "bench.sh"
)

# shellcheck disable=SC2016 # the stand-in's own variables
standin='#!/usr/bin/env bash
name=$(basename "$0")
echo "$name${*:+ $*}" >>"$CI_LOG"
if [ "$name" = debian13.sh ] && [ -n "${DEBIAN13_WAIT:-}" ]; then
    trap '"'"'echo "debian13.sh stopped" >>"$CI_LOG"; exit 143'"'"' TERM
    for _ in $(seq 300); do sleep 0.1; done
    echo "debian13.sh not stopped" >>"$CI_LOG"
fi
if [ "${STANDIN_FAIL%%:*}" = "$name" ]; then
    echo "stand-in $name: fails with status ${STANDIN_FAIL#*:}"
    exit "${STANDIN_FAIL#*:}"
fi
echo "stand-in $name: passes"'

tree=$tmp/tree
mkdir -p "$tree/.ci" "$tree/scripts" "$tree/doc" "$tmp/bin"
cp .ci/run "$tree/.ci/run"
cp scripts/needs.sh "$tree/scripts/"
cp doc/needs.txt "$tree/doc/"
for stage in "${stages[@]}" debian13.sh; do
    name=${stage%% *}
    [ "$name" = cmake ] && file=$tmp/bin/cmake || file=$tree/scripts/$name
    printf '%s\n' "$standin" >"$file"
    chmod +x "$file"
done
# shellcheck disable=SC2016 # the stand-in's own
printf '#!/bin/sh\necho "apt-get $*" >>"$APT_LOG"\n' >"$tmp/bin/apt-get"
chmod +x "$tmp/bin/apt-get"

# .ci/run in the tree, the stand-in FAIL (NAME:STATUS, or '') failing, the
# Debian 13 stage waiting to be stopped if WAIT is given; then a line
# "ran: " and the stages that ran, joined by ", ", and a line "beside: "
# and what the Debian 13 stage recorded, joined so too.
ci() { # FAIL [WAIT]
    local status=0
    : >"$tmp/ran"
    env PATH="$tmp/bin:$PATH" CI_LOG="$tmp/ran" APT_LOG="$tmp/apt" STANDIN_FAIL="$1" \
        DEBIAN13_WAIT="${2:-}" bash "$tree/.ci/run" || status=$?
    echo "ran: $(grep -v '^debian13\.sh' "$tmp/ran" | paste -sd '|' | sed 's/|/, /g')"
    echo "beside: $(grep '^debian13\.sh' "$tmp/ran" | paste -sd '|' | sed 's/|/, /g')"
    return "$status"
}
# "^ran: " and STAGE..., joined as ci joins them.
ran() {
    local joined
    joined=$(printf '%s\n' "$@" | paste -sd '|' | sed 's/|/, /g')
    printf '^ran: %s$' "$(q "$joined")"
}

check "every stage, once, in its order" 0 "$(ran "${stages[@]}")" '^stand-in .*: fails' -- ci ''
check "the Debian 13 stage, once, beside them" 0 '^beside: debian13\.sh$' '' -- ci ''
check "the Debian 13 stage's output is shown" 0 '^stand-in debian13\.sh: passes$' '' -- ci ''
check "the Debian 13 stage fails: the run ends with its status after the checks" 9 \
    "$(ran "${stages[@]:0:4}")" '' -- ci debian13.sh:9
check "the Debian 13 stage fails: its output is shown" 9 '^stand-in debian13\.sh: fails with status 9$' '' -- \
    ci debian13.sh:9
check "a stage fails beside the Debian 13 stage: it is stopped" 11 '^beside: debian13\.sh, debian13\.sh stopped$' \
    'not stopped' -- ci windows.sh:11 wait
check "a stage fails beside the Debian 13 stage: what it wrote is shown" 11 \
    '^=== scripts/debian13\.sh, stopped with the run' '' -- ci windows.sh:11 wait
for i in "${!stages[@]}"; do
    name=${stages[i]%% *}
    status=$((10 + i))
    check "$name fails: the run ends with its status, no later stage" "$status" "$(ran "${stages[@]:0:i+1}")" '' -- \
        ci "$name:$status"
done

# The stages that tooling_test.sh names as running a suite, each before
# tooling_test.sh.
before_tooling() {
    local stage ran_before status=0
    ci '' >/dev/null
    ran_before=$(sed '/^tooling_test\.sh/,$d' "$tmp/ran")
    # tooling_test.sh's list, read from a copy alone in a folder, where a
    # --help that ran the suites would find none.
    mkdir -p "$tmp/lone/scripts"
    cp scripts/tooling_test.sh "$tmp/lone/scripts/"
    for stage in $(bash "$tmp/lone/scripts/tooling_test.sh" --help | sed -n 's/^  [^ ]* (run by scripts\/\([^ ]*\))$/\1/p'); do
        if grep -q -x -F -e "$stage" <<<"$ran_before"; then
            echo "before tooling_test.sh: $stage"
        else
            echo "NOT before tooling_test.sh: $stage"
            status=1
        fi
    done
    return "$status"
}
check "each stage that tooling_test.sh --in-ci counts on runs before it" 0 '^before tooling_test\.sh: ' \
    '^NOT before' -- before_tooling

cases_end "CI's script"
