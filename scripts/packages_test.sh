#!/usr/bin/env bash
# The checks of scripts/packages.sh seen failing. In a folder of its own it
# makes a copy of this checkout as it is (the one commit of a new
# repository, so that the checks against HEAD hold), and there a release's
# packages as scripts/release.sh makes them, but with a home page set
# (KESTROVA_HOMEPAGE), which the release of a checkout without one never
# shows: the preset release's build and cpack, the presets windows' and
# windows32's builds and cpack, then the folder with the source archive and SHA256SUMS
# (assemble_packages, scripts/package_names.sh). Without the tests
# (KESTROVA_TESTS=OFF): they change no byte of the packages, and
# packages.sh needs none of them.
#
# packages.sh must pass on that folder, in its one full run, which must run
# every check in order; then each case runs the one check it is for
# (packages.sh --only CHECK) on a copy of the folder with one defect, against
# the same build folders: a package is unpacked, changed and packed again (a
# .deb with dpkg-deb and its md5sums made again, but where lintian is to see
# them wrong), and SHA256SUMS made again but where it is the defect. What a
# check reads from the build folders (the programs, their objects, the cache,
# the linker map, the hotlap file of the runs) is swapped for a stand-in for
# the one case, or set aside: gcc and MinGW-w64 make programs and objects
# each wrong in one thing, objcopy and pefile change a copy of the built
# ones; a 64-bit kestrova.exe and one importing a DLL that a bare Windows
# lacks stand in for the 32-bit one. So no case but the full run starts
# wine, runs lintian, configures the
# source or reads the notices unless that is its check. Each case names the
# status it expects, a line the output must hold, and one it must not.
#
# Besides, without any build: the source archive made again in a hostile
# world (make_source_archive_elsewhere) gives other bytes than the release's
# once make_source_archive lacks any one of its pins, so that a hostile
# world that lost a setting fails here. They run in a clone whose
# .gitattributes marks every file as text, since core.eol changes only
# such files.
#
# Needs what scripts/packages.sh needs and the builds of the presets
# release and windows (gcc, MinGW-w64); zip is not needed
# (scripts/package_defects.py writes the zips, as it makes the PE
# programs one defect off).
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/cases.sh
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-packages-test-XXXXXX")
case_tmp=$tmp
trap 'rm -rf "$tmp"' EXIT

# No reserved name (packages.sh would find it in the packages), and never
# fetched.
homepage=https://pellimar.org/kestrova/
tree=$tmp/tree
tree_of_checkout "$tree"
cd "$tree"
. scripts/package_names.sh
top_tgz=kestrova-$version-linux-$arch
top_zip=kestrova-$version-win64
top_zip32=kestrova-$version-win32

# --- The source archive made again in a hostile world, each pin left out.
git clone -q "$tree" "$tmp/pins"
printf '* text=auto\n' >>"$tmp/pins/.gitattributes"
git -C "$tmp/pins" -c user.name=tests -c user.email=tests@localhost -c commit.gpgsign=false \
    commit -q -a -m "every file text"

# Status 0 when make_source_archive_elsewhere, with make_source_archive
# lacking the pin $1 (none if empty), gives the release's bytes, 1 when
# others; 2 when the pin is not in make_source_archive.
remake_elsewhere() {
    local pin=${1:-} reference=$tmp/pins-reference.tar.gz again=$tmp/pins-again.tar.gz
    (
        cd "$tmp/pins"
        make_source_archive "$reference"
        if [ -n "$pin" ]; then
            local text
            text=$(declare -f make_source_archive)
            if ! grep -q -F -e " $pin " <<<"$text"; then
                echo "make_source_archive has no $pin"
                exit 2
            fi
            eval "${text/" $pin "/ }"
        fi
        make_source_archive_elsewhere "$again"
        if cmp -s "$reference" "$again"; then
            echo "the same bytes as the release's"
        else
            echo "other bytes than the release's"
            exit 1
        fi
    )
}
check "made elsewhere, every pin kept" 0 "^the same bytes" '' -- remake_elsewhere
for pin in '-c core.autocrlf=false' '-c core.eol=lf' '-c tar.umask=0002' \
    '-c tar.tar.gz.command="git archive gzip"' '-c core.attributesFile=/dev/null'; do
    check "made elsewhere, make_source_archive without $pin" 1 "^other bytes" '' -- \
        remake_elsewhere "$pin"
done

# --- A release's packages with a home page.
build() {
    cmake --preset release -DKESTROVA_TESTS=OFF "-DKESTROVA_HOMEPAGE=$homepage" &&
        cmake --build --preset release &&
        cpack --preset release &&
        cmake --preset windows -DKESTROVA_TESTS=OFF "-DKESTROVA_HOMEPAGE=$homepage" &&
        cmake --build --preset windows &&
        cpack --preset windows &&
        cmake --preset windows32 -DKESTROVA_TESTS=OFF "-DKESTROVA_HOMEPAGE=$homepage" &&
        cmake --build --preset windows32 &&
        cpack --preset windows32 &&
        assemble_packages "$out"
}
echo "Building the packages with the home page $homepage (a long step: bench/README.md has the times it takes)"
if ! build >"$tmp/build.log" 2>&1; then
    tail -n 40 "$tmp/build.log"
    echo "$0: the packages could not be made: the build or cpack failed (above)"
    exit 1
fi

# --- The defects, each in a copy of the folder.

