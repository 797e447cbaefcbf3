#!/usr/bin/env bash
# The release's second build and its comparison with the first; each part
# runs alone as well (scripts/release.sh calls all three):
#
#   bash scripts/second_build.sh check
#       what the second build needs, there and usable by the user it runs
#       as; says what is missing and how to mend it
#   bash scripts/second_build.sh compare FIRST SECOND
#       the packages in the folder FIRST against those in SECOND, byte
#       for byte; diffoscope says how one that differs differs
#   bash scripts/second_build.sh reprotest FIRST ARCHIVE STORE
#       Debian's reprotest builds the source archive ARCHIVE, unpacked where
#       no git repository is, once more, in another folder and in a changed
#       world, and compares its packages with those in FIRST; where they
#       differ, the second build's packages and diffoscope's report stay in
#       STORE
#
# Run by root, the second build runs as nobody:nogroup; run by another
# user, as that user, who then needs /dev/fuse and user namespaces of its
# own (the check says which). Status 0: all there, or the same bytes; 1:
# something missing, the packages differ, or reprotest failed; 2: a wrong
# option.
set -eEuo pipefail
# Whatever fails, the status is 1 (not the failed command's own).
trap 'exit 1' ERR

usage() {
    echo "usage: $0 check | compare FIRST SECOND | reprotest FIRST ARCHIVE STORE" >&2
    exit 2
}
case "$#:${1:-}" in
    1:check) ;;
    3:compare) if [ ! -d "$2" ] || [ ! -d "$3" ]; then usage; fi ;;
    4:reprotest) if [ ! -d "$2" ] || [ ! -f "$3" ]; then usage; fi ;;
    *) usage ;;
esac
command=$1
shift
# The folders as given, before the checkout becomes the working folder.
args=()
for arg in "$@"; do args+=("$(realpath -m "$arg")"); done
cd "$(dirname "$0")/.."

. scripts/package_names.sh
packages=("${release_packages[@]}")
sudo_for_reprotest=$PWD/scripts/reprotest_sudo.sh
taskset_for_reprotest=$PWD/scripts/reprotest_taskset.sh

# Who the second build runs as, and the locale it sets: the check and the
# run take them from here.
build_user=nobody
build_group=nogroup
build_locale=et_EE.UTF-8
is_root() { [ "$(id -u)" -eq 0 ]; }
as_build_user() {
    if is_root; then
        setpriv --reuid="$build_user" --regid="$build_group" --init-groups "$@"
    else
        "$@"
    fi
}

# As root, the second build's user must reach the folder it is built in:
# that is /tmp then, whatever TMPDIR says.
if is_root; then
    work=$(mktemp -d /tmp/kestrova-second-XXXXXX)
    chmod 755 "$work"
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-second-XXXXXX")
fi
cleanup() {
    # The disorderfs mounts that an interrupted run left (reprotest's own
    # cleanup does not always run on a signal), before their folders go.
    local mount
    { findmnt -r -n -t fuse.disorderfs -o TARGET || true; } |
        awk -v under="$work/" 'index($0, under) == 1' | sort -r |
        while read -r mount; do
            fusermount -u -z "$mount" || true
        done
    rm -rf "$work"
}
trap cleanup EXIT

# disorderfs as reprotest starts it for the build's user: through the
# stand-in for sudo when run by root (which starts it as root, for that
# user), directly otherwise.
disorderfs_for_build() {
    if is_root; then
        sh "$sudo_for_reprotest" -h localhost -E -u "$build_user" -g "$build_group" env /usr/bin/disorderfs "$@"
    else
        disorderfs "$@"
    fi
}
fusermount_for_build() {
    if is_root; then
        sh "$sudo_for_reprotest" -h localhost -E -u "$build_user" -g "$build_group" env /bin/fusermount "$@"
    else
        fusermount "$@"
    fi
}

