#!/usr/bin/env bash
# The tree of the tests of the scripts seen failing: the real
# CMakeLists.txt, scripts/CMakeLists.txt and CMakePresets.json, with the
# real cmake and ctest, in a made-up tree whose scripts/ holds, in place of
# each suite the list names, a stand-in of the same name. Each stand-in
# records its name, how it was run and where, and passes; it fails with
# status 3 when FAIL_SUITES names it; one in HANG_SUITES sleeps longer than
# its time limit (made a few seconds in a copy of the list) and passes if
# it is not ended; one in PAIR_SUITES waits (a few seconds at most, then
# fails) until each of them has begun, so that they pass only side by side;
# "A:B" in ENDS_AS_BEGINS makes A end the moment B begins.
#
# The workflow tooling configures with no compiler to be had and runs
# every suite once, each by bash or python3 from the top of the tree; a
# failing suite fails the run and is named, the others still run; when the
# harness's suite (cases_test.sh) fails, no other runs and none counts as
# passed, also when another is asked for alone, with whom it always runs
# first; a name that matches no suite fails; a suite that hangs is ended by
# its limit, with what it started, and fails the run; a scripts/x_test.sh
# or x_test.py not in the list, or a name in the list with no file, fails
# the configure, naming it. The preset tooling-ci runs all but the suites
# that a stage of CI runs itself, which are just those the stages of
# .ci/run run (read from the stages' scripts); each such stage, the real
# script run in the tree, runs its suite and stops there when it fails
# (scripts/ci_run_test.sh shows .ci/run running those stages); it runs two
# at once, for real, and counts each suite once, also one that ends just
# as another begins. scripts/tooling_test.sh, the old name of the run, runs
# every suite. First of all, the checkout's own list must configure (every
# scripts/*_test.sh and *_test.py in it, each name a file), or the suite
# stops there with the configure's lines, which name the file.
#
# Needs cmake, ninja and python3; no build, no network.
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=scripts/cases.sh
. scripts/cases.sh
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-tooling-ctest-test-XXXXXX")
# shellcheck disable=SC2034 # cases.sh's
case_tmp=$tmp
trap 'rm -rf "$tmp"' EXIT
export LC_ALL=C

# TREE: the names of the suites of its configured tree (build-tooling), one
# a line, in the list's order; with --labels, "NAME LABEL..." instead.
suites_of() { # TREE [--labels]
    ctest --test-dir "$1/build-tooling" --show-only=json-v1 | python3 -c '
import json, sys
for test in json.load(sys.stdin)["tests"]:
    labels = [v for p in test.get("properties", []) if p["name"] == "LABELS" for v in p["value"]]
    print(" ".join([test["name"]] + (labels if sys.argv[1:] == ["--labels"] else [])))
' "${@:2}"
}

# The checkout's list, from a tree of its own configured outside it.
checkout_configure() {
    cmake -S . -B "$tmp/checkout/build-tooling" -G Ninja -DKESTROVA_TOOLING=ON
}
checkout_configure >"$tmp/checkout.log" 2>&1 || {
    cat "$tmp/checkout.log"
    echo "the checkout's tree of the tests of the scripts does not configure"
    exit 1
}
mapfile -t names < <(suites_of "$tmp/checkout")
[ "${#names[@]}" -gt 3 ] || { echo "the checkout's list has ${#names[@]} suites"; exit 1; }

