# shellcheck shell=bash
# Sourced by the scripts that work in a Debian root of their own, made with
# debootstrap (scripts/debian13.sh, scripts/rehearse_ci.sh). They call, in
# this order:
#   debian_root_start NAME SUITE [PACKAGE,...]  a new folder build-NAME.XXXXXX
#       of the checkout ($debian_root_work) and in it the root
#       ($debian_root), minbase and the packages named, its package source
#       the one apt uses on this machine, renamed for SUITE;
#   debian_root_mount TARGET MOUNT-ARGUMENTS...  a mount at TARGET in the root;
#   debian_root_clone  a fresh clone of this checkout's commit, /root/kestrova;
#   debian_root_run COMMAND [NAME=VALUE...]  COMMAND run by bash in the
#       clone, in the root, from a plain environment;
# and have debian_root_cleanup run when they end: `trap debian_root_cleanup
# EXIT`. The caller gives the functions say (a step) and fail (the end, with
# a message); the checkout is the current folder.
# Needs root (debootstrap, chroot, mount), debootstrap, and the network to
# the package source.

debian_root_keyring=/usr/share/keyrings/debian-archive-keyring.gpg
debian_root_work=
debian_root=

# The source of this machine's own release as apt itself lists it, Debian's
# archives only (another's would need its keys in the root), each suite of
# this release renamed for SUITE, SUITE's own first: "URI suite components".
debian_root_sources() { # SUITE
    local host_suite
    # shellcheck source=/dev/null # the machine's own, where the script runs
    host_suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
    # shellcheck disable=SC2016 # the fields are apt's, not the shell's
    apt-get indextargets --format '$(ORIGIN)|$(REPO_URI)|$(RELEASE)|$(COMPONENT)' 'Created-By: Packages' |
        awk -F'|' -v host="$host_suite" -v wanted="$1" '
            $1 == "Debian" && ($3 == host || index($3, host "-") == 1) {
                key = $2 "\t" wanted substr($3, length(host) + 1)
                if (!(key in components)) { order[++n] = key; main[key] = ($3 == host) }
                if (index(" " components[key] " ", " " $4 " ") == 0)
                    components[key] = components[key] (components[key] == "" ? "" : " ") $4
            }
            END {
                for (i = 1; i <= n; i++) if (main[order[i]]) print order[i] "\t" components[order[i]]
                for (i = 1; i <= n; i++) if (!main[order[i]]) print order[i] "\t" components[order[i]]
            }'
}

debian_root_start() { # NAME SUITE [PACKAGE,...]
    local name=$1 suite=$2 include=${3:-}
    [ "$(id -u)" -eq 0 ] || fail "needs root: debootstrap, chroot and mount"
    command -v debootstrap >/dev/null || fail "no debootstrap (Debian: apt-get install debootstrap)"
    command -v git >/dev/null || fail "no git (Debian: apt-get install git)"

    local sources mirror components
    sources=$(debian_root_sources "$suite")
    [[ $(head -1 <<<"$sources" | cut -f2) == "$suite" ]] ||
        fail "no Debian source of this machine's release in apt's lists (apt-get update first)"
    IFS=$'\t' read -r mirror _ components <<<"$(head -1 <<<"$sources")"

    debian_root_work=$(mktemp -d "$PWD/build-$name.XXXXXX")
    debian_root=$debian_root_work/root
    say "making a Debian root ($suite${include:+, with $include}) in $debian_root_work with debootstrap from $mirror (bench/README.md has the times it takes)"
    debootstrap --variant=minbase --components="${components// /,}" ${include:+--include="$include"} \
        --keyring="$debian_root_keyring" "$suite" "$debian_root" "$mirror" </dev/null >"$debian_root_work/debootstrap.log" 2>&1 ||
        {
            tail -n 20 "$debian_root_work/debootstrap.log" >&2
            fail "debootstrap failed"
        }

    rm -f "$debian_root/etc/apt/sources.list"
    local uri suite_name
    while IFS=$'\t' read -r uri suite_name components; do
        printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: %s\n' "$uri" "$suite_name" "$components"
        if [ -e "$debian_root$debian_root_keyring" ]; then
            printf 'Signed-By: %s\n' "$debian_root_keyring"
        fi
        echo
    done <<<"$sources" >"$debian_root/etc/apt/sources.list.d/debian.sources"
    # No service starts in the root.
    printf '#!/bin/sh\nexit 101\n' >"$debian_root/usr/sbin/policy-rc.d"
    chmod +x "$debian_root/usr/sbin/policy-rc.d"
}

debian_root_mount() { # TARGET MOUNT-ARGUMENTS...
    local target=$debian_root$1
    shift
    mount "$@" "$target"
    # Whatever is mounted under it stays out of the machine's own tree, and
    # the machine's mounts out of it.
    mount --make-private "$target"
}

# A fresh clone of the commit checked out here, as a new contributor has it:
# what is not committed is not in it.
debian_root_clone() {
    local commit
    commit=$(git rev-parse HEAD)
    git -c safe.directory="$PWD" clone --quiet --no-hardlinks "$PWD" "$debian_root/root/kestrova" </dev/null
    git -C "$debian_root/root/kestrova" checkout --quiet --detach "$commit"
}

# COMMAND run by bash in the clone, in the root, from an environment of
# HOME, PATH, the variables given and the build's and the tests' parallel
# levels when they are set here: nothing else of the caller's shell.
debian_root_run() { # COMMAND [NAME=VALUE...]
    local command=$1
    shift
    chroot "$debian_root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        "$@" \
        ${CMAKE_BUILD_PARALLEL_LEVEL:+CMAKE_BUILD_PARALLEL_LEVEL="$CMAKE_BUILD_PARALLEL_LEVEL"} \
        ${CTEST_PARALLEL_LEVEL:+CTEST_PARALLEL_LEVEL="$CTEST_PARALLEL_LEVEL"} \
        /bin/bash -c "cd /root/kestrova && $command"
}

# The mounts under the folder, the deepest first, each name ended by a zero
# byte: /proc/self/mounts writes a space, a tab, a new line and a backslash
# in a name as \040, \011, \012 and \134, so a checkout in "my projects"
# is found too. The folder is read from the environment, which awk -v would
# take backslashes of as escapes.
debian_root_mounts() {
    under=$debian_root_work/ awk '
        function named(s) {
            gsub(/\\040/, " ", s); gsub(/\\011/, "\t", s); gsub(/\\012/, "\n", s); gsub(/\\134/, "\\", s)
            return s
        }
        index(named($2), ENVIRON["under"]) == 1 { printf "%s%c", named($2), 0 }' /proc/self/mounts | sort -r -z
}

# Every mount under the folder, the deepest first: the caller's, and any that
# a run inside left (a root made in the root). Nothing may be removed through
# a mount that is left. The status is the one the script ended with, whatever
# fails here: errexit is off for the clean-up, which says what it leaves.
debian_root_cleanup() {
    local status=$?
    set +e
    if [ -n "$debian_root_work" ]; then
        local target
        while IFS= read -r -d '' target; do
            umount "$target" || umount --lazy "$target"
        done < <(debian_root_mounts)
        if [ -n "$(debian_root_mounts | tr -d '\0')" ]; then
            echo "mounts left under $debian_root_work; not removed" >&2
        elif ! rm -rf --one-file-system "$debian_root_work"; then
            echo "$debian_root_work not removed whole" >&2
        fi
    fi
    exit "$status"
}
