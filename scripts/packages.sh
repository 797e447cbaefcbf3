#!/usr/bin/env bash
# Makes the three packages and checks each: its list of files against the
# one below, its program against the one the tests ran, and one run of the
# packaged program on a hotlap file beside it, the report and exit status 0.
# The Linux packages come from the workflow release, which runs every test
# on that build first; the zip packs build-windows/kestrova.exe, tested by
# scripts/windows.sh, which CI runs before this.
#
# Then what a player or a distribution must be able to trust: the programs
# stripped and hardened, the guide in the zip and as the manual page, the
# notices of every library that each program's link takes in (traced here
# once more) in each package that ships it, Built-Using of the .deb naming
# their sources at the versions installed, lintian clean on the .deb, and
# the same bytes from a second build of the commit in another folder. The three packages end in build-packages/ with
# SHA256SUMS, the file that a download is checked against.
#
# Needs what the builds need, and unzip, wine64, python3-pefile, lintian,
# groff-base and man-db (dpkg-deb comes with Debian). The second build is of
# the commit (HEAD), in a clone: changes not committed are not in it.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n=== %s\n' "$*"; }

version=$(sed -n 's/^project(kestrova VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(uname -m)
deb_arch=$(dpkg --print-architecture)
tgz_name=kestrova-$version-linux-$arch.tar.gz
deb_name=kestrova_${version}_$deb_arch.deb
zip_name=kestrova-$version-win64.zip
out=build-packages
tgz=$out/$tgz_name
deb=$out/$deb_name
zip=$out/$zip_name
sample=build-release/try/lap1.raf
# Debian's python3-pefile is in the system's Python.
pefile_python=/usr/bin/python3

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-packages-XXXXXX")
. scripts/wine.sh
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

# No debug information and no path of the build machine in a shipped
# program: neither this checkout's folder nor the build folders below it.
expect_stripped() {
    local program=$1 objdump=$2 sections
    sections=$("$objdump" -h "$program" | awk '$1 ~ /^[0-9]+$/ { print $2 }')
    if printf '%s\n' "$sections" | grep -E '^\.(z?debug|symtab|strtab)'; then
        fail "$program carries debug sections or a symbol table"
    fi
    if grep -a -o -F "$PWD" "$program" | head -n 3 | grep .; then
        fail "$program holds the build path $PWD"
    fi
}

# The protections of the Linux program, in its headers and in the objects of
# its own code (the static C library brings its own guard functions, so only
# the objects tell whether the tool's code calls them).
expect_linux_protections() {
    local program=$1 objects=$2 headers segments dynamic
    headers=$(readelf -hW "$program")
    segments=$(readelf -lW "$program")
    dynamic=$(readelf -dW "$program")
    grep -q 'Type: *DYN' <<<"$headers" || fail "$program: not position independent (type $(sed -n 's/ *Type: *//p' <<<"$headers"))"
    ! grep -q INTERP <<<"$segments" || fail "$program: has a program interpreter, not static"
    ! grep -q NEEDED <<<"$dynamic" || fail "$program: needs shared libraries"
    grep -q GNU_RELRO <<<"$segments" || fail "$program: no read-only relocations (GNU_RELRO)"
    grep -q -E 'FLAGS_1.*NOW' <<<"$dynamic" || fail "$program: not bound now (FLAGS_1 NOW)"
    grep -q -E 'GNU_STACK.* RW ' <<<"$segments" || fail "$program: the stack is executable"
    local object
    for object in $objects; do
        readelf -nW "$object" | grep -q 'IBT, SHSTK' || fail "$object: no control-flow protection (IBT, SHSTK)"
    done
    expect_guarded_calls nm "$objects"
}

# A function gets the stack protector only when it holds an array or a local
# whose address is taken, and a call is fortified only where the compiler
# sees a size to check; so the objects together must show both, not each.
expect_guarded_calls() {
    local nm=$1 objects=$2 symbols
    # shellcheck disable=SC2086
    symbols=$("$nm" -u $objects | awk '{ print $2 }' | sort -u)
    grep -q -x __stack_chk_fail <<<"$symbols" || fail "no call of the stack protector in: $objects"
    grep -v -x __stack_chk_fail <<<"$symbols" | grep -q -E '^__[a-z]+_chk$' ||
        fail "no fortified call (_FORTIFY_SOURCE) in: $objects"
}

expect_windows_protections() {
    local program=$1 objects=$2 object
    if ! "$pefile_python" - "$program" <<'PY'; then
import sys
import pefile
pe = pefile.PE(sys.argv[1])
flags = pe.OPTIONAL_HEADER.DllCharacteristics
wanted = {"DYNAMIC_BASE": 0x40, "HIGH_ENTROPY_VA": 0x20, "NX_COMPAT": 0x100}
missing = [name for name, bit in wanted.items() if not flags & bit]
# Those that come with every Windows; the C and C++ runtimes are inside.
system = {"kernel32.dll", "msvcrt.dll", "advapi32.dll", "user32.dll", "ntdll.dll"}
dlls = [entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT]
other = sorted(set(dlls) - system)
if missing or other or pe.FILE_HEADER.TimeDateStamp != 0:
    print("missing flags:", missing, "DLLs not of Windows:", other,
          "time stamp:", pe.FILE_HEADER.TimeDateStamp)
    sys.exit(1)
PY
        fail "$program: PE header flags, imports or time stamp"
    fi
    expect_guarded_calls x86_64-w64-mingw32-nm "$objects"
}

# The files from outside the checkout that the link of a shipped program
# takes in, one absolute path a line: the link command of the build run
# once more, its output elsewhere, with the linker tracing every file and
# archive member it uses (ld -t -t). Archives count by their members, and
# linker scripts by the files they name; what is left are objects.
linked_files() {
    local build=$1 program=$2 relinked=$work/relinked-$2 command line file member
    command=$(ninja -C "$build" -t commands "$program" | tail -n 1)
    command=${command#': && '}
    command=${command%% && cd *}
    command=$(sed -e "s| -o $program | -o $relinked |" -e "s|-Wl,-Map=[^ ]*|-Wl,-Map=$relinked.map|" \
        -e "s|-Wl,--out-implib,[^ ]*|-Wl,--out-implib,$relinked.dll.a|" <<<"$command")
    (cd "$build" && eval "$command -Wl,-t,-t") >"$relinked.trace"
    while IFS= read -r line; do
        file=$line
        member=no
        if [[ $line == \(*\)* ]]; then
            file=${line#(}
            file=${file%%)*}
            member=yes
        fi
        case $file in /*) ;; *) continue ;; esac
        file=$(realpath -s -m "$file")
        case $file in "$PWD"/*) continue ;; esac
        if [ "$member" = no ]; then
            if cmp -s -n 8 "$file" <(printf '!<arch>\n') ||
                [ "$(head -c 64 "$file" | LC_ALL=C tr -d '\t\n\f\r\040-\176' | wc -c)" -eq 0 ]; then
                continue
            fi
        fi
        printf '%s\n' "$file"
    done <"$relinked.trace" | LC_ALL=C sort -u
}

# The Debian package that installed a file, as dpkg names it; the path may
# be one through a symbolic link.
package_of() {
    local owner
    owner=$(dpkg-query -S "$1" 2>/dev/null) || owner=$(dpkg-query -S "$(realpath "$1")" 2>/dev/null) || return 1
    printf '%s\n' "${owner%%: *}"
}

# The notices of a package name every file of its program's link and no
# other, and give the copyright file of each file's Debian package whole,
# and every licence text of /usr/share/common-licenses that one names.
expect_notices() {
    local what=$1 notices=$2 linked=$3 file package copyrights=()
    if ! diff -u --label "files in the link" --label "files named in the notices of $what" "$linked" \
        <(tr -d '\r' <"$notices" | sed -n 's/^  File: *\([^ ]*\) .*/\1/p' | LC_ALL=C sort -u); then
        fail "$what: the notices do not name the files of the program's link"
    fi
    while IFS= read -r file; do
        if package=$(package_of "$file"); then
            copyrights+=("/usr/share/doc/${package%%:*}/copyright")
        else
            fail "$what: $file is in no Debian package"
        fi
    done <"$linked"
    if ! python3 - "$notices" "${copyrights[@]}" <<'PY'; then
import os
import re
import sys
notices = open(sys.argv[1], encoding="utf-8").read().replace("\r\n", "\n")
missing = []
for copyright in sorted(set(sys.argv[2:])):
    text = open(copyright, encoding="utf-8").read()
    texts = [(copyright, text)]
    for name in re.findall(r"/usr/share/common-licenses/[A-Za-z0-9._+-]*[A-Za-z0-9_+-]", text):
        texts.append((name, open(os.path.realpath(name), encoding="utf-8").read()))
    missing += [name for name, content in texts if content.strip("\n") not in notices]
if missing:
    print("not whole in the notices:", *sorted(set(missing)))
    sys.exit(1)
PY
        fail "$what: the notices lack copyright files or licence texts"
    fi
}

# The three packages made from a checkout in $1 into its build folders.
make_packages() {
    (
        cd "$1"
        cmake --preset release
        cmake --build --preset release
        cpack --preset release
        cmake --preset windows
        cmake --build --preset windows
        cpack --preset windows
    )
}

step "Linux packages: build, test, package (workflow release)"
cmake --workflow --preset release

step "Windows package (preset windows)"
cmake --preset windows
cmake --build --preset windows
cpack --preset windows

step "The packages and SHA256SUMS in $out"
rm -rf "$out"
mkdir "$out"
cp "build-release/$tgz_name" "build-release/$deb_name" "build-windows/$zip_name" "$out/"
(cd "$out" && sha256sum "$tgz_name" "$deb_name" "$zip_name" >SHA256SUMS)
cat "$out/SHA256SUMS"
(cd "$out" && sha256sum -c SHA256SUMS) || fail "SHA256SUMS does not check out"

step "Check $tgz"
expect_files "$tgz" "kestrova-$version-linux-$arch/bin/kestrova
kestrova-$version-linux-$arch/share/doc/kestrova/CHANGELOG.md
kestrova-$version-linux-$arch/share/doc/kestrova/LICENSE
kestrova-$version-linux-$arch/share/doc/kestrova/README.md
kestrova-$version-linux-$arch/share/doc/kestrova/THIRD-PARTY-NOTICES
kestrova-$version-linux-$arch/share/man/man1/kestrova.1.gz" "$(tar -tzf "$tgz")"
mkdir "$work/tgz"
tar -xzf "$tgz" -C "$work/tgz"
expect_same "$work/tgz/kestrova-$version-linux-$arch/bin/kestrova" build-release/kestrova
expect_report "kestrova from the .tar.gz" "$work/tgz/kestrova-$version-linux-$arch" ./bin/kestrova

step "Check $deb"
expect_files "$deb" "./usr/bin/kestrova
./usr/share/doc/kestrova/THIRD-PARTY-NOTICES.gz
./usr/share/doc/kestrova/changelog.gz
./usr/share/doc/kestrova/copyright
./usr/share/lintian/overrides/kestrova
./usr/share/man/man1/kestrova.1.gz" "$(dpkg-deb -c "$deb" | awk '{print $6}')"
for field in Package:kestrova Version:"$version" Section:utils Architecture:"$deb_arch"; do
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

step "lintian on $deb"
# Every tag down to the pedantic ones is shown; an error or a warning fails.
# (As root it says that running as root is not recommended.)
lintian --info --display-level '>=pedantic' --fail-on error,warning "$deb" ||
    fail "lintian reports errors or warnings on $deb"

step "The manual page renders without a warning"
page=$work/deb/usr/share/man/man1/kestrova.1.gz
if ! LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$page" \
    2>"$work/man-warnings" >/dev/null || [ -s "$work/man-warnings" ]; then
    cat "$work/man-warnings"
    fail "man reports on $page"
fi
cmp -s "$page" "$work/tgz/kestrova-$version-linux-$arch/share/man/man1/kestrova.1.gz" ||
    fail "the manual pages of the .deb and the .tar.gz differ"

step "Check $zip"
top=kestrova-$version-win64
expect_files "$zip" "$top/CHANGELOG.txt
$top/LICENSE.txt
$top/README.txt
$top/THIRD-PARTY-NOTICES.txt
$top/kestrova.exe" "$(unzip -Z1 "$zip")"
unzip -q "$zip" -d "$work/zip"
expect_same "$work/zip/$top/kestrova.exe" build-windows/kestrova.exe
for text in README LICENSE CHANGELOG THIRD-PARTY-NOTICES; do
    file=$work/zip/$top/$text.txt
    lines=$(wc -l <"$file")
    crlf=$(grep -c $'\r$' "$file" || true)
    if [ "$lines" -eq 0 ] || [ "$crlf" -ne "$lines" ] || grep -q $'\r\r' "$file"; then
        fail "$text.txt: $crlf of $lines lines end in CR LF"
    fi
done

step "The guide is the zip's README.txt"
# The manual page of the Linux packages, rendered as the Windows build
# renders it, is README.txt byte for byte: one source for both.
gunzip -c "$page" >"$work/kestrova.1"
cmake -DGROFF=groff -DPAGE="$work/kestrova.1" -DOUT="$work/guide.txt" -P cmake/render_guide.cmake
guide=$work/zip/$top/README.txt
cmp -s "$guide" "$work/guide.txt" || fail "README.txt is not the manual page rendered"
long=$(tr -d '\r' <"$guide" | awk 'length($0) > 80' | head -n 3)
[ -z "$long" ] || fail "README.txt has lines over 80 characters: $long"
! grep -q -P '[^\x0a\x0d\x20-\x7e]' "$guide" || fail "README.txt holds other than plain ASCII text"
for text in "File doesn't exist/Unable to open file" "File Error/Not A Hotlap!" "Kestrova $version"; do
    grep -q -F "$text" "$guide" || fail "README.txt does not say \"$text\""
done

step "Stripped: no debug sections, no build paths"
expect_stripped build-release/kestrova objdump
expect_stripped build-windows/kestrova.exe x86_64-w64-mingw32-objdump

step "Protections"
expect_linux_protections build-release/kestrova \
    "$(ls build-release/CMakeFiles/kestrova.dir/console/*.o build-release/CMakeFiles/kestrova_hotlap.dir/hotlap/*.o)"
expect_windows_protections build-windows/kestrova.exe \
    "$(ls build-windows/CMakeFiles/kestrova.dir/console/*.obj build-windows/CMakeFiles/kestrova_hotlap.dir/hotlap/*.obj)"

step "The notices name every library of each program's link"
linked_files build-release kestrova >"$work/linked-linux"
linked_files build-windows kestrova.exe >"$work/linked-windows"
printf 'kestrova:\n'
sed 's/^/  /' "$work/linked-linux"
printf 'kestrova.exe:\n'
sed 's/^/  /' "$work/linked-windows"
gunzip -c "$work/deb/usr/share/doc/kestrova/THIRD-PARTY-NOTICES.gz" >"$work/deb-notices"
expect_notices "$tgz" "$work/tgz/kestrova-$version-linux-$arch/share/doc/kestrova/THIRD-PARTY-NOTICES" \
    "$work/linked-linux"
expect_notices "$deb" "$work/deb-notices" "$work/linked-linux"
expect_notices "$zip" "$work/zip/$top/THIRD-PARTY-NOTICES.txt" "$work/linked-windows"

step "Built-Using names the sources of the link, at the versions installed"
expected=$(while IFS= read -r file; do
    package=$(package_of "$file") || continue
    dpkg-query -W -f='${source:Package} (= ${source:Version})\n' "$package"
done <"$work/linked-linux" | LC_ALL=C sort -u)
actual=$(dpkg-deb -f "$deb" Built-Using | tr ',' '\n' | sed 's/^ *//' | LC_ALL=C sort)
printf '%s\n' "$expected"
if [ -z "$expected" ] || [ "$actual" != "$expected" ]; then
    fail "$deb: Built-Using is \"$(dpkg-deb -f "$deb" Built-Using)\", expected \"$(printf '%s' "$expected" | paste -s -d , | sed 's/,/, /g')\""
fi

start_wine
expect_report "kestrova.exe from the zip, under wine" "$work/zip/$top" wine kestrova.exe

step "A second build of the commit in another folder gives the same bytes"
again=$work/second-checkout
git clone --quiet --no-hardlinks "$PWD" "$again"
git -C "$again" checkout --quiet --detach "$(git rev-parse HEAD)"
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "(changes not committed here are not in the second build)"
fi
make_packages "$again"
for package in "build-release/$tgz_name" "build-release/$deb_name" "build-windows/$zip_name"; do
    if cmp "$out/$(basename "$package")" "$again/$package"; then
        printf '%s: the same bytes\n' "$(basename "$package")"
    else
        fail "$(basename "$package") differs from the second build's ($again/$package)"
    fi
done

if [ "$failed" -ne 0 ]; then
    step "Package checks failed"
    exit 1
fi
step "All three packages checked; they and SHA256SUMS are in $out/"
