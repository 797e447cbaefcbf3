# Sourced by the CI scripts that run kestrova.exe: start_wine gives them a
# wine prefix of their own in a temporary folder, and stop_wine ends it.

start_wine() {
    export WINEDEBUG=-all
    own_wine_prefix=$(realpath "$(mktemp -d "${TMPDIR:-/tmp}/kestrova-wine-XXXXXX")")
    export WINEPREFIX=$own_wine_prefix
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
    # A server that stays up between runs, and the prefix's own processes
    # (services, devices) started now, with nothing of the tests' to inherit:
    # started by a test's run instead, they would keep its output pipes open
    # after the tool has ended. The first start creates the prefix and writes
    # its progress to standard error, which no test must see.
    wineserver -p </dev/null >/dev/null 2>&1
    wine wineboot --init </dev/null >/dev/null 2>&1
    # One program of the prefix runs until stop_wine, a PAUSE that reads a
    # pipe no one writes: once a prefix's last program ends, wine ends its
    # desktop, services and RPC server too, and every test's run would
    # start them again, each time at the mercy of what else the machine
    # runs.
    mkfifo "$own_wine_prefix/keep"
    wine cmd /c pause <"$own_wine_prefix/keep" >/dev/null 2>&1 &
    sleep infinity >"$own_wine_prefix/keep" </dev/null 2>/dev/null &
    wine_keeper=$!
}

# Only the prefix that start_wine made: never one the caller's environment
# names.
stop_wine() {
    if [ -n "${own_wine_prefix:-}" ]; then
        # Its pipe's end lets the PAUSE that holds the prefix go.
        if [ -n "${wine_keeper:-}" ]; then
            kill "$wine_keeper" 2>/dev/null || true
        fi
        WINEPREFIX=$own_wine_prefix wineserver -k 2>/dev/null || true
        rm -rf "$own_wine_prefix"
    fi
}
