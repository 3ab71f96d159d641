"""Every source folder declares its module, and every name in DEPS is one.

Each folder src/<m>/ that holds source files declares itself by
qs_module(<m> DEPS ... [PRIVATE_DEPS ...]) in its CMakeLists.txt, under its
own name; a program built from a subfolder of it by qs_executable(<name>
SOURCES ... DEPS ...). A name in DEPS or PRIVATE_DEPS is a module under
src/, or a target from outside (`Threads::Threads`, `OpenSSL::Crypto`).
"""

import os

import common


def begin(tree, problems):
    for d in tree.folders:
        decl = tree.modules.get(d)
        if decl is None:
            if next(common.source_files(os.path.join(tree.src, d)), None) is not None:
                problems.append(
                    f"src/{d}/: holds source files but no CMakeLists.txt with "
                    f"qs_module({d} DEPS ...); the build skips it")
        elif decl.name != d:
            problems.append(
                f"{decl.path}:{decl.line}: qs_module names '{decl.name}' but "
                f"the folder is src/{d}/; name it qs_module({d} ...)")
    for decl in tree.declarations():
        for dep, line in decl.all_deps():
            if dep in tree.modules or dep in tree.folder_set:
                continue  # a folder without its declaration is reported above
            if not common.is_outside_target(dep):
                problems.append(
                    f"{decl.path}:{line}: {decl.name} names '{dep}' in its DEPS "
                    f"but there is no module src/{dep}/; remove it or fix the name")


# (what is wrong, files changed from the clean tree (None removes one),
#  text that must appear in one reported line)
REFUSED = [
    ("a misspelt module",
     {"src/wallet/CMakeLists.txt": "qs_module(wallet DEPS base recrods records crypto)\n"},
     ["src/wallet/CMakeLists.txt:1:", "'recrods'"]),
    ("a source folder without a declaration",
     {"src/shop/cart.cpp": "int x;\n"},
     ["src/shop/: holds source files but no CMakeLists.txt"]),
]

# (what, files changed from the clean tree): near misses that must pass.
PASSES = [
    ("a folder that holds no source files and declares nothing", {"src/notes/README.md": "notes\n"}, None),
    ("targets from outside src/ in DEPS",
     {"src/map/CMakeLists.txt": "qs_module(map DEPS Threads::Threads\n  PRIVATE_DEPS qs::sodium)\n"}, None),
]
