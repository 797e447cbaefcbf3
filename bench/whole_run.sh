#!/usr/bin/env bash
# Times whole runs of the built tool against the floor program and cat, on
# hotlap files of the real sample's size, 64 MiB and 1 GiB written into a
# temporary folder, and prints the table with the machine it ran on.
#
#   bash bench/whole_run.sh [--runs N] [--sizes "BYTES ..."] [BUILD_DIR]
#
# BUILD_DIR (default build-bench) is a build configured with
# -DKESTROVA_BENCH=ON. Only a run that fails stops the script; no time does.
set -euo pipefail

runs=31
sizes="1841536 $((64 << 20)) $((1 << 30))"
build=build-bench
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --sizes) sizes="$2"; shift 2 ;;
    -*) echo "whole_run.sh: unknown option $1" >&2; exit 2 ;;
    *) build="$1"; shift ;;
  esac
done

build="$(cd "$build" && pwd)"
kestrova="$build/kestrova"
for program in "$kestrova" "$build/bench/read_floor" "$build/bench/make_bench_hotlap" \
  "$build/bench/time_runs"; do
  if [ ! -x "$program" ]; then
    echo "whole_run.sh: $program is missing; build with -DKESTROVA_BENCH=ON" >&2
    exit 1
  fi
done

folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
cd "$folder"

echo "Machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)," \
  "$(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo) memory"
echo "Load before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
echo "Medians of $runs runs each, alternating; peak memory is the largest resident size of any run."
echo
"$build/bench/time_runs" --header
for size in $sizes; do
  # A short name: the tool takes at most 31 characters.
  name="lap-$size.raf"
  "$build/bench/make_bench_hotlap" "$name" "$size"
  "$build/bench/time_runs" "$runs" "$name" "$kestrova" "$build/bench/read_floor"
  rm -f "$name"
done
echo
echo "Load after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
