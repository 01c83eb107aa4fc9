#!/usr/bin/env python3
"""Medians with their spread from hyperfine's JSON exports, and ratios of medians.

usage: bench/medians.py JSON... [--ratio "A / B[ <= LIMIT]"]...
  A and B are command names as given to hyperfine (-n); LIMIT prints whether the ratio meets it.
The medians, not the means: this machine's outliers move the means."""
import argparse, json, re, statistics

parser = argparse.ArgumentParser()
parser.add_argument("exports", nargs="+")
parser.add_argument("--ratio", action="append", default=[])
args = parser.parse_args()

median = {}
cpu = {}
for path in args.exports:
    for result in json.load(open(path))["results"]:
        times = sorted(t * 1000 for t in result["times"])
        name = result["command"]
        median[name] = statistics.median(times)
        spread = ""
        if len(times) >= 2:
            q = statistics.quantiles(times, n=4)
            spread = f"IQR {q[0]:.1f}–{q[2]:.1f} ms, "
        print(f"  {name:32} median {median[name]:7.1f} ms  ({spread}{len(times)} runs)")
        # Processor time does not grow when other programs share the machine; the wall does.
        if "user" in result and "system" in result:
            cpu[name] = (result["user"] + result["system"]) * 1000
            print(f"  {'':32} cpu    {cpu[name]:7.1f} ms  (user + system, mean)")

for ratio in args.ratio:
    m = re.fullmatch(r"\s*(.+?)\s*/\s*(.+?)\s*(?:<=\s*([\d.]+))?\s*", ratio)
    if not m:
        parser.error(f"not a ratio: {ratio}")
    a, b, limit = m.groups()
    value = median[a] / median[b]
    verdict = ""
    if limit:
        verdict = f" (target <= {limit}: {'met' if value <= float(limit) else 'MISSED'})"
    print(f"  {a} / {b} = {value:.2f}{verdict}")
    if a in cpu and b in cpu:
        print(f"  {a} / {b} in processor time = {cpu[a] / cpu[b]:.2f}")