# A copy of the packages as the folder $tmp/$1.
copy_of() {
    rm -rf "${tmp:?}/$1"
    cp -a "$out" "$tmp/$1"
}
# SHA256SUMS of the folder $1 made again, for a case about another defect.
sums_again() {
    (cd "$1" && sha256sum "${release_packages[@]}" "$src_name" >SHA256SUMS)
}
# The .tar.gz of the folder $1 unpacked, the command $2 run in its top
# folder, packed again.
change_tgz() {
    local folder=$1 command=$2 unpacked=$tmp/unpacked
    rm -rf "$unpacked" && mkdir "$unpacked"
    tar -xzf "$folder/$tgz_name" -C "$unpacked"
    (cd "$unpacked/$top_tgz" && eval "$command")
    tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner -C "$unpacked" "$top_tgz" |
        gzip -9n >"$folder/$tgz_name"
    sums_again "$folder"
}
# The .deb of the folder $1 unpacked with its control files (in DEBIAN/),
# the command $2 run in its root, packed again; its md5sums made again
# unless $3 is keep-md5sums.
change_deb() {
    local folder=$1 command=$2 md5sums=${3:-} root=$tmp/unpacked
    rm -rf "$root"
    dpkg-deb -R "$folder/$deb_name" "$root"
    (cd "$root" && eval "$command")
    if [ "$md5sums" != keep-md5sums ]; then
        (cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum >DEBIAN/md5sums)
    fi
    dpkg-deb --root-owner-group -Zxz --build "$root" "$folder/$deb_name" >/dev/null
    sums_again "$folder"
}
# The zip of the folder $1 unpacked, the command $2 run in its top folder,
# packed again; the win32 zip when $3 is win32.
change_zip() {
    local folder=$1 command=$2 unpacked=$tmp/unpacked name=$zip_name top=$top_zip
    if [ "${3:-}" = win32 ]; then
        name=$zip32_name top=$top_zip32
    fi
    rm -rf "$unpacked"
    unzip -q "$folder/$name" -d "$unpacked"
    (cd "$unpacked/$top" && eval "$command")
    python3 scripts/package_defects.py zip "$folder/$name" "$unpacked"
    sums_again "$folder"
}
# A line into the text of the compressed file $1, after its first line.
into_gz() {
    gunzip -c "$1" | sed "1a\\$2" | gzip -9n >"$1.new"
    mv "$1.new" "$1"
}

# The source archive of the folder $1 unpacked, the command $2 run in its top
# folder, packed again.
change_src() {
    local folder=$1 command=$2 unpacked=$tmp/unpacked
    rm -rf "$unpacked" && mkdir "$unpacked"
    tar -xzf "$folder/$src_name" -C "$unpacked"
    (cd "$unpacked/kestrova-$version" && eval "$command")
    tar --create --format=pax --sort=name -C "$unpacked" "kestrova-$version" | gzip -9n >"$folder/$src_name"
    sums_again "$folder"
}
# COMMAND run with the file or folder $1 of the tree set aside (if there) and
# a copy of $2 in its place; $1 as it was after.
swapped() { # PATH REPLACEMENT COMMAND...
    local path=$1 replacement=$2 status=0
    shift 2
    [ ! -e "$path" ] || mv "$path" "$path.real"
    cp -a "$replacement" "$path"
    "$@" || status=$?
    rm -rf "$path"
    [ ! -e "$path.real" ] || mv "$path.real" "$path"
    return "$status"
}
# COMMAND run with the file $1 of the tree set aside; back after.
without() { # PATH COMMAND...
    local path=$1 status=0
    shift
    mv "$path" "$path.real"
    "$@" || status=$?
    mv "$path.real" "$path"
    return "$status"
}

only() { # CHECK DIR
    bash scripts/packages.sh --only "$@"
}
doc=usr/share/doc/kestrova
man_page=share/man/man1/kestrova.1.gz
checks=(sums tgz deb lintian manual zip guide stripped protections notices addresses source configure wine)

# --- The one full run, on the packages as made, and what it ran.
as_made() { bash scripts/packages.sh | tee "$tmp/full.log"; }
check "the packages as made, with a home page" 0 "^the home page, in the \.deb and its copyright: $(q "$homepage")$" \
    '^FAIL' -- as_made
# Each check's line in the full run's output, in the order of $checks.
every_check_in() { # LOG
    local order
    order=$(sed -n 's/^=== \([a-z]*\): .*/\1/p' "$1" | paste -sd ' ')
    if [ "$order" = "${checks[*]}" ]; then
        echo "every check ran, in order"
    else
        echo "the checks that ran: $order"
    fi
}
check "the full run runs every check" 0 '^every check ran, in order$' '' -- every_check_in "$tmp/full.log"
check "--only runs the checks named alone" 0 '^=== Passed in .*: sums zip$' \
    "^=== ($(printf '%s|' "${checks[@]}" | sed 's/sums|//; s/zip|//; s/|$//')): |^FAIL" -- \
    only zip,sums "$out"
check "--only, a check that is not one" 2 '^usage: .* \[--only CHECK' '^=== ' -- only sums,lintians "$out"
check "--only without a check" 2 '^the checks: sums tgz deb ' '^=== ' -- only
check "no SHA256SUMS: no packages" 1 '^No packages in ' '^=== ' -- \
    without "$out/SHA256SUMS" only sums "$out"

# --- SHA256SUMS.
copy_of sums-off
awk -v name="$deb_name" '$2 == name { $1 = (substr($1, 1, 1) == "0" ? "1" : "0") substr($1, 2) } { print $1 "  " $2 }' \
    "$out/SHA256SUMS" >"$tmp/sums-off/SHA256SUMS"
check "SHA256SUMS, the .deb's checksum off" 1 '^FAIL: SHA256SUMS does not check out$' 'does not list' -- \
    only sums "$tmp/sums-off"
copy_of sums-short
sed -i "/ $(q "$zip_name")\$/d" "$tmp/sums-short/SHA256SUMS"
check "SHA256SUMS without the zip" 1 \
    '^FAIL: SHA256SUMS does not list the packages and the source archive, each once$' \
    'does not check out' -- only sums "$tmp/sums-short"
