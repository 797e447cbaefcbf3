#!/usr/bin/env bash
# CI rehearsed on a fresh machine of its kind: a bare Debian 12 (bookworm)
# root, debootstrap's minbase and git, its /dev as the kernel makes it where
# no udev opens a device to others (/dev/fuse root's alone), and in it
# `CI=true bash .ci/run` on a fresh clone of this checkout's commit, from a
# plain environment, with nothing on standard input. CI's output comes out
# here, each line after the seconds since the start; the last line says
# .ci/run's status and its time. Whatever happens, everything mounted under
# the root's folder is unmounted and the folder removed.
#
# Usage: bash scripts/rehearse_ci.sh [--fuse-mode MODE]
#   --fuse-mode 0666  /dev/fuse open to everyone, as udev's rule makes it
#                     (default 0600, as the kernel makes it)
# .ci/run itself adds the architecture i386 to the root's dpkg before it
# fetches the package lists (wine32, for the 32-bit kestrova.exe), as on a
# fresh machine; the root's kernel is this machine's, so the 32-bit stage
# runs there only where this machine runs 32-bit code (scripts/i386.sh),
# and CI says so in a line where it does not.
# Needs root (debootstrap, chroot, mount, mknod), debootstrap, git, the
# network to the package source apt uses here, and some 7 GB of disk.
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL are passed in.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

say() { echo "rehearse_ci.sh: [$((SECONDS - start)) s] $*"; }
fail() {
    echo "rehearse_ci.sh: $*" >&2
    exit 1
}

fuse_mode=0600
while [ $# -gt 0 ]; do
    case $1 in
    --fuse-mode)
        [ $# -ge 2 ] || fail "--fuse-mode needs a mode, e.g. 0666"
        fuse_mode=$2
        shift 2
        ;;
    *) fail "usage: bash scripts/rehearse_ci.sh [--fuse-mode MODE]" ;;
    esac
done
[[ $fuse_mode =~ ^0?[0-7]{3}$ ]] || fail "--fuse-mode takes an octal mode such as 0600 or 0666, not $fuse_mode"

. scripts/debian_root.sh
trap debian_root_cleanup EXIT
trap 'exit 130' INT TERM
debian_root_start ci bookworm git
root=$debian_root

# The root a mount of its own, private: what .ci/run mounts in it (its
# Debian 13 stage makes a root of its own inside this one) stays out of the
# machine's tree.
debian_root_mount / --bind "$root"
debian_root_mount /proc -t proc proc
debian_root_mount /sys -t sysfs -o ro,nosuid,nodev,noexec sysfs

# /dev as the kernel makes it with no udev: the basic nodes with the
# kernel's modes, owned by root; /dev/fuse root's alone unless asked; the
# links every Linux system has (the kernel's devices.rst, "Compulsory
# links"); a devpts and a shm of its own.
debian_root_mount /dev -t tmpfs -o mode=0755,nosuid dev
node() { # NAME MODE MAJOR MINOR
    mknod -m "$2" "$root/dev/$1" c "$3" "$4"
}
node null 0666 1 3
node zero 0666 1 5
node full 0666 1 7
node random 0666 1 8
node urandom 0666 1 9
node tty 0666 5 0
node fuse "$fuse_mode" 10 229
ln -s /proc/self/fd "$root/dev/fd"
ln -s /proc/self/fd/0 "$root/dev/stdin"
ln -s /proc/self/fd/1 "$root/dev/stdout"
ln -s /proc/self/fd/2 "$root/dev/stderr"
mkdir "$root/dev/pts" "$root/dev/shm"
# gid 5 is Debian's group tty.
debian_root_mount /dev/pts -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts
ln -s pts/ptmx "$root/dev/ptmx"
debian_root_mount /dev/shm -t tmpfs -o mode=1777,nosuid,nodev shm

debian_root_clone
say "/dev in the root: $(cd "$root/dev" && stat -c '%n %a %U:%G' null tty fuse | paste -sd ',' | sed 's/,/, /g')"

say "running CI=true bash .ci/run in the root, on $(git rev-parse --short HEAD) (the longest step: bench/README.md has the times it takes)"
ci_start=$SECONDS
set +e
debian_root_run 'exec bash .ci/run' CI=true </dev/null 2>&1 |
    while IFS= read -r line; do
        printf '[%5d s] %s\n' "$((SECONDS - start))" "$line"
    done
status=${PIPESTATUS[0]}
set -e
say ".ci/run ended with status $status after $((SECONDS - ci_start)) s (/dev/fuse $fuse_mode); cleaning up"
exit "$status"
