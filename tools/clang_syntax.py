#!/usr/bin/env python3
"""Checks with clang alone, no code made, the compiles that a clang build
folder lists and that the named targets do not build.

    tools/clang_syntax.py <clang build folder> [<target>...] [-j N]

The sanitizer build compiles a few modules with clang; the rest are built
by GCC only, which takes code that clang refuses (a lambda capturing a
structured binding, before clang 16). Each compile of the folder's
compile_commands.json that the targets' build does not include (ninja
lists the targets' commands) runs again as `-fsyntax-only`, with the
folder's precompiled headers (made first where the targets did not). Files the
build itself writes (other than its unity units) are left out. Prints the
failures and the CPU time spent; fails when a compile failed.
"""

import argparse
import json
import os
import resource
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor


def outputs_of(build, targets):
    """The object files the targets' build compiles."""
    if not targets:
        return set()
    listed = subprocess.run(["ninja", "-C", build, "-t", "commands", *targets], check=True, capture_output=True,
                            text=True).stdout
    outs = set()
    for line in listed.splitlines():
        words = line.split()
        for i, w in enumerate(words[:-1]):
            if w == "-o":
                outs.add(os.path.normpath(os.path.join(build, words[i + 1])))
    return outs


def syntax_command(entry):
    """The entry's compile as a syntax check: no object, no dependency file."""
    words = shlex.split(entry["command"])
    out = []
    skip = False
    for w in words:
        if skip:
            skip = False
            continue
        if w in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if w in ("-c", "-MD", "-MMD"):
            continue
        out.append(w)
    return out[:1] + ["-fsyntax-only"] + out[1:]


def run_compiles(items, compile_one, jobs, refused):
    """Runs compile_one(item) -> (source, return code, the compiler's
    words) for each item on `jobs` threads, printing refused(source) and the
    words of each that failed. Returns how many failed and the CPU seconds
    the compiles took."""
    failed = 0
    with ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        for src, rc, err in pool.map(compile_one, items):
            if rc != 0:
                failed += 1
                print(refused(src), flush=True)
                sys.stdout.write(err)
    use = resource.getrusage(resource.RUSAGE_CHILDREN)
    return failed, use.ru_utime + use.ru_stime


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("targets", nargs="*")
    ap.add_argument("-j", type=int, default=os.cpu_count())
    a = ap.parse_intermixed_args()
    build = os.path.abspath(a.build)
    entries = json.load(open(os.path.join(build, "compile_commands.json")))
    built = outputs_of(build, a.targets)
    seen_sources = set()
    todo = []
    for e in entries:
        out = os.path.normpath(os.path.join(e["directory"], e.get("output", ""))) if e.get("output") else None
        if out is None:
            words = shlex.split(e["command"])
            out = os.path.normpath(os.path.join(e["directory"], words[words.index("-o") + 1]))
        src = os.path.normpath(e["file"])
        if out in built:
            seen_sources.add(src)
            continue
        if not os.path.exists(src):
            continue
        if src.startswith(build + os.sep) and os.sep + "Unity" + os.sep not in src:
            continue
        todo.append((src, e))
    # A file the targets compile under another target (a fuzz target's
    # replay) is checked already.
    todo = [(src, e) for src, e in todo if src not in seen_sources]

    # The precompiled headers they read, made where the targets did not.
    headers = set()
    for _, e in todo:
        words = shlex.split(e["command"])
        headers.update(words[i + 2] for i, w in enumerate(words[:-2]) if w == "-include-pch")
    missing = sorted(os.path.relpath(h, build) for h in headers if not os.path.exists(h))
    if missing:
        subprocess.run(["ninja", "-C", build, *missing], check=True, stdout=subprocess.DEVNULL)

    def check(item):
        src, e = item
        r = subprocess.run(syntax_command(e), cwd=e["directory"], capture_output=True, text=True)
        return src, r.returncode, r.stderr

    failed, cpu = run_compiles(todo, check, a.j, lambda src: f"== clang refuses {os.path.relpath(src, build)}")
    print(f"clang syntax check: {len(todo)} compiles, {failed} refused, {cpu:.0f} s CPU")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
