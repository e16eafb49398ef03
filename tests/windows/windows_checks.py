#!/usr/bin/env python3
"""Checks of the Windows programs that need more than one program: run from CTest.

  refused        programs that import qimmem.dll do not run when it cannot start
  imports        qimw.exe imports LMCREATE, LMDESTROY and LMINSERT from qimmem.dll by ordinal
  same-as-linux  qim.exe under Wine lists, reports and exits exactly as the Linux qim
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

FAILURES = []
PASSED = [0]


def check(ok, what):
    if ok:
        PASSED[0] += 1
    else:
        FAILURES.append(what)
        print("FAILED:", what, flush=True)


def finish():
    print(f"{PASSED[0]} passed, {len(FAILURES)} failed")
    return 1 if FAILURES else 0


def refused(args):
    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(args.platform, folder)
        shutil.copy(args.library, folder)
        for program in args.programs:
            copy = shutil.copy(program, folder)
            run = subprocess.run([args.wine, copy, "--version"], stdin=subprocess.DEVNULL,
                                 capture_output=True, cwd=folder, timeout=120)
            name = os.path.basename(program)
            err = run.stderr.decode("utf-8", "replace")
            check(run.returncode != 0, f"{name} exits with a failure status (got {run.returncode})")
            check(run.stdout == b"", f"{name} printed nothing, so it never ran: {run.stdout!r}")
            check("record list library could not start" in err, f"{name}: the library says why: {err!r}")
            check("question:" in err, f"{name}: the user was asked about the memory first: {err!r}")
    return finish()


def imports(args):
    dump = subprocess.run([args.objdump, "-p", args.programs[0]], capture_output=True, text=True,
                          check=True).stdout
    # The import directory of qimmem.dll: every entry by ordinal, no name.
    block = re.search(r"DLL Name: qimmem\.dll\n(.*?)\n\n", dump, re.S)
    check(block is not None, "qimw.exe imports from qimmem.dll")
    if block:
        ordinals = sorted(int(m) for m in re.findall(r"^\s*[0-9a-f]+\s+([0-9]+)\s+<none>\s*$",
                                                     block.group(1), re.M | re.I))
        named = re.findall(r"LM[A-Z]+|WEP", block.group(1))
        check(ordinals == [4, 6, 7], f"ordinals 4, 6 and 7 are imported, got {ordinals}:\n{block.group(1)}")
        check(not named, f"no member is imported by name, got {named}")
    return finish()


# ---- qim.exe beside the Linux qim ----

ESCAPES = {"t": b"\t", "r": b"\r", "n": b"\n", "0": b"\0", "z": b"\x1a", "s": b" ", "\\": b"\\"}


def decode(text):
    out = b""
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\" or i + 1 == len(text):
            out += c.encode("cp932")
            i += 1
            continue
        e = text[i + 1]
        if e == "x":
            out += bytes([int(text[i + 2:i + 4], 16)])
            i += 4
        elif e == "{":
            colon = text.index(":", i)
            close = text.index("}", colon)
            out += decode(text[colon + 1:close]) * int(text[i + 2:colon])
            i = close + 1
        else:
            out += ESCAPES[e]
            i += 2
    return out


def golden_cases(folder):
    for name in sorted(os.listdir(folder)):
        options, sections, current = [], {}, None
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            for line in f.read().split("\n"):
                if line.startswith("#"):
                    continue
                if line.startswith("options:"):
                    options = line[8:].split()
                    continue
                m = re.fullmatch(r"-- (old|new|listing)( raw)? --", line)
                if m:
                    current = m.group(1)
                    sections[current] = (m.group(2) is not None, [])
                    continue
                if current:
                    sections[current][1].append(line)
        files = {}
        for which in ("old", "new"):
            raw, lines = sections[which]
            while lines and lines[-1] == "" and not raw:
                lines.pop()
            if raw:
                files[which] = b"".join(decode(l) for l in lines if l != "")
            else:
                files[which] = b"".join(decode(l) + b"\r\n" for l in lines)
        flags = ["--" + o for o in options if not o.startswith("line-ends=")]
        modes = [o[len("line-ends="):].split(",") for o in options if o.startswith("line-ends=")]
        for mode in (modes[0] if modes else [None]):
            extra = [f"--line-ends={mode}"] if mode else []
            yield f"{name} {mode or ''}", flags + extra, files["old"], files["new"]


def generated_pairs(count):
    rng = random.Random(12)
    words = ["alpha", "beta", "gamma", "  indented", "\ttabbed", "表示", "ﾌｧｲﾙ", "漢字の行", "", "x" * 300]
    for n in range(count):
        size = rng.choice([1, 3, 40, 400, 3000])
        old = [rng.choice(words) + str(rng.randrange(size // 3 + 2)) for _ in range(size)]
        new = list(old)
        for _ in range(rng.randrange(1, 12)):
            at = rng.randrange(len(new) + 1)
            op = rng.randrange(3)
            if op == 0 and new:
                del new[min(at, len(new) - 1)]
            elif op == 1:
                new.insert(at, rng.choice(words) + "new")
            elif new:
                j = rng.randrange(len(new))
                new.insert(at, new.pop(j))
        end = rng.choice([b"\r\n", b"\r\n", b"\n"])
        enc = lambda lines: b"".join(l.encode("cp932") + end for l in lines)
        options = rng.choice([[], ["-b"], ["-d"], ["-b", "-d"]]) + rng.choice([[], ["--line-ends=lf"]])
        yield f"generated-{n}", options, enc(old), enc(new)


# Listings are shown in the locale's character set. The Linux qim under the C locale and qim.exe
# on a Japanese Windows (code page 932) both print the files' own bytes.
LINUX_ENV = dict(os.environ, LC_ALL="C")
WINDOWS_ENV = dict(os.environ, LC_ALL="ja_JP.UTF-8")


def same_as_linux(args):
    cases = list(golden_cases(args.golden)) + list(generated_pairs(args.pairs))
    with tempfile.TemporaryDirectory() as folder:
        for name, options, old, new in cases:
            for fname, data in (("old.txt", old), ("new.txt", new)):
                with open(os.path.join(folder, fname), "wb") as f:
                    f.write(data)
            runs = {}
            for host, command, env in (("linux", [args.linux], LINUX_ENV),
                                       ("windows", [args.wine, args.windows], WINDOWS_ENV)):
                result = os.path.join(folder, "result.txt")
                if os.path.exists(result):
                    os.remove(result)
                run = subprocess.run(command + options + ["-o", "result.txt", "old.txt", "new.txt"],
                                     stdin=subprocess.DEVNULL, capture_output=True, cwd=folder,
                                     timeout=300, env=env)
                listing = open(result, "rb").read() if os.path.exists(result) else None
                runs[host] = (run.returncode, run.stdout, run.stderr, listing)
            lin, win = runs["linux"], runs["windows"]
            for i, what in enumerate(("exit status", "standard output", "standard error", "result file")):
                check(lin[i] == win[i], f"{name}: {what} differs: linux {lin[i]!r:.300} windows {win[i]!r:.300}")
        # Failures: the same messages and statuses.
        for name, argv in (("missing new file", ["old.txt", "gone.txt"]),
                           ("result is a folder", ["-o", ".", "old.txt", "new.txt"]),
                           ("bad option", ["--nonsense", "old.txt", "new.txt"])):
            lin = subprocess.run([args.linux] + argv, stdin=subprocess.DEVNULL, capture_output=True,
                                 cwd=folder, env=LINUX_ENV)
            win = subprocess.run([args.wine, args.windows] + argv, stdin=subprocess.DEVNULL,
                                 capture_output=True, cwd=folder, env=WINDOWS_ENV)
            # The messages are one text: UTF-8 from the Linux qim under the C locale, the ANSI
            # code page (932) from qim.exe writing to a pipe.
            lin_run = (lin.returncode, lin.stdout, lin.stderr.decode("utf-8", "replace"))
            win_run = (win.returncode, win.stdout, win.stderr.decode("cp932", "replace"))
            check(lin_run == win_run, f"{name}: linux {lin_run!r:.300} windows {win_run!r:.300}")
    return finish()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("check", choices=["refused", "imports", "same-as-linux"])
    p.add_argument("programs", nargs="*")
    p.add_argument("--wine", default="wine")
    p.add_argument("--platform")
    p.add_argument("--library")
    p.add_argument("--objdump")
    p.add_argument("--linux")
    p.add_argument("--windows")
    p.add_argument("--golden")
    p.add_argument("--pairs", type=int, default=16)
    args = p.parse_intermixed_args()
    os.environ["WINEDEBUG"] = "-all"  # Wine's own notes would mix with the programs' output
    LINUX_ENV["WINEDEBUG"] = WINDOWS_ENV["WINEDEBUG"] = "-all"
    return {"refused": refused, "imports": imports, "same-as-linux": same_as_linux}[args.check](args)


if __name__ == "__main__":
    sys.exit(main())
