#!/usr/bin/env python3
"""Checks of the Windows programs that need more than one program: run from CTest.

  refused        programs that import qimmem.dll do not run when it cannot start
  imports        qimw.exe imports LMCREATE, LMDESTROY and LMINSERT from qimmem.dll by ordinal
  same-as-linux  qim.exe under Wine lists, reports and exits exactly as the Linux qim
  code-page-932  under a Japanese ANSI code page, qim.exe and qimw.exe take names from the command
                 line, and qimw.exe shows them back, also after a restart
"""
import argparse
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

FAILURES = []
PASSED = [0]


def check(ok, what):
    if ok:
        PASSED[0] += 1
    else:
        FAILURES.append(what)
        print("FAILED:", what, flush=True)
    return ok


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


# ---- names under a Japanese ANSI code page ----

# Wine takes its ANSI code page from the locale: ja_JP gives 932, as on a Japanese Windows. Where
# the system has no such locale, one is built for this run.
def japanese_environment(folder):
    env = dict(os.environ, LC_ALL="ja_JP.UTF-8", WINEDEBUG="-all")
    have = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    if not any(l.lower().replace("-", "") == "ja_jp.utf8" for l in have):
        path = os.path.join(folder, "locale")
        os.makedirs(path)
        subprocess.run(["localedef", "-i", "ja_JP", "-f", "UTF-8", os.path.join(path, "ja_JP.UTF-8")],
                       check=True, capture_output=True)
        env["LOCPATH"] = path
    return env


def windows_name(path):
    return "Z:" + path.replace("/", "\\")


