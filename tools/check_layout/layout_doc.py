"""doc/layout.md tells the tree as it is.

Its Floors section holds the floor table the modules are checked against
(a table that cannot be read fails, and so does a floor listing a folder
that is no module), states the tree's "N modules, M edges", and its Never
section's rules hold: "- `a` never names `b`" and "- `a` is named by no
module".
"""

import re

import common


def read_never_rules(root):
    """The rules of the "## Never" section: ("names", a, b) for a line
    "- `a` never names `b`" and ("named", a, None) for "- `a` is named by no
    module"."""
    rules = []
    for line in common.doc_section(root, "never") or ():
        m = re.match(r"\s*-\s*`([A-Za-z0-9_]+)`\s+never names\s+`([A-Za-z0-9_]+)`", line)
        if m:
            rules.append(("names", m.group(1), m.group(2)))
            continue
        m = re.match(r"\s*-\s*`([A-Za-z0-9_]+)`\s+is named by no module", line)
        if m:
            rules.append(("named", m.group(1), None))
    return rules


def begin(tree, problems):
    if not tree.documented:
        return
    doc, modules, graph = common.LAYOUT_DOC, tree.modules, tree.graph
    # The counts the Floors section states, and the never-rules.
    stated = re.search(r"(\d+)\s+modules,\s+(\d+)\s+edges", "\n".join(common.doc_section(tree.root, "floors") or ()))
    edge_count = sum(len(graph.get(m, ())) for m in modules)
    if not stated:
        problems.append(f"{doc}: the Floors section states no \"N modules, M edges\" count; "
                        f"the tree has {len(modules)} modules, {edge_count} edges")
    elif (int(stated.group(1)), int(stated.group(2))) != (len(modules), edge_count):
        problems.append(f"{doc}: the Floors section says {stated.group(1)} modules, "
                        f"{stated.group(2)} edges; the tree has {len(modules)} modules, {edge_count} edges")
    for kind, a, b in read_never_rules(tree.root):
        if kind == "names" and a in modules and b in graph.get(a, ()):
            line = next(l for dep, l in modules[a].all_deps() if dep == b)
            problems.append(f"{modules[a].path}:{line}: {a} names {b}, which {doc} says it never does")
        if kind == "named":
            for m in sorted(modules):
                if a in graph.get(m, ()):
                    line = next(l for dep, l in modules[m].all_deps() if dep == a)
                    problems.append(f"{modules[m].path}:{line}: {m} names {a}, which {doc} says "
                                    f"no module names")
    for name, members in tree.floors:
        for m in members or ():
            if m not in tree.folder_set:
                problems.append(
                    f"{doc}: floor '{name}' lists '{m}', which is not a "
                    f"module folder under src/")


# (what is wrong, files changed from the clean tree (None removes one),
#  text that must appear in one reported line)
REFUSED = [
    ("a stale module and edge count under the floors",
     {"doc/layout.md": "## Floors\n| floor | modules |\n|---|---|\n"
                       "| ground | `base` `crypto` |\n| rest | every other folder but `program` |\n"
                       "| top | `program` |\n\nThe floors (36 modules, 75 edges).\n"},
     ["doc/layout.md: the Floors section says 36 modules, 75 edges; the tree has"]),
    ("a module naming what the never-list says it never names",
     {"doc/layout.md": "## Floors\n| floor | modules |\n|---|---|\n"
                       "| ground | `base` `crypto` |\n| rest | every other folder but `program` |\n"
                       "| top | `program` |\n\n## Never\n\n- `wallet` never names `crypto`: why.\n"
                       "- `map` is named by no module.\n",
      "src/program/CMakeLists.txt":
          "qs_module(program PRIVATE_DEPS wallet map)\n"
          "qs_executable(tool SOURCES main/main.cpp DEPS program wallet)\n",
      "src/program/app.cpp": "#include \"program/app.h\"\n#include \"wallet/wallet.h\"\n#include \"map/map.h\"\n"},
     ["src/wallet/CMakeLists.txt:1: wallet names crypto, which doc/layout.md says it never does"]),
    ("a module naming what the never-list says no module names",
     {"doc/layout.md": "## Floors\n| floor | modules |\n|---|---|\n"
                       "| ground | `base` `crypto` |\n| rest | every other folder but `program` |\n"
                       "| top | `program` |\n\n## Never\n\n- `map` is named by no module.\n",
      "src/program/CMakeLists.txt":
          "qs_module(program PRIVATE_DEPS wallet map)\n"
          "qs_executable(tool SOURCES main/main.cpp DEPS program wallet)\n",
      "src/program/app.cpp": "#include \"program/app.h\"\n#include \"wallet/wallet.h\"\n#include \"map/map.h\"\n"},
     ["src/program/CMakeLists.txt:1: program names map, which doc/layout.md says no module names"]),
    ("a floor table that cannot be read",
     {"doc/layout.md": "# Layout\n\n## Floors\n\nThe ground is base.\n"},
     ["doc/layout.md: found no floor table"]),
    ("a documented floor naming a missing module",
     {"doc/layout.md": "## Floors\n| floor | modules |\n|---|---|\n"
                       "| ground | `base` `crypto` `recrods` |\n"
                       "| rest | every other folder |\n"},
     ["doc/layout.md: floor 'ground' lists 'recrods'"]),
]

# (what, files changed from the clean tree): near misses that must pass.
PASSES = [
    ("a floor table with the tree's counts and a Never section the tree keeps",
     {"doc/layout.md": "## Floors\n| floor | modules |\n|---|---|\n"
                       "| ground | `base` `crypto` |\n| shared | `records` |\n"
                       "| rest | every other folder but `program` |\n| top | `program` |\n\n"
                       "The floors (7 modules, 7 edges).\n\n## Never\n\n"
                       "- `records` never names `wallet`: why.\n- `program` is named by no module.\n"}, None),
]
