#!/usr/bin/env bash
# Makes the three packages and checks each: its list of files against the
# one below, its program against the one the tests ran, and one run of the
# packaged program on a hotlap file beside it, the report and exit status 0.
# The Linux packages come from the workflow release, which runs every test
# on that build first; the zip packs build-windows/kestrova.exe, tested by
# .ci/windows.sh, which CI runs before this.
#
# Needs what the builds need, and unzip and wine64 (dpkg-deb comes with
# Debian).
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n=== %s\n' "$*"; }

version=$(sed -n 's/^project(kestrova VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(uname -m)
deb_arch=$(dpkg --print-architecture)
tgz=build-release/kestrova-$version-linux-$arch.tar.gz
deb=build-release/kestrova_${version}_$deb_arch.deb
zip=build-windows/kestrova-$version-win64.zip
sample=build-release/try/lap1.raf

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-packages-XXXXXX")
. .ci/wine.sh
cleanup() {
    stop_wine
    rm -rf "$work"
}
trap cleanup EXIT

failed=0
fail() {
    printf 'FAIL: %s\n' "$*"
    failed=1
}

# The files of a package, sorted, without the folders, against the expected.
expect_files() {
    local package=$1 expected=$2 actual=$3
    if ! diff -u --label "expected files of $package" --label "files in $package" \
        <(printf '%s\n' "$expected" | sort) <(printf '%s\n' "$actual" | grep -v '/$' | sort); then
        fail "$package holds other files than expected"
    fi
}

# The packaged program is the one that was tested.
expect_same() {
    if ! cmp -s "$1" "$2"; then
        fail "$1 is not $2"
    fi
}

# One run in the folder the program lies in, as a player starts it there; its
# report runs from the first section rule to the final drive.
expect_report() {
    local what=$1 folder=$2
    shift 2
    cp "$sample" "$folder/lap1.raf"
    # A file, not a variable: the text fields of the report hold zero bytes.
    local out=$work/out status=0
    (cd "$folder" && printf 'lap1.raf\n' | "$@") >"$out" 2>&1 || status=$?
    if [ "$status" -ne 0 ] ||
        ! grep -a -q -e '^--------File Info--------' "$out" ||
        ! grep -a -q -e '^Final Drive [0-9]' "$out"; then
        cat -v "$out"
        echo
        fail "$what: exit status $status, expected 0 and the whole report"
    else
        printf '%s: the report, exit status 0\n' "$what"
    fi
}

step "Linux packages: build, test, package (workflow release)"
cmake --workflow --preset release

step "Windows package (preset windows)"
cmake --preset windows
cmake --build --preset windows
cpack --preset windows

step "Check $tgz"
expect_files "$tgz" "kestrova-$version-linux-$arch/bin/kestrova
kestrova-$version-linux-$arch/share/doc/kestrova/CHANGELOG.md
kestrova-$version-linux-$arch/share/doc/kestrova/LICENSE
kestrova-$version-linux-$arch/share/doc/kestrova/README.md" "$(tar -tzf "$tgz")"
mkdir "$work/tgz"
tar -xzf "$tgz" -C "$work/tgz"
expect_same "$work/tgz/kestrova-$version-linux-$arch/bin/kestrova" build-release/kestrova
expect_report "kestrova from the .tar.gz" "$work/tgz/kestrova-$version-linux-$arch" ./bin/kestrova

step "Check $deb"
expect_files "$deb" "./usr/bin/kestrova
./usr/share/doc/kestrova/CHANGELOG.md
./usr/share/doc/kestrova/LICENSE
./usr/share/doc/kestrova/README.md" "$(dpkg-deb -c "$deb" | awk '{print $6}')"
for field in Package:kestrova Version:"$version" Section:games Architecture:"$deb_arch"; do
    if [ "$(dpkg-deb -f "$deb" "${field%%:*}")" != "${field#*:}" ]; then
        fail "$deb: ${field%%:*} is \"$(dpkg-deb -f "$deb" "${field%%:*}")\", expected \"${field#*:}\""
    fi
done
for field in Maintainer Description; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "$deb: no $field"
done
for field in Depends Pre-Depends Recommends; do
    [ -z "$(dpkg-deb -f "$deb" "$field")" ] || fail "$deb: $field \"$(dpkg-deb -f "$deb" "$field")\""
done
dpkg-deb -x "$deb" "$work/deb"
expect_same "$work/deb/usr/bin/kestrova" build-release/kestrova
mkdir "$work/deb-run"
expect_report "kestrova from the .deb" "$work/deb-run" "$work/deb/usr/bin/kestrova"

step "Check $zip"
top=kestrova-$version-win64
expect_files "$zip" "$top/CHANGELOG.txt
$top/LICENSE.txt
$top/README.txt
$top/kestrova.exe" "$(unzip -Z1 "$zip")"
unzip -q "$zip" -d "$work/zip"
expect_same "$work/zip/$top/kestrova.exe" build-windows/kestrova.exe
for text in README LICENSE CHANGELOG; do
    file=$work/zip/$top/$text.txt
    lines=$(wc -l <"$file")
    crlf=$(grep -c $'\r$' "$file" || true)
    if [ "$lines" -eq 0 ] || [ "$crlf" -ne "$lines" ] || grep -q $'\r\r' "$file"; then
        fail "$text.txt: $crlf of $lines lines end in CR LF"
    fi
done
start_wine
expect_report "kestrova.exe from the zip, under wine" "$work/zip/$top" wine kestrova.exe

if [ "$failed" -ne 0 ]; then
    step "Package checks failed"
    exit 1
fi
step "All three packages checked"
