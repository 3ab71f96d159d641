"""A module that reads outside input has its readers fuzzed.

A module declared READS_OUTSIDE_INPUT names its reader files (those that
take what strangers send), and each is built into some qs_fuzz(...) of
fuzz/CMakeLists.txt (lent with SOURCES, or linked through its module in
DEPS) whose fuzz/<target>.cpp calls a function or names a record the reader
file defines, through a header of its module: the replay of the corpus then
runs the reader.
"""

import os
import re

import common
import exports
from planted import CLEAN_TREE

# Where the fuzz targets are declared.
FUZZ_CMAKE = os.path.join("fuzz", "CMakeLists.txt")


def declared_names(code):
    """The functions and records a file declares or defines (code blanked);
    a record's form (record_form(Tag<T>)) names its record, which the
    record readers reach it by."""
    ident = exports.IDENT_RE.pattern
    names = {m.group(1) for m in re.finditer(r"\b(?:struct|class)\s+(" + ident + r")", code)}
    names |= {m.group(1) for m in re.finditer(r"\brecord_form\s*\(\s*Tag\s*<\s*(?:" + ident + r"::)*(" + ident +
                                              r")\s*>", code)}
    for m in exports.IDENT_RE.finditer(code):
        if m.group(0) not in exports.KEYWORDS and exports.is_declaration(code, m.start(), m.end()):
            names.add(m.group(0))
    return names


def check(tree, problems):
    """Each file a module names as a reader of outside input
    (READS_OUTSIDE_INPUT <file>.cpp ...) is built into some qs_fuzz target,
    lent with SOURCES or linked through its module in DEPS, whose own file
    calls a function (or names a record) the reader file defines, declared
    in a header of that module the target includes: the target's replay
    over the corpus then runs the reader."""
    root, modules = tree.root, tree.modules

    def code_of(path):
        return common.blank_preprocessor(common.blank_comments_and_literals(common.read_text(path)))

    def header_names(m, headers):
        names = set()
        for h in headers:
            if h.split("/", 1)[0] == m and os.path.isfile(os.path.join(root, "src", h)):
                names |= declared_names(code_of(os.path.join(root, "src", h)))
        return names

    targets = []
    if os.path.isfile(os.path.join(root, FUZZ_CMAKE)):
        for target in common.parse_calls(root, FUZZ_CMAKE, "qs_fuzz"):
            path = os.path.join(root, "fuzz", target.name + ".cpp")
            code = code_of(path) if os.path.isfile(path) else ""
            headers = {h for _, h in common.quoted_includes(path)} if code else set()
            targets.append((target, code, headers))
    for m, decl in sorted(modules.items()):
        if "READS_OUTSIDE_INPUT" not in decl.flags:
            continue
        if not decl.readers:
            problems.append(
                f"{decl.path}:{decl.line}: {m} reads outside input (READS_OUTSIDE_INPUT) but names no "
                f"reader: write READS_OUTSIDE_INPUT <file>.cpp ..., the files that read what strangers send")
        for reader, line in decl.readers:
            where = f"{decl.path}:{line}"
            lent = f"{m}/{reader}"
            if not os.path.isfile(os.path.join(root, "src", lent)):
                problems.append(f"{where}: {m} names {reader} as a reader of outside input, but there is "
                                f"no src/{lent}")
                continue
            building = [(t, code, headers) for t, code, headers in targets
                        if lent in t.sources or m in {dep for dep, _ in t.deps}]
            if not building:
                problems.append(
                    f"{where}: {m} reads outside input in {reader} (READS_OUTSIDE_INPUT) but no "
                    f"qs_fuzz(...) in {FUZZ_CMAKE} builds it: add a fuzz target of it (SOURCES {lent}, "
                    f"or DEPS {m})")
                continue
            defined = declared_names(code_of(os.path.join(root, "src", lent)))
            if not any(exports.name_uses(code, defined & header_names(m, headers))
                       for _, code, headers in building):
                problems.append(
                    f"{where}: no fuzz target that builds {lent} ("
                    + ", ".join(t.name for t, _, _ in building) +
                    f") calls a function it defines through a header of {m}: its replay does not "
                    f"reach the reader")


