#!/bin/sh
# taskset as reprotest calls it for its variation num_cpus
# (scripts/second_build.sh puts it first on the PATH as "taskset"):
# "taskset -a -c LIST COMMAND...", LIST the CPUs the build runs on. With
# num_cpus fixed, reprotest 0.7.23 takes one CPU, but counts it from CPU 0
# up to nproc, the number of CPUs the release was given, not their names:
# under "taskset -c 4-7" it would pin the build to one of CPUs 0-3, outside
# the release's, and where those are not the process's to take (a
# container's cpuset) the build would fail. This runs COMMAND on the one
# CPU that second_build.sh chose among the release's own instead,
# KESTROVA_BUILD_CPU, for the whole build (-a), as reprotest's would.
# Anything but reprotest's call of one CPU stops it: a change of
# reprotest's that this does not know must be seen, not run as before.
set -eu
if [ "$#" -lt 4 ] || [ "$1" != -a ] || [ "$2" != -c ]; then
    echo "taskset for reprotest: not reprotest's call of num_cpus: taskset $*" >&2
    exit 1
fi
case "$3" in
    '' | *[!0-9]*)
        echo "taskset for reprotest: reprotest asks for the CPUs $3, not one" >&2
        exit 1
        ;;
esac
case "${KESTROVA_BUILD_CPU:-}" in
    '' | *[!0-9]*)
        echo "taskset for reprotest: KESTROVA_BUILD_CPU is \"${KESTROVA_BUILD_CPU:-}\", not a CPU" >&2
        exit 1
        ;;
esac
shift 3
exec /usr/bin/taskset -a -c "$KESTROVA_BUILD_CPU" "$@"
