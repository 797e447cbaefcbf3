#!/usr/bin/env bash
# Whole runs of the tool against the same job written plainly in C
# (bench/floor.c, linked as the tool is), the same with the file's pages
# mapped from the page cache (map_floor) and cat. First it checks that the
# floors and the program --beside write the tool's bytes with its exit
# status, and stops where one does not; then it counts each program's
# user-space instructions (at the real hotlap's size) and page faults
# (bench/count.sh), and times alternating rounds of hyperfine
# (bench/alternate.sh). The machine and the table (bench/table.py) go to
# standard output, ready for bench/README.md.
#
#   bash bench/whole_run.sh [--quick] [--sample FILE] [--beside LABEL PROGRAM]
#
# It builds build-bench first. --sample adds a real hotlap to the check of
# equal bytes; --beside puts one more program in every part, an older build
# of the tool say; --quick, for CI, leaves out 1 GiB and runs two short
# rounds a row. No time ever fails it.
set -euo pipefail
cd "$(dirname "$0")/.."
bench=$PWD/bench

quick=0 sample='' beside=''
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1; shift ;;
    --sample) sample=$(realpath "$2"); shift 2 ;;
    --beside) beside=$2 beside_program=$(realpath "$3"); shift 3 ;;
    *) echo "usage: whole_run.sh [--quick] [--sample FILE] [--beside LABEL PROGRAM]" >&2; exit 2 ;;
  esac
done

build=$PWD/build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_WERROR=ON \
  -DKESTROVA_BENCH=ON -DKESTROVA_TESTS=OFF >&2
cmake --build "$build" >&2

# The results stay for bench/table.py to print again.
folder=$build/whole_run
rm -rf "$folder"
mkdir "$folder"
trap 'rm -f "$folder"/*.raf' EXIT
# Copied alike: how a program's file lies in the page cache changes the
# page faults of its start.
cp "$build/kestrova" "$build/bench/floor" "$build/bench/map_floor" "$folder"
programs=(kestrova floor map_floor)
if [ -n "$beside" ]; then
  cp "$beside_program" "$folder/$beside"
  programs+=("$beside")
fi
cd "$folder"

# FILE [WRAPPER ...]: every program's output and status against the tool's.
same_bytes() {
  local file=$1 status=0 other
  shift
  printf '%s\n' "$file" >name
  "$@" ./kestrova <name >expected || status=$?
  for program in "${programs[@]:1}"; do
    other=0
    "$@" "./$program" <name >got || other=$?
    if ! cmp -s expected got || [ "$other" != "$status" ]; then
      echo "whole_run.sh: given $file, $program differs from kestrova (status $other" \
        "against $status; < kestrova's bytes, > $program's):" >&2
      diff -a expected got | cat -v >&2 || true
      exit 1
    fi
  done
}
"$build/bench/make_bench_hotlap" lap.raf 1841536
head -c 812 lap.raf >least.raf
head -c 811 lap.raf >short.raf
{ printf 'LFSRAG' && tail -c +7 lap.raf; } >unsigned.raf
{ head -c 8 lap.raf && printf '\003' && tail -c +10 lap.raf; } >newer.raf
for file in lap.raf least.raf short.raf unsigned.raf newer.raf missing.raf; do
  same_bytes "$file"
done
# Stretches of ordinary pages, the last one short.
"$build/bench/make_bench_hotlap" odd.raf $(((5 << 20) + 123))
same_bytes odd.raf
same_bytes odd.raf "$build/bench/no_huge_pages"
if [ -n "$sample" ]; then
  ln -s "$sample" sample.raf
  same_bytes sample.raf
fi
echo "The same bytes from ${programs[*]}" >&2

# NUMBER TITLE SIZE TARGET ROUNDS RUNS [WRAPPER ...]
row() {
  local number=$1 title=$2 size=$3 target=$4 rounds=$5 runs=$6 label run only counts
  shift 6
  echo "$title" >&2
  local results=results/$number file=lap-$number.raf
  mkdir -p "$results"
  printf '%s\t%s\t%s × %s' "$title" "$target" "$rounds" "$runs" >"$results/about"
  "$build/bench/make_bench_hotlap" "$file" "$size"
  printf '%s\n' "$file" >"name-$number"
  local commands=()
  for label in "${programs[@]}" cat; do
    run=("./$label")
    [ "$label" = cat ] && run=(cat "$file")
    commands+=("$label=sh -c 'exec ${run[*]} <name-$number'")
    # Instructions at the real size only: they do not grow with the file.
    only=(--faults-only)
    [ "$size" = 1841536 ] && only=()
    counts=$("$@" bash "$bench/count.sh" "${only[@]}" "name-$number" "${run[@]}")
    printf '%s\t%s\n' "$label" "$counts" >>"$results/counts"
  done
  # The name goes in through the shell, whose own start and exit are timed
  # in the same rounds and taken off the others (bench/table.py).
  "$@" bash "$bench/alternate.sh" "$rounds" "$runs" "$results" "${commands[@]}" "sh=sh -c :"
  rm "$file"
}

load_before=$(cut -d ' ' -f 1-3 /proc/loadavg)
if [ "$quick" = 1 ]; then
  row 1 "1,841,536 B" 1841536 1.03 2 2
  row 2 "64 MiB" $((64 << 20)) 1.05 2 2
  row 3 "64 MiB, huge pages off" $((64 << 20)) 1.05 2 1 "$build/bench/no_huge_pages"
else
  row 1 "1,841,536 B" 1841536 1.03 100 10
  row 2 "64 MiB" $((64 << 20)) 1.05 40 5
  row 3 "1 GiB" $((1 << 30)) 1.05 40 3
  row 4 "64 MiB, huge pages off" $((64 << 20)) 1.05 40 3 "$build/bench/no_huge_pages"
fi

pages=/sys/kernel/mm/transparent_hugepage
echo "$(bash "$bench/machine.sh"); transparent huge pages \`$(cat $pages/enabled)\`," \
  "defrag \`$(cat $pages/defrag)\`; load average $load_before before," \
  "$(cut -d ' ' -f 1-3 /proc/loadavg) after; $(hyperfine --version)."
echo
python3 "$bench/table.py" results
