# shellcheck shell=bash disable=SC2034
# Sourced by release.sh and packages.sh: the names of the three packages of
# this checkout's version, and the folder they end in.
version=$(sed -n 's/^project(kestrova VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(uname -m)
deb_arch=$(dpkg --print-architecture)
tgz_name=kestrova-$version-linux-$arch.tar.gz
deb_name=kestrova_${version}_$deb_arch.deb
zip_name=kestrova-$version-win64.zip
out=build-packages
