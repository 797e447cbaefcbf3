#!/usr/bin/env bash
# Checks the four packages and the source archive that scripts/release.sh
# left in build-packages/ (the win64 and the win32 zip among them; the
# win32 zip's checks are left out, each saying so, where the release was
# made without it, RELEASE_NO_WIN32=1): each package's list of files against the one
# below, its program against the one the tests ran, and one run of the
# packaged program on a hotlap file beside it, the report and exit status 0.
# Then what a player or a distribution must be able to trust: SHA256SUMS,
# the programs stripped and hardened, the guide in the zip and the .tar.gz
# and as the manual page, the notices in each package those of its
# program's link (scripts/notices.py check, from the build's linker map and
# the link's trace beside it), Built-Using of the .deb naming their sources
# at the versions installed, lintian clean on the .deb, and no address in a
# package that cannot answer. The source archive holds the commit's files,
# no others, is made again the same, and configures where no git is.
#
#   bash scripts/packages.sh                    every check, on build-packages/
#   bash scripts/packages.sh DIR                every check, on the packages in
#                                               DIR, against the same build
#                                               folders
#   bash scripts/packages.sh --only CHECK[,CHECK...] [DIR]
#                                               the checks named, in the order
#                                               below (scripts/packages_test.sh
#                                               runs each on a copy of the
#                                               packages with one defect)
#
# The checks, each under its name in the output:
#   sums         SHA256SUMS: every checksum right, the five files each once
#   tgz          the .tar.gz: its files, its program the build's, its run
#   deb          the .deb: its files and fields, its program the build's, its
#                home page the build's and its copyright's, its run
#   lintian      lintian on the .deb, down to the pedantic tags
#   manual       the manual page renders without a warning, the same in both
#   zip          each zip: its files, its program the build's (the 32-bit
#                one's from build-windows32), CR LF texts
#   guide        README.txt of each zip and of the .tar.gz the manual page
#                rendered, ASCII in 80 columns, saying what it must
#   stripped     no debug sections, no build path in any program
#   protections  the hardening of every program and of their own objects
#                (each kestrova.exe as its machine's: scripts/check_pe.py)
#   notices      scripts/notices.py check on each package's notices
#   addresses    no address under a name that never answers
#   source       the source archive: the commit's files, bytes and modes,
#                made again the same
#   configure    the source archive configures where no git is
#   wine         kestrova.exe from each zip runs under wine, the 32-bit one
#                in a 32-bit prefix (start_wine win32)
# Each check runs in a subshell of its own with errexit on: a command that
# fails in it, a file it reads not there among them, fails the check, and the
# later checks run all the same. What several checks read (a package
# unpacked) is made by the first that needs it.
# Status 0: every check named passed; 1: one failed, or there are no
# packages; 2: a wrong option or an unknown check.
#
# Needs the build folders the packages came from, the checkout's git, and
# unzip, wine64, wine32 (and a machine that runs 32-bit code), python3-pefile,
# lintian, groff-base and man-db (dpkg-deb comes with Debian).
set -euo pipefail
all_checks=(sums tgz deb lintian manual zip guide stripped protections notices addresses source configure wine)
# NAME WORD...: NAME is one of the words. Not the words piped into grep -q,
# which ends at the first match: printf, writing a word at a time, would die
# of SIGPIPE on the next, and pipefail fail the pipeline on a name that is
# there.
is_one_of() {
    local name=$1 word
    shift
    for word in "$@"; do [ "$word" != "$name" ] || return 0; done
    return 1
}
usage() {
    echo "usage: $0 [--only CHECK[,CHECK...]] [DIR]" >&2
    echo "the checks: ${all_checks[*]}" >&2
    exit 2
}
folder=
only=
while [ $# -gt 0 ]; do
    case $1 in
        --only)
            if [ $# -lt 2 ] || [ -z "$2" ]; then
                usage
            fi
            only=$2
            shift 2
            ;;
        -h | --help) usage ;;
        -*) usage ;;
        *)
            [ -z "$folder" ] || usage
            folder=$(realpath "$1")
            shift
            ;;
    esac
done
checks=("${all_checks[@]}")
if [ -n "$only" ]; then
    checks=()
    IFS=, read -r -a named <<<"$only"
    for name in "${named[@]}"; do
        if ! is_one_of "$name" "${all_checks[@]}"; then
            echo "$0: no check named \"$name\"" >&2
            usage
        fi
    done
    # In the order of the full run, each once.
    for name in "${all_checks[@]}"; do
        if is_one_of "$name" "${named[@]}"; then
            checks+=("$name")
        fi
    done
