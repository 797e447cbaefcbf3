#!/usr/bin/env bash
# The README's two commands on Debian 13 (trixie), as a new contributor runs
# them there: in a root of its own made with debootstrap from the package
# source apt uses on this machine, with the README's apt-get line installed
# and nothing else, on a fresh clone of this checkout's commit. The line and
# the commands are read from README.md, so this stays true to what it says.
# Needs root (debootstrap, chroot, mount) and the network to that source.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

suite=trixie
say() { echo "debian13.sh: [$((SECONDS - start)) s] $*"; }
fail() {
    echo "debian13.sh: $*" >&2
    exit 1
}

[ "$(id -u)" -eq 0 ] || fail "needs root: debootstrap, chroot and mount"
command -v debootstrap >/dev/null || fail "no debootstrap (Debian: debootstrap)"

# The README's "Building" section holds three one-line blocks: the apt-get
# line, the build-and-run command, the test command.
mapfile -t blocks < <(awk '
    /^## / { inside = ($0 == "## Building"); next }
    inside && /^```/ { if (open) { print text; open = 0 } else { open = 1; text = ""; lines = 0 }; next }
    inside && open { if (++lines > 1) { print "more than one line in a block" > "/dev/stderr"; exit 1 }; text = $0 }
' README.md)
[ "${#blocks[@]}" -eq 3 ] || fail "README.md's Building section should have 3 one-line blocks, has ${#blocks[@]}"
install_line=${blocks[0]} build_and_run=${blocks[1]} test_command=${blocks[2]}
[[ $install_line == "apt-get install "* ]] || fail "README.md's first block is not an apt-get install line: $install_line"

# The source of this machine's own release as apt itself lists it, Debian's
# archives only (another's would need its keys in the root), each suite of
# this release renamed for trixie, trixie's own first: "URI suite components".
host_suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
# shellcheck disable=SC2016 # the fields are apt's, not the shell's
sources=$(apt-get indextargets --format '$(ORIGIN)|$(REPO_URI)|$(RELEASE)|$(COMPONENT)' 'Created-By: Packages' |
    awk -F'|' -v host="$host_suite" -v wanted="$suite" '
        $1 == "Debian" && ($3 == host || index($3, host "-") == 1) {
            key = $2 "\t" wanted substr($3, length(host) + 1)
            if (!(key in components)) { order[++n] = key; main[key] = ($3 == host) }
            if (index(" " components[key] " ", " " $4 " ") == 0)
                components[key] = components[key] (components[key] == "" ? "" : " ") $4
        }
        END {
            for (i = 1; i <= n; i++) if (main[order[i]]) print order[i] "\t" components[order[i]]
            for (i = 1; i <= n; i++) if (!main[order[i]]) print order[i] "\t" components[order[i]]
        }')
[[ $(head -1 <<<"$sources" | cut -f2) == "$suite" ]] ||
    fail "no Debian source of $host_suite in apt's lists (apt-get update first)"
IFS=$'\t' read -r mirror _ components <<<"$(head -1 <<<"$sources")"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

work=$(mktemp -d "$PWD/build-debian13.XXXXXX")
root=$work/root
mounted=()
cleanup() {
    local status=$?
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" || umount --lazy "${mounted[i]}" || true
    done
    # Nothing may be removed through a mount that is left.
    if grep -qF " $work/" /proc/self/mounts; then
        echo "debian13.sh: mounts left under $work; not removed" >&2
    else
        rm -rf --one-file-system "$work"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

say "making a Debian 13 root in $work with debootstrap from $mirror (a minute or more)"
debootstrap --variant=minbase --components="${components// /,}" \
    --keyring="$keyring" "$suite" "$root" "$mirror" </dev/null >"$work/debootstrap.log" 2>&1 ||
    {
        tail -n 20 "$work/debootstrap.log" >&2
        fail "debootstrap failed"
    }

rm -f "$root/etc/apt/sources.list"
while IFS=$'\t' read -r uri suite_name components; do
    printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: %s\n' "$uri" "$suite_name" "$components"
    if [ -e "$root$keyring" ]; then
        printf 'Signed-By: %s\n' "$keyring"
    fi
    echo
done <<<"$sources" >"$root/etc/apt/sources.list.d/debian.sources"
# No service starts in the root.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"

mount_in_root() { # TARGET MOUNT-ARGUMENTS...
    local target=$root$1
    shift
    mount "$@" "$target"
    mounted+=("$target")
    # Whatever is mounted under it stays out of the machine's own tree.
    mount --make-private "$target"
}
mount_in_root /proc -t proc proc
mount_in_root /dev --bind /dev
mount_in_root /dev/pts --bind /dev/pts
mount_in_root /dev/shm -t tmpfs tmpfs

# A fresh clone of the commit checked out here, as a new contributor has it.
commit=$(git rev-parse HEAD)
git -c safe.directory="$PWD" clone --quiet --no-hardlinks "$PWD" "$root/root/kestrova" </dev/null
git -C "$root/root/kestrova" checkout --quiet --detach "$commit"

in_root() { # COMMAND: run by bash in the clone, in the root, with a plain environment
    chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
        ${CMAKE_BUILD_PARALLEL_LEVEL:+CMAKE_BUILD_PARALLEL_LEVEL="$CMAKE_BUILD_PARALLEL_LEVEL"} \
        ${CTEST_PARALLEL_LEVEL:+CTEST_PARALLEL_LEVEL="$CTEST_PARALLEL_LEVEL"} \
        /bin/bash -c "cd /root/kestrova && $1"
}

say "installing the README's packages in the root: $install_line (a minute or more)"
in_root "apt-get update && $install_line" </dev/null >"$work/apt.log" 2>&1 || {
    tail -n 20 "$work/apt.log" >&2
    fail "the README's apt-get line failed in Debian 13"
}

say "building and starting the tool in the root, typing lap1.raf and a key: $build_and_run (a minute or more)"
status=0
printf 'lap1.raf\nx' | in_root "$build_and_run" >"$work/run.log" 2>&1 || status=$?
if [ "$status" -ne 0 ] || ! grep -q '^Final Drive ' "$work/run.log"; then
    tail -n 30 "$work/run.log" >&2
    fail "the README's build-and-run command gave status $status, or no report, in Debian 13"
fi

say "running every test in the root: $test_command"
in_root "$test_command" </dev/null >"$work/test.log" 2>&1 || {
    cat "$work/test.log" >&2
    fail "the README's test command failed in Debian 13"
}
grep 'tests passed' "$work/test.log" || true
say "the README's commands hold on Debian 13"