copy_of sums-short32
sed -i "/ $(q "$zip32_name")\$/d" "$tmp/sums-short32/SHA256SUMS"
check "SHA256SUMS without the win32 zip" 1 \
    '^FAIL: SHA256SUMS does not list the packages and the source archive, each once$' \
    'does not check out' -- only sums "$tmp/sums-short32"
copy_of sums-twice
grep -F " $deb_name" "$out/SHA256SUMS" >>"$tmp/sums-twice/SHA256SUMS"
check "SHA256SUMS listing the .deb twice" 1 \
    '^FAIL: SHA256SUMS does not list the packages and the source archive, each once$' \
    'does not check out' -- only sums "$tmp/sums-twice"

# --- The .tar.gz.
copy_of tgz-missing
change_tgz "$tmp/tgz-missing" 'rm share/doc/kestrova/CHANGELOG.md'
check "a file missing from the .tar.gz" 1 "^FAIL: .*$(q "$tgz_name") holds other files than expected$" \
    '^FAIL: SHA256SUMS' -- only tgz "$tmp/tgz-missing"
copy_of tgz-program
change_tgz "$tmp/tgz-program" 'printf "\n" >>bin/kestrova'
check "the .tar.gz's program not the build's" 1 "^FAIL: .*/bin/kestrova is not build-release/kestrova$" \
    'whole report' -- only tgz "$tmp/tgz-program"
copy_of tgz-run
change_tgz "$tmp/tgz-run" 'printf "#!/bin/sh\necho --------File Info--------\n" >bin/kestrova'
check "the .tar.gz's program printing half the report" 1 \
    '^FAIL: kestrova from the \.tar\.gz: exit status 0, expected 0 and the whole report$' '' -- \
    only tgz "$tmp/tgz-run"
change_tgz "$tmp/tgz-run" 'printf "#!/bin/sh\necho Final Drive 4.1\n" >bin/kestrova'
check "the .tar.gz's program printing the report's end alone" 1 \
    '^FAIL: kestrova from the \.tar\.gz: exit status 0, expected 0 and the whole report$' '' -- \
    only tgz "$tmp/tgz-run"
# A program that ends at once, closing its input unread, the report
# printed, status 0: that status must be the run's, whether it ended before
# the file name was written or after (the build's program swapped for it,
# so that it is the one tested). It is compiled, and closes its input
# first, to end as soon as it can.
printf '%s\n' '#include <unistd.h>' \
    'static const char report[] = "--------File Info--------\nFinal Drive 4.1\n";' \
    'int main(void) { close(0); return write(1, report, sizeof report - 1) != sizeof report - 1; }' \
    >"$tmp/no-input.c"
gcc -O2 -static "$tmp/no-input.c" -o "$tmp/no-input"
copy_of tgz-no-input
change_tgz "$tmp/tgz-no-input" "cp '$tmp/no-input' bin/kestrova"
check "the .tar.gz's program ending before its input is written" 0 \
    '^kestrova from the \.tar\.gz: the report, exit status 0$' '^FAIL' -- \
    swapped build-release/kestrova "$tmp/no-input" only tgz "$tmp/tgz-no-input"
check "the hotlap file of the runs missing" 1 '^FAIL: tgz: stopped where a command failed' '' -- \
    without build-release/try/lap1.raf only tgz "$out"
copy_of tgz-gone
rm "$tmp/tgz-gone/$tgz_name"
check "no .tar.gz" 1 '^FAIL: tgz: stopped where a command failed' '' -- only tgz "$tmp/tgz-gone"

# --- The .deb: its files, its fields, its program and its run.
copy_of deb-added
change_deb "$tmp/deb-added" "echo notes >$doc/README.Debian"
check "a file added to the .deb" 1 "^FAIL: .*$(q "$deb_name") holds other files than expected$" \
    '^FAIL: SHA256SUMS' -- only deb "$tmp/deb-added"
# A sed command on the control file, the line of the failure.
while IFS='|' read -r edit must; do
    copy_of deb-field
    change_deb "$tmp/deb-field" "sed -i '$edit' DEBIAN/control"
    check "the .deb's control: $edit" 1 "^FAIL: .*$(q "$deb_name"): $must" '' -- only deb "$tmp/deb-field"
done <<EOF2
s/^Package: .*/Package: kestrova-tool/|Package is "kestrova-tool", expected "kestrova"$
s/^Version: .*/Version: 1.0.0/|Version is "1\.0\.0", expected "$(q "$version")"$
s/^Section: .*/Section: misc/|Section is "misc", expected "utils"$
s/^Architecture: .*/Architecture: all/|Architecture is "all", expected "$(q "$deb_arch")"$
/^Maintainer:/d|no Maintainer$
/^Description:/,\$d|no Description$
/^Section:/i Depends: libc6|Depends "libc6"$
/^Section:/i Pre-Depends: dpkg|Pre-Depends "dpkg"$
/^Section:/i Recommends: man-db|Recommends "man-db"$
EOF2
copy_of deb-program
change_deb "$tmp/deb-program" "printf '#!/bin/sh\necho --------File Info--------\necho Final Drive 4.1\nexit 3\n' >usr/bin/kestrova"
check "the .deb's program not the build's" 1 '^FAIL: .*/deb/usr/bin/kestrova is not build-release/kestrova$' '' -- \
    only deb "$tmp/deb-program"
check "the .deb's program failing" 1 '^FAIL: kestrova from the \.deb: exit status 3, expected 0' '' -- \
    only deb "$tmp/deb-program"