fi
cd "$(dirname "$0")/.."

step() { printf '\n=== %s\n' "$*"; }

. scripts/package_names.sh
[ -z "$folder" ] || out=$folder
tgz=$out/$tgz_name
deb=$out/$deb_name
zip=$out/$zip_name
zip32=$out/$zip32_name
src=$out/$src_name
# Whether the release holds the win32 zip (package_names.sh).
with_win32=1
[ "${RELEASE_NO_WIN32:-}" != 1 ] || with_win32=0
# Where it does not, each check says what it leaves out.
without_win32() {
    if [ "$with_win32" -eq 0 ]; then
        printf '(the release was made without the win32 zip, RELEASE_NO_WIN32=1: %s not checked)\n' "$1"
        return 0
    fi
    return 1
}
sample="build-release/try/lap1.raf"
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

# The package $1 (tgz, deb, deb-control, zip, src) unpacked in $work/$1, once
# for every check that reads it.
unpacked() {
    local part=$work/$1.part
    [ ! -d "$work/$1" ] || return 0
    rm -rf "$part"
    mkdir "$part"
    case $1 in
        tgz) tar -xzf "$tgz" -C "$part" ;;
        deb) dpkg-deb -x "$deb" "$part" ;;
        deb-control) dpkg-deb -e "$deb" "$part" ;;
        zip) unzip -q "$zip" -d "$part" ;;
        zip32) unzip -q "$zip32" -d "$part" ;;
        src) tar -xzf "$src" -C "$part" ;;
    esac
    mv "$part" "$work/$1"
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
    # The file name typed comes from a here-string, not a pipe: a program that
    # ends without reading it would leave a writer of the pipe to die of
    # SIGPIPE, and pipefail would give that status for the program's.
    local out=$work/out status=0
    (cd "$folder" && "$@" <<<'lap1.raf') >"$out" 2>&1 || status=$?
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
    # grep itself stops at the third line with the path: a head after it
    # would leave it to die of SIGPIPE where the path comes often, and
    # pipefail would pass the program. Its status 1 is no match; 2, the
    # program not read, stops the check.
    local paths
    paths=$(grep -a -o -F -m 3 -e "$PWD" "$program") || [ $? -eq 1 ]
    if [ -n "$paths" ]; then
        head -n 3 <<<"$paths"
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
    local object notes
    for object in $objects; do
        notes=$(readelf -nW "$object")
        grep -q 'IBT, SHSTK' <<<"$notes" || fail "$object: no control-flow protection (IBT, SHSTK)"
    done
    expect_guarded_calls nm "$objects"
}

# A function gets the stack protector only when it holds an array or a local
# whose address is taken, and a call is fortified only where the compiler
# sees a size to check; so the objects together must show both, not each.
# The symbols of 32-bit x86 Windows objects carry one underscore more
# before the C name ($3, "_" there).
expect_guarded_calls() {
    local nm=$1 objects=$2 mangled=${3:-} symbols
    # shellcheck disable=SC2086
    symbols=$("$nm" -u $objects | awk '{ print $2 }' | sort -u)
    grep -q -x "${mangled}__stack_chk_fail" <<<"$symbols" || fail "no call of the stack protector in: $objects"
    # (__stack_chk_fail is no match of the second: one grep, with nothing
    # piped into it that it may leave unread.)
    grep -q -E "^${mangled}__[a-z]+_chk\$" <<<"$symbols" ||
        fail "no fortified call (_FORTIFY_SOURCE) in: $objects"
}

# The program $1 of the machine $3 (x86-64, x86: check_pe.py's), its objects
# $2 read with the nm of the MinGW-w64 prefix $4.
expect_windows_protections() {
    local program=$1 objects=$2 machine=$3 tools=$4 mangled=
    if ! "$pefile_python" scripts/check_pe.py "$program" "$machine"; then
        fail "$program: PE header machine, flags, imports, Windows version or time stamp"
    fi
    [ "$machine" != x86 ] || mangled=_
    expect_guarded_calls "$tools-nm" "$objects" "$mangled"
}

