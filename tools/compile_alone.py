#!/usr/bin/env python3
"""Compiles each source file of a build on its own, as no unity unit does.

    tools/compile_alone.py <build folder> [-j N] [--since REV] [--root TREE] [<file>...]

The build compiles most targets in unity units (several .cpp files
included one after another into one unit), where a file that misses an
include still compiles when a file before it in the unit included the
header. Each file of each unity unit of the folder's compile_commands.json
is compiled here alone, with its unit's own command (its target's flags and
precompiled header), as a syntax check (`-fsyntax-only`, no object made;
through ccache when the build has it). A file a build compiles outside any
unit is compiled alone there already.

With files named, or `--since REV` (the files changed since that commit,
committed or not), only those are checked: a changed .cpp file, and each
.cpp file that includes a changed header by its name. Prints each file that
does not compile alone with the compiler's words, the files of the tree
that no compile of the folder reaches, and the CPU time spent; fails when a
file did not compile.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from clang_syntax import run_compiles, syntax_command  # noqa: E402

UNITY_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_FOLDERS = ("src", "tests")
# ccache declines a compile that reads a precompiled header without these.
CCACHE_ENV = {"CCACHE_SLOPPINESS": "pch_defines,time_macros,include_file_mtime,include_file_ctime"}


def unity_sources(unit):
    with open(unit, encoding="utf-8", errors="replace") as f:
        return [os.path.normpath(p) for p in UNITY_INCLUDE.findall(f.read())]


def alone_commands(entries):
    """{source: (the command compiling it alone, its folder)} for each file
    of a unity unit (the first unit that holds it), and the set of files
    compiled outside any unit."""
    alone, outside = {}, set()
    for e in entries:
        unit = os.path.normpath(os.path.join(e["directory"], e["file"]))
        if os.sep + "Unity" + os.sep not in unit:
            outside.add(unit)
            continue
        if not os.path.exists(unit):
            continue
        command = syntax_command(e)
        for src in unity_sources(unit):
            if src not in alone:
                alone[src] = ([src if os.path.normpath(w) == unit else w for w in command], e["directory"])
    return alone, outside


def tree_sources(root):
    found = set()
    for folder in SOURCE_FOLDERS:
        for dirpath, dirs, files in os.walk(os.path.join(root, folder)):
            dirs[:] = [d for d in dirs if d != "node_modules"]
            found.update(os.path.join(dirpath, f) for f in files if f.endswith(".cpp"))
    return found


def changed_since(root, rev):
    """The files of the tree changed since `rev`, committed or not."""
    out = set()
    for args in (["diff", "--name-only", rev], ["ls-files", "--others", "--exclude-standard"]):
        listed = subprocess.run(["git", "-C", root, *args], check=True, capture_output=True, text=True).stdout
        out.update(os.path.join(root, line) for line in listed.splitlines() if line)
    return {p for p in out if os.path.exists(p)}


def narrowed(root, sources, named):
    """The sources among `named` and those including a named header by its
    name ("<module>/file.h" or, in the header's own folder, "file.h")."""
    picked = {p for p in named if p in sources}
    headers = [p for p in named if p.endswith(".h")]
    if not headers:
        return picked
    for src in sources:
        try:
            with open(src, encoding="utf-8", errors="replace") as f:
                included = set(UNITY_INCLUDE.findall(f.read()))
        except OSError:
            continue
        for h in headers:
            rel = os.path.relpath(h, root).replace(os.sep, "/")
            parts = rel.split("/")
            as_module = "/".join(parts[1:]) if parts[0] in ("src", "tests") else rel
            if as_module in included or (os.path.dirname(h) == os.path.dirname(src) and parts[-1] in included):
                picked.add(src)
                break
    return picked


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("build")
    ap.add_argument("files", nargs="*", help="only these files (a header: the files including it)")
    ap.add_argument("-j", type=int, default=4)
    ap.add_argument("--since", help="only the files changed since this commit")
    ap.add_argument("--root", default=os.path.dirname(os.path.abspath(os.path.dirname(__file__))),
                    help="the source tree (default: the one holding this script)")
    a = ap.parse_intermixed_args()
    build = os.path.abspath(a.build)
    root = os.path.abspath(a.root)
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    alone, outside = alone_commands(entries)
    unreached = sorted(p for p in tree_sources(root) if p not in alone and p not in outside)

    todo = sorted(alone)
    if a.files or a.since:
        named = {os.path.abspath(p) for p in a.files}
        if a.since:
            named |= changed_since(root, a.since)
        todo = sorted(narrowed(root, set(alone), named))

    env = dict(os.environ)
    launcher = []
    if shutil.which("ccache") and os.environ.get("CCACHE_DISABLE") != "1":
        launcher = ["ccache"]
        env.update(CCACHE_ENV)

    def compile_alone(src):
        command, folder = alone[src]
        r = subprocess.run(launcher + command, cwd=folder, env=env, capture_output=True, text=True)
        return src, r.returncode, r.stderr

    failed, cpu = run_compiles(todo, compile_alone, a.j,
                               lambda src: f"== {os.path.relpath(src, root)} does not compile alone")
    if not (a.files or a.since):
        for p in unreached:
            print(f"-- {os.path.relpath(p, root)}: no compile of {build} reaches it")
    print(f"compile alone: {len(todo)} files, {failed} do not compile alone, {cpu:.0f} s CPU")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