# --- The .deb's home page and its copyright.
copy_of deb-other-page
change_deb "$tmp/deb-other-page" "sed -i 's|^Homepage: .*|Homepage: https://pellimar.org/other/|' DEBIAN/control && sed -i 's|^ Home page: .*| Home page: https://pellimar.org/other/|' $doc/copyright"
check "the .deb and its copyright naming another home page than the build's" 1 \
    "^FAIL: .*: Homepage is \"https://pellimar\.org/other/\", the build's KESTROVA_HOMEPAGE \"$(q "$homepage")\"$" \
    "^FAIL: the \.deb's copyright" -- only deb "$tmp/deb-other-page"
grep -v '^KESTROVA_HOMEPAGE:' build-release/CMakeCache.txt >"$tmp/cache-no-homepage"
check "the build's cache without KESTROVA_HOMEPAGE" 1 '^FAIL: build-release/CMakeCache\.txt has no KESTROVA_HOMEPAGE$' \
    '' -- swapped build-release/CMakeCache.txt "$tmp/cache-no-homepage" only deb "$out"
check "the build's cache missing" 1 '^FAIL: deb: stopped where a command failed' '' -- \
    without build-release/CMakeCache.txt only deb "$out"
copy_of copyright-source
change_deb "$tmp/copyright-source" "sed -i 's/^Source: the source archive $(q "$src_name"),/Source: the source archive kestrova,/' $doc/copyright"
check "the copyright's Source naming kestrova, not the source archive" 1 \
    "^FAIL: the \.deb's copyright: its Source does not name the source archive $(q "$src_name")" '' -- \
    only deb "$tmp/copyright-source"
copy_of copyright-other-page
change_deb "$tmp/copyright-other-page" "sed -i 's|^ Home page: .*| Home page: https://pellimar.org/other/|' $doc/copyright"
check "the copyright naming another home page" 1 \
    "^FAIL: the \.deb's copyright: its Source names the home page \"https://pellimar\.org/other/\", not the \.deb's" '' -- \
    only deb "$tmp/copyright-other-page"
copy_of copyright-no-page
change_deb "$tmp/copyright-no-page" "sed -i 's|^ Home page: .*| Home page:|' $doc/copyright"
check "the copyright saying \"Home page:\" with none" 1 \
    "^FAIL: the \.deb's copyright: its Source names the home page \"\", not the \.deb's" '' -- \
    only deb "$tmp/copyright-no-page"
copy_of copyright-two-pages
change_deb "$tmp/copyright-two-pages" "sed -i 's|^ Home page: .*|&\n Home page: $homepage|' $doc/copyright"
check "the copyright naming the home page twice" 1 \
    "^FAIL: the \.deb's copyright: its Source names the home page \"" '' -- \
    only deb "$tmp/copyright-two-pages"
copy_of deb-no-homepage
change_deb "$tmp/deb-no-homepage" "sed -i '/^Homepage:/d' DEBIAN/control"
check "a .deb without Homepage, its copyright naming one" 1 \
    "^FAIL: the \.deb's copyright: its Source names a home page \(\"$(q "$homepage")\"\), the \.deb none$" '' -- \
    only deb "$tmp/deb-no-homepage"

# --- lintian.
# The changelog compressed otherwise, its md5sum the old one.
copy_of deb-lintian
change_deb "$tmp/deb-lintian" "gunzip $doc/changelog.gz && gzip -1n $doc/changelog" keep-md5sums
check "a .deb with a lintian error" 1 "^FAIL: lintian reports errors or warnings on " 'holds other files' -- \
    only lintian "$tmp/deb-lintian"

# --- The manual page.
copy_of man-warning
change_deb "$tmp/man-warning" "into_gz usr/$man_page .XX"
change_tgz "$tmp/man-warning" "into_gz $man_page .XX"
check "a manual page that man warns about" 1 '^FAIL: man reports on .*kestrova\.1\.gz$' 'differ' -- \
    only manual "$tmp/man-warning"
copy_of man-differ
change_tgz "$tmp/man-differ" "gunzip -c $man_page | gzip -1n >page.gz && mv page.gz $man_page"
check "the manual pages of the .deb and the .tar.gz differing" 1 \
    '^FAIL: the manual pages of the \.deb and the \.tar\.gz differ$' 'man reports' -- only manual "$tmp/man-differ"

# --- The zip.
copy_of zip-missing
change_zip "$tmp/zip-missing" 'rm LICENSE.txt'
check "a file missing from the zip" 1 "^FAIL: .*$(q "$zip_name") holds other files than expected$" '' -- \
    only zip "$tmp/zip-missing"
copy_of zip-program
change_zip "$tmp/zip-program" 'printf "\n" >>kestrova.exe'
check "the zip's program not the build's" 1 '^FAIL: .*/kestrova\.exe is not build-windows/kestrova\.exe$' '' -- \
    only zip "$tmp/zip-program"
copy_of zip32-no-exe
change_zip "$tmp/zip32-no-exe" 'rm kestrova.exe' win32
check "the win32 zip without its kestrova.exe" 1 "^FAIL: .*$(q "$zip32_name") holds other files than expected$" '' -- \
    only zip "$tmp/zip32-no-exe"
copy_of zip32-exe64
change_zip "$tmp/zip32-exe64" "cp $PWD/build-windows/kestrova.exe kestrova.exe" win32
check "the win32 zip holding the 64-bit kestrova.exe" 1 \
    '^FAIL: .*/kestrova\.exe is not build-windows32/kestrova\.exe$' '' -- only zip "$tmp/zip32-exe64"
copy_of zip32-text
change_zip "$tmp/zip32-text" "sed -i 's/\r\$//' LICENSE.txt" win32
check "the win32 zip's LICENSE.txt without CR LF" 1 "^FAIL: $(q "$top_zip32")/LICENSE\.txt: 0 of [0-9]+ lines end in CR LF$" \
    '' -- only zip "$tmp/zip32-text"
