"""What a module includes it names, in the right list, from its floor.

  * a file of module m that includes "<n>/..." of another module n needs n
    named directly in m's DEPS or PRIVATE_DEPS (the compiler may find n's
    headers through a module that passes them on, and that chain changes);
    a program built from m's folder names its own;
  * DEPS name the modules the module's headers include (they are passed on
    to whoever includes those headers), PRIVATE_DEPS those only its .cpp
    files include, and nothing names a module that no file of it includes;
  * no module reaches up a floor (the table in doc/layout.md, or
    common.FLOORS where that file is missing), in its DEPS or its includes.
"""

import os

import common


def floor_of(module, floors):
    """Index of the module's floor in `floors`."""
    fallback = None
    for index, (_, members) in enumerate(floors):
        if members is None:
            fallback = index
        elif module in members:
            return index
    return fallback


def begin(tree, problems):
    # Floors of the declared edges.
    floors = tree.floors
    floor_index = tree.state[__name__] = {m: floor_of(m, floors) for m in tree.modules}
    for m, decl in tree.modules.items():
        for dep, line in decl.all_deps():
            if dep in tree.modules and floor_index[dep] > floor_index[m]:
                problems.append(
                    f"{decl.path}:{line}: module {m} ({floors[floor_index[m]][0]}) "
                    f"names {dep} ({floors[floor_index[dep]][0]}) in its DEPS: "
                    f"a module may use only its own floor and those below")


def _module_includes(tree, f):
    """Yields (line number, header, module) for each include of another
    module's header (or, in a program's file, of its folder's module)."""
    m, decl, owner = f.module, f.decl, f.owner
    for number, header, quoted in common.includes(f.path):
        n = common.module_of_include(header, tree.folder_set)
        if not quoted and not tree.is_project_header(header):
            n = None
        if n is None or n == m and owner is decl:
            continue
        yield number, header, n


def check_file(tree, f, problems):
    floors, floor_index = tree.floors, tree.state[__name__]
    m, owner = f.module, f.owner
    for number, header, n in _module_includes(tree, f):
        where = f"{f.rel_path}:{number}"
        if owner is not None and n not in {dep for dep, _ in owner.all_deps()}:
            problems.append(
                f'{where}: includes "{header}" of module {n}, which '
                f"{owner.name} does not name: add {n} to DEPS in "
                f"{owner.path}")
        if owner is f.decl and m in floor_index and n in floor_index and \
                floor_index[n] > floor_index[m]:
            problems.append(
                f'{where}: includes "{header}" of module {n} '
                f"({floors[floor_index[n]][0]}) from {m} "
                f"({floors[floor_index[m]][0]}): a module may include "
                f"only its own floor and those below")


def check_module(tree, m, problems):
    """Each name in DEPS used, and in the right list."""
    decl = tree.modules.get(m)
    # What each declaration's files include: {declaration: {module: [(where, header file?)]}}
    used = {}
    for f in tree.files(m):
        if f.owner is None:
            continue
        for number, _, n in _module_includes(tree, f):
            used.setdefault(id(f.owner), {}).setdefault(n, []).append((f"{f.rel_path}:{number}", f.is_header))
    folder = os.path.join(tree.src, m) + os.sep
    owners = ([decl] if decl is not None else []) + sorted(
        {e for p, e in tree.executables.items() if p.startswith(folder)}, key=lambda e: e.name)
    for owner in owners:
        uses = used.get(id(owner), {})
        for dep, line in owner.deps:
            if dep not in tree.folder_set:
                continue
            if dep not in uses:
                problems.append(
                    f"{owner.path}:{line}: {owner.name} names {dep} in its DEPS "
                    f"but no file of it includes a header of {dep}: remove it")
            elif owner is decl and not any(h for _, h in uses[dep]):
                problems.append(
                    f"{owner.path}:{line}: {m} names {dep} in DEPS but only its "
                    f".cpp files include {dep} ({uses[dep][0][0]}): move it to "
                    f"PRIVATE_DEPS (DEPS pass {dep}'s headers on to every includer "
                    f"of {m})")
        for dep, line in owner.private_deps:
            if dep not in tree.folder_set:
                continue
            if dep not in uses:
                problems.append(
                    f"{owner.path}:{line}: {owner.name} names {dep} in its "
                    f"PRIVATE_DEPS but no file of it includes a header of {dep}: "
                    f"remove it")
            else:
                in_header = [w for w, h in uses[dep] if h]
                if in_header:
                    problems.append(
                        f"{owner.path}:{line}: {m} names {dep} in PRIVATE_DEPS "
                        f"but its header includes {dep} ({in_header[0]}): move it "
                        f"to DEPS, so that whoever includes that header finds "
                        f"{dep}'s headers too")


