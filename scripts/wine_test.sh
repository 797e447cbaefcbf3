#!/usr/bin/env bash
# The start of wine seen failing: scripts/wine.sh sourced by a script as
# scripts/windows.sh and scripts/packages.sh source it (set -euo pipefail,
# start_wine, stop_wine on exit), and scripts/windows.sh itself (in a copy
# of the checkout: it removes the record of kestrova.exe's tests first), with
# stand-ins for wine and wineserver first on the PATH. STANDIN_FAIL says
# which step fails: "wineserver -p" every time, wineboot every time, or
# wineboot once only. A start that fails every try must end the script
# with status 1 and one line naming the step, wine's status and the log
# that holds wine's output, never with wine's status; one that fails once
# must start on the next try and name the first try's log. What each run
# leaves in its TMPDIR is listed after its output: the log of a failed try,
# never a prefix. Each case names the status it expects, a line the output
# must hold, and one it must not.
#
# The 32-bit prefix (start_wine win32): the stand-in wine answers the
# prefix's 32-bit command interpreter as a 32-bit Windows does, or
# (STANDIN_FAIL) as a wine without its 32-bit half does, status 0 and no
# output, or as a 64-bit Windows beneath would; the last two must end the
# script with status 1 and the line that says wine runs no 32-bit program.
# windows.sh --win32 must stop before its build on each, and on a machine
# that runs no 32-bit code (a stand-in for scripts/i386.sh, named by
# I386_CHECK_SCRIPT); scripts/i386.sh itself must fail, saying so, on a
# program the kernel refuses and on one that ends with another status.
#
# Needs nothing but bash, coreutils and git: no wine.
set -euo pipefail
cd "$(dirname "$0")/.."
checkout=$PWD

. scripts/cases.sh
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-wine-test-XXXXXX")
case_tmp=$tmp
trap 'rm -rf "$tmp"' EXIT

# The stand-ins say what wine says when it fails, on standard error, and
# end as it does: wine's status for a program it could not open is 53.
# "wine cmd /c pause", the prefix's keeper, waits for the end of its
# input; any other program prints its name. cmake must never be reached.
mkdir "$tmp/bin"
cat >"$tmp/bin/wineserver" <<'EOF'
#!/usr/bin/env bash
if [ "$1" = -p ] && [ "$STANDIN_FAIL" = server ]; then
    echo "stand-in: wineserver: cannot start the server" >&2
    exit 7
fi
EOF
cat >"$tmp/bin/wine" <<'EOF'
#!/usr/bin/env bash
case "$1 ${2:-}" in
    "wineboot --init")
        tries=$STANDIN_DIR/wineboot-tries
        echo x >>"$tries"
        if [ "$STANDIN_FAIL" = boot ] || { [ "$STANDIN_FAIL" = boot-once ] && [ "$(wc -l <"$tries")" -eq 1 ]; }; then
            echo "stand-in: wine: failed to open wineboot.exe: c0000135" >&2
            exit 53
        fi
        ;;
    "cmd /c")
        case "${3:-}" in
            pause) cat >/dev/null ;;
            "echo kestrova-wine32 "*)
                # A 32-bit prefix tells a 32-bit program x86 and nothing of a
                # 64-bit half; a wine without wine32 runs nothing and says 0.
                case "$STANDIN_FAIL" in
                    no-wine32) ;;
                    wow64) printf 'kestrova-wine32 x86 AMD64\r\n' ;;
                    *) [ "${WINEARCH:-}" = win32 ] && printf 'kestrova-wine32 x86 %%PROCESSOR_ARCHITEW6432%%\r\n' ;;
                esac
                ;;
        esac
        ;;
    *) echo "stand-in: wine $*" ;;
esac
EOF
cat >"$tmp/bin/cmake" <<'EOF'
#!/usr/bin/env bash
echo "stand-in: cmake $*"
exit 3
EOF
chmod +x "$tmp/bin"/*

# The script that starts wine, as the callers do.
cat >"$tmp/caller.sh" <<EOF
#!/usr/bin/env bash
set -euo pipefail
. "$checkout/scripts/wine.sh"
trap stop_wine EXIT
start_wine
wine kestrova.exe
echo "after start_wine"
EOF

# The same with a 32-bit prefix.
# shellcheck disable=SC2016 # the caller's own variable
sed -e 's/^start_wine$/start_wine win32/' -e 's/^echo "after start_wine"$/echo "after start_wine, WINEARCH=$WINEARCH"/' \
    "$tmp/caller.sh" >"$tmp/caller32.sh"
# A machine that runs no 32-bit code, as scripts/i386.sh says it.
cat >"$tmp/no-i386.sh" <<'EOF'
echo "i386.sh: this machine runs no 32-bit x86 code: a static i386 program ended with status 126, not 42 (stand-in)"
exit 1
EOF
# scripts/i386.sh with its program's machine made one that no kernel here
# runs (EM_X86_64 in an ELF of 32 bits), and with its exit status 43.
sed 's/\\002\\000\\003\\000/\\002\\000\\076\\000/' scripts/i386.sh >"$tmp/i386-refused.sh"
sed 's/\\273\\052/\\273\\053/' scripts/i386.sh >"$tmp/i386-43.sh"

# The script COMMAND... run with the stand-ins failing as FAIL says, with a
# TMPDIR of its own, its status; then the entries that it left there, each
# as "left: NAME", and the lines of each log as "log: LINE".
n=0
run() { # FAIL COMMAND...
    local fail=$1 status=0 entry
    shift
    n=$((n + 1))
    local dir=$tmp/run-$n
    mkdir -p "$dir/tmp"
    STANDIN_FAIL=$fail STANDIN_DIR=$dir TMPDIR=$dir/tmp PATH="$tmp/bin:$PATH" "$@" || status=$?
    for entry in "$dir/tmp"/*; do
        [ -e "$entry" ] || continue
        echo "left: ${entry##*/}"
        case "$entry" in *.log) sed 's/^/log: /' "$entry" ;; esac
    done
    return "$status"
}

