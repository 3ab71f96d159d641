#!/usr/bin/env python3
"""Checks that the compiler enforces the module rule.

Configures a small made-up tree through the project's cmake/modules.cmake
and builds its targets one by one: the modules and tests that keep the rule
compile; each that includes a module it may not see, or a test another
topic's test helper, fails on that include. An include directory given
outside qs_module stops the configure where the properties show it, and
one given to a module or a test program by another road fails
compile_includes.py on the tree's compile commands where only the
compiler's flags do.

  --cmake, --generator, --make-program, --cxx: the tools of the calling
  build (CTest passes its own).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
MODULES_CMAKE = os.path.normpath(os.path.join(HERE, "..", "..", "cmake", "modules.cmake"))

TOP = """cmake_minimum_required(VERSION 3.25)
project(scratch LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
# The rule is about include roots; the shared precompiled headers only cost time here.
set(CMAKE_DISABLE_PRECOMPILE_HEADERS ON)
find_package(nlohmann_json 3 REQUIRED)
find_package(GTest REQUIRED)
include([=[{modules}]=])
add_library(qs_test_support INTERFACE)
qs_include_root(${{QS_TEST_SUPPORT_ROOT}} support ${{CMAKE_SOURCE_DIR}}/tests/support)
target_include_directories(qs_test_support INTERFACE ${{QS_TEST_SUPPORT_ROOT}})
# The real support library holds the test programs' one main.
target_link_libraries(qs_test_support INTERFACE GTest::gtest_main)
foreach(m alpha beta gamma inner delta stray leak sneak pry)
  add_subdirectory(src/${{m}})
endforeach()
foreach(t ok peek nosy)
  add_subdirectory(tests/${{t}})
endforeach()
"""

TREE = {
    "src/alpha/CMakeLists.txt": "qs_module(alpha)\n",
    "src/alpha/a.h": "#pragma once\ninline int alpha_value() { return 1; }\n",
    "src/alpha/a.cpp": '#include "alpha/a.h"\nint alpha_twice() { return 2 * alpha_value(); }\n',
    # beta's header includes alpha's: DEPS pass alpha on.
    "src/beta/CMakeLists.txt": "qs_module(beta DEPS alpha)\n",
    "src/beta/b.h": '#pragma once\n#include "alpha/a.h"\ninline int beta_value() { return alpha_value() + 1; }\n',
    "src/beta/b.cpp": '#include "beta/b.h"\nint beta_twice() { return 2 * beta_value(); }\n',
    # gamma uses alpha in its .cpp only: PRIVATE_DEPS keep it inside.
    "src/gamma/CMakeLists.txt": "qs_module(gamma PRIVATE_DEPS alpha)\n",
    "src/gamma/g.h": "#pragma once\nint gamma_value();\n",
    "src/gamma/g.cpp": '#include "gamma/g.h"\n#include "alpha/a.h"\nint gamma_value() { return alpha_value() + 2; }\n',
    # inner keeps a header of its own: its files and the tests reach it, no
    # other module does.
    "src/inner/CMakeLists.txt": "qs_module(inner PRIVATE_HEADERS inner_detail.h)\n",
    "src/inner/i.h": "#pragma once\nint inner_value();\n",
    "src/inner/inner_detail.h": "#pragma once\ninline int inner_detail() { return 3; }\n",
    "src/inner/i.cpp": '#include "inner/i.h"\n#include "inner/inner_detail.h"\nint inner_value() { return inner_detail(); }\n',
    "src/delta/CMakeLists.txt":
        "qs_module(delta DEPS beta gamma PRIVATE_DEPS inner)\n"
        "qs_executable(delta_tool SOURCES main/main.cpp DEPS delta alpha)\n",
    # The folder's program sees what it names and what those pass on.
    "src/delta/main/main.cpp":
        '#include "alpha/a.h"\n#include "beta/b.h"\nint main() { return beta_value() - alpha_value() - 1; }\n',
    "src/delta/d.cpp":
        '#include "beta/b.h"\n#include "gamma/g.h"\n#include "inner/i.h"\n'
        "int delta_value() { return beta_value() + gamma_value() + inner_value(); }\n",
    # Faults: each includes a header its module may not see.
    "src/stray/CMakeLists.txt": "qs_module(stray DEPS alpha)\n",
    "src/stray/s.cpp": '#include "alpha/a.h"\n#include "beta/b.h"\nint stray_value() { return beta_value(); }\n',
    "src/leak/CMakeLists.txt": "qs_module(leak DEPS gamma)\n",
    "src/leak/l.cpp": '#include "gamma/g.h"\n#include "alpha/a.h"\nint leak_value() { return alpha_value(); }\n',
    "src/sneak/CMakeLists.txt": "qs_module(sneak DEPS alpha)\n",
    "src/sneak/s.cpp": '#include "alpha/a.h"\n#include "support/helper.h"\nint sneak_value() { return helper_value(); }\n',
    "src/pry/CMakeLists.txt": "qs_module(pry DEPS inner)\n",
    "src/pry/p.cpp": '#include "inner/i.h"\n#include "inner/inner_detail.h"\nint pry_value() { return inner_detail(); }\n',
    "tests/support/helper.h": "#pragma once\ninline int helper_value() { return 7; }\n",
    # A test sees what its DEPS reach, through private edges too, and support/.
    "tests/ok/CMakeLists.txt": "qs_test(ok DEPS delta)\n",
    "tests/ok/ok_test.cpp":
        '#include "alpha/a.h"\n#include "gamma/g.h"\n#include "inner/inner_detail.h"\n#include "support/helper.h"\n'
        "int seen() { return alpha_value() + gamma_value() + inner_detail() + helper_value(); }\n",
    "tests/peek/CMakeLists.txt": "qs_test(peek DEPS beta)\n",
    "tests/peek/peek_test.cpp":
        '#include "beta/b.h"\n#include "gamma/g.h"\nint peek() { return gamma_value(); }\n',
    # A helper of ok's own tests, which no other test sees.
    "tests/ok/ok_fixture.h": "#pragma once\ninline int ok_fixture() { return 5; }\n",
    "tests/nosy/CMakeLists.txt": "qs_test(nosy DEPS delta)\n",
    "tests/nosy/nosy_test.cpp":
        '#include "beta/b.h"\n#include "ok/ok_fixture.h"\nint nosy() { return ok_fixture(); }\n',
}

# Each is a module given an include directory outside its qs_module: the
# configure stops, naming the module.
REACHES = [
    ("another module's private headers", "qs_gamma",
     "target_include_directories(qs_gamma PRIVATE ${QS_INNER_ROOT}/inner)\n"),
    ("the whole source folder, passed on", "qs_alpha",
     "target_include_directories(qs_alpha PUBLIC ${CMAKE_SOURCE_DIR}/src)\n"),
    ("another module's private headers, carried by an INTERFACE library it links", "qs_gamma",
     "add_library(peek_roots INTERFACE)\n"
     "target_include_directories(peek_roots INTERFACE ${QS_INNER_ROOT}/inner)\n"
     "target_link_libraries(qs_gamma PRIVATE peek_roots)\n"),
    ("the source folder as a system folder, two INTERFACE libraries away", "qs_beta",
     "add_library(far_roots INTERFACE)\n"
     "target_include_directories(far_roots SYSTEM INTERFACE ${CMAKE_SOURCE_DIR}/src)\n"
     "add_library(near_roots INTERFACE)\n"
     "target_link_libraries(near_roots INTERFACE far_roots)\n"
     "target_link_libraries(qs_beta PUBLIC near_roots)\n"),
]

# Each gives a module or a test a folder by a road the properties do not
# show: the configure goes through and the compile commands' check fails,
# naming it. (why, the target, the line, whether it goes before the
# folder's declaration, the folder's CMakeLists.txt)
DELTA, OK = "src/delta/CMakeLists.txt", "tests/ok/CMakeLists.txt"
OTHER_ROADS = [
    ("include_directories() before qs_module", "qs_delta",
     "include_directories(${QS_INNER_ROOT}/inner)\n", True, DELTA),
    ("-I among the module's compile options", "qs_gamma",
     "target_compile_options(qs_gamma PRIVATE -I${QS_INNER_ROOT}/inner)\n", False, DELTA),
    ("-isystem and the folder apart, among the compile options", "qs_gamma",
     "target_compile_options(qs_gamma PRIVATE \"SHELL:-isystem ${CMAKE_SOURCE_DIR}/src\")\n", False, DELTA),
    ("an INTERFACE library carrying -I", "qs_gamma",
     "add_library(peek_flags INTERFACE)\n"
     "target_compile_options(peek_flags INTERFACE -I${QS_INNER_ROOT}/inner)\n"
     "target_link_libraries(qs_gamma PRIVATE peek_flags)\n", False, DELTA),
    ("a header of another module forced in", "qs_gamma",
     "target_compile_options(qs_gamma PRIVATE -include ${CMAKE_SOURCE_DIR}/src/inner/inner_detail.h)\n", False,
     DELTA),
    ("an OBJECT library of another name, given another module's inner root, taken into the module", "delta_parts",
     "add_library(delta_parts OBJECT d.cpp)\n"
     "target_include_directories(delta_parts PRIVATE ${QS_INNER_ROOT}/inner)\n"
     "target_link_libraries(qs_delta PRIVATE delta_parts)\n", False, DELTA),
    ("the folder's program given another module's inner root", "delta_tool",
     "target_include_directories(delta_tool PRIVATE ${QS_INNER_ROOT}/inner)\n", False, DELTA),
    ("a test program given the source folder", "test_ok",
     "target_include_directories(test_ok PRIVATE ${CMAKE_SOURCE_DIR}/src)\n", False, OK),
    ("a test program given the tests' folder, where every topic's helpers lie", "test_ok",
     "target_include_directories(test_ok PRIVATE ${CMAKE_SOURCE_DIR}/tests)\n", False, OK),
]
COMPILE_INCLUDES = os.path.join(HERE, "compile_includes.py")

# Targets that keep the rule.
GOOD = ["qs_inner", "qs_delta", "test_ok"]
# (target, the header its build must fail to find, why)
BAD = [
    ("qs_stray", "beta/b.h", "a module not named in DEPS"),
    ("qs_leak", "alpha/a.h", "a module that a named module keeps in its PRIVATE_DEPS"),
    ("qs_sneak", "support/helper.h", "the tests' support folder from a module"),
    ("test_peek", "gamma/g.h", "a module the test's DEPS do not reach"),
    ("test_nosy", "ok/ok_fixture.h", "a helper of another topic's tests"),
    ("qs_pry", "inner/inner_detail.h", "a header a named module keeps private (PRIVATE_HEADERS)"),
]


def run(command, cwd):
    done = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, errors="replace", timeout=300)
    return done.returncode, done.stdout


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--generator", default="Ninja")
    parser.add_argument("--make-program", default="")
    parser.add_argument("--cxx", default="")
    args = parser.parse_args(argv)

    failures = []
    tmp = tempfile.mkdtemp(prefix="include_roots.")
    try:
        source, build = os.path.join(tmp, "src-tree"), os.path.join(tmp, "build")
        files = dict(TREE)
        files["CMakeLists.txt"] = TOP.format(modules=MODULES_CMAKE)
        for rel, text in files.items():
            path = os.path.join(source, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        configure = [args.cmake, "-S", source, "-B", build, "-G", args.generator,
                     "-DCMAKE_BUILD_TYPE=Debug"]
        if args.make_program:
            configure.append(f"-DCMAKE_MAKE_PROGRAM={args.make_program}")
        if args.cxx:
            configure.append(f"-DCMAKE_CXX_COMPILER={args.cxx}")
        rc, out = run(configure, tmp)
        if rc != 0:
            print("include-roots: the scratch tree does not configure:\n" + out)
            return 1

        for why, target, line in REACHES:
            reach_source, reach_build = source + "-reach", build + "-reach"
            shutil.rmtree(reach_source, ignore_errors=True)
            shutil.copytree(source, reach_source, symlinks=True)
            with open(os.path.join(reach_source, "src", "delta", "CMakeLists.txt"), "a", encoding="utf-8") as f:
                f.write(line)
            rc_reach, out_reach = run([a.replace(source, reach_source).replace(build, reach_build)
                                       for a in configure], tmp)
            if rc_reach == 0:
                failures.append(f"a configure with {why} given to {target} goes through")
            elif f"{target}: include directories given outside qs_module" not in out_reach:
                failures.append(f"the configure with {why} fails, but not on {target}'s roots:\n{out_reach}")
            shutil.rmtree(reach_build, ignore_errors=True)

        rc, out = run([sys.executable, COMPILE_INCLUDES, "--build", build], tmp)
        if rc != 0:
            failures.append("the clean tree's compile commands fail the check:\n" + out)
        for why, target, line, before, lists in OTHER_ROADS:
            road_source, road_build = source + "-road", build + "-road"
            shutil.rmtree(road_source, ignore_errors=True)
            shutil.copytree(source, road_source, symlinks=True)
            lists = os.path.join(road_source, lists)
            with open(lists, encoding="utf-8") as f:
                text = f.read()
            with open(lists, "w", encoding="utf-8") as f:
                f.write(line + text if before else text + line)
            rc_road, out_road = run([a.replace(source, road_source).replace(build, road_build) for a in configure],
                                    tmp)
            if rc_road != 0:
                failures.append(f"the configure with {why} fails before the compile commands are read:\n{out_road}")
            else:
                rc_road, out_road = run([sys.executable, COMPILE_INCLUDES, "--build", road_build], tmp)
                if rc_road == 0:
                    failures.append(f"compile commands with {why} for {target} pass the check")
                elif f"{target}: " not in out_road:
                    failures.append(f"the check of {why} fails, but not on {target}:\n{out_road}")
            shutil.rmtree(road_build, ignore_errors=True)

        rc, out = run([args.cmake, "--build", build, "--target"] + GOOD, tmp)
        if rc != 0:
            failures.append("targets that keep the rule do not build:\n" + out)
        for target, header, why in BAD:
            rc, out = run([args.cmake, "--build", build, "--target", target], tmp)
            if rc == 0:
                failures.append(f"{target} builds although it includes {why} ({header})")
            # The missing header in GCC's words or in clang's.
            elif f"{header}: No such file or directory" not in out and f"'{header}' file not found" not in out:
                failures.append(f"{target} fails, but not on {header}:\n{out}")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)

    for f in failures:
        print("include-roots: " + f)
    if failures:
        return 1
    print(f"include-roots: {len(GOOD)} targets that keep the rule build, "
          f"{len(BAD)} that break it fail on the include, {len(REACHES)} roots given elsewhere stop the configure, "
          f"{len(OTHER_ROADS)} given by other roads fail the compile commands' check")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