check() {
    local missing=0 apt='' pair command
    lack() {
        printf 'MISSING for the second build: %s\n' "$1"
        shift
        printf '%s\n' "$@" | sed 's/^/  /'
        missing=1
    }
    for pair in reprotest:reprotest diffoscope:diffoscope-minimal disorderfs:disorderfs \
        fusermount:fuse faketime:faketime xxd:xxd setpriv:util-linux unshare:util-linux \
        setarch:util-linux taskset:util-linux; do
        command=${pair%%:*}
        command -v "$command" >/dev/null || apt+=" ${pair#*:}"
    done
    if [ -n "$apt" ]; then
        lack "the commands of the packages$apt" \
            "mend: apt-get install --no-install-recommends$apt"
    fi

    local who
    who=$(id -un)
    if is_root; then
        who=$build_user:$build_group
        if ! getent passwd "$build_user" >/dev/null || ! getent group "$build_group" >/dev/null; then
            lack "the user $build_user or the group $build_group, which the second build runs as" \
                "mend: update-passwd (of Debian's base-passwd) makes both again"
            who=
        fi
    fi

    # The locale whole: locale writes a warning for each part of it that
    # cannot be set, and one without its order of letters, say, still
    # names its character set.
    local charmap
    if [ -n "$who" ]; then
        charmap=$(as_build_user env LC_ALL="$build_locale" locale charmap 2>"$work/locale.log") || true
        if [ "$charmap" != UTF-8 ] || [ -s "$work/locale.log" ]; then
            lack "the locale $build_locale, which the second build sets (LC_ALL): its character set is \"$charmap\"; locale's warnings:" \
                "$(cat "$work/locale.log")" \
                "mend: apt-get install locales-all, or add \"$build_locale UTF-8\" to /etc/locale.gen and run locale-gen"
        fi
    fi

    # reprotest sets the host and domain names in a namespace: one that
    # root makes, or, for another user, one in a user namespace of its own.
    local unshare=(unshare --uts true)
    is_root || unshare=(unshare -r --uts true)
    if ! "${unshare[@]}" >"$work/unshare.log" 2>&1; then
        if is_root; then
            lack "a namespace for the host and domain names (${unshare[*]} fails):" \
                "$(cat "$work/unshare.log")" \
                "mend: in a container, start it with the capability SYS_ADMIN"
        else
            lack "user namespaces for $(id -un), in which reprotest sets the host and domain names (${unshare[*]} fails):" \
                "$(cat "$work/unshare.log")" \
                "mend: as root, sysctl -w kernel.unprivileged_userns_clone=1 and user.max_user_namespaces above 0, or run the release as root"
        fi
    fi

    # File ordering: disorderfs shows the build a folder that lists its
    # files in another order each time, and it needs FUSE's device. The
    # trial is the second build's own way: the same user, the same
    # stand-in for sudo.
    local fuse=/dev/fuse mend
    if is_root; then
        mend="mend: /dev/fuse must be the kernel's FUSE device (character 10, 229: modprobe fuse; in a container, --device /dev/fuse and the capability SYS_ADMIN)"
    else
        mend="mend: as root, open it to $(id -un) (chmod 0666 /dev/fuse, as udev's rule makes it), or run the release as root"
    fi
    if [ ! -e "$fuse" ]; then
        lack "$fuse, the FUSE device that disorderfs needs to vary the order of files: there is none" \
            "$mend"
    elif [ ! -c "$fuse" ] || [ "$(stat -L -c %t,%T "$fuse")" != a,e5 ]; then
        lack "$fuse, the FUSE device that disorderfs needs to vary the order of files: it is $(stat -L -c '%F %t,%T (hexadecimal)' "$fuse"), not FUSE's" \
            "$mend"
    elif [ -n "$who" ] && command -v disorderfs >/dev/null; then
        mkdir -p "$work/trial/under/one" "$work/trial/over"
        is_root && chown -R "$build_user:$build_group" "$work/trial"
        local listed=''
        if disorderfs_for_build -q --shuffle-dirents=yes "$work/trial/under" "$work/trial/over" >"$work/trial.log" 2>&1; then
            listed=$(as_build_user ls "$work/trial/over" 2>>"$work/trial.log") || true
            fusermount_for_build -u "$work/trial/over" >>"$work/trial.log" 2>&1 || true
        fi
        if [ "$listed" != one ]; then
            lack "$fuse ($(stat -c '%A %U %G' "$fuse")): disorderfs, which varies the order of files, cannot mount a folder with it for $who:" \
                "$(cat "$work/trial.log")" "$mend"
        fi
    fi

    if [ "$missing" -ne 0 ]; then
        echo "The second build would fail: mend the above, then run the release again."
        return 1
    fi
    echo "The second build has all it needs, usable by ${who:-$(id -un)}."
}

