#!/usr/bin/env bash
# The README's two commands on Debian 13 (trixie), as a new contributor runs
# them there: in a root of its own made with debootstrap from the package
# source apt uses on this machine, with the README's apt-get line installed
# and nothing else, on a fresh clone of this checkout's commit. The line and
# the commands are read from README.md, so this stays true to what it says.
# Needs root (debootstrap, chroot, mount) and the network to that source.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

suite=trixie
say() { echo "debian13.sh: [$((SECONDS - start)) s] $*"; }
fail() {
    echo "debian13.sh: $*" >&2
    exit 1
}

# The README's "Building" section holds three one-line blocks: the apt-get
# line (the package lists' update, then the install), the build-and-run
# command, the test command. These are all that runs here, so a section that
# shows a reader any other command is refused, with status 1: a fourth
# block, a block of more lines or of a blank one, a block not closed (the
# rest of the page would be its text), and a block that the reading below
# would not see, fenced with ~~~ or indented (four spaces or a tab, which
# Markdown shows as a block too). A fence is ``` or ~~~ after up to three
# spaces, as Markdown has it. Each refusal names the line of README.md to
# mend: the block's, or the heading's when blocks are missing. The reading
# gives each block as its line's number, a colon and its text.
blocks_text=$(awk '
    function refuse(what) { print "debian13.sh: README.md:" NR ": " what > "/dev/stderr"; refused = 1; exit 1 }
    /^## / { if (inside && open) refuse("a block of \"Building\" not closed before the next heading")
             inside = ($0 == "## Building"); next }
    !inside { next }
    # A block ends at a fence of its own kind.
    /^ ? ? ?(```|~~~)/ && !(open && index($0, fence) == 0) {
        if (!open) { open = 1; text = ""; lines = 0; fence = ($0 ~ /^ ? ? ?```/) ? "```" : "~~~" }
        else if (lines != 1) refuse("a block of " lines " lines, not one")
        else if (text ~ /^[ \t]*$/) refuse("a block of a blank line")
        else { print at ":" text; open = 0 }
        next }
    open { lines++; text = $0; at = NR; next }
    /^(    |\t)/ && NF { refuse("an indented line, which Markdown shows as a block: " $0) }
    END { if (refused) exit 1; if (open) refuse("a block of \"Building\" not closed") }
' README.md) || fail "README.md's Building section is not the three one-line blocks that run here (above)"
entries=() blocks=() at=()
[ -z "$blocks_text" ] || mapfile -t entries <<<"$blocks_text"
for entry in "${entries[@]}"; do
    at+=("${entry%%:*}")
    blocks+=("${entry#*:}")
done
if [ "${#blocks[@]}" -gt 3 ]; then
    fail "README.md:${at[3]}: a fourth block in \"Building\", which does not run here: ${blocks[3]}; the section should have 3 one-line blocks, has ${#blocks[@]}"
elif [ "${#blocks[@]}" -lt 3 ]; then
    heading=$(grep -n -x -m 1 '## Building' README.md | cut -d: -f1) ||
        fail "README.md: no section \"## Building\", which should have 3 one-line blocks"
    fail "README.md:$heading: the section \"Building\" should have 3 one-line blocks, has ${#blocks[@]}"
fi
install_line=${blocks[0]} build_and_run=${blocks[1]} test_command=${blocks[2]}
[[ $install_line == "apt-get update && apt-get install "* ]] ||
    fail "README.md:${at[0]}: the first block is not \"apt-get update && apt-get install ...\": $install_line"

. scripts/debian_root.sh
trap debian_root_cleanup EXIT
trap 'exit 130' INT TERM
debian_root_start debian13 "$suite"
work=$debian_root_work
root=$debian_root

debian_root_mount /proc -t proc proc
debian_root_mount /dev --bind /dev
debian_root_mount /dev/pts --bind /dev/pts
debian_root_mount /dev/shm -t tmpfs tmpfs
debian_root_clone

in_root() { # COMMAND
    debian_root_run "$1" LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive
}

say "installing the README's packages in the root: $install_line (bench/README.md has the times it takes)"
in_root "$install_line" </dev/null >"$work/apt.log" 2>&1 || {
    tail -n 20 "$work/apt.log" >&2
    fail "the README's apt-get line failed in Debian 13"
}

say "building and starting the tool in the root, typing lap1.raf and a key: $build_and_run (bench/README.md has the times it takes)"
status=0
# Where it leaves the shell is where the test command, typed next, runs.
# What is typed comes from a file, not a pipe: a command that ended before
# it was written would leave the pipe's writer to die of SIGPIPE, and
# pipefail would give that status for the command's.
printf 'lap1.raf\nx' >"$work/typed"
in_root "$build_and_run
status=\$?; pwd >/root/shell-folder; exit \$status" <"$work/typed" >"$work/run.log" 2>&1 || status=$?
if [ "$status" -ne 0 ] || ! grep -q '^Final Drive ' "$work/run.log"; then
    tail -n 30 "$work/run.log" >&2
    fail "the README's build-and-run command gave status $status, or no report, in Debian 13"
fi
left_in=$(cat "$root/root/shell-folder")
[ "$left_in" = /root/kestrova ] ||
    fail "the README's build-and-run command leaves the shell in $left_in, where the test command typed next finds no presets"

say "running every test in the root: $test_command"
in_root "$test_command" </dev/null >"$work/test.log" 2>&1 || {
    cat "$work/test.log" >&2
    fail "the README's test command failed in Debian 13"
}
grep 'tests passed' "$work/test.log" || true
say "the README's commands hold on Debian 13"
