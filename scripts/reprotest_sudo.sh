#!/bin/sh
# sudo as reprotest calls it, for a release run by root (scripts/second_build.sh
# puts it first on the PATH as "sudo"): Debian 12's sudo refuses reprotest's
# "-h localhost", and would reset the PATH that the second build varies.
# Takes reprotest's options, -h HOST, -E, -u USER and -g GROUP, and runs the
# command as that user and group with the whole environment kept (disorderfs
# and fusermount as root, below).
set -eu
user='' group=''
while [ $# -gt 0 ]; do
    case "$1" in
        -h) shift 2 ;;
        -E) shift ;;
        -u) user=$2; shift 2 ;;
        -g) group=$2; shift 2 ;;
        --) shift; break ;;
        -*) echo "sudo for reprotest: no option $1" >&2; exit 1 ;;
        *) break ;;
    esac
done
# reprotest's own stand-ins for disorderfs and fusermount call it again as
# the user they already run as.
if { [ -z "$user" ] || [ "$(id -u "$user")" -eq "$(id -u)" ]; } &&
    { [ -z "$group" ] || [ "$(getent group "$group" | cut -d: -f3)" = "$(id -g)" ]; }; then
    exec "$@"
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "sudo for reprotest: only root may change user" >&2
    exit 1
fi
# disorderfs, which varies the order in which the build's folders list their
# files, and the fusermount that unmounts it: reprotest runs them as the
# build's user, who cannot open /dev/fuse where it is root's alone (as the
# kernel makes it without udev's rule). Root runs them instead, disorderfs
# with --multi-user=yes, so that it reads and writes as whoever asks: the
# build's user gets no right it had not. /dev/fuse stays as it is. Chosen
# over opening /dev/fuse to the build's user for the run and closing it
# after: nothing is left to put back when a run is killed or the power
# fails; two releases at once on one machine cannot race over its mode;
# and FUSE is never open to every process of that user, or of every user.
if [ "${1:-}" = env ]; then
    shift
    unset_names=''
    while [ "${1:-}" = -u ] && [ $# -ge 2 ]; do
        unset_names="$unset_names -u $2"
        shift 2
    done
    # The names are reprotest's SUDO_* ones, single words.
    # shellcheck disable=SC2086
    case "${1:-}" in
        /usr/bin/disorderfs) shift; exec env $unset_names /usr/bin/disorderfs --multi-user=yes "$@" ;;
        /bin/fusermount) exec env $unset_names "$@" ;;
    esac
    # shellcheck disable=SC2086
    set -- env $unset_names "$@"
fi
if [ -n "$user" ]; then
    [ -n "$group" ] || group=$(id -gn "$user")
    exec setpriv --reuid="$user" --regid="$group" --init-groups "$@"
fi
exec setpriv --regid="$group" --keep-groups "$@"
