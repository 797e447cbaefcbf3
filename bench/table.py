#!/usr/bin/env python3
"""Prints the Markdown table of one bench/whole_run.sh from what it left in
RESULTS: a folder per row, each with `about` (the row's title, target, and
rounds × runs of each program in a round), `counts` (each program's
user-space instructions and page faults) and the rounds hyperfine exported
(bench/alternate.sh).

Every program gets its input through the shell, whose own start and exit
(`sh -c :`, the median of all its runs in the row) are taken off. A
program's time is then the median over the rounds of its median in the
round. Its ratio to the floor is 1 plus the median over the rounds of its
time less the floor's in the same round, over the floor's time: the two ran
seconds apart, so a slow spell of the machine falls on both, and a
difference, unlike a ratio of two noisy times, does not lean high. The
rounds are cut into a first and a second half, a measurement and its
repeat; the verdict is settled only when both halves give it.

    python3 bench/table.py RESULTS
"""

import json
import pathlib
import statistics
import sys


def row_lines(row):
    title, target, runs = (row / "about").read_text().split("\t")
    target = float(target)
    rounds = [{r["command"]: r["times"] for r in json.loads(path.read_text())["results"]}
              for path in sorted(row.glob("round-*.json"), key=lambda p: int(p.stem[6:]))]
    shell = statistics.median(t for r in rounds for t in r["sh"])
    rounds = [{label: statistics.median(times) - shell for label, times in r.items()}
              for r in rounds]
    counts = {}
    for line in (row / "counts").read_text().splitlines():
        label, instructions, faults = line.split("\t")
        counts[label] = (instructions, faults)

    def time(label, part):
        return statistics.median(r[label] for r in part)

    def ratio(label, part):
        return 1 + statistics.median(r[label] - r["floor"] for r in part) / time("floor", part)

    half = (len(rounds) + 1) // 2
    halves = (rounds[:half], rounds[half:] or rounds[:half])
    for label, (instructions, faults) in counts.items():
        aim = verdict = ""
        if label == "kestrova":
            aim = f"≤ {target:.2f}"
            within = [ratio(label, part) <= target for part in halves]
            verdict = {2: "within", 0: "over"}.get(sum(within), "unsettled")
            if instructions != "-":
                aim += ", instructions ≤ floor's"
                if int(instructions) > int(counts["floor"][0]):
                    verdict = "over (instructions)"
        if instructions != "-":
            instructions = f"{int(instructions):,}"
        repeat = ", ".join(f"{ratio(label, part):.3f}" for part in halves)
        yield (f"| {title} | {runs} | {label} | {time(label, rounds) * 1e3:.3f} ms"
               f" | {ratio(label, rounds):.3f} | {repeat} | {instructions} | {faults}"
               f" | {aim} | {verdict} |")
        title = runs = ""
    yield f"|  |  | `sh -c :`, taken off | {shell * 1e3:.3f} ms |  |  |  |  |  |  |"


def main():
    results = pathlib.Path(sys.argv[1])
    print("| file | rounds × runs | program | median | /floor | halves | instructions | page faults"
          " | target | verdict |")
    print("|---:|---:|:---|---:|---:|---:|---:|---:|:---|:---|")
    for row in sorted(results.iterdir(), key=lambda p: int(p.name)):
        for line in row_lines(row):
            print(line)


if __name__ == "__main__":
    main()
