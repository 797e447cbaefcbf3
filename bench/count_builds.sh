#!/usr/bin/env bash
# Two builds of the tool or more, one against the other, in the figures that
# other load on the machine does not move (bench/count.sh): the user-space
# instructions and page faults of a whole run at the real hotlap's size.
# They hold on one processor only (the C library picks its string functions
# for the processor it runs on), so builds are compared in one run on one
# machine. Each runs as ./kestrova in a folder of its own: the length of the
# command line changes the instructions of the start.
#
#   bash bench/count_builds.sh BUILD ...
#
# A BUILD is a build folder that holds kestrova, or the program itself. It
# builds build-bench first, for the bench hotlap (and so that build-bench may
# be one of the builds). Prints the machine, then a Markdown table.
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: count_builds.sh BUILD ..." >&2
  exit 2
fi
labels=("$@") builds=()
for build in "$@"; do
  builds+=("$(realpath -m "$build")")
done
cd "$(dirname "$0")/.."
bench=$PWD/bench

build=$PWD/build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_WERROR=ON \
  -DKESTROVA_BENCH=ON -DKESTROVA_TESTS=OFF >&2
cmake --build "$build" >&2

programs=()
for i in "${!builds[@]}"; do
  program=${builds[$i]}
  [ -d "$program" ] && program=$program/kestrova
  if [ ! -f "$program" ] || [ ! -x "$program" ]; then
    echo "count_builds.sh: ${labels[$i]} is neither a build folder with kestrova nor a program" >&2
    exit 2
  fi
  programs+=("$program")
done

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
"$build/bench/make_bench_hotlap" "$folder/lap.raf" 1841536
echo ../lap.raf >"$folder/name"
bash "$bench/machine.sh"
echo
echo '| build | instructions | page faults |'
echo '|:---|---:|---:|'
for i in "${!programs[@]}"; do
  # Folders of one length, so that the runs differ in the program alone.
  printf -v run '%s/%03d' "$folder" "$i"
  mkdir "$run"
  cp "${programs[$i]}" "$run/kestrova"
  counts=$(cd "$run" && bash "$bench/count.sh" ../name ./kestrova)
  echo "| ${labels[$i]} | ${counts/$'\t'/ | } |"
done
