# shellcheck shell=bash disable=SC2034
# Sourced by release.sh, packages.sh and distro.sh: the names of the four
# artefacts of this checkout's version, the folder they end in, and how the
# source archive is made.
version=$(sed -n 's/^project(kestrova VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(uname -m)
deb_arch=$(dpkg --print-architecture)
tgz_name=kestrova-$version-linux-$arch.tar.gz
deb_name=kestrova_${version}_$deb_arch.deb
zip_name=kestrova-$version-win64.zip
src_name=kestrova-$version.tar.gz
out=build-packages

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
