#!/usr/bin/env python3
"""The comparison of bench/emulated/run's two runs.

    summary.py RESULTS HOST_BUILD

Reads RESULTS/{native,emulated}.{info,xml} (either may be missing) and the
host build's test list (ctest --show-only=json-v1), and prints the wall time
of each run, its load average, the test time summed by area (the folder of
the test's program) and the tests that did not pass.
"""
import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

RUNS = ("native", "emulated")


def areas(host):
    """Test name -> the folder of its program, relative to the build."""
    listing = subprocess.run(["ctest", "--test-dir", host, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    out = {}
    for test in json.loads(listing)["tests"]:
        command = test.get("command") or ["?"]
        program = command[0]
        if os.path.basename(program) in ("simboard", "onboard.sh") and "--" in command:
            program = command[command.index("--") + 1]
        rel = os.path.relpath(program, host)
        out[test["name"]] = os.path.dirname(rel) if not rel.startswith("..") else "other"
    return out


def info(results, run):
    path = os.path.join(results, run + ".info")
    if not os.path.exists(path):
        return None
    fields = {}
    with open(path) as f:
        for line in f:
            key, _, value = line.strip().partition(" ")
            fields[key] = value
    return fields


def cases(results, run):
    """Test name -> (seconds, passed, CTest's word for the outcome)."""
    path = os.path.join(results, run + ".xml")
    if not os.path.exists(path):
        return {}
    outcome = {}
    with open(os.path.join(results, run + ".log"), errors="replace") as log:
        for line in log:
            m = re.search(r"Test +#\d+: (\S+) \.+ *(.*?) +[\d.]+ sec$", line.rstrip())
            if m:
                outcome[m.group(1)] = " ".join(m.group(2).replace("*", " ").replace(":", "").split())
    out = {}
    for case in ET.parse(path).getroot().iter("testcase"):
        name = case.get("name")
        passed = case.get("status") == "run" and case.find("failure") is None
        out[name] = (float(case.get("time", "0")), passed, outcome.get(name, case.get("status")))
    return out


def main():
    results, host = sys.argv[1], sys.argv[2]
    area_of = areas(host)
    runs = [r for r in RUNS if info(results, r) is not None]
    data = {r: cases(results, r) for r in runs}

    for r in runs:
        i = info(results, r)
        print(f"{r:9} wall {float(i['wall_seconds']):8.1f} s  ctest -j {i['jobs']}  "
              f"load average {i['load_before']} before, {i['load_after']} after")
    if len(runs) == 2:
        n, e = (float(info(results, r)["wall_seconds"]) for r in runs)
        print(f"emulated / native wall time: {e / n:.2f}")
    print()

    by_area = {}
    for r in runs:
        for name, (seconds, _, _) in data[r].items():
            entry = by_area.setdefault(area_of.get(name, "other"), {"tests": set()})
            entry["tests"].add(name)
            entry[r] = entry.get(r, 0.0) + seconds
    header = f"{'area':22} {'tests':>5}" + "".join(f" {r + ' s':>11}" for r in runs)
    if len(runs) == 2:
        header += f" {'ratio':>6}"
    print("Test time summed by area (the folder of the test's program):")
    print(header)
    totals = {r: 0.0 for r in runs}
    for area in sorted(by_area):
        entry = by_area[area]
        line = f"{area:22} {len(entry['tests']):5}"
        for r in runs:
            line += f" {entry.get(r, 0.0):11.1f}"
            totals[r] += entry.get(r, 0.0)
        if len(runs) == 2 and entry.get(runs[0]):
            line += f" {entry.get(runs[1], 0.0) / entry[runs[0]]:6.2f}"
        print(line)
    line = f"{'all':22} {len(set().union(*(data[r] for r in runs))):5}"
    for r in runs:
        line += f" {totals[r]:11.1f}"
    if len(runs) == 2 and totals[runs[0]]:
        line += f" {totals[runs[1]] / totals[runs[0]]:6.2f}"
    print(line)

    if len(runs) == 2:
        both = [n for n in data[runs[0]] if data[runs[0]][n][1] and n in data[runs[1]] and data[runs[1]][n][1]]
        n_s, e_s = (sum(data[r][n][0] for n in both) for r in runs)
        if n_s:
            print(f"{'passed in both runs':22} {len(both):5} {n_s:11.1f} {e_s:11.1f} {e_s / n_s:6.2f}")

    for r in runs:
        failed = sorted(n for n, (_, ok, _) in data[r].items() if not ok)
        print(f"\n{r}: {len(data[r]) - len(failed)} of {len(data[r])} passed" + (", not passed:" if failed else ""))
        for name in failed:
            print(f"  {name} ({data[r][name][2]}, {data[r][name][0]:.1f} s)")


if __name__ == "__main__":
    main()
