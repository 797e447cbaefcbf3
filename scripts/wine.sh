# shellcheck shell=bash
# Sourced by the CI scripts that run kestrova.exe: start_wine gives them a
# wine prefix of their own in a temporary folder, and stop_wine ends it.
#
# The prefix's first start is two steps: its server (wineserver -p), then
# wineboot --init, which fills the prefix and starts its services. What
# wine writes then, which no test must see, goes to a log beside the
# prefix, $TMPDIR/kestrova-wine-XXXXXX.log, wine's errors in it (WINEDEBUG
# shows them for these two steps only).
#
# A try that fails is made again from nothing: its server ended, a new
# prefix. Tries are made until one starts, or until wine_start_tries
# (three, unless the caller sets it) have failed; then start_wine prints
# one line on standard error, the step, wine's status and the log, and
# ends the script with status 1. The log of a failed try stays, also after
# a later try has started (a line names it); that of the try that started
# goes with its prefix.
#
# Why tries: beside three other runs of the tooling's tests on a busy
# machine, a run of packages.sh now and then ended in start_wine with
# status 53 and no line, when wine's output went to /dev/null with its
# errors off. 53 is the low byte of wine's STATUS_DLL_NOT_FOUND
# (c0000135), the status with which wine's loader ends a process whose
# program, or a library the program needs, it cannot load ("wine: failed
# to open ...: c0000135"): wineboot, it seems, never ran. Many first
# starts made beside each other on a loaded machine did not fail that way
# again, so the cause is not known; the next one's log says what wine saw.
# A try starts from a new prefix so that none inherits what a failed one
# left half made. No try has a time limit of this script's: a wine that
# hangs is ended by the caller's own limit (CI's time).
#
# start_wine win32 makes the prefix a 32-bit Windows (WINEARCH=win32: no
# 64-bit half, as a program in it can tell), for the 32-bit kestrova.exe.
# It needs wine's 32-bit half (wine32), and a machine that runs 32-bit x86
# code (scripts/i386.sh). Before it returns, wine is seen running a 32-bit
# program of the prefix, its output checked and not only its status: a
# wine without its 32-bit half ends such a program with status 0 and no
# output, so that a test trusting the status would pass on nothing. Where
# the output is not what a 32-bit Windows gives, start_wine prints one line
# that says so, with what came, and ends the script with status 1.
wine_start_tries=${wine_start_tries:-3}

start_wine() {
    export WINEDEBUG=-all
    local arch=${1:-} try=1 step status
    case $arch in
        '' | win32) ;;
        *)
            echo "${0##*/}: start_wine: no architecture \"$arch\" (none, or win32)" >&2
            exit 2
            ;;
    esac
    while :; do
        new_wine_prefix "$arch"
        # A server that stays up between runs, and the prefix's own
        # processes (services, devices) started now, with nothing of the
        # tests' to inherit: started by a test's run instead, they would
        # keep its output pipes open after the tool has ended.
        status=0
        step="wineserver -p"
        wine_step wineserver -p || status=$?
        if [ "$status" -eq 0 ]; then
            step="wine wineboot --init"
            wine_step wine wineboot --init || status=$?
        fi
        if [ "$status" -eq 0 ]; then
            break
        fi
        # Its server, and what the server still runs, ended; the log kept.
        wineserver -k >/dev/null 2>&1 || true
        rm -rf "$own_wine_prefix"
        own_wine_prefix=
        if [ "$try" -ge "$wine_start_tries" ]; then
            printf '%s: wine did not start%s: "%s" ended with status %d, try %d of %d; wine'"'"'s output: %s\n' \
                "${0##*/}" "${arch:+ a 32-bit prefix (WINEARCH=win32, which needs wine32)}" "$step" "$status" \
                "$try" "$wine_start_tries" "$own_wine_log" >&2
            exit 1
        fi
        printf '%s: wine did not start: "%s" ended with status %d, try %d of %d; trying again (wine'"'"'s output: %s)\n' \
            "${0##*/}" "$step" "$status" "$try" "$wine_start_tries" "$own_wine_log" >&2
        try=$((try + 1))
    done
    rm -f "$own_wine_log"
    # One program of the prefix runs until stop_wine, a PAUSE that reads a
    # pipe no one writes: once a prefix's last program ends, wine ends its
    # desktop, services and RPC server too, and every test's run would
    # start them again, each time at the mercy of what else the machine
    # runs.
    mkfifo "$own_wine_prefix/keep"
    wine cmd /c pause <"$own_wine_prefix/keep" >/dev/null 2>&1 &
    # shellcheck disable=SC2217 # none of the caller's files held open, its input neither
    sleep infinity >"$own_wine_prefix/keep" </dev/null 2>/dev/null &
    wine_keeper=$!
    [ "$arch" != win32 ] || expect_wine32
}