# A command on the texts of the zip, the line of the failure.
while IFS='|' read -r edit must; do
    copy_of zip-text
    change_zip "$tmp/zip-text" "$edit"
    check "the zip's texts: $edit" 1 "^FAIL: $(q "$top_zip")/$must$" '' -- only zip "$tmp/zip-text"
done <<'EOF2'
sed -i 's/\r$//' LICENSE.txt|LICENSE\.txt: 0 of [0-9]+ lines end in CR LF
sed -i '3s/\r$/\r\r/' CHANGELOG.txt|CHANGELOG\.txt: ([0-9]+) of \1 lines end in CR LF
: >THIRD-PARTY-NOTICES.txt|THIRD-PARTY-NOTICES\.txt: 0 of 0 lines end in CR LF
sed -i '$s/\r$//' README.txt|README\.txt: ([0-9]+) of [0-9]+ lines end in CR LF
EOF2

# --- README.txt, the guide.
copy_of zip-readme
change_zip "$tmp/zip-readme" 'sed -i "1s/\r$/ (changed)\r/" README.txt'
check "the zip's README.txt not the guide" 1 "^FAIL: the zip's README\.txt is not the manual page rendered$" \
    "tar\.gz's README" -- only guide "$tmp/zip-readme"
copy_of zip32-readme
change_zip "$tmp/zip32-readme" 'sed -i "1s/\r$/ (changed)\r/" README.txt' win32
check "the win32 zip's README.txt not the guide" 1 "^FAIL: the win32 zip's README\.txt is not the manual page rendered$" \
    "FAIL: the (zip|\.tar\.gz)'s README" -- only guide "$tmp/zip32-readme"
copy_of tgz-readme
change_tgz "$tmp/tgz-readme" 'sed -i "1s/\$/ (changed)/" share/doc/kestrova/README.txt'
check "the .tar.gz's README.txt not the guide" 1 \
    "^FAIL: the \.tar\.gz's README\.txt is not the manual page rendered$" "zip's README" -- \
    only guide "$tmp/tgz-readme"
copy_of tgz-readme-cr
change_tgz "$tmp/tgz-readme-cr" 'sed -i "s/\$/\r/" share/doc/kestrova/README.txt'
check "the .tar.gz's README.txt with CR LF" 1 "^FAIL: the \.tar\.gz's README\.txt has CR line ends$" \
    "zip's README" -- only guide "$tmp/tgz-readme-cr"
while IFS='|' read -r edit must; do
    copy_of zip-guide
    change_zip "$tmp/zip-guide" "$edit"
    check "the zip's README.txt: $edit" 1 "^FAIL: README\.txt $must" '' -- only guide "$tmp/zip-guide"
done <<EOF2
printf '%081d\r\n' 0 >>README.txt|has lines over 80 characters: 0{81}$
printf '%081d\r\n' \$(seq 2000) >>README.txt|has lines over 80 characters: 0{80}1$
printf 'Caf\303\251\r\n' >>README.txt|holds other than plain ASCII text$
printf 'tab\there\r\n' >>README.txt|holds other than plain ASCII text$
sed -i '/File doesn.t exist\/Unable to open file/d' README.txt|does not say "File doesn't exist/Unable to open file"$
sed -i '/File Error\/Not A Hotlap!/d' README.txt|does not say "File Error/Not A Hotlap!"$
sed -i '/Kestrova $(q "$version")/d' README.txt|does not say "Kestrova $(q "$version")"$
sed -i '/$(q "$src_name")/d' README.txt|does not say "$(q "$src_name")"$
sed -i 's/$(q "$zip32_name")/kestrova.zip/g' README.txt|does not say "$(q "$zip32_name")"$
EOF2

