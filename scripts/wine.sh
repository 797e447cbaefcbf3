# Sourced by the CI scripts that run kestrova.exe: start_wine gives them a
# wine prefix of their own in a temporary folder, and stop_wine ends it.

start_wine() {
    export WINEDEBUG=-all
    own_wine_prefix=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-wine-XXXXXX")
    export WINEPREFIX=$own_wine_prefix
    # A server that stays up between runs, and the prefix's own processes
    # (services, devices) started now, with nothing of the tests' to inherit:
    # started by a test's run instead, they would keep its output pipes open
    # after the tool has ended. The first start creates the prefix and writes
    # its progress to standard error, which no test must see.
    wineserver -p </dev/null >/dev/null 2>&1
    wine wineboot --init </dev/null >/dev/null 2>&1
}

# Only the prefix that start_wine made: never one the caller's environment
# names.
stop_wine() {
    if [ -n "${own_wine_prefix:-}" ]; then
        WINEPREFIX=$own_wine_prefix wineserver -k 2>/dev/null || true
        rm -rf "$own_wine_prefix"
    fi
}
