#!/usr/bin/env bash
# Times whole runs of the built tool against every floor program (the
# loader in each way of bench/read_floor.c), the page-cache mapping and cat,
# on hotlap files of the real sample's size, 64 MiB and 1 GiB written into a
# temporary folder, then once more at 64 MiB with huge pages switched off for
# every program. The floor of each row is the fastest floor program there,
# named in the row; the second table gives each of them. Prints both with
# the machine it ran on, ready for the README.
#
#   bash bench/whole_run.sh [--runs N] [--small-runs N] [--sizes "BYTES ..."]
#                           [--no-huge-pages-size BYTES] [--beside LABEL PROGRAM] [BUILD_DIR]
#
# BUILD_DIR (default build-bench) is a build configured with
# -DKESTROVA_BENCH=ON. Files under 8 MiB get --small-runs rounds (301 by
# default), the others --runs (31): a run of the real sample's size takes
# about 2 ms, most of it the process start, and its median moves by some
# hundredths from run to run with 31; as the floor is the least of several
# medians, that noise would lean it low. A --no-huge-pages-size of 0 leaves
# that row out.
# --beside times one program more in the same rounds, another build of the
# tool say, with columns of its own. Only a run that fails stops the script;
# no time does.
set -euo pipefail

runs=31
small_runs=301
sizes="1841536 $((64 << 20)) $((1 << 30))"
no_huge_pages_size=$((64 << 20))
build=build-bench
beside=()
header=(--header)
while [ $# -gt 0 ]; do
  case "$1" in
    --beside)
      beside=(--beside "$2" "$(cd "$(dirname "$3")" && pwd)/$(basename "$3")")
      header=(--header --beside "$2")
      shift 3 ;;
    --runs) runs="$2"; shift 2 ;;
    --small-runs) small_runs="$2"; shift 2 ;;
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
floors=("$build"/bench/floor-*)

folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
cd "$folder"

huge_pages=/sys/kernel/mm/transparent_hugepage
echo "Machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)," \
  "$(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo) memory," \
  "Linux $(uname -r), transparent huge pages: $(cat "$huge_pages/enabled" 2>/dev/null || echo unknown)," \
  "their defrag: $(cat "$huge_pages/defrag" 2>/dev/null || echo unknown)"
echo "Load before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
echo "Medians of $runs runs each ($small_runs under 8 MiB), alternating; peak memory is the largest"
echo "resident size of any run;"
echo "the floor is the fastest of: ${floors[*]##*/floor-}."
echo
ways="$folder/ways.md"

# One row per file; `wrapper` runs the timer, and so every program it starts.
row() {
  local size="$1"
  shift
  # A short name: the tool takes at most 31 characters.
  local name="lap-$size.raf"
  local rounds=$runs
  if [ "$size" -lt $((8 << 20)) ]; then
    rounds=$small_runs
  fi
  "$build/bench/make_bench_hotlap" "$name" "$size"
  "$@" "$build/bench/time_runs" "${beside[@]}" --ways "$ways" "$rounds" "$name" "$kestrova" \
    "$build/bench/map_floor" "${floors[@]}"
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
echo "Each floor program, from the same rounds:"
echo
echo "| file | way | median | /floor | kestrova/way | peak |"
echo "|---:|:---|---:|---:|---:|---:|"
cat "$ways"
echo
echo "Load after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