# (what is wrong, files changed from the clean tree (None removes one),
#  text that must appear in one reported line)
REFUSED = [
    ("a reader of outside input that no fuzz target builds",
     {"src/records/CMakeLists.txt": "qs_module(records READS_OUTSIDE_INPUT store.cpp DEPS base PRIVATE_DEPS crypto)\n"},
     ["src/records/CMakeLists.txt:1:", "records reads outside input in store.cpp",
      "no qs_fuzz(...) in fuzz/CMakeLists.txt builds it"]),
    ("a module reading outside input that names no reader",
     {"src/records/CMakeLists.txt": "qs_module(records DEPS base\n  READS_OUTSIDE_INPUT)\n"},
     ["src/records/CMakeLists.txt:1:", "records reads outside input (READS_OUTSIDE_INPUT) but names no reader"]),
    ("a reader of outside input named after the module's lists",
     {"src/records/CMakeLists.txt": "qs_module(records DEPS base PRIVATE_DEPS crypto\n  READS_OUTSIDE_INPUT store.cpp)\n"},
     ["src/records/CMakeLists.txt:2:", "records reads outside input in store.cpp"]),
    ("a reader of outside input with no fuzz targets at all",
     {"fuzz/CMakeLists.txt": "# none yet\n"},
     ["src/crypto/CMakeLists.txt:1:", "crypto reads outside input in hash.cpp"]),
    ("a reader named that its module does not hold",
     {"src/crypto/CMakeLists.txt": "qs_module(crypto READS_OUTSIDE_INPUT hash.cpp sign.cpp DEPS base OpenSSL::Crypto)\n"},
     ["src/crypto/CMakeLists.txt:1:", "names sign.cpp as a reader of outside input, but there is no src/crypto/sign.cpp"]),
    ("a reader's module in a fuzz target's DEPS whose file calls nothing of it",
     {"fuzz/CMakeLists.txt": "qs_fuzz(hash DEPS crypto base)\n",
      "fuzz/hash.cpp": "#include \"crypto/hash.h\"\n// hash_of(d) one day\nint LLVMFuzzerTestOneInput(const char* d) { return 0; }\n"},
     ["src/crypto/CMakeLists.txt:1:", "no fuzz target that builds crypto/hash.cpp (hash) calls a function it defines",
      "does not reach the reader"]),
    ("a reader's file lent to a fuzz target that calls another file of its module",
     {"src/crypto/CMakeLists.txt": "qs_module(crypto READS_OUTSIDE_INPUT hash.cpp sign.cpp DEPS base OpenSSL::Crypto)\n",
      "src/crypto/sign.h": "#pragma once\nbool sign_ok(const char* text);\n",
      "src/crypto/sign.cpp": "#include \"crypto/sign.h\"\nbool sign_ok(const char* text) { return text; }\n",
      "src/records/store.cpp": CLEAN_TREE["src/records/store.cpp"] + "#include \"crypto/sign.h\"\nbool ok() { return sign_ok(\"\"); }\n",
      "fuzz/CMakeLists.txt": "qs_fuzz(hash DEPS base\n  SOURCES crypto/hash.cpp crypto/sign.cpp)\n"},
     ["src/crypto/CMakeLists.txt:1:", "no fuzz target that builds crypto/sign.cpp (hash) calls a function it defines"]),
]

# (what, files changed from the clean tree): near misses that must pass.
PASSES = [
    ("a reader reached through its module in a fuzz target's DEPS",
     {"fuzz/CMakeLists.txt": "qs_fuzz(hash DEPS crypto base)\n"}, None),
]