check_sums() {
    step "sums: SHA256SUMS of $out"
    (cd "$out" && sha256sum -c SHA256SUMS) || fail "SHA256SUMS does not check out"
    # sha256sum -c checks the files listed, whatever they are: the list itself
    # must be the four files.
    local listed
    listed=$(awk '{ sub(/^\*/, "", $2); print $2 }' "$out/SHA256SUMS")
    if ! diff -u --label "the packages and the source archive" --label "listed in SHA256SUMS" \
        <(printf '%s\n' "${release_packages[@]}" "$src_name" | sort) \
        <(printf '%s\n' "$listed" | sort); then
        fail "SHA256SUMS does not list the packages and the source archive, each once"
    fi
}

check_tgz() {
    step "tgz: Check $tgz"
    local listed
    listed=$(tar -tzf "$tgz")
    expect_files "$tgz" "kestrova-$version-linux-$arch/bin/kestrova
kestrova-$version-linux-$arch/share/doc/kestrova/CHANGELOG.md
kestrova-$version-linux-$arch/share/doc/kestrova/LICENSE
kestrova-$version-linux-$arch/share/doc/kestrova/README.txt
kestrova-$version-linux-$arch/share/doc/kestrova/THIRD-PARTY-NOTICES
kestrova-$version-linux-$arch/share/man/man1/kestrova.1.gz" "$listed"
    unpacked tgz
    expect_same "$work/tgz/kestrova-$version-linux-$arch/bin/kestrova" build-release/kestrova
    expect_report "kestrova from the .tar.gz" "$work/tgz/kestrova-$version-linux-$arch" ./bin/kestrova
}

check_deb() {
    step "deb: Check $deb"
    local listed field value
    listed=$(dpkg-deb -c "$deb" | awk '{print $6}')
    expect_files "$deb" "./usr/bin/kestrova
./usr/share/doc/kestrova/THIRD-PARTY-NOTICES.gz
./usr/share/doc/kestrova/changelog.gz
./usr/share/doc/kestrova/copyright
./usr/share/lintian/overrides/kestrova
./usr/share/man/man1/kestrova.1.gz" "$listed"
    for field in Package:kestrova Version:"$version" Section:utils Architecture:"$deb_arch"; do
        value=$(dpkg-deb -f "$deb" "${field%%:*}")
        if [ "$value" != "${field#*:}" ]; then
            fail "$deb: ${field%%:*} is \"$value\", expected \"${field#*:}\""
        fi
    done
    for field in Maintainer Description; do
        value=$(dpkg-deb -f "$deb" "$field")
        [ -n "$value" ] || fail "$deb: no $field"
    done
    for field in Depends Pre-Depends Recommends; do
        value=$(dpkg-deb -f "$deb" "$field")
        [ -z "$value" ] || fail "$deb: $field \"$value\""
    done
    unpacked deb
    expect_same "$work/deb/usr/bin/kestrova" build-release/kestrova
    # The home page is the one the build was configured with, or none; the
    # copyright's Source names the source archive, and the home page only when
    # the .deb has one (cmake/debian.cmake).
    local homepage configured
    homepage=$(dpkg-deb -f "$deb" Homepage)
    grep -q '^KESTROVA_HOMEPAGE:' build-release/CMakeCache.txt ||
        fail "build-release/CMakeCache.txt has no KESTROVA_HOMEPAGE"
    configured=$(sed -n 's/^KESTROVA_HOMEPAGE:[A-Z]*=//p' build-release/CMakeCache.txt)
    [ "$homepage" = "$configured" ] ||
        fail "$deb: Homepage is \"$homepage\", the build's KESTROVA_HOMEPAGE \"$configured\""
    local copyright=$work/deb/usr/share/doc/kestrova/copyright source_field pages named
    source_field=$(awk '/^Source:/ { on = 1; print; next } on && /^ / { print; next } { on = 0 }' "$copyright")
    grep -q -w -F "the source archive $src_name" <<<"$source_field" ||
        fail "the .deb's copyright: its Source does not name the source archive $src_name: $(head -n 1 <<<"$source_field")"
    pages=$(grep -c -E '^ *Home page:' <<<"$source_field" || true)
    named=$(sed -n 's/^ *Home page: *//p' <<<"$source_field")
    if [ -z "$homepage" ] && [ "$pages" -ne 0 ]; then
        fail "the .deb's copyright: its Source names a home page (\"$named\"), the .deb none"
    elif [ -n "$homepage" ] && { [ "$pages" -ne 1 ] || [ "$named" != "$homepage" ]; }; then
        fail "the .deb's copyright: its Source names the home page \"$named\", not the .deb's $homepage"
    fi
    printf 'the home page, in the .deb and its copyright: %s\n' "${homepage:-none}"
    mkdir "$work/deb-run"
    expect_report "kestrova from the .deb" "$work/deb-run" "$work/deb/usr/bin/kestrova"
}

