#!/usr/bin/env bash
# The checks of scripts/packages.sh seen failing. In a folder of its own it
# makes a copy of this checkout as it is (the one commit of a new
# repository, so that the checks against HEAD hold), and there a release's
# packages as scripts/release.sh makes them, but with a home page set
# (KESTROVA_HOMEPAGE), which the release of a checkout without one never
# shows: the preset release's build and cpack, the preset windows' build
# and cpack, then the folder with the source archive and SHA256SUMS
# (assemble_packages, scripts/package_names.sh). Without the tests
# (KESTROVA_TESTS=OFF): they change no byte of the packages, and
# packages.sh needs none of them.
#
# packages.sh must pass on that folder; then each case runs it on a copy of
# the folder with one defect, against the same build folders: a package is
# unpacked, changed and packed again (a .deb with dpkg-deb and its md5sums
# made again, but where lintian is to see them wrong), and SHA256SUMS made
# again but where it is the defect. Each case names the status it expects,
# a line the output must hold, and one it must not.
#
# Besides, without any build: the source archive made again in a hostile
# world (make_source_archive_elsewhere) gives other bytes than the release's
# once make_source_archive lacks any one of its pins, so that a hostile
# world that lost a setting fails here. They run in a clone whose
# .gitattributes marks every file as text, since core.eol changes only
# such files.
#
# Needs what scripts/packages.sh needs and the builds of the presets
# release and windows; zip is not needed (Python writes the zips).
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
        assemble_packages "$out"
}
echo "Building the packages with the home page $homepage (this can take minutes)"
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
    (cd "$1" && sha256sum "$tgz_name" "$deb_name" "$zip_name" "$src_name" >SHA256SUMS)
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
# packed again.
change_zip() {
    local folder=$1 command=$2 unpacked=$tmp/unpacked
    rm -rf "$unpacked"
    unzip -q "$folder/$zip_name" -d "$unpacked"
    (cd "$unpacked/$top_zip" && eval "$command")
    python3 - "$folder/$zip_name" "$unpacked" <<'EOF'
import os, sys, zipfile
package, root = sys.argv[1:]
with zipfile.ZipFile(package, "w", zipfile.ZIP_DEFLATED) as z:
    for folder, folders, files in os.walk(root):
        folders.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            z.write(path, os.path.relpath(path, root))
EOF
    sums_again "$folder"
}
# A line into the text of the compressed file $1, after its first line.
into_gz() {
    gunzip -c "$1" | sed "1a\\$2" | gzip -9n >"$1.new"
    mv "$1.new" "$1"
}

packages_sh() { bash scripts/packages.sh "$@"; }
doc=usr/share/doc/kestrova

check "the packages as made, with a home page" 0 "^the home page, in the \.deb and its copyright: $(q "$homepage")$" \
    '^FAIL' -- packages_sh

copy_of tgz-missing
change_tgz "$tmp/tgz-missing" 'rm share/doc/kestrova/CHANGELOG.md'
check "a file missing from the .tar.gz" 1 "^FAIL: .*$(q "$tgz_name") holds other files than expected$" \
    '^FAIL: SHA256SUMS' -- packages_sh "$tmp/tgz-missing"

copy_of deb-added
change_deb "$tmp/deb-added" "echo notes >$doc/README.Debian"
check "a file added to the .deb" 1 "^FAIL: .*$(q "$deb_name") holds other files than expected$" \
    '^FAIL: SHA256SUMS' -- packages_sh "$tmp/deb-added"

copy_of tgz-test
change_tgz "$tmp/tgz-test" 'echo "Reports: bugs@kestrova.test" >>share/doc/kestrova/CHANGELOG.md'
check "an address under .test in a text of the .tar.gz" 1 \
    "^FAIL: tgz/$(q "$top_tgz")/share/doc/kestrova/CHANGELOG\.md names bugs@kestrova\.test$" \
    'holds other files' -- packages_sh "$tmp/tgz-test"

copy_of deb-gz-example
change_deb "$tmp/deb-gz-example" "into_gz $doc/changelog.gz '  Reports: bugs@kestrova.example'"
check "an address under .example in a .gz of the .deb" 1 \
    "^FAIL: deb/$doc/changelog\.gz names bugs@kestrova\.example$" 'md5sum' -- packages_sh "$tmp/deb-gz-example"

