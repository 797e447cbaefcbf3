#!/usr/bin/env python3
"""Prints the Markdown table of one bench/whole_run.sh from what it left in
RESULTS: a folder per row, each with `about` (the row's title, target, and
rounds × runs of each program in a round), `counts` (each program's
user-space instructions and page faults) and the rounds hyperfine exported
(bench/alternate.sh).

A program's time is the median over the rounds of its median in the round
less the shell's (`sh -c :`, through which every program gets its input),
and its ratio is that time over the floor's: the shell runs in the same
rounds, so a slow spell of the machine falls on all alike. The rounds are
cut into a first and a second half, a measurement and its repeat; the
verdict is settled only when both halves give it.

    python3 bench/table.py RESULTS
"""

import json
import pathlib
import statistics
import sys


def row_lines(row):
    title, target, runs = (row / "about").read_text().split("\t")
    target = float(target)
    rounds = []
    shell = []
    for path in sorted(row.glob("round-*.json"), key=lambda p: int(p.stem.split("-")[1])):
        medians = {r["command"]: statistics.median(r["times"])
                   for r in json.loads(path.read_text())["results"]}
        shell.append(medians.pop("sh"))
        rounds.append({label: time - shell[-1] for label, time in medians.items()})
    counts = {}
    for line in (row / "counts").read_text().splitlines():
        label, instructions, faults = line.split("\t")
        counts[label] = (instructions, faults)

    def time(label, part):
        return statistics.median(r[label] for r in part)

    def ratio(label, part):
        return time(label, part) / time("floor", part)

    half = (len(rounds) + 1) // 2
    halves = (rounds[:half], rounds[half:] or rounds[:half])
    for label, (instructions, faults) in counts.items():
        verdict = ""
        if label == "kestrova":
            within = [ratio(label, part) <= target for part in halves]
            if instructions != "-" and int(instructions) > int(counts["floor"][0]):
                within = [False, False]
            verdict = {2: "within", 0: "over"}.get(sum(within), "unsettled")
            verdict += f" ({target:.2f}" + (", instructions" if instructions != "-" else "") + ")"
        if instructions != "-":
            instructions = f"{int(instructions):,}"
        repeat = ", ".join(f"{ratio(label, part):.3f}" for part in halves)
        yield (f"| {title} | {runs} | {label} | {time(label, rounds) * 1e3:.3f} ms"
               f" | {ratio(label, rounds):.3f} | {repeat} | {instructions} | {faults} | {verdict} |")
        title = runs = ""
    yield f"|  |  | `sh -c :`, taken off | {statistics.median(shell) * 1e3:.3f} ms |  |  |  |  |  |"


def main():
    results = pathlib.Path(sys.argv[1])
    print("| file | rounds × runs | program | median | /floor | halves | instructions | page faults"
          " | verdict |")
    print("|---:|---:|:---|---:|---:|---:|---:|---:|:---|")
    for row in sorted(results.iterdir(), key=lambda p: int(p.name)):
        for line in row_lines(row):
            print(line)


if __name__ == "__main__":
    main()
