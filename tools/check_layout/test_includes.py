"""A test includes only what its qs_test DEPS reach.

A test in tests/<t>/ includes headers of the modules its DEPS name, of
those their own DEPS reach, of what the shared support library links,
support/ and local files; never another topic's test folder (a helper
that tests of several topics share lives in tests/support/). Its DEPS
name modules that exist, and its files keep the include forms
(include_forms).
"""

import os
import re

import common
import include_forms
from planted import CLEAN_TREE


def reachable(start_modules, graph):
    seen = set()
    todo = list(start_modules)
    while todo:
        v = todo.pop()
        if v in seen:
            continue
        seen.add(v)
        todo.extend(graph.get(v, ()))
    return seen


def support_modules(root, modules):
    """Modules linked by the shared test support library, which every test
    links."""
    path = os.path.join(root, "tests", "CMakeLists.txt")
    if not os.path.isfile(path):
        return []
    with open(path, encoding="utf-8", errors="replace") as f:
        text = common.strip_cmake_comments(f.read())
    found = []
    for m in re.finditer(r"target_link_libraries\s*\(\s*qs_test_support\b([^)]*)\)", text):
        for name in re.findall(r"(?<![A-Za-z0-9_:])qs_([A-Za-z0-9_]+)", m.group(1)):
            if name in modules:
                found.append(name)
    return found


def check(tree, problems):
    # Tests: they link their DEPS, everything those link, and the shared
    # support library with what it links.
    root, modules, folder_set = tree.root, tree.modules, tree.folder_set
    tests = os.path.join(root, "tests")
    if not os.path.isdir(tests):
        return
    support_links = support_modules(root, modules)
    for t in sorted(os.listdir(tests)):
        folder = os.path.join(tests, t)
        if not os.path.isdir(folder):
            continue
        for path in common.source_files(folder):
            include_forms.check_path(tree, path, tree.rel(path), problems)
        cmake = os.path.join("tests", t, "CMakeLists.txt")
        if not os.path.isfile(os.path.join(root, cmake)):
            continue
        decl = common.parse_call(root, cmake, "qs_test")
        if decl is None:
            continue
        named = []
        for dep, line in decl.deps:
            if dep in modules:
                named.append(dep)
            elif dep not in folder_set and not common.is_outside_target(dep):
                problems.append(
                    f"{decl.path}:{line}: test {decl.name} names '{dep}' in "
                    f"its DEPS but there is no module src/{dep}/")
        allowed = reachable(named + support_links, tree.graph)
        for path in common.source_files(folder):
            for number, header, quoted in common.includes(path):
                n = common.module_of_include(header, folder_set)
                if quoted and n is not None and not tree.is_project_header(header) and \
                        os.path.isfile(os.path.join(tests, header)):
                    problems.append(
                        f'{tree.rel(path)}:{number}: includes "{header}" from the tests of '
                        f"{n}: a helper that tests of several topics share lives in "
                        f'tests/{common.TEST_SUPPORT}/ ("{common.TEST_SUPPORT}/...")')
                    continue
                if n is None or n in allowed or not quoted and not tree.is_project_header(header):
                    continue
                problems.append(
                    f'{tree.rel(path)}:{number}: includes "{header}" of module '
                    f"{n}, which test {decl.name} does not reach: add {n} "
                    f"to DEPS in {decl.path}")


# (what is wrong, files changed from the clean tree (None removes one),
#  text that must appear in one reported line)
REFUSED = [
    ("a test including a module it does not link",
     {"tests/wallet/wallet_test.cpp": "#include \"program/app.h\"\n"},
     ["tests/wallet/wallet_test.cpp:1:", '"program/app.h"', "test wallet does not reach",
      "add program to DEPS in tests/wallet/CMakeLists.txt"]),
    ("a test including another topic's test helper",
     {"tests/wallet/wallet_fixture.h": "#pragma once\n",
      "tests/market/book_test.cpp": "#include \"market/book.h\"\n#include \"wallet/wallet_fixture.h\"\n"},
     ["tests/market/book_test.cpp:2:", '"wallet/wallet_fixture.h" from the tests of wallet',
      "tests/support/"]),
]

# (what, files changed from the clean tree): near misses that must pass.
PASSES = [
    ("a test's own helper including what the test's DEPS reach",
     {"tests/wallet/wallet_fixture.h": "#pragma once\n#include \"records/store.h\"\n",
      "tests/wallet/wallet_test.cpp": CLEAN_TREE["tests/wallet/wallet_test.cpp"] + "#include \"wallet_fixture.h\"\n"},
     None),
]
