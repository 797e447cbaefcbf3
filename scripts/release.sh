#!/usr/bin/env bash
# The release: makes the three packages and the source archive of the
# commit, checks them (scripts/packages.sh), then has Debian's reprotest
# build the packages once more from the source archive, in another folder
# and in a changed world, and compare them byte for byte; where they
# differ, diffoscope says which file and how. They end in build-packages/
# with SHA256SUMS, the file that a download is checked against.
#
#   bash scripts/release.sh               all of it
#   bash scripts/release.sh --second DIR  the comparison with the packages
#                                         in DIR, made elsewhere, instead
#
# The second build varies everything reprotest knows how to vary. Two of
# its variations switch user (another user and group; the host and domain
# names, set in a namespace that only root may make): reprotest does that
# with "sudo -h localhost", which Debian 12's sudo refuses, so a stand-in for
# sudo that only root can use is put first on the PATH (below). Run by
# another user, the second build leaves out the change of user and group and
# sets the names in a namespace of its own user.
#
# Run scripts/windows.sh first: it tests the kestrova.exe that the zip packs.
# The source archive and the second build are of the commit (HEAD): changes
# not committed are not in them. Needs what the builds need, what
# scripts/packages.sh lists, and reprotest, diffoscope-minimal, disorderfs,
# faketime, locales-all and xxd.
# Status 0: released; 1: a build, a check or the comparison failed; 2: a
# wrong option.
set -eEuo pipefail
# Whatever fails, the status is 1 (not the failed command's own).
trap 'exit 1' ERR
cd "$(dirname "$0")/.."

usage() {
    echo "usage: $0 [--second DIR]" >&2
    exit 2
}
second=
case "$#:${1:-}" in
    0:) ;;
    2:--second) [ -d "$2" ] || usage; second=$(realpath "$2") ;;
    *) usage ;;
esac

. scripts/package_names.sh
packages=("$tgz_name" "$deb_name" "$zip_name")
step() { printf '\n=== %s\n' "$*"; }
# Before a step that takes minutes, so that a quiet terminal is not taken
# for a stuck one.
long_step() { step "$* (this can take minutes)"; }
failed=0

# The three packages of the checkout $1, from its build folders into $2.
collect() {
    mkdir -p "$2"
    cp "$1/build-release/$tgz_name" "$1/build-release/$deb_name" "$1/build-windows/$zip_name" "$2/"
}

# The second build's source: the release's source archive unpacked into $1,
# where no git repository is, as a distribution or a rebuilder has it; the
# packages made from it must be the first build's.
unpack_source() {
    mkdir "$1"
    tar -xzf "$out/$src_name" -C "$1" --strip-components=1
    if git -C "$1" rev-parse --git-dir >/dev/null 2>&1; then
        echo "(the source archive is unpacked inside a git repository: $1)"
    fi
    if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
        echo "(changes not committed here are not in the source archive, nor in the second build)"
    fi
}

long_step "Linux packages: build, run every test, package (workflow release)"
cmake --workflow --preset release

long_step "Windows package: build kestrova.exe and the zip (preset windows)"
cmake --preset windows
cmake --build --preset windows
cpack --preset windows

step "The packages, the source archive and SHA256SUMS in $out"
rm -rf "$out"
collect . "$out"
make_source_archive "$out/$src_name"
(cd "$out" && sha256sum "${packages[@]}" "$src_name" >SHA256SUMS)
cat "$out/SHA256SUMS"

long_step "Check the packages (scripts/packages.sh)"
bash scripts/packages.sh || failed=1

# As root, the second build runs as another user, who must reach the
# folder it is built in: that is /tmp then, whatever TMPDIR says.
if [ "$(id -u)" -eq 0 ]; then
    work=$(mktemp -d /tmp/kestrova-release-XXXXXX)
    chmod 755 "$work"
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-release-XXXXXX")
fi
trap 'rm -rf "$work"' EXIT

if [ -n "$second" ]; then
    step "The same bytes as the packages in $second"
    for package in "${packages[@]}"; do
        if cmp -s "$out/$package" "$second/$package"; then
            printf '%s: the same bytes\n' "$package"
        else
            printf 'FAIL: %s differs from the one in %s:\n' "$package" "$second"
            diffoscope --max-text-report-size=262144 --text - "$out/$package" "$second/$package" || true
            failed=1
        fi
    done
else
    long_step "A second build of the commit by reprotest, every variation, compared by diffoscope"
    source=$work/source
    unpack_source "$source"
    # The first build is reprotest's control, in the layout it keeps builds
    # in; only the second one is built again.
    found=reprotest-out
    control=$work/control
    collect . "$control/source-root/$found"
    # The tests ran on the first build; the second only has to give the
    # bytes. Built without them, it shows too that the tests change nothing
    # in the program.
    build="cmake --preset release -DKESTROVA_TESTS=OFF && cmake --build --preset release &&
        cpack --preset release &&
        cmake --preset windows -DKESTROVA_TESTS=OFF && cmake --build --preset windows &&
        cpack --preset windows &&
        mkdir $found && cp build-release/$tgz_name build-release/$deb_name build-windows/$zip_name $found/"
    # Against a control of reprotest's own, it varies address space
    # randomisation by turning it on and the processors by taking more than
    # one. The first build, the control here, ran with it on and with every
    # processor, so the second one runs with it off and on one processor.
    vary='+all,-aslr,-num_cpus'
    # Another user needs root: a user of the system that owns nothing.
    # Then sudo runs only as root, where the stand-in does what it asked
    # with setpriv and keeps the environment as sudo -E would, and the PATH
    # too, which Debian's sudo would reset.
    if [ "$(id -u)" -eq 0 ]; then
        vary+=',user_group.available+=nobody:nogroup,domain_host.use_sudo=1'
        mkdir "$work/bin"
        cp scripts/reprotest_sudo.sh "$work/bin/sudo"
        chmod +x "$work/bin/sudo"
    else
        vary+=',-user_group'
    fi
    # The findings stay for a look after a failure: the second build's
    # packages and diffoscope's report, whole in HTML, and as text cut
    # short so that a log can hold it.
    rm -rf build-reprotest
    status=0
    # The temporary folder of the build, open to its user as /tmp is.
    mkdir -m 1777 "$work/tmp"
    echo "(reprotest's FIX of aslr and num_cpus is a change here: the first build had both)"
    PATH=$work/bin:$PATH TMPDIR=$work/tmp reprotest --verbosity 1 --min-cpus 1 --vary "$vary" \
        --control-build "$control" --store-dir "$PWD/build-reprotest" \
        --diffoscope-arg=--text=- --diffoscope-arg=--max-text-report-size=262144 \
        --diffoscope-arg="--html=$PWD/build-reprotest/{0}.html" \
        --build-command "$build" "$source" "$found/*" || status=$?
    if [ "$status" -ne 0 ]; then
        printf 'FAIL: the second build by reprotest (status %s); its packages and diffoscope'"'"'s whole report are in build-reprotest/\n' "$status"
        failed=1
    else
        rm -rf build-reprotest
    fi
fi

if [ "$failed" -ne 0 ]; then
    step "The release failed"
    exit 1
fi
step "Released: the three packages, the source archive and SHA256SUMS are in $out/"