# The prefix's command interpreter, a 32-bit program there, names the
# processor's architecture: x86, and no 64-bit one beneath it (a 64-bit
# Windows names that in PROCESSOR_ARCHITEW6432, which a 32-bit one does not
# have, so cmd leaves the name as typed).
expect_wine32() {
    local said expected='kestrova-wine32 x86 %PROCESSOR_ARCHITEW6432%' status=0
    said=$(wine cmd /c 'echo kestrova-wine32 %PROCESSOR_ARCHITECTURE% %PROCESSOR_ARCHITEW6432%' \
        </dev/null 2>/dev/null | tr -d '\r') || status=$?
    if [ "$status" -ne 0 ] || [ "$said" != "$expected" ] || [ -e "$own_wine_prefix/drive_c/windows/syswow64" ]; then
        printf '%s: wine runs no 32-bit program in a 32-bit prefix: cmd /c echo said "%s" with status %d, not "%s"%s; is wine32 installed (dpkg --add-architecture i386, then wine32)?\n' \
            "${0##*/}" "$said" "$status" "$expected" \
            "$([ ! -e "$own_wine_prefix/drive_c/windows/syswow64" ] || echo ', and the prefix has a 64-bit half (syswow64)')" >&2
        exit 1
    fi
}

# A new prefix, empty but for the file that names its server's folder, and
# its log beside it; 32-bit Windows when $1 is win32.
new_wine_prefix() {
    own_wine_prefix=$(realpath "$(mktemp -d "${TMPDIR:-/tmp}/kestrova-wine-XXXXXX")")
    own_wine_log=$own_wine_prefix.log
    : >"$own_wine_log"
    export WINEPREFIX=$own_wine_prefix
    if [ "${1:-}" = win32 ]; then
        export WINEARCH=win32
    fi
    # Debian's wine finds the prefix's server in the folder that the file
    # "wineserver" names, relative to TMPDIR: a wine started with another
    # TMPDIR (a test's own) would start a second server for the prefix.
    # Named from the root behind enough "../" to climb out of any TMPDIR up
    # to 64 folders deep, the folder is the same whatever TMPDIR a wine has;
    # kept in the prefix, it goes with it.
    mkdir -m 700 "$own_wine_prefix/server"
    printf '../%.0s' {1..64} >"$own_wine_prefix/wineserver"
    printf '%s' "${own_wine_prefix#/}/server" >>"$own_wine_prefix/wineserver"
    chmod 400 "$own_wine_prefix/wineserver"
}

# One step of the first start, COMMAND..., its output and wine's errors
# appended to the log under a line naming it.
wine_step() {
    printf '=== %s\n' "$*" >>"$own_wine_log"
    WINEDEBUG=fixme-all "$@" </dev/null >>"$own_wine_log" 2>&1
}

# Only the prefix that start_wine made: never one the caller's environment
# names.
stop_wine() {
    if [ -n "${own_wine_prefix:-}" ]; then
        # Its pipe's end lets the PAUSE that holds the prefix go. Only
        # while it runs: a TERM to the caller's whole process group ends it
        # too, and once it has ended bash has reaped it, and its id may be
        # another process's (bash lists a job as running until it has
        # reaped it).
        if [ -n "${wine_keeper:-}" ] && [[ " $(jobs -p -r | paste -sd ' ') " == *" $wine_keeper "* ]]; then
            kill "$wine_keeper" 2>/dev/null || true
        fi
        WINEPREFIX=$own_wine_prefix wineserver -k 2>/dev/null || true
        rm -rf "$own_wine_prefix"
    fi
}
