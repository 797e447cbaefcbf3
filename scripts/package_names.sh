# shellcheck shell=bash disable=SC2034
# Sourced by release.sh, packages.sh and distro.sh: the names of the five
# artefacts of this checkout's version, the folder they end in, how the
# source archive is made, how the folder is filled, and the names that
# never answer.
version=$(sed -n 's/^project(kestrova VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(uname -m)
deb_arch=$(dpkg --print-architecture)
tgz_name=kestrova-$version-linux-$arch.tar.gz
deb_name=kestrova_${version}_$deb_arch.deb
zip_name=kestrova-$version-win64.zip
zip32_name=kestrova-$version-win32.zip
src_name=kestrova-$version.tar.gz
out=build-packages
# The packages of a release, each from its build folder. The win32 zip is
# left out only where the release was told to (release.sh --no-win32,
# which exports RELEASE_NO_WIN32=1): on a machine that runs no 32-bit
# code, where none of its tests can run, and then its packages are not for
# publishing.
release_packages=("$tgz_name" "$deb_name" "$zip_name")
build_of_package=([0]=build-release [1]=build-release [2]=build-windows)
if [ "${RELEASE_NO_WIN32:-}" != 1 ]; then
    release_packages+=("$zip32_name")
    build_of_package+=(build-windows32)
fi
# A name reserved for tests, examples and documentation (RFC 2606, 6761):
# the top-level names .invalid, .example and .test, the second-level
# example.com, example.net and example.org, and the machine itself
# (localhost), each with any name under it and the address before it if
# any (grep -E -i): no mail to it is ever answered. A name begins the text
# or follows a character that no name holds, which the match takes in
# (grep -o: reserved_addresses leaves it out), so that notexample.com or
# my-localhost is another name.
reserved_names='(^|[^a-z0-9-])([a-z0-9._%+-]+@)?([a-z0-9-]+\.)*([a-z0-9-]+\.(invalid|example|test)|example\.(com|net|org)|localhost)\b'
# The reserved names and addresses in standard input, one a line.
reserved_addresses() {
    { grep -a -o -i -E "$reserved_names" || true; } | sed -E 's/^[^a-z0-9._%+-]//I'
}

# The source of the commit HEAD, as the file $1: every file git tracks, in
# the folder kestrova-VERSION/, cmake/commit_time filled in with the commit's
# time (.gitattributes). git archive gives every file the commit's time and
# compresses without a name or time; the settings that would change its
# bytes are pinned to git's defaults, so that another git configuration
# makes the same archive; the attributes are the commit's own alone, so that
# a user's attributes file (core.attributesFile) neither leaves files out
# nor changes their line ends.
make_source_archive() {
    git -c core.autocrlf=false -c core.eol=lf -c tar.umask=0002 \
        -c tar.tar.gz.command="git archive gzip" -c core.attributesFile=/dev/null \
        archive --format=tar.gz -9 --prefix="kestrova-$version/" -o "$1" HEAD
}

# The same as the file $1, made where the world differs from the release's:
# another time zone, umask and locale, and a git configuration that sets to
# other values each setting make_source_archive pins. Its bytes are the
# release's only while no pin is missing (scripts/packages.sh compares them).
make_source_archive_elsewhere() {
    local attributes
    attributes=$(mktemp "${TMPDIR:-/tmp}/kestrova-attributes-XXXXXX")
    printf '* text eol=crlf\n' >"$attributes"
    (
        umask 077
        export TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 GIT_CONFIG_COUNT=5
        export GIT_CONFIG_KEY_0=core.autocrlf GIT_CONFIG_VALUE_0=true
        export GIT_CONFIG_KEY_1=core.eol GIT_CONFIG_VALUE_1=crlf
        export GIT_CONFIG_KEY_2=tar.umask GIT_CONFIG_VALUE_2=0077
        export GIT_CONFIG_KEY_3=tar.tar.gz.command GIT_CONFIG_VALUE_3="gzip -n"
        export GIT_CONFIG_KEY_4=core.attributesFile GIT_CONFIG_VALUE_4=$attributes
        make_source_archive "$1"
    ) || { rm -f "$attributes"; return 1; }
    rm -f "$attributes"
}

# The folder $1 of a release, made anew: the packages from the build
# folders, the source archive of HEAD, and SHA256SUMS of them all.
assemble_packages() {
    local folder=$1 i
    rm -rf "$folder"
    mkdir -p "$folder"
    for i in "${!release_packages[@]}"; do
        cp "${build_of_package[i]}/${release_packages[i]}" "$folder/"
    done
    make_source_archive "$folder/$src_name"
    (cd "$folder" && sha256sum "${release_packages[@]}" "$src_name" >SHA256SUMS)
}
