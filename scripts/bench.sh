#!/usr/bin/env bash
# Builds the benchmarks and runs each part once, briefly, to see that it
# works. The numbers it prints are not judged: CI machines are too noisy, and
# a time never fails the build. The table in the README comes from
# bench/whole_run.sh with its defaults, on a quiet machine.
set -euo pipefail
cd "$(dirname "$0")/.."

# The tests were built and run before; here only the tool and the benchmarks.
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_WERROR=ON \
  -DKESTROVA_BENCH=ON -DKESTROVA_TESTS=OFF
cmake --build build-bench
build-bench/bench/hotlap_bench --benchmark_min_time=0.01
bash bench/whole_run.sh --runs 1 --small-runs 1 --measure-runs 1 --sizes "1841536 $((64 << 20))" build-bench