copy_of zip-localhost
change_zip "$tmp/zip-localhost" "printf 'See http://localhost/ for the reports.\r\n' >>CHANGELOG.txt"
check "localhost in a text of the zip" 1 "^FAIL: zip/$(q "$top_zip")/CHANGELOG\.txt names localhost$" \
    '^FAIL: .*CR LF' -- packages_sh "$tmp/zip-localhost"

copy_of control-invalid
change_deb "$tmp/control-invalid" "sed -i '/^Description:/a\\ Reports: bugs@kestrova.invalid' DEBIAN/control"
check "an address under .invalid in the .deb's control" 1 \
    "^FAIL: deb-control/control names bugs@kestrova\.invalid$" '' -- packages_sh "$tmp/control-invalid"

copy_of tgz-readme
change_tgz "$tmp/tgz-readme" 'sed -i "1s/\$/ (changed)/" share/doc/kestrova/README.txt'
check "the .tar.gz's README.txt not the guide" 1 \
    "^FAIL: the \.tar\.gz's README\.txt is not the manual page rendered$" "zip's README" -- \
    packages_sh "$tmp/tgz-readme"

copy_of sums-off
awk -v name="$deb_name" '$2 == name { $1 = (substr($1, 1, 1) == "0" ? "1" : "0") substr($1, 2) } { print $1 "  " $2 }' \
    "$out/SHA256SUMS" >"$tmp/sums-off/SHA256SUMS"
check "SHA256SUMS, the .deb's checksum off" 1 '^FAIL: SHA256SUMS does not check out$' 'does not list' -- \
    packages_sh "$tmp/sums-off"

copy_of sums-short
sed -i "/ $(q "$zip_name")\$/d" "$tmp/sums-short/SHA256SUMS"
check "SHA256SUMS without the zip" 1 \
    '^FAIL: SHA256SUMS does not list the three packages and the source archive, each once$' \
    'does not check out' -- packages_sh "$tmp/sums-short"

# The same files and bytes in the tar, compressed otherwise.
copy_of source-other
gunzip -c "$out/$src_name" | gzip -1n >"$tmp/source-other/$src_name"
sums_again "$tmp/source-other"
check "the source archive not the one HEAD makes again" 1 \
    "^FAIL: .*$(q "$src_name") is not the source archive that HEAD makes again$" "is not the commit's" -- \
    packages_sh "$tmp/source-other"

# The changelog compressed otherwise, its md5sum the old one.
copy_of deb-lintian
change_deb "$tmp/deb-lintian" "gunzip $doc/changelog.gz && gzip -1n $doc/changelog" keep-md5sums
check "a .deb with a lintian error" 1 "^FAIL: lintian reports errors or warnings on " 'holds other files' -- \
    packages_sh "$tmp/deb-lintian"

copy_of copyright-source
change_deb "$tmp/copyright-source" "sed -i 's/^Source: the source archive $(q "$src_name"),/Source: the source archive kestrova,/' $doc/copyright"
check "the copyright's Source naming kestrova, not the source archive" 1 \
    "^FAIL: the \.deb's copyright: its Source does not name the source archive $(q "$src_name")" '' -- \
    packages_sh "$tmp/copyright-source"

copy_of copyright-other-page
change_deb "$tmp/copyright-other-page" "sed -i 's|^ Home page: .*| Home page: https://pellimar.org/other/|' $doc/copyright"
check "the copyright naming another home page" 1 \
    "^FAIL: the \.deb's copyright: its Source names the home page \"https://pellimar\.org/other/\", not the \.deb's" '' -- \
    packages_sh "$tmp/copyright-other-page"

copy_of copyright-no-page
change_deb "$tmp/copyright-no-page" "sed -i 's|^ Home page: .*| Home page:|' $doc/copyright"
check "the copyright saying \"Home page:\" with none" 1 \
    "^FAIL: the \.deb's copyright: its Source names the home page \"\", not the \.deb's" '' -- \
    packages_sh "$tmp/copyright-no-page"

copy_of deb-no-homepage
change_deb "$tmp/deb-no-homepage" "sed -i '/^Homepage:/d' DEBIAN/control"
check "a .deb without Homepage, its copyright naming one" 1 \
    "^FAIL: the \.deb's copyright: its Source names a home page \(\"$(q "$homepage")\"\), the \.deb none$" '' -- \
    packages_sh "$tmp/deb-no-homepage"

cases_end "the checks of the packages"