check_lintian() {
    step "lintian: lintian on $deb"
    # Every tag down to the pedantic ones is shown; an error or a warning fails.
    # (As root it says that running as root is not recommended.)
    lintian --info --display-level '>=pedantic' --fail-on error,warning "$deb" ||
        fail "lintian reports errors or warnings on $deb"
}

check_manual() {
    step "manual: The manual page renders without a warning"
    unpacked deb
    unpacked tgz
    local page=$work/deb/usr/share/man/man1/kestrova.1.gz
    if ! LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$page" \
        2>"$work/man-warnings" >/dev/null || [ -s "$work/man-warnings" ]; then
        cat "$work/man-warnings"
        fail "man reports on $page"
    fi
    cmp -s "$page" "$work/tgz/kestrova-$version-linux-$arch/share/man/man1/kestrova.1.gz" ||
        fail "the manual pages of the .deb and the .tar.gz differ"
}

top=kestrova-$version-win64
top32=kestrova-$version-win32

# One zip: its package ($1: zip, zip32), file, top folder and build folder.
expect_zip() {
    local part=$1 package=$2 top=$3 build=$4 listed text file lines crlf
    listed=$(unzip -Z1 "$package")
    expect_files "$package" "$top/CHANGELOG.txt
$top/LICENSE.txt
$top/README.txt
$top/THIRD-PARTY-NOTICES.txt
$top/kestrova.exe" "$listed"
    unpacked "$part"
    expect_same "$work/$part/$top/kestrova.exe" "$build/kestrova.exe"
    for text in README LICENSE CHANGELOG THIRD-PARTY-NOTICES; do
        file=$work/$part/$top/$text.txt
        lines=$(wc -l <"$file")
        crlf=$(grep -c $'\r$' "$file" || true)
        if [ "$lines" -eq 0 ] || [ "$crlf" -ne "$lines" ] || grep -q $'\r\r' "$file"; then
            fail "$top/$text.txt: $crlf of $lines lines end in CR LF"
        fi
    done
}

check_zip() {
    step "zip: Check $zip and $zip32"
    expect_zip zip "$zip" "$top" build-windows
    without_win32 "$zip32" || expect_zip zip32 "$zip32" "$top32" build-windows32
}

check_guide() {
    step "guide: The guide is README.txt of the zip and of the .tar.gz"
    # The manual page of the Linux packages, rendered as the builds render it,
    # is each README.txt byte for byte, with CR LF in the zip: one source for
    # all.
    unpacked deb
    unpacked tgz
    unpacked zip
    gunzip -c "$work/deb/usr/share/man/man1/kestrova.1.gz" >"$work/kestrova.1"
    cmake -DGROFF=groff -DPAGE="$work/kestrova.1" -DOUT="$work/guide-crlf.txt" -DCRLF=ON \
        -P cmake/render_guide.cmake
    cmake -DGROFF=groff -DPAGE="$work/kestrova.1" -DOUT="$work/guide.txt" -P cmake/render_guide.cmake
    local guide=$work/zip/$top/README.txt text long
    local tgz_guide=$work/tgz/kestrova-$version-linux-$arch/share/doc/kestrova/README.txt
    cmp -s "$guide" "$work/guide-crlf.txt" || fail "the zip's README.txt is not the manual page rendered"
    if ! without_win32 "the README.txt of $zip32"; then
        unpacked zip32
        cmp -s "$work/zip32/$top32/README.txt" "$work/guide-crlf.txt" ||
            fail "the win32 zip's README.txt is not the manual page rendered"
    fi
    cmp -s "$tgz_guide" "$work/guide.txt" || fail "the .tar.gz's README.txt is not the manual page rendered"
    ! grep -q $'\r' "$tgz_guide" || fail "the .tar.gz's README.txt has CR line ends"
    # The first three, awk reading to the end (a head would stop reading).
    long=$(tr -d '\r' <"$guide" | awk 'length($0) > 80 && n++ < 3')
    [ -z "$long" ] || fail "README.txt has lines over 80 characters: $long"
    ! grep -q -P '[^\x0a\x0d\x20-\x7e]' "$guide" || fail "README.txt holds other than plain ASCII text"
    for text in "File doesn't exist/Unable to open file" "File Error/Not A Hotlap!" "Kestrova $version" \
        "$src_name" "$zip_name" "$zip32_name"; do
        grep -q -F "$text" "$guide" || fail "README.txt does not say \"$text\""
    done
}