# The made-up tree: the real files, a stand-in for each suite.
tree=$tmp/tree
mkdir -p "$tree/scripts"
cp CMakeLists.txt CMakePresets.json "$tree/"
cp scripts/CMakeLists.txt "$tree/scripts/"
# shellcheck disable=SC2016 # the stand-in's own variables
cat >"$tree/scripts/standin.bash" <<'EOF'
# NAME KIND ARGV0: the stand-in NAME, run by KIND (bash, python) as ARGV0.
set -euo pipefail
name=$1
echo "$name $2 $3 $PWD" >>"$RAN_LOG"
listed() { case " $2 " in *" $1 "*) return 0 ;; esac; return 1; }
touch "$MARKS/$name.began"
# Every mark named $1 there, or a failure after about ten seconds.
await_marks() {
    local waited=0 mark
    for mark in "$@"; do
        until [ -e "$MARKS/$mark" ]; do
            [ "$waited" -lt 100 ] || { echo "stand-in $name: $mark never came"; exit 4; }
            sleep 0.1
            waited=$((waited + 1))
        done
    done
}
if listed "$name" "${PAIR_SUITES:-}"; then
    for other in $PAIR_SUITES; do await_marks "$other.began"; done
fi
for pair in ${ENDS_AS_BEGINS:-}; do
    [ "${pair%%:*}" != "$name" ] || await_marks "${pair#*:}.began"
done
if listed "$name" "${HANG_SUITES:-}"; then
    echo "$$" >"$MARKS/$name.pids"
    sleep 30 &
    echo "$!" >>"$MARKS/$name.pids"
    wait "$!"
    echo "stand-in $name: hung for 30 s, and nothing ended it"
fi
if listed "$name" "${FAIL_SUITES:-}"; then
    echo "stand-in $name: fails"
    exit 3
fi
echo "stand-in $name: passes"
EOF
for name in "${names[@]}"; do
    case "$name" in
        *.py) printf '%s\n' 'import os, sys' \
            "os.execvp(\"bash\", [\"bash\", os.path.join(os.path.dirname(sys.argv[0]), \"standin.bash\"), \"$name\", \"python\", sys.argv[0]])" \
            >"$tree/scripts/$name" ;;
        *) printf '%s\n' '#!/usr/bin/env bash' "exec bash \"\$(dirname \"\$0\")/standin.bash\" $name bash \"\$0\"" \
            >"$tree/scripts/$name" ;;
    esac
done
# The stages of .ci/run, real, and what they read before their first step.
cp scripts/checks.sh scripts/release.sh scripts/package_names.sh scripts/i386.sh "$tree/scripts/"
git -C "$tree" init -q

# The suites that a stage of .ci/run runs itself, read from the stages'
# scripts: "SUITE STAGE" a line.
stage_run() {
    local stage
    # (A stage may run on a PATH of its own, env PATH=... bash scripts/NAME,
    # and with arguments.)
    sed -n -E 's/^(env +[^ ]+ +)?bash (scripts\/[a-z0-9_]+\.sh)( .*)?$/\2/p' .ci/run | while read -r stage; do
        sed -n -E "s#^ *(bash|python3) scripts/([a-z0-9_]+_test\\.(sh|py))( .*)?\$#\\2 $stage#p" "$stage"
    done | sort -u
}
mapfile -t staged < <(stage_run)
[ "${#staged[@]}" -gt 0 ] || { echo "no stage of .ci/run runs a suite"; exit 1; }

