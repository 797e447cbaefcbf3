#!/usr/bin/env bash
# Times whole runs of the built tool against every floor program (the
# loader in each way of bench/read_floor.c), the page-cache mapping and cat,
# on hotlap files of the real sample's size, 64 MiB and 1 GiB written into a
# temporary folder, then once more at 64 MiB with huge pages switched off for
# every program. The floor of each row is the fastest floor program there,
# named in the row, timed again beside the tool (bench/time_runs.c says
# why); the second table gives each of them. Prints both with the machine
# it ran on, ready for the README.
#
#   bash bench/whole_run.sh [--runs N] [--small-runs N] [--measure-runs N]
#                           [--sizes "BYTES ..."] [--no-huge-pages-size BYTES]
#                           [--beside LABEL PROGRAM] [BUILD_DIR]
#
# BUILD_DIR (default build-bench) is a build configured with
# -DKESTROVA_BENCH=ON. Files under 8 MiB get --small-runs rounds (1001 by
# default) to choose the floor and as many to measure it beside the tool,
# the others --runs (31) to choose and --measure-runs (101) to measure: a
# run of the real sample's size takes about 2 ms, most of it the process
# start, and its median moves by some hundredths from run to run with 31;
# at the large sizes choosing takes most of the time, as the ways on the
# heap run twenty times as long, and measuring is cheap. A
# --no-huge-pages-size of 0 leaves that row out.
# Every program is copied into the temporary folder first, so that each is
# read into the page cache the same way: how the file's pages lie there
# changes how many page faults its start takes, and copies of one program
# written by the linker and by cp took 30 and 26 at the real sample's size.
# --beside times one program more in the same rounds, another build of the
# tool say, with columns of its own. Only a run that fails stops the script;
# no time does.
set -euo pipefail

runs=31
small_runs=1001
measure_runs=101
sizes="1841536 $((64 << 20)) $((1 << 30))"
no_huge_pages_size=$((64 << 20))
build=build-bench
beside_label=
beside_program=
header=(--header)
while [ $# -gt 0 ]; do
  case "$1" in
    --beside)
      beside_label="$2"
      beside_program="$3"
      header=(--header --beside "$2")
      shift 3 ;;
    --runs) runs="$2"; shift 2 ;;
    --small-runs) small_runs="$2"; shift 2 ;;
    --measure-runs) measure_runs="$2"; shift 2 ;;
    --sizes) sizes="$2"; shift 2 ;;
    --no-huge-pages-size) no_huge_pages_size="$2"; shift 2 ;;
    -*) echo "whole_run.sh: unknown option $1" >&2; exit 2 ;;
    *) build="$1"; shift ;;
  esac
done

build="$(cd "$build" && pwd)"
kestrova="$build/kestrova"
for program in "$kestrova" "$build/bench/floor-populate-all" "$build/bench/map_floor" \
  "$build/bench/make_bench_hotlap" "$build/bench/time_runs" "$build/bench/no_huge_pages"; do
  if [ ! -x "$program" ]; then
    echo "whole_run.sh: $program is missing; build with -DKESTROVA_BENCH=ON" >&2
    exit 1
  fi
done

folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
mkdir "$folder/programs"
cp "$kestrova" "$build/bench/map_floor" "$build"/bench/floor-* "$folder/programs/"
kestrova="$folder/programs/kestrova"
floors=("$folder"/programs/floor-*)
beside=()
if [ -n "$beside_program" ]; then
  cp "$beside_program" "$folder/programs/beside"
  beside=(--beside "$beside_label" "$folder/programs/beside")
fi
cd "$folder"

huge_pages=/sys/kernel/mm/transparent_hugepage
echo "Machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)," \
  "$(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo) memory," \
  "Linux $(uname -r), transparent huge pages: $(cat "$huge_pages/enabled" 2>/dev/null || echo unknown)," \
  "their defrag: $(cat "$huge_pages/defrag" 2>/dev/null || echo unknown)"
# Two things of a virtual machine that change what a page costs from one run
# to the next: memory handed back to the host when free (virtio-balloon's
# free page reporting, feature bit 5), which the host must supply again at
# its next use, and DAMON's proactive reclaim, which evicts what has not
# been used for a while.
reporting=off
for features in /sys/bus/virtio/drivers/virtio_balloon/virtio*/features; do
  if [ -r "$features" ] && [ "$(cut -c 6 "$features")" = 1 ]; then
    reporting=on
  fi
done
damon=0
for state in /sys/kernel/mm/damon/admin/kdamonds/*/state; do
  if [ -r "$state" ] && [ "$(cat "$state")" = on ]; then
    damon=$((damon + 1))
  fi
done
echo "Free page reporting to the host: $reporting; DAMON monitors running: $damon"
echo "Load before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
echo "Medians of $runs runs each to choose the floor and $measure_runs to measure it beside the tool"
echo "($small_runs and $small_runs under 8 MiB), alternating; peak memory is the largest resident size"
echo "of any run; the floor is the fastest of: ${floors[*]##*/floor-}."
echo
ways="$folder/ways.md"

# One row per file; `wrapper` runs the timer, and so every program it starts.
row() {
  local size="$1"
  shift
  # A short name: the tool takes at most 31 characters.
  local name="lap-$size.raf"
  local rounds=$runs measure=$measure_runs
  if [ "$size" -lt $((8 << 20)) ]; then
    rounds=$small_runs
    measure=$small_runs
  fi
  "$build/bench/make_bench_hotlap" "$name" "$size"
  "$@" "$build/bench/time_runs" "${beside[@]}" --ways "$ways" --measure "$measure" "$rounds" \
    "$name" "$kestrova" "$folder/programs/map_floor" "${floors[@]}"
  rm -f "$name"
}

"$build/bench/time_runs" "${header[@]}"
for size in $sizes; do
  row "$size"
done
if [ "$no_huge_pages_size" != 0 ]; then
  row "$no_huge_pages_size" "$build/bench/no_huge_pages"
fi
echo
echo "Each floor program, from the rounds that chose the floor (kestrova's median there):"
echo
echo "| file | way | median | /floor | kestrova/way | peak | faults |"
echo "|---:|:---|---:|---:|---:|---:|---:|"
cat "$ways"
echo
echo "Load after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
