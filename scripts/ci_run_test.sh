#!/usr/bin/env bash
# CI's own script, .ci/run, seen failing at each of its stages: the real
# one, run in a made-up tree with stand-ins in place of what it calls. On
# the PATH, apt-get, which succeeds, and cmake; in the tree's scripts/, a
# stand-in of each stage script. Each records its name and arguments as it
# begins and "end NAME" and the arguments as it ends, and fails with
# STATUS when STANDIN_FAIL=NAME:STATUS names it (NAME cmake, ctest, or the
# script's file name).
# Every stage runs, once, in the order below; a failing stage ends the run
# with its own status, and no later stage runs. A stage is told by its
# script and its arguments (windows.sh, then windows.sh --win32).
# Two stages run beside the others. The Debian 13 stage runs from the start
# and is waited for after the checks, before the distribution's build; the
# tests of the scripts from the end of the Windows stage, waited for after
# the release, before the benchmark: their tree configured (cmake --preset
# tooling), then ctest with the preset of CI's run. Each runs once, its
# output is shown, its failure ends the run when it is waited for; a run
# that fails before then stops it, and what it started with it (its
# stand-in, named by WAIT, waits to be stopped, with a child that waits
# too, and records that each was; named by SLOW, it takes a second to
# end).
# Every stage finds Debian's python3 first on its PATH, though another one
# was first on the PATH that .ci/run was given.
# Last, each stage that scripts/CMakeLists.txt labels as running a suite
# runs in the run, so that the preset tooling-ci leaves out only suites
# that run (scripts/tooling_ctest_test.sh shows that those stages run
# them).
# On a machine that runs no 32-bit code (a stand-in of scripts/i386.sh that
# fails, named by I386_CHECK_SCRIPT) every stage but the 32-bit one runs,
# the release with --no-win32, and the run says so in a line naming what it
# did not run and why, as its last line too. wine32's architecture is added
# (dpkg, a stand-in) before apt-get update.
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

# The stages of a run, in their order, as the stand-ins record them, and
# the two beside them.
stages=(
    "cmake --workflow --preset default"
    "windows.sh"
    "windows.sh --win32"
    "s390x.sh"
    "checks.sh"
    "distro.sh"
    "release.sh"
    "bench.sh"
)
# The tests of the scripts: their tree, then ctest.
tooling_tree="cmake --preset tooling"
tooling="ctest --preset tooling-ci"

# shellcheck disable=SC2016 # the stand-in's own variables
standin='#!/usr/bin/env bash
name=$(basename "$0")
full="$name${*:+ $*}"
echo "$full" >>"$CI_LOG"
echo "$name: python3 is $(readlink -f "$(command -v python3)")" >>"$PYTHON_LOG"
echo "$name: debootstrap $(command -v debootstrap || echo none)" >>"$PATH_LOG"
relative=$(tr : "\n" <<<"$PATH" | grep -v -m 1 "^/")
echo "$name: ${relative:+a folder of the PATH not whole: $relative}${relative:-the PATH of whole folders}" >>"$PATH_LOG"
case " ${WAIT:-} " in
    *" $name "*)
        # Its traps set, and its child'"'"'s, before it says it is ready: the
        # stage that fails waits for that (below), so that what stops the
        # two never comes before they can record it.
        trap '"'"'echo "$name stopped" >>"$CI_LOG"; exit 143'"'"' TERM
        (
            trap '"'"'echo "$name child stopped" >>"$CI_LOG"; exit 143'"'"' TERM
            : >"$CI_LOG.child-ready-$name"
            for _ in $(seq 300); do sleep 0.1; done
        ) &
        for _ in $(seq 300); do [ -e "$CI_LOG.child-ready-$name" ] && break; sleep 0.05; done
        : >"$CI_LOG.ready-$name"
        for _ in $(seq 300); do sleep 0.1; done
        echo "$name not stopped" >>"$CI_LOG"
        ;;
esac
case " ${SLOW:-} " in *" $name "*) sleep 1 ;; esac
if [ "${STANDIN_FAIL%:*}" = "$name" ] || [ "${STANDIN_FAIL%:*}" = "$full" ]; then
    for waited in ${WAIT:-}; do
        for _ in $(seq 600); do [ -e "$CI_LOG.ready-$waited" ] && break; sleep 0.05; done
    done
    echo "stand-in $name: fails with status ${STANDIN_FAIL##*:}"
    echo "end $full" >>"$CI_LOG"
    exit "${STANDIN_FAIL##*:}"
fi
echo "stand-in $name: passes"
echo "end $full" >>"$CI_LOG"'