prefix='^left: kestrova-wine-[A-Za-z0-9]+$'
log="wine's output: $(q "$tmp")/run-[0-9]+/tmp/kestrova-wine-[A-Za-z0-9]+\\.log"
check "a start that goes well, nothing left" 0 '^stand-in: wine kestrova\.exe$' '^left: |did not start' -- \
    run '' bash "$tmp/caller.sh"
check "wineboot failing each time: status 1 and the line, not wine's status" 1 \
    "^caller\\.sh: wine did not start: \"wine wineboot --init\" ended with status 53, try 3 of 3; $log\$" \
    "^after start_wine|$prefix" -- run boot bash "$tmp/caller.sh"
check "wineboot failing each time: wine's output kept in the log" 1 \
    '^log: stand-in: wine: failed to open wineboot\.exe: c0000135$' "^after start_wine" -- \
    run boot bash "$tmp/caller.sh"
check "wineserver -p failing each time: the step named" 1 \
    "^caller\\.sh: wine did not start: \"wineserver -p\" ended with status 7, try 3 of 3; $log\$" \
    "^after start_wine|wineboot|$prefix" -- run server bash "$tmp/caller.sh"
check "wineboot failing once: started on the next try, the first try's log named" 0 \
    "^caller\\.sh: wine did not start: \"wine wineboot --init\" ended with status 53, try 1 of 3; trying again \\($log\\)\$" \
    "try 2 of 3|$prefix" -- run boot-once bash "$tmp/caller.sh"
# windows.sh in a copy of the checkout: its first step removes the record
# of kestrova.exe's tests (of the 32-bit one's with --win32), which must
# not be the checkout's.
tree_of_checkout "$tmp/tree"
check "windows.sh, wineboot failing each time: status 1, no build" 1 \
    "^windows\\.sh: wine did not start: \"wine wineboot --init\" ended with status 53, try 3 of 3; $log\$" \
    "^stand-in: cmake|$prefix" -- run boot bash "$tmp/tree/scripts/windows.sh"

check "a 32-bit start that goes well, nothing left" 0 '^after start_wine, WINEARCH=win32$' \
    '^left: |did not start|no 32-bit' -- run '' bash "$tmp/caller32.sh"
check "a 32-bit start, wine without its 32-bit half (status 0, no output): status 1 and the line" 1 \
    "^caller32\\.sh: wine runs no 32-bit program in a 32-bit prefix: cmd /c echo said \"\" with status 0, not \"kestrova-wine32 x86 %PROCESSOR_ARCHITEW6432%\"; is wine32 installed" \
    "^after start_wine|$prefix" -- run no-wine32 bash "$tmp/caller32.sh"
check "a 32-bit start, a 64-bit Windows beneath: status 1 and the line" 1 \
    '^caller32\.sh: wine runs no 32-bit program in a 32-bit prefix: cmd /c echo said "kestrova-wine32 x86 AMD64"' \
    "^after start_wine|$prefix" -- run wow64 bash "$tmp/caller32.sh"
check "a 32-bit start, wineboot failing each time: the line names the 32-bit prefix" 1 \
    "^caller32\\.sh: wine did not start a 32-bit prefix \\(WINEARCH=win32, which needs wine32\\): \"wine wineboot --init\" ended with status 53, try 3 of 3; $log\$" \
    "^after start_wine|$prefix" -- run boot bash "$tmp/caller32.sh"
check "windows.sh --win32, wine without its 32-bit half: status 1, no build" 1 \
    '^windows\.sh: wine runs no 32-bit program in a 32-bit prefix' "^stand-in: cmake|$prefix" -- \
    run no-wine32 bash "$tmp/tree/scripts/windows.sh" --win32
check "windows.sh --win32 on a machine that runs no 32-bit code: status 1, no wine, no build" 1 \
    '^windows\.sh: the 32-bit kestrova\.exe cannot be tested here: this machine runs no 32-bit x86 code' \
    "^stand-in: cmake|^left: " -- run '' env I386_CHECK_SCRIPT="$tmp/no-i386.sh" bash "$tmp/tree/scripts/windows.sh" --win32
check "windows.sh with an option that is none: status 2" 2 '^usage: .*windows\.sh \[--win32\]$' \
    '^stand-in: cmake' -- run '' bash "$tmp/tree/scripts/windows.sh" --win64
check "i386.sh, a program the kernel refuses: status 1, saying so" 1 \
    '^i386\.sh: this machine runs no 32-bit x86 code: a static i386 program ended with status 126, not 42 \(.*Exec format error\)$' \
    '' -- bash "$tmp/i386-refused.sh"
check "i386.sh, a program that ends with another status: status 1" 1 \
    '^i386\.sh: this machine runs no 32-bit x86 code: a static i386 program ended with status (43|126), not 42' \
    'runs 32-bit x86 code \(' -- bash "$tmp/i386-43.sh"

cases_end "the start of wine"
