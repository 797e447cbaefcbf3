#!/usr/bin/env bash
# cmake/make_packages.cmake seen failing: run directly, as CPack runs it
# (cmake -P, the CPACK_* variables of cmake/packaging.cmake and
# cmake/debian.cmake given with -D), on a small made-up staging tree and
# Debian folder, no build. The time of every member of the three packages
# (the .tar.gz's entries, the .deb's ar members and the entries of its
# control and data archives, the zip's entries) must be SOURCE_DATE_EPOCH
# when it is set, else the time cmake/commit_time holds, else the time of
# the commit of the source's own repository; and where none of them gives
# a time, the error must say which: no git on the PATH, a source that is no
# repository, a source inside another one, a cmake/commit_time of junk.
# Each case names the status it expects, a line the output must hold, and
# one it must not.
#
# Needs cmake, git, dpkg-deb, gzip, xz-utils and python3, as the packages do.
set -euo pipefail
cd "$(dirname "$0")/.."
checkout=$PWD

. scripts/cases.sh
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-make-packages-test-XXXXXX")
case_tmp=$tmp
trap 'rm -rf "$tmp"' EXIT
# git's and cmake's messages in the C locale; git looks for a repository
# no higher than the suite's folder, whatever holds it.
export LC_ALL=C
export GIT_CEILING_DIRECTORIES=$tmp
unset SOURCE_DATE_EPOCH
cmake=$(command -v cmake)

# What CPack installs, and what cmake/debian.cmake writes beside it.
staging=$tmp/staging
mkdir -p "$staging/bin" "$staging/share/man/man1" "$staging/share/doc/kestrova"
printf '#!/bin/sh\necho a stand-in\n' >"$staging/bin/kestrova"
chmod 755 "$staging/bin/kestrova"
printf '.TH KESTROVA 1\n' | gzip -9n >"$staging/share/man/man1/kestrova.1.gz"
echo "the guide" >"$staging/share/doc/kestrova/README.txt"
deb_dir=$tmp/debian
mkdir "$deb_dir"
echo "Files: *" >"$deb_dir/copyright"
echo "kestrova (0.0.1) unstable; urgency=medium" | gzip -9n >"$deb_dir/changelog.gz"
echo "the notices" | gzip -9n >"$deb_dir/THIRD-PARTY-NOTICES.gz"
echo "kestrova: a-tag" >"$deb_dir/lintian-overrides"
echo "glibc (= 2.36-9)" >"$deb_dir/built-using"
cat >"$deb_dir/control.in" <<'EOF'
Package: kestrova
Version: 0.0.1
Architecture: amd64
Maintainer: Tests <tests@localhost>
Installed-Size: @INSTALLED_SIZE@
Built-Using: @BUILT_USING@
Description: a stand-in
 made by the tests of make_packages.cmake.
EOF
echo "the notices" >"$tmp/THIRD-PARTY-NOTICES"
# Files older than any of the times below, as file(COPY) keeps a file's
# time: a time that is only clamped, never set, would stay.
find "$staging" "$deb_dir" -exec touch -h -d @1000000000 {} +

# A source tree of its own, its cmake/commit_time holding $2, and, as $3
# says, in a repository of its own ("own"), inside another one ("inside"),
# or in none ("none"); a repository's commit has the time 1500000000.
source_tree() { # NAME COMMIT_TIME own|inside|none
    local tree=$tmp/$1 repository
    case "$3" in
        inside) repository=$tmp/$1; tree=$repository/source ;;
        own) repository=$tree ;;
        none) repository= ;;
    esac
    mkdir -p "$tree/cmake"
    printf '%s\n' "$2" >"$tree/cmake/commit_time"
    if [ -n "$repository" ]; then
        git -C "$repository" init -q
        git -C "$repository" add -A
        GIT_COMMITTER_DATE='@1500000000 +0000' GIT_AUTHOR_DATE='@1500000000 +0000' \
            git -C "$repository" -c user.name=tests -c user.email=tests@localhost \
            -c commit.gpgsign=false commit -q -m "a commit"
    fi
    printf '%s' "$tree"
}
# shellcheck disable=SC2016 # git archive's placeholder, word for word
placeholder='$Format:%ct$'

# make_packages.cmake as CPack runs it, under the project's policies, on
# source SOURCE, into OUT.
{
    grep -m 1 '^cmake_minimum_required(' CMakeLists.txt
    echo "include($checkout/cmake/make_packages.cmake)"
} >"$tmp/as_cpack.cmake"
make_packages() { # SOURCE OUT
    rm -rf "$2"
    mkdir -p "$2"
    "$cmake" -DCPACK_KESTROVA_SOURCE_DIR="$1" -DCPACK_TOPLEVEL_DIRECTORY="$2" \
        -DCPACK_TEMPORARY_DIRECTORY="$staging" -DCPACK_KESTROVA_NOTICES="$tmp/THIRD-PARTY-NOTICES" \
        "-DCPACK_KESTROVA_PACKAGES=tgz;deb;zip" -DCPACK_PACKAGE_FILE_NAME=kestrova-0.0.1-test \
        -DCPACK_PACKAGE_NAME=kestrova -DCPACK_PACKAGE_VERSION=0.0.1 -DCPACK_KESTROVA_DEB_ARCH=amd64 \
        -DCPACK_KESTROVA_BINDIR=bin -DCPACK_KESTROVA_MANDIR=share/man -DCPACK_KESTROVA_DEB_DIR="$deb_dir" \
        -DCPACK_KESTROVA_PYTHON="$(command -v python3)" -P "$tmp/as_cpack.cmake" || return
    ls "$2/kestrova-packages"
}

