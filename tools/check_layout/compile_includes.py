#!/usr/bin/env python3
"""Holds every module's compiles to the include roots qs_module gave it, and
every test program's to those qs_test gave it.

Reads the build's compile commands (compile_commands.json) and the roots
the configure wrote for each module, each program of a module's folder and
each test program (module_roots.json, from cmake/modules.cmake) and fails
on a compile of a module or a test that is given a folder inside the
source or build tree beyond those roots (-I, -isystem, -iquote,
-idirafter, however spelled), or a forced include (-include, -imacros)
inside the tree other than its shared precompiled header. A test program
sees the roots of the modules its DEPS reach and the tests' support root:
what it includes of any other module, or of another topic's test folder,
is found nowhere. The configure checks the properties qs_module set;
this reads what the compiler is told, whichever road it came by
(include_directories() before qs_module, -I among the compile options, an
INTERFACE library carrying one). Folders outside the tree are the
packages'.

Every object of the build is placed before it is judged: a module's
library's (qs_<m>), a program's (qs_executable), any other target's made
in a module's folder or from a module's file (an OBJECT library of another
name whose objects a module takes in is that module's code, held to its
roots), a test program's (qs_test), or the other objects of tests/ (the
support library, the desktop tests), fuzz targets', benchmarks' and
precompiled headers' own, which see more by design. An object placed nowhere fails: the check
would not know what it may see. A build with no module compile to read
fails too: the check would hold nothing.

  --build: the build folder (its compile_commands.json and module_roots.json).
"""

import argparse
import json
import os
import re
import shlex
import sys

# Options that name a folder to search, longest first so that a prefix
# reads as its own option.
DIR_OPTIONS = ("--include-directory=", "--include-directory", "-idirafter", "-isystem", "-iquote", "-I")
FILE_OPTIONS = ("-imacros", "-include")
OBJECT_RE = re.compile(r"CMakeFiles/qs_([A-Za-z0-9_]+)\.dir/")
TARGET_RE = re.compile(r"CMakeFiles/([^/]+)\.dir/")
# Objects that are no module's, by where the build makes them: the test
# programs and their support, the fuzz targets and their replays, the
# benchmarks, the shared precompiled headers.
OTHERS = ("tests/", "fuzz/", "bench/", "CMakeFiles/qs_pch.dir/", "CMakeFiles/qs_test_pch.dir/")


def option_values(args, options):
    """(option, value) for each use of one of `options`, joined or apart."""
    out = []
    i = 0
    while i < len(args):
        a = args[i]
        for o in options:
            if a == o and i + 1 < len(args):
                out.append((o, args[i + 1]))
                i += 1
                break
            if a.startswith(o) and a != o:
                out.append((o, a[len(o):]))
                break
        i += 1
    return out


def inside(path, folder):
    return path == folder or path.startswith(folder.rstrip("/") + "/")


def place(output, source_file, roots, allowed, programs, tests):
    """(the target's name, whose roots it may see: ("module", m),
    ("program", p) or ("test", t)) for an object; ("other", None) for one
    of OTHERS; None where it is placed nowhere."""
    built = os.path.realpath(roots["build"])
    rel = os.path.relpath(output, built).replace("\\", "/")
    target = TARGET_RE.search(rel)
    name = target.group(1) if target else os.path.basename(rel)
    m = OBJECT_RE.search(rel)
    if m and m.group(1) in allowed:
        return name, ("module", m.group(1))
    if name in programs:
        return name, ("program", name)
    if name in tests and rel.startswith("tests/"):
        return name, ("test", name)
    if rel.startswith(OTHERS):
        return name, ("other", None)
    folder = re.match(r"src/([A-Za-z0-9_]+)/", rel)
    if folder and folder.group(1) in allowed:
        return name, ("module", folder.group(1))
    src = os.path.join(os.path.realpath(roots["source"]), "src")
    path = os.path.realpath(source_file)
    if inside(path, src):
        first = os.path.relpath(path, src).split(os.sep, 1)[0]
        if first in allowed:
            return name, ("module", first)
    return None


def check(build):
    problems = []
    with open(os.path.join(build, "module_roots.json"), encoding="utf-8") as f:
        roots = json.load(f)
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        commands = json.load(f)
    tree = [os.path.realpath(roots["source"]), os.path.realpath(roots["build"])]
    pch = os.path.realpath(os.path.join(roots["build"], "CMakeFiles", "qs_pch.dir"))
    test_pch = os.path.realpath(os.path.join(roots["build"], "CMakeFiles", "qs_test_pch.dir"))
    allowed = {m: {os.path.realpath(r) for r in rs} for m, rs in roots["modules"].items()}
    programs = {p: {os.path.realpath(r) for r in rs} for p, rs in roots.get("programs", {}).items()}
    tests = {t: {os.path.realpath(r) for r in rs} for t, rs in roots.get("tests", {}).items()}
    read = tests_read = 0
    for entry in commands:
        args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        output = args[args.index("-o") + 1] if "-o" in args[:-1] else entry.get("output", "")
        where = entry.get("directory", build)
        file = os.path.join(where, entry["file"])
        placed = place(os.path.realpath(os.path.join(where, output)), file, roots, allowed, programs, tests)
        if placed is None:
            problems.append(f"{entry['file']} is compiled into {output}, an object of no module, program, test, "
                            f"fuzz target or benchmark: the check cannot tell what it may see")
            continue
        name, (kind, owner) = placed
        if kind == "other":
            continue
        own_pch = pch
        if kind == "module":
            read += 1
            may_see, whose = allowed[owner], f"qs_module({owner})"
        elif kind == "test":
            tests_read += 1
            may_see, whose, own_pch = tests[owner], f"qs_test({owner[len('test_'):]})", test_pch
        else:
            may_see, whose = programs[owner], f"qs_executable({owner})"
        for option, value in option_values(args, DIR_OPTIONS) + option_values(args, FILE_OPTIONS):
            value = value.lstrip("=")
            path = os.path.realpath(os.path.join(where, value))
            if not any(inside(path, t) for t in tree):
                continue
            if option in FILE_OPTIONS:
                if inside(path, own_pch):
                    continue
                problems.append(f"{name}: {entry['file']} is compiled with {option} {value}, a file of the "
                                f"tree forced in outside {whose}")
            elif path not in may_see:
                problems.append(f"{name}: {entry['file']} is compiled with {option}{value}, a folder "
                                f"{whose} did not give it; a module sees only the roots of the modules "
                                f"it names, a test those its DEPS reach")
    if read == 0:
        problems.append(f"no compile of a module in {build}/compile_commands.json: nothing was checked")
    return problems, read, tests_read


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True)
    args = parser.parse_args(argv)
    problems, read, tests_read = check(args.build)
    for p in sorted(set(problems)):
        print("compile-includes: " + p)
    if problems:
        return 1
    print(f"compile-includes: {read} compiles of modules use only the roots qs_module gave them, "
          f"{tests_read} of test programs those qs_test gave them")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
