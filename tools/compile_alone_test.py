#!/usr/bin/env python3
"""Checks compile_alone.py on a made-up build: a unity unit of two files,
the second of which calls what only the first one's header declares. The
unit compiles; alone, the second file does not, and the check names it
(and a source of the tree that no compile reaches), and a header named
narrows the check to the files that include it.

  --cxx: the compiler of the calling build (CTest passes its own).
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
COMPILE_ALONE = os.path.join(HERE, "compile_alone.py")

TREE = {
    "src/m/a.h": "#pragma once\nint a_value();\n",
    "src/m/a.cpp": '#include "a.h"\nint a_value() { return 1; }\n',
    # Finds a_value only after a.cpp in the same unit.
    "src/m/b.cpp": "int b_value() { return a_value() + 1; }\n",
    # In no unit of the build.
    "src/m/c.cpp": "int c_value() { return 3; }\n",
}


def run(args):
    env = dict(os.environ, CCACHE_DISABLE="1")
    done = subprocess.run([sys.executable, COMPILE_ALONE, *args], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, env=env, timeout=120)
    return done.returncode, done.stdout


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cxx", default="c++")
    args = parser.parse_args(argv)
    failures = []
    with tempfile.TemporaryDirectory(prefix="compile_alone.") as root:
        for rel, text in TREE.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                f.write(text)
        build = os.path.join(root, "build")
        unit = os.path.join(build, "src", "m", "CMakeFiles", "qs_m.dir", "Unity", "unity_0_cxx.cxx")
        os.makedirs(os.path.dirname(unit))
        with open(unit, "w", encoding="utf-8") as f:
            f.write("".join(f'#include "{os.path.join(root, "src", "m", n)}"\n' for n in ("a.cpp", "b.cpp")))
        command = f"{args.cxx} -std=c++20 -o src/m/CMakeFiles/qs_m.dir/Unity/unity_0_cxx.cxx.o -c {unit}"
        with open(os.path.join(build, "compile_commands.json"), "w", encoding="utf-8") as f:
            json.dump([{"directory": build, "command": command, "file": unit}], f)
        if subprocess.run(command.replace("-o src/m/CMakeFiles/qs_m.dir/Unity/unity_0_cxx.cxx.o", "-fsyntax-only"),
                          shell=True, cwd=build).returncode != 0:
            failures.append("the made-up unit does not compile")

        rc, out = run([build, "--root", root, "-j", "2"])
        if rc == 0 or "== src/m/b.cpp does not compile alone" not in out or "a_value" not in out:
            failures.append(f"the file that leans on its unit is not named:\n{out}")
        if "src/m/a.cpp does not compile" in out:
            failures.append(f"a file that compiles alone is named:\n{out}")
        if "-- src/m/c.cpp: no compile of" not in out or "compile alone: 2 files, 1 do not" not in out:
            failures.append(f"the whole tree's check does not say what it read:\n{out}")

        rc, out = run([build, "--root", root, os.path.join(root, "src", "m", "a.h")])
        if rc != 0 or "compile alone: 1 files, 0 do not" not in out:
            failures.append(f"a header named does not narrow the check to its includers:\n{out}")
    for f in failures:
        print("compile-alone test: " + f)
    if failures:
        return 1
    print("compile-alone test: the file that leans on its unit is named, a named header narrows the check")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
