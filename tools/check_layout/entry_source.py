"""The file a registration is written in is taken only where the registry
takes it: `EntrySource` (commands/entry_source.h) cannot be written out,
copied or moved, and only the registering entries name it, each as a
defaulted reference parameter. A helper of a body file that took one
(`EntrySource where = {}`, by value or by reference, through an alias)
would register a command named in the body file under its caller's
commands file, so the name stands nowhere else in src/ than in commands/
and the two entries that register for their caller. The rule fails when
none of those names it any more: it would be checking nothing."""

import re

import common

# The files besides commands/ that take the registering call's file, each
# with why.
TAKES_THE_SOURCE = {
    "src/wallet/wallet_flow.h": "add_flow registers a wallet flow for the commands file that calls it",
    "src/shop_server/routes.h": "add_route keeps the file that adds a route",
    "src/shop_server/routes.cpp": "add_route's definition",
}

NAME_RE = re.compile(r"(?<![A-Za-z0-9_])EntrySource(?![A-Za-z0-9_])")


def begin(tree, problems):
    tree.state["entry_source"] = set()


def check_file(tree, f, problems):
    code = common.blank_comments_and_literals(common.read_text(f.path))
    found = [m.start() for m in NAME_RE.finditer(code)]
    if not found:
        return
    rel = f.rel_path.replace("\\", "/")
    if f.module == "commands" or rel in TAKES_THE_SOURCE:
        tree.state["entry_source"].add(rel)
        return
    problems.append(
        f"{rel}:{common.line_of(code, found[0])}: names EntrySource: only the registry and the entries that "
        f"register for their caller take the registering file (a body file's helper registers in its own "
        f"file; the command's entry belongs in its topic's commands file)")


def check(tree, problems):
    if not tree.state["entry_source"]:
        problems.append("entry_source: no file of src/commands/ or of the entries that register for their caller "
                        "names EntrySource: the rule checks nothing; mend its table")


_HELPER = ("#include \"wallet/wallet_flow.h\"\n"
           "void add_extra(Registry& r, {param}) {{ r.add<void>(\"extra\", at_once, [] {{}}, where); }}\n")

REFUSED = [
    ("a body file's helper taking the file by value, defaulted",
     {"src/wallet/wallet.cpp": _HELPER.format(param="EntrySource where = {}")},
     ["src/wallet/wallet.cpp:2:", "names EntrySource"]),
    ("a helper taking it by reference, qualified",
     {"src/wallet/wallet.cpp": _HELPER.format(param="const qs::EntrySource& where = {}")},
     ["src/wallet/wallet.cpp:2:", "names EntrySource"]),
    ("a helper declared in a header, its default on the next line",
     {"src/wallet/wallet.h": "#pragma once\n#include \"base/text.h\"\n#include \"records/store.h\"\n"
                             "#include \"crypto/hash.h\"\nvoid add_extra(Registry& r,\n"
                             "               EntrySource\n                   where = {});\n"},
     ["src/wallet/wallet.h:6:", "names EntrySource"]),
    ("an alias that hides the name",
     {"src/records/store.cpp": "#include \"records/store.h\"\n#include \"base/text.h\"\n"
                               "#include \"crypto/hash.h\"\nusing Where = qs::EntrySource;\n"},
     ["src/records/store.cpp:4:", "names EntrySource"]),
    ("nothing left to check",
     {"src/wallet/wallet_flow.h": "#pragma once\ninline void list(const Registry& r) { r.names(); }\n"},
     ["entry_source:", "checks nothing"]),
]

PASSES = [
    ("the name in a comment or a text",
     {"src/wallet/wallet_words.cpp": "#include \"wallet/wallet.h\"\n// no EntrySource here\n"
                               "const char* said() { return \"EntrySource\"; }\n"},
     None),
]
