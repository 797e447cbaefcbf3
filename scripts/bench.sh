#!/usr/bin/env bash
# CI's brief pass over the benchmarks, to see that each part works: the
# in-process benchmark once, and whole runs with --quick, which stop the
# build where the floor writes other bytes than the tool. The times are not
# judged; the table in bench/README.md comes from a full run on a quiet
# machine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash bench/whole_run.sh --quick
build-bench/bench/hotlap_bench --benchmark_min_time=0.01
