#!/usr/bin/env bash
# Rounds of hyperfine over the same commands, in an order shuffled anew each
# round: hyperfine runs one command's runs after another, and on a noisy
# machine a slow spell would then fall on one program alone; in a turning
# order each program would always follow the same one, and what a run
# leaves behind changes the next one's time.
#
#   bash bench/alternate.sh ROUNDS RUNS FOLDER NAME=COMMAND ...
#
# Each COMMAND runs without a shell of hyperfine's, which subtracts the
# mean of a few shell starts it times first, and on a busy machine leaves
# runs of no time at all. Writes FOLDER/round-N.json, hyperfine's export of
# round N.
set -euo pipefail
rounds=$1 runs=$2 folder=$3
shift 3
commands=("$@")
mkdir -p "$folder"
for ((round = 1; round <= rounds; ++round)); do
  arguments=()
  mapfile -t commands < <(printf '%s\n' "${commands[@]}" | shuf)
  for command in "${commands[@]}"; do
    arguments+=(--command-name "${command%%=*}" "${command#*=}")
  done
  # Its warning about short commands would fill the log every round.
  if ! hyperfine --style none --shell none --warmup 1 --runs "$runs" \
    --export-json "$folder/round-$round.json" "${arguments[@]}" >/dev/null \
    2>"$folder/hyperfine.log"; then
    cat "$folder/hyperfine.log" >&2
    exit 1
  fi
done