tree=$tmp/tree
mkdir -p "$tree/.ci" "$tree/scripts" "$tree/doc" "$tree/build-python" "$tmp/bin"
cp .ci/run "$tree/.ci/run"
cp scripts/needs.sh scripts/task_path.py "$tree/scripts/"
cp doc/needs.txt "$tree/doc/"
for stage in "${stages[@]}" debian13.sh "$tooling"; do
    name=${stage%% *}
    # cmake and ctest in the folder that .ci/run puts first on the PATH of
    # every stage, that of a task's commands alone too.
    case "$name" in cmake | ctest) file=$tree/build-python/$name ;; *) file=$tree/scripts/$name ;; esac
    printf '%s\n' "$standin" >"$file"
    chmod +x "$file"
done
# shellcheck disable=SC2016 # the stand-in's own
printf '#!/bin/sh\necho "apt-get $*" >>"$APT_LOG"\n' >"$tmp/bin/apt-get"
# shellcheck disable=SC2016 # the stand-in's own
printf '#!/bin/sh\necho "dpkg $*" >>"$APT_LOG"\n' >"$tmp/bin/dpkg"
# The machine runs 32-bit code, as scripts/i386.sh says; the one named in
# no_i386 says it does not.
printf '#!/bin/sh\necho "i386.sh: this machine runs 32-bit x86 code (stand-in)"\n' >"$tree/scripts/i386.sh"
no_i386=$tmp/no-i386.sh
printf '#!/bin/sh\necho "i386.sh: this machine runs no 32-bit x86 code: Exec format error (stand-in)"\nexit 1\n' >"$no_i386"
# Another python3 first on the PATH, as a machine's own may be.
printf '#!/bin/sh\nexit 1\n' >"$tmp/bin/python3"
chmod +x "$tmp/bin/apt-get" "$tmp/bin/dpkg" "$tmp/bin/python3"

# .ci/run in the tree, the stand-in FAIL (NAME:STATUS, or '') failing, the
# stand-ins named in WAIT waiting to be stopped, those in SLOW taking a
# second, the script I386_CHECK_SCRIPT names (none if empty) telling
# whether the machine runs 32-bit code; then a line "ran: " and the stages
# that ran, joined by ", ", and a line "beside: " and what the two beside
# them recorded, joined so too.
ci() { # FAIL [WAIT [SLOW [I386_CHECK]]]
    local status=0
    : >"$tmp/ran"
    rm -f "$tmp"/ran.ready-* "$tmp"/ran.child-ready-*
    : >"$tmp/python"
    : >"$tmp/apt"
    : >"$tmp/path"
    env PATH="$tmp/bin:$PATH" CI_LOG="$tmp/ran" APT_LOG="$tmp/apt" PYTHON_LOG="$tmp/python" PATH_LOG="$tmp/path" \
        STANDIN_FAIL="$1" WAIT="${2:-}" SLOW="${3:-}" I386_CHECK_SCRIPT="${4:-}" bash "$tree/.ci/run" || status=$?
    local beside
    beside="^(end )?(debian13\\.sh|ctest |$(q "$tooling_tree")\$)"
    echo "ran: $(grep -v -E -e "$beside" -e '^end ' "$tmp/ran" | paste -sd '|' | sed 's/|/, /g')"
    echo "beside: $(grep -E -e "$beside" "$tmp/ran" | LC_ALL=C sort | paste -sd '|' | sed 's/|/, /g')"
    return "$status"
}
# "^ran: " and STAGE..., joined as ci joins them.
ran() {
    local joined
    joined=$(printf '%s\n' "$@" | paste -sd '|' | sed 's/|/, /g')
    printf '^ran: %s$' "$(q "$joined")"
}
# The run as ci runs it, then "in order: FIRST, THEN" when the line FIRST of
# what the stand-ins recorded comes before the line THEN, "NOT in order" if
# not.
in_order() { # FIRST THEN FAIL [WAIT [SLOW]]
    local first=$1 then=$2 status=0 at_first at_then
    shift 2
    ci "$@" || status=$?
    # grep -m 1, not a head, which would leave grep to die of SIGPIPE.
    at_first=$(grep -m 1 -n -x -F -e "$first" "$tmp/ran" | cut -d: -f1)
    at_then=$(grep -m 1 -n -x -F -e "$then" "$tmp/ran" | cut -d: -f1)
    if [ -n "$at_first" ] && [ -n "$at_then" ] && [ "$at_first" -lt "$at_then" ]; then
        echo "in order: $first, $then"
    else
        echo "NOT in order: $first (line ${at_first:-none}), $then (line ${at_then:-none})"
    fi
    return "$status"
}
# in_order itself: a line after the other, or the same line twice, is not
# in order.
check "in_order: a stage after the one named first is NOT in order" 0 '^NOT in order: ' '^in order' -- \
    in_order "windows.sh" "cmake --workflow --preset default" ''