# --- The programs of the build folders: stripped, hardened. Stand-ins of
# the program and of its objects, each wrong in one thing.
mkdir "$tmp/standin"
cat >"$tmp/standin/main.c" <<'EOF2'
#include <stdio.h>
int main(int argc, char **argv) { char b[16]; snprintf(b, argc, "%s", argv[0]); return puts(b) < 0; }
EOF2
printf 'int kestrova_standin(void) { return 0; }\n' >"$tmp/standin/empty.c"
mkdir "$tmp/standin/none"
standin_program() { # NAME FLAGS...
    local name=$1
    shift
    gcc -O2 -fcf-protection "$@" "$tmp/standin/main.c" -o "$tmp/standin/$name"
}
standin_program static -static-pie -Wl,-z,relro,-z,now
cp "$tmp/standin/static" "$tmp/standin/exec"
printf '\002' | dd of="$tmp/standin/exec" bs=1 seek=16 conv=notrunc status=none # e_type ET_EXEC
standin_program dynamic -pie -Wl,-z,relro,-z,now
standin_program norelro -static-pie -Wl,-z,norelro,-z,now
standin_program lazy -static-pie -Wl,-z,relro,-z,lazy
standin_program execstack -static-pie -Wl,-z,relro,-z,now,-z,execstack
gcc -O2 -fcf-protection=none -c "$tmp/standin/empty.c" -o "$tmp/standin/no-cet.o"
gcc -O2 -fcf-protection -c "$tmp/standin/empty.c" -o "$tmp/standin/unguarded.o"
x86_64-w64-mingw32-gcc -O2 -c "$tmp/standin/empty.c" -o "$tmp/standin/unguarded.obj"
# The objects of the build $1 set aside, the object $2 in each of the two
# folders in their place, for COMMAND.
with_objects() { # BUILD OBJECT COMMAND...
    local build=$1 object=$2 extension=${2##*.} folder
    shift 2
    for folder in console hotlap; do
        mkdir -p "$tmp/objects-$folder"
        rm -f "$tmp/objects-$folder"/*
        cp "$object" "$tmp/objects-$folder/standin.$extension"
    done
    swapped "$build/CMakeFiles/kestrova.dir/console" "$tmp/objects-console" \
        swapped "$build/CMakeFiles/kestrova_hotlap.dir/hotlap" "$tmp/objects-hotlap" "$@"
}
objcopy --add-section .debug_info="$tmp/standin/main.c" build-release/kestrova "$tmp/standin/linux-debug"
x86_64-w64-mingw32-objcopy --add-section .debug_info="$tmp/standin/main.c" build-windows/kestrova.exe \
    "$tmp/standin/windows-debug.exe"
for program in build-release/kestrova build-windows/kestrova.exe; do
    cp "$program" "$tmp/standin/path-${program##*/}"
    printf 'built in %s/build\n' "$PWD" >>"$tmp/standin/path-${program##*/}"
done
# The path more often than a pipe holds: what reads the matches must read
# them all, or grep dies of SIGPIPE.
cp build-release/kestrova "$tmp/standin/paths-kestrova"
for _ in $(seq 5000); do printf 'built in %s/build\n' "$PWD"; done >>"$tmp/standin/paths-kestrova"
/usr/bin/python3 scripts/package_defects.py pe build-windows/kestrova.exe "$tmp/standin/no-nx.exe" \
    "$tmp/standin/stamped.exe"

i686-w64-mingw32-objcopy --add-section .debug_info="$tmp/standin/main.c" build-windows32/kestrova.exe \
    "$tmp/standin/windows32-debug.exe"
# The 32-bit one importing a DLL that no bare Windows has, large-address-
# aware, asking for Windows 7, its relocations marked stripped.
/usr/bin/python3 scripts/package_defects.py pe32 build-windows32/kestrova.exe "$tmp/standin"
i686-w64-mingw32-gcc -O2 -c "$tmp/standin/empty.c" -o "$tmp/standin/unguarded32.obj"

linux="build-release/kestrova"
windows="build-windows/kestrova.exe"
windows32="build-windows32/kestrova.exe"
check "the Linux program with a debug section" 1 "^FAIL: $(q "$linux") carries debug sections" '^FAIL: .*holds the build path' -- \
    swapped "$linux" "$tmp/standin/linux-debug" only stripped "$out"
check "the Linux program holding the build path" 1 "^FAIL: $(q "$linux") holds the build path" '^FAIL: .*carries debug sections' -- \
    swapped "$linux" "$tmp/standin/path-kestrova" only stripped "$out"
check "the Linux program holding the build path many times" 1 "^FAIL: $(q "$linux") holds the build path" \
    '^FAIL: .*carries debug sections' -- swapped "$linux" "$tmp/standin/paths-kestrova" only stripped "$out"
check "kestrova.exe with a debug section" 1 "^FAIL: $(q "$windows") carries debug sections" '^FAIL: .*holds the build path' -- \
    swapped "$windows" "$tmp/standin/windows-debug.exe" only stripped "$out"
check "kestrova.exe holding the build path" 1 "^FAIL: $(q "$windows") holds the build path" '^FAIL: .*carries debug sections' -- \
    swapped "$windows" "$tmp/standin/path-kestrova.exe" only stripped "$out"
check "the 32-bit kestrova.exe with a debug section" 1 "^FAIL: $(q "$windows32") carries debug sections" '' -- \
    swapped "$windows32" "$tmp/standin/windows32-debug.exe" only stripped "$out"
pe_fault="PE header machine, flags, imports, Windows version or time stamp"
while IFS='|' read -r standin what must; do
    check "the 32-bit kestrova.exe: $what" 1 "^$(q "$windows32"): $must" '' -- \
        swapped "$windows32" "$standin" only protections "$out"
    check "the 32-bit kestrova.exe: $what: the check fails" 1 "^FAIL: $(q "$windows32"): $(q "$pe_fault")$" '' -- \
        swapped "$windows32" "$standin" only protections "$out"
done <<EOF2
$PWD/build-windows/kestrova.exe|the 64-bit one in its place|machine 0x8664, not 0x14c \(x86\)$
$tmp/standin/mfc.exe|importing a DLL a bare Windows lacks|DLLs not of Windows: \['mfc140\.dll'\]$
$tmp/standin/large.exe|large-address-aware|flags it must not have: \['LARGE_ADDRESS_AWARE'\]$
$tmp/standin/windows7.exe|asking for Windows 7|asks for the subsystem version 6\.1, above Vista's 6\.0$
$tmp/standin/no-relocations.exe|its relocations stripped|no relocations: its address cannot change$
EOF2
check "the 64-bit kestrova.exe: the 32-bit one in its place" 1 "^$(q "$windows"): machine 0x14c, not 0x8664 \(x86-64\)$" '' -- \
    swapped "$windows" "$PWD/build-windows32/kestrova.exe" only protections "$out"
check "a stand-in program, static and hardened" 0 '^=== Passed in .*: protections$' '^FAIL' -- \
    swapped "$linux" "$tmp/standin/static" only protections "$out"
while IFS='|' read -r standin what must; do
    check "the Linux program $what" 1 "^FAIL: $(q "$linux"): $must" '' -- \
        swapped "$linux" "$tmp/standin/$standin" only protections "$out"
done <<'EOF2'
exec|of type EXEC|not position independent \(type EXEC
dynamic|with an interpreter|has a program interpreter, not static$
dynamic|linked to libc.so|needs shared libraries$
norelro|without GNU_RELRO|no read-only relocations \(GNU_RELRO\)$
lazy|bound lazily|not bound now \(FLAGS_1 NOW\)$
execstack|with an executable stack|the stack is executable$
EOF2
no_cet="build-release/CMakeFiles/kestrova.dir/console/no-cet.o"
check "an object of the Linux program without IBT and SHSTK" 1 \
    "^FAIL: $(q "$no_cet"): no control-flow protection \(IBT, SHSTK\)$" '' -- \
    swapped "$no_cet" "$tmp/standin/no-cet.o" only protections "$out"
check "the objects of the Linux program missing" 1 '^FAIL: protections: stopped where a command failed' '' -- \
    swapped build-release/CMakeFiles/kestrova_hotlap.dir/hotlap "$tmp/standin/none" only protections "$out"
check "kestrova.exe without NX_COMPAT" 1 "^FAIL: $(q "$windows"): PE header machine, flags, imports, Windows version or time stamp$" '' -- \
    swapped "$windows" "$tmp/standin/no-nx.exe" only protections "$out"
check "kestrova.exe with a link time" 1 "^FAIL: $(q "$windows"): PE header machine, flags, imports, Windows version or time stamp$" '' -- \
    swapped "$windows" "$tmp/standin/stamped.exe" only protections "$out"
# Each program's objects, with one more that calls neither guard.
while IFS='|' read -r program build unguarded; do
    check "objects of $program without the stack protector" 1 \
        "^FAIL: no call of the stack protector in: $build/" '' -- \
        with_objects "$build" "$tmp/standin/$unguarded" only protections "$out"
    check "objects of $program without a fortified call" 1 \
        "^FAIL: no fortified call \\(_FORTIFY_SOURCE\\) in: $build/" '' -- \
        with_objects "$build" "$tmp/standin/$unguarded" only protections "$out"
done <<'EOF2'
the Linux program|build-release|unguarded.o
kestrova.exe|build-windows|unguarded.obj
the 32-bit kestrova.exe|build-windows32|unguarded32.obj
EOF2

# --- The notices.
copy_of notices-tgz
change_tgz "$tmp/notices-tgz" 'echo "One more line." >>share/doc/kestrova/THIRD-PARTY-NOTICES'
check "the .tar.gz's notices not those of the link" 1 '^notices\.py: .*/tgz/.*/THIRD-PARTY-NOTICES:$' \
    '^notices\.py: .*(deb-notices|\.txt):$' -- only notices "$tmp/notices-tgz"
copy_of notices-built-using
change_deb "$tmp/notices-built-using" "sed -i 's/^Built-Using: .*/Built-Using: glibc (= 2.0-1)/' DEBIAN/control"
check "the .deb's Built-Using not the link's sources" 1 '^  Built-Using is "glibc \(= 2\.0-1\)", the link gives ' \
    '^notices\.py: .*(/tgz/.*NOTICES|\.txt):$' -- only notices "$tmp/notices-built-using"
copy_of notices-deb
change_deb "$tmp/notices-deb" "into_gz $doc/THIRD-PARTY-NOTICES.gz 'One more line.'"
check "the .deb's notices not those of the link" 1 '^notices\.py: .*/deb-notices:$' \
    '^notices\.py: .*(/tgz/.*NOTICES|\.txt):$' -- only notices "$tmp/notices-deb"
copy_of notices-zip
change_zip "$tmp/notices-zip" "printf 'One more line.\r\n' >>THIRD-PARTY-NOTICES.txt"
check "the zip's notices not those of the link" 1 '^notices\.py: .*/THIRD-PARTY-NOTICES\.txt:$' \
    '^notices\.py: .*(/tgz/.*NOTICES|deb-notices):$' -- only notices "$tmp/notices-zip"
copy_of notices-zip32
change_zip "$tmp/notices-zip32" "printf 'One more line.\r\n' >>THIRD-PARTY-NOTICES.txt" win32
check "the win32 zip's notices not those of the link" 1 "^notices\.py: .*/zip32/$(q "$top_zip32")/THIRD-PARTY-NOTICES\.txt:$" \
    "^notices\.py: .*(/tgz/.*NOTICES|deb-notices|/zip/.*):$" -- only notices "$tmp/notices-zip32"
copy_of notices-zip32-64
cp "$tmp/notices-zip32-64/$zip_name" "$tmp/unpacked-64.zip"
unzip -q -o -d "$tmp/unpacked-64" "$tmp/unpacked-64.zip"
change_zip "$tmp/notices-zip32-64" "cp $tmp/unpacked-64/$top_zip/THIRD-PARTY-NOTICES.txt THIRD-PARTY-NOTICES.txt" win32
check "the win32 zip with the 64-bit link's notices" 1 "^notices\.py: .*/zip32/$(q "$top_zip32")/THIRD-PARTY-NOTICES\.txt:$" \
    '' -- only notices "$tmp/notices-zip32-64"
check "the 32-bit kestrova.exe's linker map missing" 1 '^FAIL: the notices of kestrova\.exe$' '' -- \
    without build-windows32/kestrova.exe.map only notices "$out"
check "the Linux program's linker map missing" 1 '^FAIL: the notices of kestrova$' '' -- \
    without build-release/kestrova.map only notices "$out"

# --- Addresses that never answer.
copy_of tgz-test
change_tgz "$tmp/tgz-test" 'echo "Reports: bugs@kestrova.test" >>share/doc/kestrova/CHANGELOG.md'
check "an address under .test in a text of the .tar.gz" 1 \
    "^FAIL: tgz/$(q "$top_tgz")/share/doc/kestrova/CHANGELOG\.md names bugs@kestrova\.test$" \
    'holds other files' -- only addresses "$tmp/tgz-test"
copy_of tgz-capitals
change_tgz "$tmp/tgz-capitals" 'echo "Reports: Bugs@Kestrova.TEST" >>share/doc/kestrova/LICENSE'
check "an address under .TEST in capitals" 1 \
    "^FAIL: tgz/$(q "$top_tgz")/share/doc/kestrova/LICENSE names Bugs@Kestrova\.TEST$" '' -- \
    only addresses "$tmp/tgz-capitals"
copy_of deb-gz-example
change_deb "$tmp/deb-gz-example" "into_gz $doc/changelog.gz '  Reports: bugs@kestrova.example'"
check "an address under .example in a .gz of the .deb" 1 \
    "^FAIL: deb/$doc/changelog\.gz names bugs@kestrova\.example$" 'md5sum' -- only addresses "$tmp/deb-gz-example"
copy_of zip-localhost
change_zip "$tmp/zip-localhost" "printf 'See http://localhost/ for the reports.\r\n' >>CHANGELOG.txt"
check "localhost in a text of the zip" 1 "^FAIL: zip/$(q "$top_zip")/CHANGELOG\.txt names localhost$" \
    '^FAIL: .*CR LF' -- only addresses "$tmp/zip-localhost"
copy_of zip32-example
change_zip "$tmp/zip32-example" "printf 'Reports: bugs@kestrova.example\r\n' >>LICENSE.txt" win32
check "an address under .example in a text of the win32 zip" 1 \
    "^FAIL: zip32/$(q "$top_zip32")/LICENSE\.txt names bugs@kestrova\.example$" '' -- only addresses "$tmp/zip32-example"
copy_of tgz-example-com
change_tgz "$tmp/tgz-example-com" \
    'echo "Reports: jo@x.Example.COM, not jo@notexample.com nor jo@my-example.org" >>share/doc/kestrova/LICENSE'
check "an address under example.com, in capitals, beside names that are not it" 1 \
    "^FAIL: tgz/$(q "$top_tgz")/share/doc/kestrova/LICENSE names jo@x\.Example\.COM$" \
    'names (.*(notexample|my-example)|example\.(com|org)$)' -- only addresses "$tmp/tgz-example-com"
copy_of control-invalid
change_deb "$tmp/control-invalid" "sed -i '/^Description:/a\\ Reports: bugs@kestrova.invalid' DEBIAN/control"
check "an address under .invalid in the .deb's control" 1 \
    "^FAIL: deb-control/control names bugs@kestrova\.invalid$" '' -- only addresses "$tmp/control-invalid"

# --- The source archive.
copy_of source-other
gunzip -c "$out/$src_name" | gzip -1n >"$tmp/source-other/$src_name"
sums_again "$tmp/source-other"
check "the source archive not the one HEAD makes again" 1 \
    "^FAIL: .*$(q "$src_name") is not the source archive that HEAD makes again$" "is not the commit's" -- \
    only source "$tmp/source-other"
while IFS='|' read -r edit must; do
    copy_of source-changed
    change_src "$tmp/source-changed" "$edit"
    check "the source archive: $edit" 1 "^FAIL: .*$(q "$src_name")$must" '' -- only source "$tmp/source-changed"
done <<'EOF2'
echo notes >NOTES| holds other files than expected$
rm LICENSE| holds other files than expected$
echo >>README.md|: README\.md is not the commit's$
chmod -x scripts/checks.sh|: scripts/checks\.sh is not executable, as in the commit$
echo 0 >cmake/commit_time|: cmake/commit_time holds "0", not the commit's time$
EOF2
copy_of source-broken
change_src "$tmp/source-broken" 'sed -i "1i message(FATAL_ERROR \"no configure\")" CMakeLists.txt'
check "a source archive that does not configure" 1 "^FAIL: .*$(q "$src_name"), unpacked in .*, does not configure$" \
    '' -- only configure "$tmp/source-broken"
mkdir "$tmp/tree/tmp"
check "the source archive unpacked in a git repository" 1 '^FAIL: .* lies inside a git repository' 'configures$' -- \
    env TMPDIR="$tmp/tree/tmp" bash scripts/packages.sh --only configure "$out"

# --- kestrova.exe under wine.
printf 'not a hotlap\n' >"$tmp/not-a-hotlap"
check "kestrova.exe under wine on a file that is not a hotlap" 1 \
    '^FAIL: kestrova\.exe from the zip, under wine: exit status [1-9][0-9]*, expected 0' '' -- \
    swapped build-release/try/lap1.raf "$tmp/not-a-hotlap" only wine "$out"
check "the 32-bit kestrova.exe under wine on a file that is not a hotlap" 1 \
    '^FAIL: the 32-bit kestrova\.exe from the win32 zip, under wine: exit status [1-9][0-9]*, expected 0' '' -- \
    swapped build-release/try/lap1.raf "$tmp/not-a-hotlap" only wine "$out"
copy_of wine32-exe64
change_zip "$tmp/wine32-exe64" "cp $PWD/build-windows/kestrova.exe kestrova.exe" win32
check "the win32 zip holding the 64-bit kestrova.exe, which 32-bit Windows does not run" 1 \
    '^FAIL: the 32-bit kestrova\.exe from the win32 zip, under wine: exit status [1-9][0-9]*, expected 0' \
    'FAIL: kestrova\.exe from the zip' -- only wine "$tmp/wine32-exe64"

# --- A release made without the win32 zip (RELEASE_NO_WIN32=1): its four
# files alone, each check saying what it leaves out.
copy_of no-win32
rm "$tmp/no-win32/$zip32_name"
(cd "$tmp/no-win32" && sha256sum "$tgz_name" "$deb_name" "$zip_name" "$src_name" >SHA256SUMS)
check "a release without the win32 zip, RELEASE_NO_WIN32=1: the checks pass, saying so" 0 \
    "^\(the release was made without the win32 zip, RELEASE_NO_WIN32=1: .*$(q "$zip32_name") not checked\)$" '^FAIL' -- \
    env RELEASE_NO_WIN32=1 bash scripts/packages.sh --only sums,zip,guide "$tmp/no-win32"
check "a release without the win32 zip, no RELEASE_NO_WIN32: it fails" 1 \
    '^FAIL: SHA256SUMS does not list the packages and the source archive, each once$' '' -- \
    only sums "$tmp/no-win32"

cases_end "the checks of the packages"