# The time of every member of package $1, each one against $2: a line for
# each that differs, and a last line that counts them.
cat >"$tmp/times.py" <<'EOF'
import calendar, io, sys, tarfile, zipfile

def tar_times(data, where):
    with tarfile.open(fileobj=io.BytesIO(data)) as archive:
        return [(where + member.name, member.mtime) for member in archive]

def ar_members(data):
    assert data[:8] == b"!<arch>\n"
    at = 8
    while at < len(data):
        header = data[at:at + 60]
        size = int(header[48:58])
        yield header[:16].decode().strip().rstrip("/"), int(header[16:28]), data[at + 60:at + 60 + size]
        at += 60 + size + size % 2

path, expected = sys.argv[1], int(sys.argv[2])
data = open(path, "rb").read()
if path.endswith(".zip"):
    with zipfile.ZipFile(path) as archive:
        times = [(entry.filename, calendar.timegm(entry.date_time + (0, 0, 0)))
                 for entry in archive.infolist()]
elif path.endswith(".deb"):
    times = []
    for name, mtime, member in ar_members(data):
        times.append(("ar " + name, mtime))
        if name.startswith(("control.tar", "data.tar")):
            times += tar_times(member, name + " ")
else:
    times = tar_times(data, "")
for name, mtime in times:
    if mtime != expected:
        print("another time: %s %d" % (name, mtime))
print("%d members, %d of the time %d" % (len(times), sum(t == expected for _, t in times), expected))
EOF
times() { python3 "$tmp/times.py" "$@"; }
tgz=kestrova-packages/kestrova-0.0.1-test.tar.gz
deb=kestrova-packages/kestrova_0.0.1_amd64.deb
zip=kestrova-packages/kestrova-0.0.1-test.zip

# The times: SOURCE_DATE_EPOCH over cmake/commit_time over git, and each
# one the only one of the three in every member of every package. Even
# times, as a zip keeps seconds in twos.
filled=$(source_tree filled 1600000000 own)
git_only=$(source_tree git-only "$placeholder" own)
with_epoch() { SOURCE_DATE_EPOCH=$1 make_packages "${@:2}"; }
made='^kestrova_0\.0\.1_amd64\.deb$'
check "SOURCE_DATE_EPOCH: made" 0 "$made" '' -- with_epoch 1700000000 "$filled" "$tmp/out-epoch"
check "cmake/commit_time: made" 0 "$made" '' -- make_packages "$filled" "$tmp/out-filled"
check "git: made" 0 "$made" '' -- make_packages "$git_only" "$tmp/out-git"
for package in ".tar.gz:$tgz" ".deb:$deb" "zip:$zip"; do
    for made_by in epoch:1700000000 filled:1600000000 git:1500000000; do
        check "${made_by%%:*}: the times of the ${package%%:*}" 0 \
            "^[1-9][0-9]* members, [1-9][0-9]* of the time ${made_by#*:}\$" '^another time' -- \
            times "$tmp/out-${made_by%%:*}/${package#*:}" "${made_by#*:}"
    done
done

# No time to be had: each error says why.
# cmake's error as one line: it wraps the message's text.
joined() {
    local status=0
    "$@" >"$tmp/joined" 2>&1 || status=$?
    tr -s ' \n' '  ' <"$tmp/joined"
    echo
    return "$status"
}
no_git=$(path_without git git)
with_path() { PATH=$1 make_packages "${@:2}"; }
missing_file=$(source_tree missing-file "$placeholder" none)
rm "$missing_file/cmake/commit_time"
check "no time: no git" 1 'No commit time: .*there is no git on the PATH' '' -- \
    joined with_path "$no_git" "$git_only" "$tmp/out-no-git"
check "no time: no repository" 1 'No commit time: .*git takes no repository of' 'no git on the PATH' -- \
    joined make_packages "$(source_tree no-repository "$placeholder" none)" "$tmp/out-no-repository"
check "no time: inside another repository" 1 'No commit time: .* lies inside ' '' -- \
    joined make_packages "$(source_tree inside "$placeholder" inside)" "$tmp/out-inside"
check "no time: cmake/commit_time of junk" 1 'No commit time: .* holds "16000OO000", neither a time' '' -- \
    joined make_packages "$(source_tree junk 16000OO000 own)" "$tmp/out-junk"
check "no time: no cmake/commit_time" 1 'No commit time: .*commit_time is missing' '' -- \
    joined make_packages "$missing_file" "$tmp/out-missing-file"

cases_end "make_packages.cmake"