# In TREE (the made-up one if not given), COMMAND...; the stand-ins' own
# variables from the environment; then "ran: " and the suites that ran,
# sorted, and "counted: " and each suite's result as ctest gave it,
# sorted, and "failed: " and those in its list of failures.
in_tree() { # [--tree TREE] COMMAND...
    local dir=$tree status=0
    if [ "$1" = --tree ]; then dir=$2; shift 2; fi
    : >"$tmp/ran"
    rm -rf "$tmp/marks"
    mkdir "$tmp/marks"
    (cd "$dir" && env RAN_LOG="$tmp/ran" MARKS="$tmp/marks" "$@") >"$tmp/run" 2>&1 || status=$?
    cat "$tmp/run"
    echo "ran: $(cut -d' ' -f1 "$tmp/ran" | sort | paste -sd ' ')"
    echo "counted: $(sed -n -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) \.* *(\*\*\*)?([A-Za-z][A-Za-z ]*[A-Za-z]) +[0-9.]+ sec$/\1 \3/p' "$tmp/run" |
        sort | paste -sd ',' | sed 's/,/, /g')"
    echo "failed: $(sed -n '/^The following tests FAILED:/,$s/^[[:space:]]*[0-9]* - \([^ ]*\) .*/\1/p' "$tmp/run" | sort | paste -sd ' ')"
    return "$status"
}
sorted() { printf '%s\n' "$@" | sort | paste -sd ' '; }
# NAME...: "^ran: " and those, sorted; the same for "failed: ".
ran() { printf '^ran: %s$' "$(q "$(sorted "$@")")"; }
failed() { printf '^failed: %s$' "$(q "$(sorted "$@")")"; }
# RESULT NAME... [-- RESULT NAME...]...: "^counted: " and each NAME with
# its RESULT, sorted.
counted() {
    local result='' lines=()
    while [ "$#" -gt 0 ]; do
        case "$1" in
            --) result=''; shift; continue ;;
        esac
        if [ -z "$result" ]; then result=$1; shift; continue; fi
        lines+=("$1 $result")
        shift
    done
    printf '^counted: %s$' "$(q "$(printf '%s\n' "${lines[@]}" | sort | paste -sd ',' | sed 's/,/, /g')")"
}
# Each suite of ran's log run by bash or python3 as scripts/NAME, from the
# top of the tree.
how_run() {
    local line name kind argv0 dir wrong=0
    in_tree ctest --preset tooling >/dev/null || true
    while read -r name kind argv0 dir; do
        case "$name" in *.py) line="$name python scripts/$name $tree" ;; *) line="$name bash scripts/$name $tree" ;; esac
        [ "$name $kind $argv0 $dir" = "$line" ] || { echo "run otherwise: $name $kind $argv0 $dir"; wrong=1; }
    done <"$tmp/ran"
    [ "$(cut -d' ' -f1 "$tmp/ran" | sort | paste -sd ' ')" = "$(sorted "${names[@]}")" ] || { echo "not every suite ran, once"; wrong=1; }
    [ "$wrong" -ne 0 ] || echo "every suite run as a shell runs it, from the top of the tree"
}

