#!/usr/bin/env bash
# The release's comparison seen failing: scripts/second_build.sh run alone
# on folders of made-up packages, one a byte off or missing, and with a
# stand-in for reprotest first on the PATH that finds the same bytes,
# reports differences, or fails on its own as reprotest does when the build
# fails (the summary must keep the cause, the line naming the command and
# its status); the check of what the second build needs with each command
# it names missing from the PATH, and, run by root, in a mount namespace of
# its own, with /dev/null over /dev/fuse, no locales or the build's locale
# without its collation, no nobody or no nogroup; and that every run
# removes its work folder; and, with the real reprotest and stand-ins for
# the build, that under taskset the second build runs on one of the CPUs
# given. Each case names the status it expects, a line the output must
# hold, and one it must not.
#
# Needs diffoscope (diffoscope-minimal) and xxd; scripts/release.sh runs it
# first, before any build.
set -euo pipefail
cd "$(dirname "$0")/.."

for command in diffoscope xxd; do
    if ! command -v "$command" >/dev/null; then
        echo "$0: no $command: apt-get install --no-install-recommends diffoscope-minimal xxd" >&2
        exit 1
    fi
done

. scripts/package_names.sh
. scripts/cases.sh
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-second-test-XXXXXX")
case_tmp=$tmp
trap 'rm -rf "$tmp"' EXIT

# The made-up packages of a release in $1 (the win32 zip too); a package
# named $2 gets one byte changed, one named $3 is left out.
packages() {
    local folder=$1 changed=${2:-} left_out=${3:-} package
    mkdir -p "$folder"
    for package in "$tgz_name" "$deb_name" "$zip_name" "$zip32_name"; do
        [ "$package" = "$left_out" ] && continue
        printf 'the bytes of %s\n' "$package" >"$folder/$package"
        if [ "$package" = "$changed" ]; then
            printf 'X' | dd of="$folder/$package" bs=1 seek=4 conv=notrunc status=none
        fi
    done
}
packages "$tmp/first"
packages "$tmp/same"
packages "$tmp/zip-off" "$zip_name"
packages "$tmp/zip32-off" "$zip32_name"
packages "$tmp/no-zip32" '' "$zip32_name"
packages "$tmp/no-deb" '' "$deb_name"
mkdir -p "$tmp/source/kestrova"
tar -czf "$tmp/source.tar.gz" -C "$tmp/source" kestrova

# reprotest as second_build.sh calls it, in the ways it ends: STANDIN says
# which. "differ" keeps the second build's packages where reprotest keeps
# them, the .tar.gz a byte off, with a report beside them.
mkdir "$tmp/bin"
cat >"$tmp/bin/reprotest" <<'EOF'
#!/usr/bin/env bash
set -eu
while [ $# -gt 0 ]; do
    case "$1" in
        --store-dir) store=$2; shift 2 ;;
        --control-build) control=$2; shift 2 ;;
        --build-command) [ -z "${BUILD_COMMAND:-}" ] || printf '%s\n' "$2" >"$BUILD_COMMAND"; shift 2 ;;
        *) shift ;;
    esac