check "in_order: the same line twice is NOT in order" 0 '^NOT in order: ' '^in order' -- \
    in_order "windows.sh" "windows.sh" ''

# "in order: " the two lines of the installs, dpkg's and apt-get's, when
# the first comes before the second.
apt_in_order() {
    ci '' >/dev/null
    local dpkg_at update_at
    # grep -m 1, not a head, which would leave grep to die of SIGPIPE.
    dpkg_at=$(grep -m 1 -n -x -F 'dpkg --add-architecture i386' "$tmp/apt" | cut -d: -f1)
    update_at=$(grep -m 1 -n -x -F 'apt-get update' "$tmp/apt" | cut -d: -f1)
    if [ -n "$dpkg_at" ] && [ -n "$update_at" ] && [ "$dpkg_at" -lt "$update_at" ]; then
        echo "in order: dpkg --add-architecture i386, apt-get update"
    else
        echo "NOT in order: dpkg (line ${dpkg_at:-none}), apt-get update (line ${update_at:-none})"
    fi
}

check "every stage, once, in its order" 0 "$(ran "${stages[@]}")" '^stand-in .*: fails' -- ci ''
check "the two beside them, once each" 0 \
    "^beside: $(q "$tooling_tree, $tooling, debian13.sh, end $tooling_tree, end $tooling, end debian13.sh")$" '' -- ci ''
# Each of the two beside the stages: the command its stand-in records, the
# name .ci/run shows it by, the status it fails with and how many stages
# have run by then, the stage it is waited for before, and a stage that
# fails while it runs, with that one's status.
while IFS='|' read -r command shown status by_then awaited_before failing; do
    name=${command%% *}
    what="beside, $name"
    check "$what: its output is shown" 0 "^stand-in $(q "$name"): passes$" '' -- ci ''
    check "$what fails: the run ends with its status when it is waited for" "$status" \
        "$(ran "${stages[@]:0:by_then}")" '' -- ci "$name:$status"
    check "$what fails: its output is shown" "$status" "^stand-in $(q "$name"): fails with status $status$" '' -- \
        ci "$name:$status"
    check "$what waited for before $awaited_before" 0 "^in order: end $(q "$command"), $(q "$awaited_before")$" \
        '' -- in_order "end $command" "$awaited_before" '' '' "$name"
    check "$what: ${failing%%:*} fails: it is stopped" "${failing#*:}" \
        "^beside: (.*, )?$(q "$name") stopped(, .*)?$" 'not stopped' -- ci "$failing" "$name"
    check "$what: ${failing%%:*} fails: what it started is stopped too" "${failing#*:}" \
        "^beside: (.*, )?$(q "$name") child stopped(, .*)?$" '' -- ci "$failing" "$name"
    check "$what: ${failing%%:*} fails: what it wrote is shown" "${failing#*:}" \
        "^=== $(q "$shown"), stopped with the run" '' -- ci "$failing" "$name"
done <<'EOF2'
debian13.sh|scripts/debian13.sh|9|5|distro.sh|windows.sh:11
ctest --preset tooling-ci|the tests of the scripts|8|7|bench.sh|release.sh:12
EOF2
check "the tests of the scripts begin after the Windows stage" 0 "^in order: end windows\\.sh, $(q "$tooling_tree")$" \
    '' -- in_order "end windows.sh" "$tooling_tree" '' '' windows.sh
check "the tests of the scripts: ctest after their tree is configured" 0 \
    "^in order: end $(q "$tooling_tree"), $(q "$tooling")$" '' -- in_order "end $tooling_tree" "$tooling" '' '' cmake
check "the tests of the scripts begin after the 32-bit Windows stage" 0 \
    "^in order: end windows\\.sh --win32, $(q "$tooling_tree")$" '' -- \
    in_order "end windows.sh --win32" "$tooling_tree" '' '' windows.sh
check "wine32's architecture added before the package lists are fetched" 0 \
    '^in order: dpkg --add-architecture i386, apt-get update$' '' -- apt_in_order

# A machine that runs no 32-bit code: the rest runs, the release without
# the win32 zip, and the line that says so, last of all too.
no_32_bit=()
for stage in "${stages[@]}"; do
    case $stage in
        "windows.sh --win32") ;;
        release.sh) no_32_bit+=("release.sh --no-win32") ;;
        *) no_32_bit+=("$stage") ;;
    esac
