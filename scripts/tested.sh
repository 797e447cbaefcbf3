# shellcheck shell=bash
# Sourced by the scripts that test a program the release packs, and by the
# release: the record that a program's tests passed, kept beside it as
# PROGRAM.tested, so that the release packs only a program that was tested,
# at the commit it releases, with the bytes it packs.
#
#   tree_state              "COMMIT clean" or "COMMIT dirty" of the checkout
#                           now: dirty when a tracked file differs from HEAD
#                           (files git does not track are left out, as the
#                           source archive leaves them out); "none none"
#                           where git names no commit
#   forget_tested PROGRAM   removes PROGRAM's record: the first thing a test
#                           script does, so that a run that fails, or is
#                           killed, leaves none
#   record_tested PROGRAM BEGUN
#                           after every test passed: writes PROGRAM.tested,
#                           the commit and the state of the tree (BEGUN, the
#                           tree_state from before the build), PROGRAM's
#                           sha256, and the script that tested it ($0). When
#                           the tree_state now is not BEGUN (a commit made
#                           or a file changed during the run), it writes
#                           none, says so, and fails
#   check_tested PROGRAM SCRIPT
#                           passes when PROGRAM.tested names HEAD, a clean
#                           tree and PROGRAM's sha256 now; otherwise says in
#                           one line why not and what to run (SCRIPT, which
#                           tests PROGRAM), and fails
#
# The record is only as good as the script that writes it: it says that
# the tests of SCRIPT passed on the program with these bytes, built from
# the commit with no change. A tree with changes not committed makes a
# record that the release refuses: the release is of the commit, and its
# second build builds the commit alone. Another program the release packs
# takes the same three calls, with a record of its own.

tree_state() {
    local commit
    if ! commit=$(git rev-parse --verify -q HEAD 2>/dev/null); then
        echo "none none"
    elif [ -n "$(git status --porcelain --untracked-files=no)" ]; then
        echo "$commit dirty"
    else
        echo "$commit clean"
    fi
}

forget_tested() { # PROGRAM
    rm -f "$1.tested" "$1.tested.part"
}

record_tested() { # PROGRAM BEGUN
    local program=$1 begun=$2 now sum
    now=$(tree_state)
    if [ "$now" != "$begun" ]; then
        printf '%s: the checkout changed while the tests ran (%s, now %s): no record that %s was tested; run it again\n' \
            "${0##*/}" "$begun" "$now" "$program" >&2
        return 1
    fi
    sum=$(sha256sum "$program" | cut -d' ' -f1)
    printf 'program: %s\nsha256: %s\ncommit: %s\ntree: %s\ntests: passed, scripts/%s\n' \
        "${program##*/}" "$sum" "${begun% *}" "${begun#* }" "${0##*/}" >"$program.tested.part"
    mv "$program.tested.part" "$program.tested"
    printf '%s: tested at commit %s (tree %s), sha256 %s: recorded in %s\n' \
        "$program" "${begun% *}" "${begun#* }" "$sum" "$program.tested"
}

check_tested() { # PROGRAM SCRIPT
    local program=$1 script=$2 record=$1.tested
    local head sum field value recorded_sum='' recorded_commit='' recorded_tree=''
    refuse() { printf '%s: %s\n' "${0##*/}" "refusing to pack $program: $*" >&2; }
    if [ ! -f "$program" ]; then
        refuse "there is none: build and test it with bash $script"
        return 1
    fi
    if [ ! -f "$record" ]; then
        refuse "no record that its tests passed ($record): run bash $script, then this again"
        return 1
    fi
    while IFS=': ' read -r field value; do
        case $field in
            sha256) recorded_sum=$value ;;
            commit) recorded_commit=$value ;;
            tree) recorded_tree=$value ;;
        esac
    done <"$record"
    if [ -z "$recorded_sum" ] || [ -z "$recorded_commit" ] || [ -z "$recorded_tree" ]; then
        refuse "$record is not a record that $script writes: run bash $script, then this again"
        return 1
    fi
    head=$(git rev-parse --verify -q HEAD 2>/dev/null) || head=none
    if [ "$recorded_commit" != "$head" ]; then
        refuse "it was tested at commit ${recorded_commit:0:12}, not at HEAD (${head:0:12}): run bash $script on this commit, then this again"
        return 1
    fi
    if [ "$recorded_tree" != clean ]; then
        refuse "it was tested with changes not committed, on ${head:0:12}: commit them (or git stash them), run bash $script again, then this"
        return 1
    fi
    sum=$(sha256sum "$program" | cut -d' ' -f1)
    if [ "$sum" != "$recorded_sum" ]; then
        refuse "it is not the program that was tested (sha256 ${sum:0:16}..., the tested one's ${recorded_sum:0:16}...): it was built again since its tests, from a change not committed?; run bash $script, then this again"
        return 1
    fi
    printf '%s: tested by %s at HEAD (%s), the same bytes (sha256 %s)\n' "$program" "$script" "${head:0:12}" "$sum"
}
