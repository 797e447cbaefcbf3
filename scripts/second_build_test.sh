#!/usr/bin/env bash
# The release's comparison seen failing: scripts/second_build.sh run alone
# on folders of made-up packages, one a byte off or missing, and with a
# stand-in for reprotest first on the PATH that finds the same bytes,
# reports differences, or fails on its own; and, run by root, the check of
# what the second build needs with /dev/null over /dev/fuse. Each case names
# the status it expects, a line the output must hold, and one it must not.
#
# Needs diffoscope (diffoscope-minimal) and xxd; scripts/release.sh runs it
# first, before any build.
set -euo pipefail
cd "$(dirname "$0")/.."

for command in diffoscope xxd; do
    if ! command -v "$command" >/dev/null; then
        echo "$0: no $command: apt-get install --no-install-recommends diffoscope-minimal xxd" >&2
        exit 1
    fi
done

. scripts/package_names.sh
. scripts/cases.sh
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-second-test-XXXXXX")
case_tmp=$tmp
trap 'rm -rf "$tmp"' EXIT

# Three made-up packages in $1; a package named $2 gets one byte changed,
# one named $3 is left out.
packages() {
    local folder=$1 changed=${2:-} left_out=${3:-} package
    mkdir -p "$folder"
    for package in "$tgz_name" "$deb_name" "$zip_name"; do
        [ "$package" = "$left_out" ] && continue
        printf 'the bytes of %s\n' "$package" >"$folder/$package"
        if [ "$package" = "$changed" ]; then
            printf 'X' | dd of="$folder/$package" bs=1 seek=4 conv=notrunc status=none
        fi
    done
}
packages "$tmp/first"
packages "$tmp/same"
packages "$tmp/zip-off" "$zip_name"
packages "$tmp/no-deb" '' "$deb_name"
mkdir -p "$tmp/source/kestrova"
tar -czf "$tmp/source.tar.gz" -C "$tmp/source" kestrova

# reprotest as second_build.sh calls it, in the ways it ends: STANDIN says
# which. "differ" keeps the second build's packages where reprotest keeps
# them, the .tar.gz a byte off, with a report beside them.
mkdir "$tmp/bin"
cat >"$tmp/bin/reprotest" <<'EOF'
#!/usr/bin/env bash
set -eu
while [ $# -gt 0 ]; do
    case "$1" in
        --store-dir) store=$2; shift 2 ;;
        --control-build) control=$2; shift 2 ;;
        *) shift ;;
    esac
done
case "$STANDIN" in
    same) exit 0 ;;
    differ)
        second=$store/experiment-1/source-root/reprotest-out
        mkdir -p "$second"
        cp "$control"/source-root/reprotest-out/* "$second/"
        printf 'X' | dd of="$second/$STANDIN_CHANGED" bs=1 seek=4 conv=notrunc status=none
        echo "stand-in: a diffoscope report" >"$store/experiment-1.diffoscope.out"
        exit 1
        ;;
    differ-kept-nothing) exit 1 ;;
    err)
        mkdir -p "$store"
        echo 'Traceback (most recent call last):' >&2
        echo 'RuntimeError: the stand-in for reprotest fails on its own' >&2
        exit 125
        ;;
esac
EOF
chmod +x "$tmp/bin/reprotest"

second=scripts/second_build.sh
store=$tmp/store
standin() {
    local how=$1
    shift
    env PATH="$tmp/bin:$PATH" STANDIN="$how" "$@"
}

check "compare: the same bytes" 0 "^$(q "$zip_name"): the same bytes$" '^FAIL' -- \
    bash $second compare "$tmp/first" "$tmp/same"
check "compare: the zip one byte off" 1 "^FAIL: $(q "$zip_name") differs" "^$(q "$zip_name"): the same" -- \
    bash $second compare "$tmp/first" "$tmp/zip-off"
check "compare: the .deb missing" 1 "^FAIL: $(q "$deb_name") is missing from $(q "$tmp/no-deb")$" '' -- \
    bash $second compare "$tmp/first" "$tmp/no-deb"
check "reprotest: the same bytes" 0 '^The second build: the same bytes' '^FAIL' -- \
    standin same bash $second reprotest "$tmp/first" "$tmp/source.tar.gz" "$store"
check "reprotest: the .tar.gz differs" 1 "^FAIL: $(q "$tgz_name") differs; the second build's is $(q "$store")/" \
    "^FAIL: ($(q "$deb_name")|$(q "$zip_name"))" -- \
    standin differ STANDIN_CHANGED="$tgz_name" bash $second reprotest "$tmp/first" "$tmp/source.tar.gz" "$store"
check "reprotest: differs, kept nothing" 1 "^FAIL: $(q "$zip_name"): reprotest kept no second one" '' -- \
    standin differ-kept-nothing bash $second reprotest "$tmp/first" "$tmp/source.tar.gz" "$store"
check "reprotest: fails on its own" 1 'RuntimeError: the stand-in for reprotest fails on its own$' \
    "diffoscope|$(q "$store")" -- \
    standin err bash $second reprotest "$tmp/first" "$tmp/source.tar.gz" "$store"
if [ -e "$store" ]; then
    printf 'FAIL: reprotest failed on its own, and %s is left, pointing to no report\n' "$store"
    case_failures=$((case_failures + 1))
fi

# What the check is for: a /dev/fuse that is no FUSE device, as in a
# container without one. Binding another device over it needs root, and a
# mount namespace of the case's own, so that the machine's stays as it is.
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
    check "check: /dev/null over /dev/fuse" 1 '^MISSING for the second build: /dev/fuse' '^The second build has all' -- \
        unshare -m --propagation private sh -c 'mount --bind /dev/null /dev/fuse && exec bash "$0" check' "$second"
else
    echo "skipped: check: /dev/null over /dev/fuse (it needs root and a mount namespace)"
fi

cases_end "the comparison"