check_stripped() {
    step "stripped: no debug sections, no build paths"
    expect_stripped build-release/kestrova objdump
    expect_stripped build-windows/kestrova.exe x86_64-w64-mingw32-objdump
    without_win32 build-windows32/kestrova.exe ||
        expect_stripped build-windows32/kestrova.exe i686-w64-mingw32-objdump
}

check_protections() {
    step "protections: Protections"
    local objects
    objects=$(ls build-release/CMakeFiles/kestrova.dir/console/*.o build-release/CMakeFiles/kestrova_hotlap.dir/hotlap/*.o)
    expect_linux_protections build-release/kestrova "$objects"
    objects=$(ls build-windows/CMakeFiles/kestrova.dir/console/*.obj build-windows/CMakeFiles/kestrova_hotlap.dir/hotlap/*.obj)
    expect_windows_protections build-windows/kestrova.exe "$objects" x86-64 x86_64-w64-mingw32
    without_win32 build-windows32/kestrova.exe && return
    objects=$(ls build-windows32/CMakeFiles/kestrova.dir/console/*.obj build-windows32/CMakeFiles/kestrova_hotlap.dir/hotlap/*.obj)
    expect_windows_protections build-windows32/kestrova.exe "$objects" x86 i686-w64-mingw32
}

check_notices() {
    step "notices: The notices are those of each program's link, Built-Using its sources"
    # The same script that wrote them reads the build's linker map again, and
    # the link's trace beside it; the homepage is the one the .deb gives (none
    # when it has no Homepage), the source archive the one of the release.
    local homepage
    homepage=$(dpkg-deb -f "$deb" Homepage)
    notices_check() {
        local build=$1 program=$2
        shift 2
        python3 scripts/notices.py check --map "$build/$program.map" --program "$program" \
            --table cmake/third_party_libraries.txt --binary-dir "$PWD/$build" --source-dir "$PWD" \
            --version "$version" --source-archive "$src_name" \
            --homepage="$homepage" "$@" ||
            fail "the notices of $program"
    }
    unpacked tgz
    unpacked deb
    unpacked zip
    gunzip -c "$work/deb/usr/share/doc/kestrova/THIRD-PARTY-NOTICES.gz" >"$work/deb-notices"
    notices_check build-release kestrova \
        --notices "$work/tgz/kestrova-$version-linux-$arch/share/doc/kestrova/THIRD-PARTY-NOTICES"
    notices_check build-release kestrova --notices "$work/deb-notices" \
        --built-using "$(dpkg-deb -f "$deb" Built-Using)"
    notices_check build-windows kestrova.exe --notices "$work/zip/$top/THIRD-PARTY-NOTICES.txt" --crlf
    without_win32 "the notices of $zip32" && return
    unpacked zip32
    notices_check build-windows32 kestrova.exe --notices "$work/zip32/$top32/THIRD-PARTY-NOTICES.txt" --crlf
}

check_addresses() {
    step "addresses: No address in a package under a name that never answers, but the maintainer's"
    # The names reserved for tests, examples and documentation (RFC 2606, 6761)
    # and the machine itself, in every file of every package, compressed or
    # not, the .deb's control files with its Homepage too. The maintainer's
    # address is a setting that Debian's format wants filled in; it alone is
    # let pass.
    local maintainer file
    maintainer=$(dpkg-deb -f "$deb" Maintainer | sed -n 's/.*<\([^>]*\)>.*/\1/p')
    unpacked tgz
    unpacked deb
    unpacked deb-control
    unpacked zip
    local zips=("$work/zip")
    if ! without_win32 "the addresses in $zip32"; then
        unpacked zip32
        zips+=("$work/zip32")
    fi
    while IFS= read -r -d '' file; do
        case $file in
            *.gz) gunzip -c "$file" ;;
            *) cat "$file" ;;
        esac | reserved_addresses | sort -u | { grep -v -x -F "$maintainer" || true; } |
            while IFS= read -r address; do
                printf 'FAIL: %s names %s\n' "${file#"$work"/}" "$address"
            done
    done < <(find "$work/tgz" "$work/deb" "$work/deb-control" "${zips[@]}" -type f -print0 | sort -z) |
        tee "$work/addresses"
    [ ! -s "$work/addresses" ] || fail "the packages name addresses that never answer (above)"
    printf 'the maintainer, let pass: %s\n' "${maintainer:-none}"
}