# (what is wrong, files changed from the clean tree (None removes one),
#  text that must appear in one reported line)
REFUSED = [
    ("a dep reached only through another module",
     {"src/wallet/CMakeLists.txt": "qs_module(wallet DEPS records crypto)\n"},
     ["src/wallet/wallet.h:2:", '"base/text.h"', "add base to DEPS"]),
    ("an include of a module not named at all",
     {"src/crypto/hash.h": "#pragma once\n#include \"base/text.h\"\n"
                           "\n#include \"records/store.h\"\n"},
     ["src/crypto/hash.h:4:", '"records/store.h"', "module records",
      "add records to DEPS in src/crypto/CMakeLists.txt"]),
    ("an upward include",
     {"src/records/store.h": "#pragma once\n#include \"base/text.h\"\n#include \"wallet/wallet.h\"\n"},
     ['src/records/store.h:3:', '"wallet/wallet.h"', "(subsystems) from records (shared)"]),
    ("an upward DEPS entry",
     {"src/base/CMakeLists.txt": "qs_module(base DEPS Threads::Threads\n  records)\n"},
     ["src/base/CMakeLists.txt:2:", "module base (ground) names records (shared)"]),
    ("an upward include under the documented floors",
     {"doc/layout.md": "# Layout\n\n## Floors\n\n| floor | modules | may use |\n"
                       "| --- | --- | --- |\n"
                       "| ground | `base` `crypto` `wallet` | the ground |\n"
                       "| shared | `records` | the floors below |\n"
                       "| subsystems | every other folder but `program` | below |\n"
                       "| top | `program` | everything |\n"
                       "\n## Other\n\n| x | every other row |\n"},
     ["src/wallet/wallet.h:3:", '"records/store.h"',
      "of module records (shared) from wallet (ground)"]),
    ("a subsystem using a higher floor of the subsystems",
     {"doc/layout.md": "## Floors\n| floor | modules |\n|---|---|\n"
                       "| ground | `base` `crypto` |\n| shared | `records` |\n"
                       "| services | `wallet` |\n| features | every other folder but `program` |\n"
                       "| top | `program` |\n",
      "src/wallet/CMakeLists.txt": "qs_module(wallet DEPS base records crypto market)\n",
      "src/wallet/wallet.h": "#pragma once\n#include \"base/text.h\"\n#include \"records/store.h\"\n"
                             "#include \"crypto/hash.h\"\n#include \"market/book.h\"\n"},
     ["src/wallet/wallet.h:5:", '"market/book.h"', "(features) from wallet (services)"]),
    ("a module named in DEPS that nothing includes",
     {"src/wallet/CMakeLists.txt": "qs_module(wallet DEPS base records crypto\n  market)\n"},
     ["src/wallet/CMakeLists.txt:2:", "wallet names market in its DEPS but no file of it includes"]),
    ("a module named in PRIVATE_DEPS that nothing includes",
     {"src/records/CMakeLists.txt": "qs_module(records DEPS base PRIVATE_DEPS crypto map)\n"},
     ["src/records/CMakeLists.txt:1:", "records names map in its PRIVATE_DEPS but no file"]),
    ("a program's entry naming a module it does not include",
     {"src/program/CMakeLists.txt": "qs_module(program PRIVATE_DEPS wallet)\n"
                                    "qs_executable(tool SOURCES main/main.cpp DEPS program wallet map)\n"},
     ["src/program/CMakeLists.txt:2:", "tool names map in its DEPS but no file"]),
    ("a program's entry including a module it does not name",
     {"src/program/main/main.cpp": "#include \"program/app.h\"\n#include \"wallet/wallet.h\"\n"
                                   "#include \"records/store.h\"\n"},
     ["src/program/main/main.cpp:3:", "which tool does not name",
      "add records to DEPS in src/program/CMakeLists.txt"]),
    ("a module passing on a module only its .cpp files include",
     {"src/records/CMakeLists.txt": "qs_module(records DEPS base crypto)\n"},
     ["src/records/CMakeLists.txt:1:", "records names crypto in DEPS but only its .cpp files",
      "src/records/store.cpp:3", "move it to PRIVATE_DEPS"]),
    ("a header including a module named in PRIVATE_DEPS",
     {"src/crypto/CMakeLists.txt": "qs_module(crypto PRIVATE_DEPS base OpenSSL::Crypto)\n"},
     ["src/crypto/CMakeLists.txt:1:", "crypto names base in PRIVATE_DEPS but its header",
      "src/crypto/hash.h:2", "move it to DEPS"]),
]

# (what, files changed from the clean tree): near misses that must pass.
PASSES = [
    ("an include inside a text or after a line comment",
     {"src/map/map.h": "#pragma once\nconst char* k = \"#include \\\"wallet/wallet.h\\\"\";\n"
                       "int x;  // #include \"wallet/wallet.h\"\n"}, None),
]
