#!/usr/bin/env bash
# The release: makes the three packages, checks them (scripts/packages.sh),
# then builds the commit once more, in a clone in another folder, and
# compares the packages byte for byte. They end in build-packages/ with
# SHA256SUMS, the file that a download is checked against.
#
#   bash scripts/release.sh               all of it
#   bash scripts/release.sh --second DIR  the comparison with the packages
#                                         in DIR, made elsewhere, instead
#
# Run scripts/windows.sh first: it tests the kestrova.exe that the zip packs.
# The second build is of the commit (HEAD): changes not committed are not in
# it. Needs what the builds need, and what scripts/packages.sh lists.
set -euo pipefail
cd "$(dirname "$0")/.."

second=
case "${1:-}" in
    "") ;;
    --second) second=$(realpath "${2:?--second needs a folder}") ;;
    *) echo "usage: $0 [--second DIR]" >&2; exit 2 ;;
esac

. scripts/package_names.sh
packages=("$tgz_name" "$deb_name" "$zip_name")
step() { printf '\n=== %s\n' "$*"; }
failed=0

# The three packages of the checkout $1, from its build folders into $2.
collect() {
    mkdir -p "$2"
    cp "$1/build-release/$tgz_name" "$1/build-release/$deb_name" "$1/build-windows/$zip_name" "$2/"
}

step "Linux packages: build, test, package (workflow release)"
cmake --workflow --preset release

# The zip of the checkout in the current folder.
windows_zip() {
    cmake --preset windows
    cmake --build --preset windows
    cpack --preset windows
}

step "Windows package (preset windows)"
windows_zip

step "The packages and SHA256SUMS in $out"
rm -rf "$out"
collect . "$out"
(cd "$out" && sha256sum "${packages[@]}" >SHA256SUMS)
cat "$out/SHA256SUMS"

step "Check the packages (scripts/packages.sh)"
bash scripts/packages.sh || failed=1

if [ -z "$second" ]; then
    step "A second build of the commit in another folder"
    work=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-release-XXXXXX")
    trap 'rm -rf "$work"' EXIT
    again=$work/second-checkout
    git clone --quiet --no-hardlinks "$PWD" "$again"
    git -C "$again" checkout --quiet --detach "$(git rev-parse HEAD)"
    if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
        echo "(changes not committed here are not in the second build)"
    fi
    # The tests ran on the first build; the second only has to give the bytes.
    (
        cd "$again"
        cmake --preset release
        cmake --build --preset release
        cpack --preset release
        windows_zip
    )
    second=$work/second
    collect "$again" "$second"
fi

step "The same bytes as the second build's ($second)"
for package in "${packages[@]}"; do
    if cmp "$out/$package" "$second/$package"; then
        printf '%s: the same bytes\n' "$package"
    else
        printf 'FAIL: %s differs from the second build'"'"'s\n' "$package"
        failed=1
    fi
done

if [ "$failed" -ne 0 ]; then
    step "The release failed"
    exit 1
fi
step "Released: the three packages and SHA256SUMS are in $out/"