src_top=kestrova-$version

check_source() {
    step "source: The source archive $src: the commit's files, made again the same"
    # Every file git tracks at HEAD and nothing else, no .git, each with the
    # bytes and the mode git holds, but cmake/commit_time, which holds the
    # commit's time in place of git archive's placeholder.
    local listed mode oid path file unpacked=$work/src/$src_top
    listed=$(tar -tzf "$src")
    expect_files "$src" "$(git ls-tree -r --format='%(path)' HEAD | sed "s|^|$src_top/|")" "$listed"
    unpacked src
    while read -r mode oid path; do
        file=$unpacked/$path
        if [ ! -f "$file" ]; then
            continue
        elif [ "$path" = cmake/commit_time ]; then
            [ "$(cat "$file")" = "$(git log -1 --format=%ct HEAD)" ] ||
                fail "$src: cmake/commit_time holds \"$(cat "$file")\", not the commit's time"
        elif [ "$(git hash-object --no-filters "$file")" != "$oid" ]; then
            fail "$src: $path is not the commit's"
        elif [ "$mode" = 100755 ] && [ ! -x "$file" ]; then
            fail "$src: $path is not executable, as in the commit"
        fi
    done < <(git ls-tree -r --format='%(objectmode) %(objectname) %(path)' HEAD)
    # A second release of the commit, in another time zone, with another umask,
    # locale and git configuration, makes the same bytes.
    make_source_archive_elsewhere "$work/again.tar.gz"
    cmp -s "$src" "$work/again.tar.gz" || fail "$src is not the source archive that HEAD makes again"
}

check_configure() {
    step "configure: The source archive $src configures without git"
    # Unpacked outside any repository it configures, as a user's would.
    unpacked src
    local unpacked=$work/src/$src_top
    if git -C "$unpacked" rev-parse --git-dir >/dev/null 2>&1; then
        fail "$unpacked lies inside a git repository: set TMPDIR to a folder outside one"
    elif ! (cd "$unpacked" && cmake --preset default) >"$work/src-configure.log" 2>&1; then
        cat "$work/src-configure.log"
        fail "$src, unpacked in $unpacked, does not configure"
    else
        printf '%s: unpacked where no git repository is, it configures\n' "$src"
    fi
}

check_wine() {
    step "wine: kestrova.exe from each zip, under wine (the 32-bit one in a 32-bit prefix)"
    unpacked zip
    trap stop_wine EXIT
    start_wine
    expect_report "kestrova.exe from the zip, under wine" "$work/zip/$top" wine kestrova.exe
    stop_wine
    own_wine_prefix=
    without_win32 "a run of the kestrova.exe of $zip32" && return
    unpacked zip32
    start_wine win32
    expect_report "the 32-bit kestrova.exe from the win32 zip, under wine" "$work/zip32/$top32" wine kestrova.exe
}

if [ ! -f "$out/SHA256SUMS" ]; then
    echo "No packages in $out/: scripts/release.sh makes them, then calls this" >&2
    exit 1
fi

# Each check in a subshell of its own, not in a condition (where bash would
# turn errexit off): a command that fails there unforeseen stops that check
# alone, and fails it; the trap, inherited by the functions (-E), says
# which command and ends the subshell, errexit or not.
for name in "${checks[@]}"; do
    set +e
    (
        set -eE
        trap 'printf "FAIL: %s: stopped where a command failed (status %s): %s\n" "$name" "$?" "$BASH_COMMAND"; exit 1' ERR
        "check_$name"
        exit "$failed"
    )
    status=$?
    set -e
    [ "$status" -eq 0 ] || failed=1
done

if [ "$failed" -ne 0 ]; then
    step "Package checks failed"
    exit 1
fi
if [ -z "$only" ]; then
    step "All the packages in $out/ checked"
else
    step "Passed in $out/: ${checks[*]}"
fi
