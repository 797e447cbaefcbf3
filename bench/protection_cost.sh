#!/usr/bin/env bash
# What each protection of the tool (cmake/hardening.cmake) costs a whole
# run: the tool is built once without any, once with each one alone and once
# with all, and each build is measured against the one without, by the
# instructions a run executes (valgrind's callgrind, which no other load on
# the machine changes) and by whole-run times, alternating with the
# unprotected build in one run of bench/time_runs (in its table the "floor"
# column is then the tool without protections).
#
#   bash bench/protection_cost.sh [--runs N] [BENCH_BUILD_DIR]
#
# BENCH_BUILD_DIR (default build-bench) is a build with -DKESTROVA_BENCH=ON,
# for its programs that write the hotlap files and time the runs. The
# variants are built in build-protection/.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=31
bench=build-bench
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    -*) echo "protection_cost.sh: unknown option $1" >&2; exit 2 ;;
    *) bench="$1"; shift ;;
  esac
done
bench="$(cd "$bench" && pwd)"
root="$PWD/build-protection"
all="pie;relro;noexecstack;stack-protector;fortify;stack-clash;cf-protection"

build_variant() {
  local name=$1 protections=$2
  cmake -S . -B "$root/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_WERROR=ON \
    -DKESTROVA_HARDENING="$protections" >/dev/null
  cmake --build "$root/$name" --target kestrova >/dev/null
}

variants="none ${all//;/ } all"
for name in $variants; do
  case $name in
    none) protections="" ;;
    all) protections=$all ;;
    *) protections=$name ;;
  esac
  build_variant "$name" "$protections"
done

folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
cd "$folder"
"$bench/bench/make_bench_hotlap" lap-small.raf 1841536
"$bench/bench/make_bench_hotlap" lap-64m.raf $((64 << 20))

echo "Load before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
echo
echo "Instructions of one whole run at 1,841,536 bytes (callgrind):"
for name in $variants; do
  count=$(printf 'lap-small.raf\n' | valgrind --tool=callgrind --callgrind-out-file=/dev/null \
    "$root/$name/kestrova" 2>&1 >/dev/null | sed -n 's/.*Collected : //p')
  printf '  %-16s %s\n' "$name" "$count"
done

echo
echo "Whole runs against the tool without protections (its times in the floor column):"
"$bench/bench/time_runs" --header
for name in $variants; do
  [ "$name" = none ] && continue
  echo "$name:"
  for file in lap-small.raf lap-64m.raf; do
    "$bench/bench/time_runs" "$runs" "$file" "$root/$name/kestrova" "$bench/bench/map_floor" \
      "$root/none/kestrova"
  done
  "$bench/bench/no_huge_pages" "$bench/bench/time_runs" "$runs" lap-64m.raf \
    "$root/$name/kestrova" "$bench/bench/map_floor" "$root/none/kestrova"
done
echo
echo "Load after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
