#!/usr/bin/env python3
"""Checks the module rules of the source tree.

Every folder src/<m>/ is one module, declared by qs_module(<m> DEPS ...
[PRIVATE_DEPS ...]) in its CMakeLists.txt; a program built from a subfolder
of it (the entry) by qs_executable(<name> SOURCES ... DEPS ...). Each rule
is one module of this folder, listed in RULES below; its docstring says
what it holds, and its REFUSED and PASSES tables plant the cases the
self-test runs (planted.py holds the clean made-up tree they change, and
common.py what the rules share).

A rule defines any of these, which the check calls in RULES' order:
  begin(tree, problems)          once, before the files;
  check_file(tree, f, problems)  for each file of each module's folder
                                 (a common.SourceFile);
  check_module(tree, m, problems) after the files of module m's folder;
  check(tree, problems)          once, after every module.
tree is a common.Tree; problems the list each problem is appended to, one
text line each. A new rule is a module with its check and its tables, and
one line in RULES.

Prints one line per problem and exits 1 when there is any; 0 when clean.
Run with --self-test to check the checker on small made-up trees.
"""

import argparse
import os
import sys

import common
import cycles
import declarations
import entry_source
import exports
import file_sizes
import file_writes
import for_tests
import http_status
import include_forms
import journal_maker
import layout_doc
import module_deps
import planted
import statics
import threads

RULES = [
    declarations,
    cycles,
    layout_doc,
    include_forms,
    module_deps,
    for_tests,
    exports,
    journal_maker,
    entry_source,
    threads,
    statics,
    http_status,
    file_writes,
    file_sizes,
]


def _run(hook, *args):
    for rule in RULES:
        if hasattr(rule, hook):
            getattr(rule, hook)(*args)


def check(root, floors=None):
    """Returns the list of problems found under root, one text line each.
    Floors come from doc/layout.md unless given."""
    problems = []
    tree = common.Tree(root, floors, problems)
    _run("begin", tree, problems)
    for m in tree.folders:
        for f in tree.files(m):
            _run("check_file", tree, f, problems)
        _run("check_module", tree, m, problems)
    _run("check", tree, problems)
    return problems


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Checks the module rules of the source tree.")
    parser.add_argument("--root", default=os.path.normpath(os.path.join(here, "..", "..")),
                        help="the source tree (default: the one holding this script)")
    parser.add_argument("--self-test", action="store_true",
                        help="check the checker on small made-up trees")
    args = parser.parse_args(argv)
    if args.self_test:
        return planted.self_test(check, RULES)
    if not os.path.isdir(os.path.join(args.root, "src")):
        print(f"check_layout: {args.root} has no src/ folder", file=sys.stderr)
        return 2
    problems = check(args.root)
    for p in problems:
        print(p)
    if problems:
        print(f"check_layout: {len(problems)} problem(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
