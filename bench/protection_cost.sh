#!/usr/bin/env bash
# What each protection of the tool (cmake/hardening.cmake) costs a whole run
# at the real hotlap's size, in the figures that other load on the machine
# does not move (bench/count.sh): the tool built without any protection,
# with each one alone, and with all. Their times differ by less than the
# noise of a shared machine; to time one build beside the tool anyway:
# bash bench/whole_run.sh --beside LABEL build-protection/NAME/kestrova.
#
#   bash bench/protection_cost.sh
#
# The builds go to build-protection/NAME. Prints the machine, then a
# Markdown table.
set -euo pipefail
cd "$(dirname "$0")/.."
bench=$PWD/bench
root=$PWD/build-protection
all="pie relro noexecstack stack-protector fortify stack-clash cf-protection"

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
bash "$bench/machine.sh"
echo
echo '| protections | instructions | page faults |'
echo '|:---|---:|---:|'
for name in none $all all; do
  case $name in
    none) protections='' ;;
    all) protections=${all// /;} ;;
    *) protections=$name ;;
  esac
  cmake -S . -B "$root/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_WERROR=ON \
    -DKESTROVA_TESTS=OFF -DKESTROVA_BENCH=ON -DKESTROVA_HARDENING="$protections" >&2
  cmake --build "$root/$name" --target kestrova make_bench_hotlap >&2
  if [ ! -e "$folder/lap.raf" ]; then
    "$root/$name/bench/make_bench_hotlap" "$folder/lap.raf" 1841536
    echo ../lap.raf >"$folder/name"
  fi
  # Each under the same name: the length of the command line changes the
  # instructions of the start.
  mkdir "$folder/$name"
  cp "$root/$name/kestrova" "$folder/$name"
  counts=$(cd "$folder/$name" && bash "$bench/count.sh" ../name ./kestrova)
  echo "| $name | ${counts/$'\t'/ | } |"
done