done
not_run='^NOT RUN: the 32-bit kestrova\.exe'"'"'s tests \(scripts/windows\.sh --win32\) and the release'"'"'s win32 zip \(scripts/release\.sh --no-win32\): i386\.sh: this machine runs no 32-bit x86 code: Exec format error \(stand-in\)$'
check "no 32-bit code: every other stage, the release without the win32 zip" 0 "$(ran "${no_32_bit[@]}")" \
    '^stand-in .*: fails' -- ci '' '' '' "$no_i386"
check "no 32-bit code: the line naming what did not run and why" 0 "$not_run" '' -- ci '' '' '' "$no_i386"
last_line() { ci "$@" >"$tmp/last-line.out" || return; grep -v -E '^(ran|beside): ' "$tmp/last-line.out" | grep . | tail -n 1; }
check "no 32-bit code: the line is the run's last" 0 "$not_run" '' -- last_line '' '' '' "$no_i386"
check "a machine that runs 32-bit code: no such line" 0 "$(ran "${stages[@]}")" '^NOT RUN' -- ci ''

for i in "${!stages[@]}"; do
    name=${stages[i]}
    [ "${name%% *}" != cmake ] || name=cmake
    status=$((20 + i))
    check "$name fails: the run ends with its status, no later stage" "$status" "$(ran "${stages[@]:0:i+1}")" '' -- \
        ci "$name:$status"
done

# Each stage runs Debian's python3, not the one first on the PATH.
pythons() {
    local debian others status=0
    ci '' >/dev/null || status=$?
    debian=$(readlink -f /usr/bin/python3)
    others=$(sed 's/^[^:]*: python3 is //' "$tmp/python" | grep -v -x -F -e "$debian" || true)
    if [ -s "$tmp/python" ] && [ -z "$others" ]; then
        echo "every stage: python3 is $debian"
    else
        echo "not Debian's python3 ($debian): ${others:-no stage ran}"
    fi
    return "$status"
}
check "every stage runs Debian's python3" 0 '^every stage: python3 is /usr/' '' -- pythons

# The tests of the scripts and the release on their task's commands alone:
# debootstrap, the task debian13's, installed with every task, is not on
# their PATH (ctest, of the tests of the scripts, records it), though it is
# on the others'.
task_paths() {
    local status=0
    ci '' >/dev/null || status=$?
    cat "$tmp/path"
    return "$status"
}
if command -v debootstrap >/dev/null; then
    for name in ctest release.sh; do
        check "$name runs on its task's commands alone" 0 "^$(q "$name"): debootstrap none$" \
            "^$(q "$name"): debootstrap /" -- task_paths
    done
    check "the other stages run on the PATH they were given" 0 '^windows\.sh: debootstrap /' '' -- task_paths
    # A folder named from the checkout's top would be lost to a stage that
    # changes its folder.
    for name in ctest release.sh; do
        check "$name: its task's commands by whole paths" 0 "^$(q "$name"): the PATH of whole folders$" \
            ': a folder of the PATH not whole' -- task_paths
    done
else
    echo "skipped: the stages' PATH (debootstrap, which tells it, is not installed)"
fi

# The stages that scripts/CMakeLists.txt labels as running a suite (a
# label "stage", and the stage's script), each in the run.
counted_on() {
    local stage ran_in status=0
    ci '' >/dev/null
    ran_in=$(grep -v -E "^(end )?(debian13\\.sh|ctest |$(q "$tooling_tree")\$)" "$tmp/ran")
    # The labels, as ctest reads them from a tree of the checkout's.
    cmake -S . -B "$tmp/tooling" -G Ninja -DKESTROVA_TOOLING=ON >"$tmp/tooling.log" 2>&1 ||
        { cat "$tmp/tooling.log"; return 1; }
    for stage in $(ctest --test-dir "$tmp/tooling" --show-only=json-v1 | python3 -c '
import json, sys
for test in json.load(sys.stdin)["tests"]:
    labels = [v for p in test.get("properties", []) if p["name"] == "LABELS" for v in p["value"]]
    if "stage" in labels:
        print("\n".join(l[len("scripts/"):] for l in labels if l.startswith("scripts/")))
'); do
        if grep -q -x -F -e "$stage" <<<"$ran_in"; then
            echo "in the run: $stage"
        else
            echo "NOT in the run: $stage"
            status=1
        fi
    done
    return "$status"
}
check "each stage that the preset tooling-ci counts on runs in the run" 0 '^in the run: ' \
    '^NOT in the run' -- counted_on

cases_end "CI's script"