done
# The folder the control is in is the script's work folder.
[ -z "${WORK_FOLDERS:-}" ] || dirname "$control" >>"$WORK_FOLDERS"
case "$STANDIN" in
    same) exit 0 ;;
    differ)
        second=$store/experiment-1/source-root/reprotest-out
        mkdir -p "$second"
        cp "$control"/source-root/reprotest-out/* "$second/"
        printf 'X' | dd of="$second/$STANDIN_CHANGED" bs=1 seek=4 conv=notrunc status=none
        echo "stand-in: a diffoscope report" >"$store/experiment-1.diffoscope.out"
        exit 1
        ;;
    differ-kept-nothing) exit 1 ;;
    err)
        # As reprotest fails when the build does: the cause in the lines
        # before the traceback; the error's first line names the command,
        # the build's whole script follows, and its last line the status.
        mkdir -p "$store"
        cat >&2 <<'ERROR'
INFO:reprotest:executing build in /tmp/reprotest.AbC123/const_build_path/
INFO:reprotest:su to user 'root' to run the build
fuse: failed to open /dev/fuse: Permission denied
Traceback (most recent call last):
  File "/usr/lib/python3/dist-packages/reprotest/__init__.py", line 852, in run
    return 0 if check_func(*check_args) else 1
  File "/usr/lib/python3/dist-packages/reprotest/__init__.py", line 218, in run_build
    testbed.check_exec2(build_argv,
  File "/usr/lib/python3/dist-packages/reprotest/__init__.py", line 70, in bomb
    raise _type(m)
ERROR
        printf '%s\n' "reprotest.lib.adtlog.AutopkgtestError: \"su -p -s /bin/sh root -c set -e; export PATH=$(printf '/stand-in/bin%.0s:' {1..40})/usr/bin; run_build() {" \
            '    mkdir -p /tmp/reprotest.AbC123/build-experiment-1-aux && \' \
            "    sh -ec 'cd \"\$REPROTEST_BUILD_PATH\"; cmake --preset release -DKESTROVA_TESTS=OFF'" \
            '}' \
            'fi" failed with status 1' >&2
        exit 125
        ;;
esac
EOF
chmod +x "$tmp/bin/reprotest"

second=scripts/second_build.sh
store=$tmp/store
standin() {
    local how=$1
    shift
    env PATH="$tmp/bin:$PATH" STANDIN="$how" "$@"
}

check "compare: the same bytes" 0 "^$(q "$zip_name"): the same bytes$" '^FAIL' -- \
    bash $second compare "$tmp/first" "$tmp/same"
check "compare: the zip one byte off" 1 "^FAIL: $(q "$zip_name") differs" "^$(q "$zip_name"): the same" -- \
    bash $second compare "$tmp/first" "$tmp/zip-off"
check "compare: the win32 zip one byte off" 1 "^FAIL: $(q "$zip32_name") differs" "^$(q "$zip32_name"): the same" -- \
    bash $second compare "$tmp/first" "$tmp/zip32-off"
check "compare: the win32 zip missing" 1 "^FAIL: $(q "$zip32_name") is missing from $(q "$tmp/no-zip32")$" '' -- \
    bash $second compare "$tmp/first" "$tmp/no-zip32"
check "compare, a release without the win32 zip (RELEASE_NO_WIN32=1): the others alone" 0 \
    "^$(q "$zip_name"): the same bytes$" "$(q "$zip32_name")" -- \
    env RELEASE_NO_WIN32=1 bash $second compare "$tmp/no-zip32" "$tmp/no-zip32"
# The second build's command, as reprotest was given it.
build_command() { # VARIABLE=VALUE...
    env "$@" PATH="$tmp/bin:$PATH" STANDIN=same BUILD_COMMAND="$tmp/build-command" \
        bash $second reprotest "$tmp/first" "$tmp/source.tar.gz" "$store" >/dev/null
    tr '\n' ' ' <"$tmp/build-command" | tr -s ' '
    echo
}
check "reprotest: the second build makes the win32 zip and keeps it" 0 \
    "cpack --preset windows32 && .*cp build-windows32/$(q "$zip32_name") reprotest-out/" '' -- build_command
check "reprotest without the win32 zip (RELEASE_NO_WIN32=1): no 32-bit build" 0 \
    "cp build-windows/$(q "$zip_name") reprotest-out/" 'windows32|win32\.zip' -- build_command RELEASE_NO_WIN32=1
check "compare: the .deb missing" 1 "^FAIL: $(q "$deb_name") is missing from $(q "$tmp/no-deb")$" '' -- \
    bash $second compare "$tmp/first" "$tmp/no-deb"
check "reprotest: the same bytes" 0 '^The second build: the same bytes' '^FAIL' -- \
    standin same bash $second reprotest "$tmp/first" "$tmp/source.tar.gz" "$store"
check "reprotest: the .tar.gz differs" 1 "^FAIL: $(q "$tgz_name") differs; the second build's is $(q "$store")/" \
    "^FAIL: ($(q "$deb_name")|$(q "$zip_name"))" -- \
    standin differ STANDIN_CHANGED="$tgz_name" bash $second reprotest "$tmp/first" "$tmp/source.tar.gz" "$store"
check "reprotest: differs, kept nothing" 1 "^FAIL: $(q "$zip_name"): reprotest kept no second one" '' -- \
    standin differ-kept-nothing bash $second reprotest "$tmp/first" "$tmp/source.tar.gz" "$store"
check "reprotest: fails on its own" 1 '^  \| reprotest\.lib\.adtlog\.AutopkgtestError: "su -p -s /bin/sh root -c ' \
    "diffoscope|$(q "$store")" -- \
    standin err bash $second reprotest "$tmp/first" "$tmp/source.tar.gz" "$store"
check "reprotest: fails on its own, the cause" 1 '^  \| fuse: failed to open /dev/fuse: Permission denied$' \
    '^  \|   File ' -- \
    standin err bash $second reprotest "$tmp/first" "$tmp/source.tar.gz" "$store"
check "reprotest: fails on its own, its status, lines cut" 1 '^  \| fi" failed with status 1$' '^  \| .{301}' -- \
    standin err bash $second reprotest "$tmp/first" "$tmp/source.tar.gz" "$store"
if [ -e "$store" ]; then
    printf 'FAIL: reprotest failed on its own, and %s is left, pointing to no report\n' "$store"
    case_failures=$((case_failures + 1))
fi

# What the check is for: a /dev/fuse that is no FUSE device, as in a
# container without one. Binding another device over it needs root, and a
# mount namespace of the case's own, so that the machine's stays as it is.
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
    # shellcheck disable=SC2016 # $0 of the sh -c, the second build's script
    check "check: /dev/null over /dev/fuse" 1 '^MISSING for the second build: /dev/fuse' '^The second build has all' -- \
        unshare -m --propagation private sh -c 'mount --bind /dev/null /dev/fuse && exec bash "$0" check' "$second"
else
    echo "skipped: check: /dev/null over /dev/fuse (it needs root and a mount namespace)"
fi

# The check with each thing missing that it checks.
missing='^MISSING for the second build:'
check "check: no reprotest" 1 "$missing the commands of the packages reprotest\$" '^The second build has all' -- \
    env PATH="$(path_without reprotest reprotest)" bash $second check
check "check: no faketime, no xxd" 1 "$missing the commands of the packages faketime xxd\$" '^The second build has all' -- \
    env PATH="$(path_without faketime-xxd faketime xxd)" bash $second check
check "check: no disorderfs" 1 "$missing the commands of the packages disorderfs\$" '^The second build has all' -- \
    env PATH="$(path_without disorderfs disorderfs)" bash $second check
check "check: no setarch" 1 "$missing the commands of the packages util-linux\$" '^The second build has all' -- \
    env PATH="$(path_without setarch setarch)" bash $second check

# The work folder is gone after a run: the stand-in for reprotest notes the
# folder its control is in, and one for unshare the folder of the file
# that the check sends its output to.
mkdir "$tmp/spy"
cat >"$tmp/spy/unshare" <<EOF
#!/usr/bin/env bash
dirname "\$(readlink /proc/\$\$/fd/1)" >>"\$WORK_FOLDERS"
exec $(command -v unshare) "\$@"
EOF
chmod +x "$tmp/spy/unshare"
no_work_left() { # PATH COMMAND...
    local path=$1 status=0 folder
    shift
    : >"$tmp/work-folders"
    env PATH="$path" WORK_FOLDERS="$tmp/work-folders" "$@" || status=$?
    [ -s "$tmp/work-folders" ] || echo "no work folder noted"
    while read -r folder; do
        if [ -e "$folder" ]; then echo "left: $folder"; else echo "gone: $folder"; fi
    done <"$tmp/work-folders"
    return "$status"
}
check "check: its work folder gone" 1 '^gone: ' '^(left: |no work folder)' -- \
    no_work_left "$tmp/spy:$(path_without spied reprotest)" bash $second check
check "reprotest: its work folder gone" 0 '^gone: ' '^(left: |no work folder)' -- \
    no_work_left "$tmp/bin:$PATH" env STANDIN=same bash $second reprotest "$tmp/first" "$tmp/source.tar.gz" "$store"
check "reprotest: failed, its work folder gone" 1 '^gone: ' '^(left: |no work folder)' -- \
    no_work_left "$tmp/bin:$PATH" env STANDIN=err bash $second reprotest "$tmp/first" "$tmp/source.tar.gz" "$store"

# What glibc and the name service read, hidden: a file or folder of the
# suite's bound over the machine's in a mount namespace of the case's own.
# That needs root.
bound_over() { # FILE TARGET [FILE TARGET...] -- COMMAND...
    # shellcheck disable=SC2016 # the arguments of the sh -c, not the shell's
    unshare -m --propagation private sh -c '
        while [ "$1" != -- ]; do mount --bind "$1" "$2" && shift 2 || exit 1; done
        shift && exec "$@"' sh "$@"
}
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
    mkdir "$tmp/no-locales"
    check "check: no locales at all" 1 "$missing the locale et_EE\\.UTF-8" '^The second build has all' -- \
        bound_over "$tmp/no-locales" /usr/lib/locale -- bash $second check
    # The locale's order of letters is what it is there for.
    if [ -d /usr/lib/locale/et_EE.utf8 ]; then
        mkdir "$tmp/locale-no-collation"
        cp -r -L /usr/lib/locale/C.utf8 /usr/lib/locale/et_EE.utf8 "$tmp/locale-no-collation/"
        rm "$tmp/locale-no-collation/et_EE.utf8/LC_COLLATE"
        check "check: et_EE.UTF-8 without its collation" 1 "$missing the locale et_EE\\.UTF-8" '^The second build has all' -- \
            bound_over "$tmp/locale-no-collation" /usr/lib/locale -- bash $second check
    else
        echo "skipped: check: et_EE.UTF-8 without its collation (no /usr/lib/locale/et_EE.utf8 to copy)"
    fi
    # The users and groups of the files alone: systemd's module of the
    # name service makes up nobody and nogroup when they are not there.
    printf 'passwd: files\ngroup: files\n' >"$tmp/nsswitch.conf"
    grep -v '^nogroup:' /etc/group >"$tmp/group"
    check "check: no group nogroup" 1 "$missing the user nobody or the group nogroup" '^The second build has all' -- \
        bound_over "$tmp/nsswitch.conf" /etc/nsswitch.conf "$tmp/group" /etc/group -- bash $second check
    grep -v '^nobody:' /etc/passwd >"$tmp/passwd"
    check "check: no user nobody" 1 "$missing the user nobody or the group nogroup" '^The second build has all' -- \
        bound_over "$tmp/nsswitch.conf" /etc/nsswitch.conf "$tmp/passwd" /etc/passwd -- bash $second check
else
    echo "skipped: check: no locales, no nobody, no nogroup (they need root and a mount namespace)"
fi

# Where the second build runs: the real reprotest, every variation, with
# stand-ins for cmake and cpack first on the PATH that make the same
# made-up packages as the first build's and say which CPUs each step ran
# on, run under taskset on the last two CPUs of the suite's own, or on its
# last one where the two would include CPU 0 or 1: reprotest alone would
# take a CPU counted from 0, one of the first two or the first. As root, the build's user must reach
# the stand-ins: they are in /tmp then, as the script's work folder is.
if [ "$(id -u)" -eq 0 ]; then
    real_bin=$(mktemp -d /tmp/kestrova-second-test-bin-XXXXXX)
    chmod 755 "$real_bin"
    trap 'rm -rf "$tmp" "$real_bin"' EXIT
else
    real_bin=$tmp/real-bin
    mkdir "$real_bin"
fi
cat >"$real_bin/cmake" <<'EOF'
#!/usr/bin/env bash
echo "stand-in cmake $*: on the CPUs $(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)"
EOF
cat >"$real_bin/cpack" <<EOF
#!/usr/bin/env bash
set -eu
made() { mkdir -p "\$1" && printf 'the bytes of %s\n' "\$2" >"\$1/\$2"; }
case "\$*" in
    "--preset release") made build-release "$tgz_name" && made build-release "$deb_name" ;;
    "--preset windows") made build-windows "$zip_name" ;;
    "--preset windows32") made build-windows32 "$zip32_name" ;;
    *) echo "stand-in cpack: not a call of the second build: \$*"; exit 1 ;;
esac
EOF
chmod 755 "$real_bin/cmake" "$real_bin/cpack"
# The second build under taskset -c CPUS: then, for each step of the
# build, whether it ran on one CPU of CPUS.
where_it_ran() { # CPUS
    local given=$1 status=0 line step ran
    taskset -c "$given" env PATH="$real_bin:$PATH" \
        bash $second reprotest "$tmp/first" "$tmp/source.tar.gz" "$store" >"$tmp/where" 2>&1 || status=$?
    cat "$tmp/where"
    grep '^stand-in cmake .*: on the CPUs ' "$tmp/where" | while IFS= read -r line; do
        step=${line%%: on the CPUs *} ran=${line##*: on the CPUs }
        if [[ $ran =~ ^[0-9]+$ ]] && [[ ,$given, == *,$ran,* ]]; then
            echo "${step#stand-in cmake }: on CPU $ran, one of $given"
        else
            echo "${step#stand-in cmake }: OUTSIDE $given, on the CPUs $ran"
        fi
    done
    return "$status"
}
# The stand-in for reprotest's taskset takes no other call than that of
# one CPU, and runs nothing without the CPU chosen.
taskset_for=scripts/reprotest_taskset.sh
check "taskset for reprotest: more than one CPU asked" 1 '^taskset for reprotest: reprotest asks for the CPUs 0,1, not one$' \
    '^ran$' -- env KESTROVA_BUILD_CPU=0 sh $taskset_for -a -c 0,1 echo ran
check "taskset for reprotest: not reprotest's call" 1 "^taskset for reprotest: not reprotest's call of num_cpus: taskset -c 0 echo ran\$" \
    '^ran$' -- env KESTROVA_BUILD_CPU=0 sh $taskset_for -c 0 echo ran
check "taskset for reprotest: no CPU chosen" 1 '^taskset for reprotest: KESTROVA_BUILD_CPU is "", not a CPU$' \
    '^ran$' -- env -u KESTROVA_BUILD_CPU sh $taskset_for -a -c 0 echo ran
mapfile -t own < <(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)), sep="\n")')
given=
if [ "${#own[@]}" -ge 2 ] && [ "${own[-2]}" -ge 2 ]; then
    given=${own[-2]},${own[-1]}
elif [ "${own[-1]}" -ge 1 ]; then
    given=${own[-1]}
fi
if [ -z "$given" ]; then
    echo "skipped: the second build within the CPUs given (the suite runs on CPU 0 alone)"
elif ! bash $second check >"$tmp/check" 2>&1; then
    echo "skipped: the second build within the CPUs given (the second build lacks something:" \
        "$(grep -m 1 '^MISSING' "$tmp/check"))"
else
    check "reprotest, under taskset -c $given: the build on one of them" 0 \
        "^--build --preset windows: on CPU [0-9]+, one of $given\$" '^.*: OUTSIDE ' -- where_it_ran "$given"
fi

cases_end "the comparison"