first=${names[0]} second=${names[1]} last=${names[-1]}
[ "$first" = cases_test.sh ] || { echo "the list's first suite is $first, not the harness's cases_test.sh"; exit 1; }
others=("${names[@]:1}")
n=${#names[@]}
# The suites that tooling-ci runs: all but those a stage runs.
in_ci=()
for name in "${names[@]}"; do
    grep -q -x -E -e "$(q "$name") .*" < <(printf '%s\n' "${staged[@]}") || in_ci+=("$name")
done

check "the workflow tooling, no compiler: every suite once" 0 "$(ran "${names[@]}")" 'FAIL|[Ee]rror' -- \
    in_tree env CXX="$tmp/no-compiler" CC="$tmp/no-compiler" cmake --workflow --preset tooling
check "the workflow tooling: every suite counted as passed" 0 "$(counted Passed "${names[@]}")" '' -- \
    in_tree cmake --workflow --preset tooling
check "the workflow tooling: ctest's summary" 0 "^100% tests passed, 0 tests failed out of $n$" '' -- \
    in_tree cmake --workflow --preset tooling
check "each suite run by bash or python3 from the top of the tree" 0 '^every suite run as a shell runs it' 'run otherwise|not every' -- \
    how_run
check "a suite fails: the workflow fails" 8 "$(failed "$last")" '' -- in_tree env FAIL_SUITES="$last" cmake --workflow --preset tooling
check "a suite fails: named, every other counted as passed" 8 "$(counted Passed "${names[@]:0:n-1}" -- Failed "$last")" '' -- \
    in_tree env FAIL_SUITES="$last" ctest --preset tooling
check "two fail: both named" 8 "$(failed "$second" "$last")" '' -- in_tree env FAIL_SUITES="$second $last" ctest --preset tooling
check "the harness's suite fails: no other runs" 8 "$(ran "$first")" '' -- in_tree env FAIL_SUITES="$first" ctest --preset tooling
check "the harness's suite fails: none counted as passed" 8 "$(counted Failed "$first" -- 'Not Run' "${others[@]}")" '' -- \
    in_tree env FAIL_SUITES="$first" ctest --preset tooling
check "the harness's suite fails: every one failed, of $n" 8 "^0% tests passed, $n tests failed out of $n$" '' -- \
    in_tree env FAIL_SUITES="$first" ctest --preset tooling
check "-R NAME: that one and the harness's suite" 0 "$(ran "$first" "$last")" '' -- \
    in_tree ctest --preset tooling -R "^$(q "$last")\$"
check "-R NAME, the harness's suite failing: not run" 8 "$(counted Failed "$first" -- 'Not Run' "$last")" '' -- \
    in_tree env FAIL_SUITES="$first" ctest --preset tooling -R "^$(q "$last")\$"
check "-R a name that matches no suite: fails" 8 '^No tests were found!!!$' '' -- in_tree ctest --preset tooling -R nosuch_test
check "tooling-ci, -R a name that matches no suite: fails" 8 '^No tests were found!!!$' '' -- \
    in_tree ctest --preset tooling-ci -R nosuch_test

# A suite that hangs, in a copy of the tree whose list gives it a limit of
# 2 s; then whether a process it started is left.
hang() { # NAME
    local copy=$tmp/hang status=0 pid
    rm -rf "$copy"
    cp -a "$tree" "$copy"
    rm -rf "$copy/build-tooling"
    sed -i -E "s/^(kestrova_suite\\($(q "$1") .*TIMEOUT )[0-9]+/\\12/" "$copy/scripts/CMakeLists.txt"
    grep -q -E "^kestrova_suite\\($(q "$1") .*TIMEOUT 2\\b" "$copy/scripts/CMakeLists.txt" || {
        echo "no line kestrova_suite($1 ... TIMEOUT ...) to give 2 s"
        return 1
    }
    (cd "$copy" && cmake --preset tooling >/dev/null)
    in_tree --tree "$copy" env HANG_SUITES="$1" ctest --preset tooling || status=$?
    [ -f "$tmp/marks/$1.pids" ] || echo "it never began"
    while read -r pid; do
        if [ -r "/proc/$pid/stat" ] && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$pid/stat"; then
            echo "left running: $pid"
        fi
    done <"$tmp/marks/$1.pids"
    return "$status"
}
check "a suite that hangs: ended by its limit, the run fails" 8 "$(counted Passed "${names[@]:0:n-1}" -- Timeout "$last")" \
    'nothing ended it|never began' -- hang "$last"
check "a suite that hangs: nothing it started left running" 8 "$(failed "$last")" '^left running|never began' -- hang "$last"

# A copy of the tree with the file FILE added (or removed, as -FILE);
# then its configure.
configure_with() { # [-]FILE
    local copy=$tmp/list
    rm -rf "$copy"
    cp -a "$tree" "$copy"
    rm -rf "$copy/build-tooling"
    case "$1" in
        -*) rm "$copy/${1#-}" ;;
        *) echo 'exit 0' >"$copy/$1" ;;
    esac
    (cd "$copy" && cmake --preset tooling)
}
check "scripts/x_test.sh not in the list: the configure fails, naming it" 1 '^  scripts/x_test\.sh: a suite not listed' \
    '' -- configure_with scripts/x_test.sh
check "scripts/x_test.py not in the list: the configure fails, naming it" 1 '^  scripts/x_test\.py: a suite not listed' \
    '' -- configure_with scripts/x_test.py
check "a name in the list, no file: the configure fails, naming it" 1 "^  scripts/$(q "$last"): listed in scripts/CMakeLists\\.txt, and no such file" \
    '' -- configure_with "-scripts/$last"
check "scripts/x_helper.sh, no suite: configures" 0 '^-- Build files have been written' '' -- configure_with scripts/x_helper.sh
(cd "$tree" && cmake --preset tooling >/dev/null)