class Desktop:
    """qimw.exe and the probe that looks at it. The user's QIMW.INI is put aside while the checks
    run and put back afterwards."""

    def __init__(self, args, env, folder):
        self.args, self.env = args, env
        self.program = None
        # The first program that uses windows starts the system's desktop process, which would
        # hold the output pipe of whatever started it open: started here with none.
        subprocess.run([args.wine, args.probe, "texts"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        app_data = self.probe("app-data")[1].strip()
        unix = subprocess.run(["winepath", "-u", app_data], env=env, capture_output=True,
                              text=True, timeout=120).stdout.strip()
        self.profile = os.path.join(unix, "qimw", "QIMW.INI")
        self.kept = os.path.join(folder, "QIMW.INI.kept")
        if os.path.exists(self.profile):
            shutil.move(self.profile, self.kept)

    def restore(self):
        self.forget()
        if os.path.exists(self.kept):
            shutil.move(self.kept, self.profile)

    def probe(self, *words):
        run = subprocess.run([self.args.wine, self.args.probe] + list(words), env=self.env,
                             capture_output=True, timeout=120, stdin=subprocess.DEVNULL)
        return run.returncode, run.stdout.decode("utf-8")

    def start(self, *names, cwd, window="QIM for Windows"):
        self.program = subprocess.Popen([self.args.wine, self.args.qimw] + list(names), env=self.env,
                                        cwd=cwd, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self.probe("wait", window)[0] == 0

    def texts(self):
        return json.loads(self.probe("texts")[1])

    def end(self):
        """Closes the dialog and the console window; the program's exit status."""
        for _ in range(3):
            self.probe("close")
            try:
                return self.program.wait(timeout=20)
            except subprocess.TimeoutExpired:
                pass
        self.program.kill()
        self.program.wait()
        return None

    def forget(self):
        """No profile: the dialog starts with its defaults."""
        if os.path.exists(self.profile):
            os.remove(self.profile)

    def stored(self):
        """The profile's keys and values; the system writes it in UTF-16."""
        if not os.path.exists(self.profile):
            return {}
        text = open(self.profile, "rb").read().decode("utf-16")
        return dict(l.split("=", 1) for l in text.splitlines() if "=" in l)


def wait_for(what, seconds=60):
    end = time.time() + seconds
    while time.time() < end:
        if what():
            return True
        time.sleep(0.2)
    return False


def code_page_932(args):
    with tempfile.TemporaryDirectory() as folder:
        env = japanese_environment(folder)
        desktop = Desktop(args, env, folder)
        try:
            names_under_code_page_932(args, env, folder, desktop)
        finally:
            desktop.restore()
    return finish()


def names_under_code_page_932(args, env, folder, desktop):
    # The run is really one under code page 932: the system says so, and the ANSI form of a
    # command line spells a Japanese word in code page 932.
    status, answer = desktop.probe("code-page", "日本語")
    lines = answer.split()
    check(status == 0 and lines[:1] == ["932"], f"GetACP() is 932 under {env['LC_ALL']}: {answer!r}")
    check(len(lines) > 1 and lines[1].endswith("日本語".encode("cp932").hex().upper()),
          f"the ANSI command line holds the code page 932 bytes of the word: {answer!r}")

    old, new = b"a\r\nb\r\n  c\r\n", b"a\r\nB\r\nc\r\n"
    plain = os.path.join(folder, "plain")
    os.mkdir(plain)
    for name, data in (("old.txt", old), ("new.txt", new)):
        with open(os.path.join(plain, name), "wb") as f:
            f.write(data)
    expected = subprocess.run([args.wine, args.windows, "-b", "-d", "-o", "result.txt", "old.txt", "new.txt"],
                              env=env, cwd=plain, capture_output=True, stdin=subprocess.DEVNULL, timeout=120)
    expected_result = open(os.path.join(plain, "result.txt"), "rb").read()
    check(expected.returncode == 1 and b"!AD" in expected_result, f"the plain run lists: {expected!r}")

    for case, (sub, old_leaf, new_leaf, result_leaf) in enumerate(NAME_CASES):
        where = os.path.join(folder, str(case), sub)
        os.makedirs(where)
        for leaf, data in ((old_leaf, old), (new_leaf, new)):
            with open(os.path.join(where, leaf), "wb") as f:
                f.write(data)
        names = [os.path.join(sub, leaf).replace("/", "\\") for leaf in (old_leaf, new_leaf, result_leaf)]
        label = " | ".join(names)
        cwd = os.path.join(folder, str(case))
        run = subprocess.run([args.wine, args.windows, "-b", "-d", "-o", names[2], names[0], names[1]],
                             env=env, cwd=cwd, capture_output=True, stdin=subprocess.DEVNULL, timeout=120)
        written = os.path.join(where, result_leaf)
        got = open(written, "rb").read() if os.path.exists(written) else None
        check((run.returncode, run.stdout, run.stderr) == (1, expected.stdout, b""),
              f"qim.exe {label}: lists as with plain names: {(run.returncode, run.stdout, run.stderr)!r}")
        check(got == expected_result, f"qim.exe {label}: result written under its name: {got!r}")
        if got is not None:
            os.remove(written)

        # qimw.exe --run: the names in the fields exactly, the result written, the names stored.
        desktop.forget()
        absolute = [windows_name(os.path.join(cwd, n.replace("\\", "/"))) for n in names]
        if not check(desktop.start("--run", *names, cwd=cwd), f"qimw.exe --run {label}: the dialog opens"):
            desktop.end()
            continue
        check(wait_for(lambda: os.path.exists(written) and open(written, "rb").read() == expected_result),
              f"qimw.exe --run {label}: result written under its name")
        texts = desktop.texts()
        check([texts.get(k) for k in ("101", "102", "103")] == absolute and not texts["boxes"],
              f"qimw.exe --run {label}: the fields show the names as given, no box: {texts!r} "
              f"expected {absolute!r}")
        check(desktop.end() == 0, f"qimw.exe --run {label}: ends with status 0")
        stored = desktop.stored()
        check([stored.get(k) for k in ("FNOLD0", "FNNEW0", "FNOUT0")] == absolute,
              f"qimw.exe {label}: the names are stored whole: {stored!r}")

        # Opened again: the history's names come back whole, and a name typed into a field,
        # with the console window's title naming the pair, runs and is kept too.
        os.remove(written)
        if not check(desktop.start(cwd=cwd), f"qimw.exe {label} again: the dialog opens"):
            desktop.end()
            continue
        texts = desktop.texts()
        check([texts.get(k) for k in ("101", "102", "103")] == absolute,
              f"qimw.exe {label} again: the fields show the stored names: {texts!r}")
        # The old file chosen in the chooser in place of what the field holds.
        desktop.probe("type", "101", "x")
        desktop.probe("click", "107")
        desktop.probe("choose", "旧ファイル選択", absolute[0])
        check(wait_for(lambda: desktop.texts().get("101") == absolute[0], 30),
              f"qimw.exe {label} again: the chosen name is in the field: {desktop.texts()!r}")
        typed = absolute[2][:-4] + " 2.txt"
        desktop.probe("type", "103", typed)
        desktop.probe("click", "111")
        # The editor: a program in double quotes, in a folder with a blank, and its own words.
        editor = os.path.join(cwd, "エディタ フォルダ", "probe.exe")
        os.makedirs(os.path.dirname(editor), exist_ok=True)
        shutil.copy(args.probe, editor)
        recorded = os.path.join(cwd, "editor-args")
        desktop.probe("type", "110", f'"{windows_name(editor)}" record {windows_name(recorded)}')
        desktop.probe("click", "104")
        desktop.probe("click", "6")
        second = typed[len(windows_name(cwd)) + 1:].replace("\\", "/")
        check(wait_for(lambda: os.path.exists(os.path.join(cwd, second))),
              f"qimw.exe {label} again: the typed result name is written")
        check(wait_for(lambda: os.path.exists(recorded) and
                       open(recorded, "rb").read() == typed.encode("utf-8") + b"\0"),
              f"qimw.exe {label} again: the editor is started on the result by name")
        texts = desktop.texts()
        check(texts.get("103") == typed, f"qimw.exe {label} again: the typed name stays: {texts!r}")
        title = f"QIM - {old_leaf} : {new_leaf}"
        check(texts.get("console") == title, f"qimw.exe {label} again: console title {texts!r}, expected {title!r}")
        desktop.end()
        check(desktop.stored().get("FNOUT0") == typed, f"qimw.exe {label} again: the typed name is stored")

    # Names over Windows' limit of 259 UTF-16 units: typed, the field keeps every character and
    # Execute refuses the name with its box; on the command line, qimw.exe says so in a box.
    cwd = os.path.join(folder, "0")
    over = windows_name(cwd) + "\\" + "〜" * (259 - len(windows_name(cwd)) - 2) + "😀"
    if check(desktop.start(cwd=cwd), "qimw.exe: the dialog opens for a long name"):
        desktop.probe("type", "101", over)
        desktop.probe("click", "6")
        boxes = [["ファイル名エラー", "QIMW : 旧ファイル名が長すぎます（259 UTF-16 単位まで）"]]
        check(wait_for(lambda: desktop.texts()["boxes"] == boxes, 30),
              f"qimw.exe: a typed name of 260 UTF-16 units is refused: {desktop.texts()!r}")
        check(desktop.texts().get("101") == over, "qimw.exe: the field keeps the long name whole")
        desktop.probe("answer", "1")
    desktop.end()
    if check(desktop.start(over, cwd=cwd, window="コマンドライン"), "qimw.exe: a long name's box opens"):
        texts = desktop.texts()
        check(len(texts["boxes"]) == 1 and texts["boxes"][0][1].startswith(
                  "QIMW : コマンドラインの指定を受け付けられません") and
              texts["boxes"][0][1].endswith("is longer than 259 UTF-16 units"),
              f"qimw.exe: a name of 260 UTF-16 units on the command line is refused: {texts!r}")
        desktop.probe("answer", "1")
    check(desktop.program.wait(timeout=60) == 2, "qimw.exe: a refused command line ends with status 2")


# A folder, the old, the new and the result file's name, each case in a folder of its own.
# Beside Japanese with blanks and trail bytes 0x5C (表, ソ, 能), names that code page 932 cannot
# write: U+301C and U+2212 (which it maps one way only, to U+FF5E and U+FF0D), é, Korean, emoji.
NAME_CASES = [
    ("日本語 フォルダ", "旧 ファイル.txt", "新 ファイル.txt", "結果 ファイル.txt"),
    ("表示", "ﾌｧｲﾙ 旧.txt", "ソース 新.txt", "能力.txt"),
    ("x〜y −1", "café.txt", "한국어 😀.txt", "～ résumé.txt"),
]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("check", choices=["refused", "imports", "same-as-linux", "code-page-932"])
    p.add_argument("programs", nargs="*")
    p.add_argument("--wine", default="wine")
    p.add_argument("--platform")
    p.add_argument("--library")
    p.add_argument("--objdump")
    p.add_argument("--linux")
    p.add_argument("--windows")
    p.add_argument("--golden")
    p.add_argument("--qimw")
    p.add_argument("--probe")
    p.add_argument("--pairs", type=int, default=16)
    args = p.parse_intermixed_args()
    os.environ["WINEDEBUG"] = "-all"  # Wine's own notes would mix with the programs' output
    LINUX_ENV["WINEDEBUG"] = WINDOWS_ENV["WINEDEBUG"] = "-all"
    return {"refused": refused, "imports": imports, "same-as-linux": same_as_linux,
            "code-page-932": code_page_932}[args.check](args)


if __name__ == "__main__":
    sys.exit(main())
