#!/usr/bin/env python3
"""Times `qim -q -o RESULT OLD NEW` against `diff OLD NEW > RESULT` on the same generated pairs.

Two pairs, both with about 5% of the lines changed and CR LF line ends: a typical one (2,000
lines each) and one at the limits (16379 old lines against 16380 new lines). The two programs run
alternately, so that both see the same state of the machine; the script prints the median wall
time of each, their ratio, and the peak memory (maximum resident set) of each.

usage: compare_with_diff.py [--qim build/bin/qim] [--runs 31]
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time


def source_line(rng, k):
    roll = rng.randrange(10)
    if roll == 0:
        return ""
    if roll == 1:
        return "    }"
    if roll == 2:
        return "{"
    indent = " " * (4 * (1 + rng.randrange(3)))
    return f"{indent}value_{k} = compute({rng.randrange(1000)}, item[{k % 97}]);"


def make_pair(old_lines, new_lines, seed=42):
    rng = random.Random(seed)
    old = [source_line(rng, k) for k in range(old_lines)]
    new = []
    nxt = old_lines
    for line in old:
        roll = rng.randrange(100)
        if roll < 2:  # changed
            new.append(source_line(rng, nxt))
            nxt += 1
        elif roll < 3:  # deleted
            pass
        elif roll < 4:  # inserted behind
            new.append(line)
            new.append(source_line(rng, nxt))
            nxt += 1
        else:
            new.append(line)
    new = (new + ["    return 0;"] * new_lines)[:new_lines]
    crlf = lambda lines: "".join(l + "\r\n" for l in lines).encode("ascii")
    return crlf(old), crlf(new)


def timed(argv, stdout):
    """Runs argv; returns (seconds, exit status)."""
    start = time.perf_counter()
    status = subprocess.run(argv, stdout=stdout, stdin=subprocess.DEVNULL).returncode
    return time.perf_counter() - start, status


def peak_memory(argv, stdout):
    """The maximum resident set of argv in KiB, as GNU time reports it (a child's own usage
    would also count the pages of this script that it had before it started the program)."""
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + argv, stdout=stdout,
                       stdin=subprocess.DEVNULL)
        return int(report.read().split()[-1])


def compare(name, old_lines, new_lines, qim, runs, folder):
    old_text, new_text = make_pair(old_lines, new_lines)
    old_name = os.path.join(folder, f"{name}-old.txt")
    new_name = os.path.join(folder, f"{name}-new.txt")
    with open(old_name, "wb") as f:
        f.write(old_text)
    with open(new_name, "wb") as f:
        f.write(new_text)
    qim_result = os.path.join(folder, f"{name}-qim.txt")
    diff_result = os.path.join(folder, f"{name}-diff.txt")
    qim_argv = [qim, "-q", "-o", qim_result, old_name, new_name]
    diff_argv = ["diff", old_name, new_name]
    times = {"qim": [], "diff": []}
    for _ in range(runs):
        t, status = timed(qim_argv, subprocess.DEVNULL)
        if status != 1:
            sys.exit(f"qim ended with status {status} on the {name} pair")
        times["qim"].append(t)
        with open(diff_result, "wb") as out:
            t, status = timed(diff_argv, out)
        if status != 1:
            sys.exit(f"diff ended with status {status} on the {name} pair")
        times["diff"].append(t)
    peaks = {"qim": peak_memory(qim_argv, subprocess.DEVNULL)}
    with open(diff_result, "wb") as out:
        peaks["diff"] = peak_memory(diff_argv, out)
    q = statistics.median(times["qim"]) * 1000
    d = statistics.median(times["diff"]) * 1000
    print(f"{name:8} {old_lines:6} vs {new_lines:6} lines   qim {q:8.2f} ms   diff {d:8.2f} ms   "
          f"ratio {q / d:5.2f}   peak memory qim {peaks['qim'] / 1024:6.1f} MiB   "
          f"diff {peaks['diff'] / 1024:6.1f} MiB")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--qim", default=os.path.join(here, "..", "build", "bin", "qim"))
    parser.add_argument("--runs", type=int, default=31)
    args = parser.parse_args()
    if not os.access(args.qim, os.X_OK):
        sys.exit(f"no qim program at {args.qim}: build first, or name it with --qim")
    print(f"medians of {args.runs} alternating runs, wall time")
    with tempfile.TemporaryDirectory(prefix="qim-vs-diff-") as folder:
        compare("typical", 2000, 2000, args.qim, args.runs, folder)
        compare("limits", 16379, 16380, args.qim, args.runs, folder)


if __name__ == "__main__":
    main()