# tooling-ci: what CI runs beside its stages.
staged_names=()
for line in "${staged[@]}"; do staged_names+=("${line%% *}"); done
# "labelled: NAME STAGE" for each suite labelled "stage" and STAGE.
labelled() {
    suites_of "$tree" --labels | awk '{
        staged = 0
        for (i = 2; i <= NF; i++) if ($i == "stage") staged = 1
        for (i = 2; i <= NF; i++) if (staged && $i ~ /^scripts\//) print "labelled: " $1 " " $i
    }'
}
check "tooling-ci: all but the suites a stage of .ci/run runs" 0 "$(ran "${in_ci[@]}")" '' -- in_tree ctest --preset tooling-ci
check "tooling-ci: those counted as passed" 0 "$(counted Passed "${in_ci[@]}")" '' -- in_tree ctest --preset tooling-ci
check "tooling-ci: a stage-run suite failing fails nothing" 0 "^100% tests passed" '' -- \
    in_tree env FAIL_SUITES="${staged_names[*]}" ctest --preset tooling-ci
check "tooling-ci: another failing fails it" 8 "$(failed "$last")" '' -- in_tree env FAIL_SUITES="$last" ctest --preset tooling-ci
for line in "${staged[@]}"; do
    name=${line%% *} stage=${line#* }
    check "$name: labelled as run by $stage" 0 "^labelled: $(q "$name $stage")$" '' -- labelled
done
# The stage STAGE in the tree, the suite NAME failing: status 1 if it
# failed (whatever its own), and its last line.
stage() { # STAGE NAME
    local status=0
    in_tree env FAIL_SUITES="$2" bash "$1" || status=$?
    echo "the last line: $(grep -v -E '^(ran|counted|failed): ' "$tmp/run" | tail -n 1)"
    [ "$status" -eq 0 ]
}
for line in "${staged[@]}"; do
    name=${line%% *} stage=${line#* }
    check "$stage runs $name, and stops where it fails" 1 "^the last line: stand-in $(q "$name"): fails$" '' -- \
        stage "$stage" "$name"
    check "$stage runs $name, no other suite" 1 "$(ran "$name")" '' -- stage "$stage" "$name"
done

# Side by side: two suites that pass only if each sees the other begin, and
# one that ends as another begins.
pair=("${in_ci[1]}" "${in_ci[2]}")
check "tooling-ci: two suites at once" 0 "$(counted Passed "$first" "${pair[@]}")" 'never came' -- \
    in_tree env PAIR_SUITES="${pair[*]}" ctest --preset tooling-ci -R "^($(q "${pair[0]}")|$(q "${pair[1]}"))\$"
check "tooling: two suites at once" 0 "$(counted Passed "$first" "${pair[@]}")" 'never came' -- \
    in_tree env PAIR_SUITES="${pair[*]}" ctest --preset tooling -R "^($(q "${pair[0]}")|$(q "${pair[1]}"))\$"
ends=${in_ci[1]} begins=${in_ci[-1]}
check "tooling-ci: a suite failing as another begins: each counted once" 8 \
    "$(counted Passed "${in_ci[0]}" "${in_ci[@]:2}" -- Failed "$ends")" 'never came' -- \
    in_tree env ENDS_AS_BEGINS="$ends:$begins" FAIL_SUITES="$ends" ctest --preset tooling-ci
check "tooling-ci: a suite failing as another begins: the summary" 8 \
    "^[0-9]+% tests passed, 1 tests failed out of ${#in_ci[@]}$" 'never came' -- \
    in_tree env ENDS_AS_BEGINS="$ends:$begins" FAIL_SUITES="$ends" ctest --preset tooling-ci

# The old name of the run, in the tree.
old_run() {
    cp scripts/tooling_test.sh "$tree/scripts/"
    in_tree bash scripts/tooling_test.sh
}
check "scripts/tooling_test.sh: every suite, no other" 0 "$(ran "${names[@]}")" '' -- old_run

cases_end "the tree of the tests of the scripts"
