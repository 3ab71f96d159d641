"""Folders whose files keep a size: the shop server's rooms (src/net/: the
lanes and listener, the request wire and bodies, the places, the worker
pool, the WebSocket session) hold no file past the lines SIZES gives, so a
file that grows past it takes a room of its own rather than swallowing its
neighbours again. The rule fails when no file of a listed folder is read:
it would be holding nothing."""

import common

# The folder (a module's) and the most lines one of its files may have, with why.
SIZES = {
    "net": (1200, "the server's rooms: a file past it is split into a room of its own, with its own tests"),
}


def begin(tree, problems):
    tree.state["file_sizes"] = set()


def check_file(tree, f, problems):
    if f.module not in SIZES:
        return
    tree.state["file_sizes"].add(f.module)
    most, why = SIZES[f.module]
    lines = common.read_text(f.path).count("\n")
    if lines > most:
        problems.append(f"{f.rel_path}:{most + 1}: {lines} lines, past the {most} a file of src/{f.module}/ may "
                        f"have ({why})")


def check(tree, problems):
    for module in sorted(SIZES):
        if module in tree.folder_set and module not in tree.state["file_sizes"]:
            problems.append(f"file_sizes: no file of src/{module}/ was read: the rule holds nothing there")


_NET = {"src/net/CMakeLists.txt": "qs_module(net PRIVATE_DEPS base)\n"}

REFUSED = [
    ("a file of the server's rooms grown past its size",
     dict(_NET, **{"src/net/server_wire.cpp": "#include \"base/text.h\"\n" + "int x;\n" * 1200}),
     ["src/net/server_wire.cpp:1201:", "1201 lines, past the 1200"]),
    ("a listed folder whose files the rule no longer reads",
     dict(_NET, **{"src/net/notes.txt": "\n" * 2000}),
     ["file_sizes:", "src/net/"]),
]

PASSES = [
    ("a file of the server's rooms at its size, and a larger one elsewhere",
     dict(_NET, **{"src/net/server_wire.cpp": "#include \"base/text.h\"\n" + "int x;\n" * 1199,
                   "src/records/big.cpp": "#include \"records/store.h\"\n" + "int y;\n" * 3000}),
     None),
]
