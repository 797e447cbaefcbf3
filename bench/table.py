#!/usr/bin/env python3
"""Prints the Markdown table of one bench/whole_run.sh from what it left in
RESULTS: a folder per row, each with `about` (the row's title, target, and rounds × runs of each program in a
round),
`counts` (each program's user-space instructions and page faults) and the
rounds hyperfine exported (bench/alternate.sh).

A program's ratio to the floor is the median over the rounds of its median
in the round over the floor's: the two ran minutes apart at most, so a slow
spell of the machine falls on both. The rounds are cut into a first and a
second half, a measurement and its repeat; the verdict is settled only when
both halves give it.

    python3 bench/table.py RESULTS
"""

import json
import pathlib
import statistics
import sys


def row_lines(row):
    title, target, runs = (row / "about").read_text().split("\t")
    target = float(target)
    rounds = sorted(row.glob("round-*.json"), key=lambda p: int(p.stem.split("-")[1]))
    medians = []
    times = {}
    for path in rounds:
        results = json.loads(path.read_text())["results"]
        medians.append({r["command"]: statistics.median(r["times"]) for r in results})
        for r in results:
            times.setdefault(r["command"], []).extend(r["times"])
    counts = {}
    for line in (row / "counts").read_text().splitlines():
        label, instructions, faults = line.split("\t")
        counts[label] = (instructions, faults)

    def ratio(label, part):
        return statistics.median(m[label] / m["floor"] for m in part)

    half = (len(medians) + 1) // 2
    halves = (medians[:half], medians[half:] or medians[:half])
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
        yield (
            f"| {title} | {runs} | {label} | {statistics.median(times[label]) * 1e3:.3f} ms"
            f" | {ratio(label, medians):.3f} | {repeat} | {instructions} | {faults} | {verdict} |"
        )
        title = runs = ""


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