# The CPUs this script may run on, one a line: its affinity, as the
# caller's taskset or a container's cpuset gave it.
allowed_cpus() {
    local list part parts
    list=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
    IFS=, read -r -a parts <<<"$list"
    for part in "${parts[@]}"; do
        case $part in
            *-*) seq "${part%-*}" "${part#*-}" ;;
            *) echo "$part" ;;
        esac
    done
}

# The packages in $1 against those in $2; the status says whether all of
# them are the same bytes.
compare() {
    local first=$1 second=$2 package failed=0
    for package in "${packages[@]}"; do
        if [ ! -f "$first/$package" ] || [ ! -f "$second/$package" ]; then
            printf 'FAIL: %s is missing from %s\n' "$package" \
                "$( [ -f "$first/$package" ] && echo "$second" || echo "$first")"
            failed=1
        elif cmp -s "$first/$package" "$second/$package"; then
            printf '%s: the same bytes\n' "$package"
        else
            printf 'FAIL: %s differs from the one in %s:\n' "$package" "$second"
            diffoscope --max-text-report-size=262144 --text - "$first/$package" "$second/$package" || true
            failed=1
        fi
    done
    return "$failed"
}

# The lines of reprotest's log $1 that say why it failed. Where it raised
# an error, the cause is in the lines just before its traceback; the
# error's own first line names the command that failed, the whole script
# of the build follows, too long to read, and the last line gives the
# command's status. Where it raised none, its last lines.
reprotest_error() {
    local traceback
    traceback=$(grep -n -m 1 -x 'Traceback (most recent call last):' "$1" | cut -d: -f1) || true
    if [ -z "$traceback" ]; then
        tail -n 25 "$1"
        return
    fi
    head -n "$((traceback - 1))" "$1" | tail -n 12
    awk -v from="$traceback" 'NR > from && !/^ / { print; exit }' "$1"
    tail -n 1 "$1"
}

