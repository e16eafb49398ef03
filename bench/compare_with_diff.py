#!/usr/bin/env python3
"""Times `qim -q -o RESULT OLD NEW` against `diff OLD NEW > RESULT` on the same generated pairs.

Two pairs, both with about 5% of the lines changed and CR LF line ends: a typical one (2,000
lines each) and one at the limits (16379 old lines against 16380 new lines); then the start of
each program alone (`qim --version` against `diff --version`). The script runs itself under
`taskset -c CPU`, so that both programs run on the same one processor, and runs them alternately,
so that both see the same state of the machine; it prints the median wall time of each, their
ratio, and the peak memory (maximum resident set) of each. diff's time includes opening RESULT,
which empties the old one, as the shell does for `> RESULT`; qim's includes replacing its result.

usage: compare_with_diff.py [--qim build/bin/qim] [--runs 31] [--cpu N]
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


def timed(argv, out_name=None):
    """Runs argv; returns (seconds, exit status). With out_name, its standard output goes to that
    file, opened (and so emptied) within the time taken, as a shell's `> RESULT` does: replacing
    the old result is part of the command's cost on both sides, since qim replaces its own."""
    start = time.perf_counter()
    if out_name is None:
        status = subprocess.run(argv, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL).returncode
    else:
        with open(out_name, "wb") as out:
            status = subprocess.run(argv, stdout=out, stdin=subprocess.DEVNULL).returncode
    return time.perf_counter() - start, status


def peak_memory(argv, stdout):
    """The maximum resident set of argv in KiB, as GNU time reports it (a child's own usage
    would also count the pages of this script that it had before it started the program)."""
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + argv, stdout=stdout,
                       stdin=subprocess.DEVNULL)
        return int(report.read().split()[-1])


def alternate(label, qim_argv, diff_argv, diff_out, status, runs):
    """Runs both programs in turn, runs times; prints medians, ratio and peak memory."""
    times = {"qim": [], "diff": []}
    for _ in range(runs):
        t, got = timed(qim_argv)
        if got != status:
            sys.exit(f"qim ended with status {got}: {label}")
        times["qim"].append(t)
        t, got = timed(diff_argv, diff_out)
        if got != status:
            sys.exit(f"diff ended with status {got}: {label}")
        times["diff"].append(t)
    peaks = {"qim": peak_memory(qim_argv, subprocess.DEVNULL)}
    with open(diff_out or os.devnull, "wb") as out:
        peaks["diff"] = peak_memory(diff_argv, out)
    q = statistics.median(times["qim"]) * 1000
    d = statistics.median(times["diff"]) * 1000
    print(f"{label:32} qim {q:8.2f} ms   diff {d:8.2f} ms   ratio {q / d:5.2f}   "
          f"peak memory qim {peaks['qim'] / 1024:6.1f} MiB   diff {peaks['diff'] / 1024:6.1f} MiB")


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
    alternate(f"{name:8} {old_lines:5} vs {new_lines:5} lines",
              [qim, "-q", "-o", qim_result, old_name, new_name], ["diff", old_name, new_name],
              diff_result, 1, runs)


def pin(cpu):
    """Runs the script again under taskset on one processor, unless it runs there already."""
    if os.sched_getaffinity(0) == {cpu}:
        return
    os.execvp("taskset", ["taskset", "-c", str(cpu), sys.executable] + sys.argv)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--qim", default=os.path.join(here, "..", "build", "bin", "qim"))
    parser.add_argument("--runs", type=int, default=31)
    parser.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)),
                        help="the processor both programs run on (default: the last one)")
    args = parser.parse_args()
    if not os.access(args.qim, os.X_OK):
        sys.exit(f"no qim program at {args.qim}: build first, or name it with --qim")
    if args.runs < 1:
        sys.exit("--runs must be at least 1")
    pin(args.cpu)
    print(f"medians of {args.runs} alternating runs on processor {args.cpu}, wall time")
    with tempfile.TemporaryDirectory(prefix="qim-vs-diff-") as folder:
        compare("typical", 2000, 2000, args.qim, args.runs, folder)
        compare("limits", 16379, 16380, args.qim, args.runs, folder)
        # Start alone: both print their version into nothing.
        alternate("start  (--version)", [args.qim, "--version"], ["diff", "--version"], None, 0,
                  args.runs)


if __name__ == "__main__":
    main()