run_reprotest() {
    local first=$1 archive=$2 store=$3
    # The source as a distribution or a rebuilder has it: the archive
    # unpacked, in the folder the build's user reaches.
    local source=$work/source
    mkdir "$source"
    tar -xzf "$archive" -C "$source" --strip-components=1
    if git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
        echo "(the source archive is unpacked inside a git repository: $source)"
    fi
    # The first build is reprotest's control, in the layout it keeps
    # builds in; only the second one is built again.
    local found=reprotest-out
    local control=$work/control
    mkdir -p "$control/source-root/$found"
    (cd "$first" && cp "${packages[@]}" "$control/source-root/$found/")
    # The tests ran on the first build; the second only has to give the
    # bytes. Built without them, it shows too that the tests change nothing
    # in the program.
    local build="cmake --preset release -DKESTROVA_TESTS=OFF && cmake --build --preset release &&
        cpack --preset release &&
        cmake --preset windows -DKESTROVA_TESTS=OFF && cmake --build --preset windows &&
        cpack --preset windows &&" i
    if [[ " ${packages[*]} " == *" $zip32_name "* ]]; then
        build+="
        cmake --preset windows32 -DKESTROVA_TESTS=OFF && cmake --build --preset windows32 &&
        cpack --preset windows32 &&"
    fi
    build+="
        mkdir $found"
    for i in "${!packages[@]}"; do
        build+=" && cp ${build_of_package[i]}/${packages[i]} $found/"
    done
    # Against a control of reprotest's own, it varies address space
    # randomisation by turning it on and the processors by taking more than
    # one. The first build, the control here, ran with it on and with every
    # processor, so the second one runs with it off and on one processor:
    # one of those the release was given, chosen here at random, which
    # reprotest's own taskset is made to take (scripts/reprotest_taskset.sh
    # says why).
    local vary="+all,-aslr,-num_cpus,locales.locale+=$build_locale"
    local cpu cpus
    cpus=$(allowed_cpus | paste -s -d, -)
    cpu=$(allowed_cpus | shuf -n 1)
    mkdir "$work/bin"
    cp "$taskset_for_reprotest" "$work/bin/taskset"
    chmod +x "$work/bin/taskset"
    # Another user needs root: a user of the system that owns nothing.
    # Then sudo runs only as root, where the stand-in does what it asked
    # with setpriv and keeps the environment as sudo -E would, and the PATH
    # too, which Debian's sudo would reset.
    if is_root; then
        vary+=",user_group.available+=$build_user:$build_group,domain_host.use_sudo=1"
        cp "$sudo_for_reprotest" "$work/bin/sudo"
        chmod +x "$work/bin/sudo"
    else
        vary+=',-user_group'
    fi
    # The findings stay for a look after a failure: the second build's
    # packages and diffoscope's report, whole in HTML, and as text cut
    # short so that a log can hold it.
    rm -rf "$store"
    # The temporary folder of the build, open to its user as /tmp is.
    mkdir -m 1777 "$work/tmp"
    echo "(reprotest's FIX of aslr and num_cpus is a change here: the first build had both)"
    echo "(the second build runs on CPU $cpu, one of the CPUs $cpus that it was given)"
    local status=0
    KESTROVA_BUILD_CPU=$cpu PATH=$work/bin:$PATH TMPDIR=$work/tmp reprotest --verbosity 1 --min-cpus 1 --vary "$vary" \
        --control-build "$control" --store-dir "$store" \
        --diffoscope-arg=--text=- --diffoscope-arg=--max-text-report-size=262144 \
        --diffoscope-arg="--html=$store/{0}.html" \
        --build-command "$build" "$source" "$found/*" 2>&1 | tee "$work/reprotest.log" || status=$?
    case "$status" in
        0)
            echo "The second build: the same bytes (reprotest's status 0)"
            rm -rf "$store"
            ;;
        1)
            # reprotest's status for "the builds differ": diffoscope's
            # report is above; name the packages, and what stays.
            printf 'FAIL: the second build differs from the first (reprotest'"'"'s status 1)\n'
            local second=$store/experiment-1/source-root/$found package
            for package in "${packages[@]}"; do
                if [ ! -f "$second/$package" ]; then
                    printf 'FAIL: %s: reprotest kept no second one in %s\n' "$package" "$second"
                elif ! cmp -s "$control/source-root/$found/$package" "$second/$package"; then
                    printf 'FAIL: %s differs; the second build'"'"'s is %s\n' "$package" "$second/$package"
                fi
            done
            find "$store" -maxdepth 1 -type f \( -name '*.html' -o -name '*.diffoscope.out' \) -printf "diffoscope's report: %p\n"
            return 1
            ;;
        *)
            # Anything else is reprotest's own error (125 for a failure
            # of its own, 2 for a wrong option, 128 and more for a signal):
            # nothing was compared, and no report was made.
            printf 'FAIL: reprotest itself failed (status %s): nothing was compared.\n' "$status"
            reprotest_error "$work/reprotest.log" | cut -c 1-300 | sed 's/^/  | /'
            # What an error left may be an empty folder: no report to look for.
            rmdir "$store" 2>/dev/null || true
            return 1
            ;;
    esac
}

case "$command" in
    check) check ;;
    compare) compare "${args[@]}" ;;
    reprotest) run_reprotest "${args[@]}" ;;
esac
