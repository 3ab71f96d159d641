"""Commands are registered only in *_commands.cpp files.

A command added to a registry: a call on a `Registry&` parameter
(`r.add<T>("name", ...)`), or a helper handed one
(`wallet::add_flow<T>(r, "name", ...)`), with the name written out;
template arguments are optional in both forms. So that it cannot pass by
seeing nothing, program:DeclaredAnswers compares what this rule reads, each
file's registrations by name (--registrations-by-file), with the file each
entry of the program's registry recorded when it was added.
"""

import os
import re

import common

# A registry call's optional template arguments (`add<std::vector<Row>>`),
# up to the opening parenthesis of its arguments.
TEMPLATE_ARGS = r"(?:\s*<[^;{}()]*>)?"


def command_registrations(path):
    """Yields (line number, how, name) for each command added to a registry
    in the file: a call on a `Registry&` parameter (`r.add<T>("name", ...)`),
    or a helper handed one (`wallet::add_flow<T>(r, "name", ...)`), with a
    command name written out; template arguments are optional in both
    forms."""
    text = common.read_text(path)
    code = common.blank_comments_and_literals(text)
    names = set(re.findall(r"(?<!const )\bRegistry\s*&\s*([A-Za-z_][A-Za-z0-9_]*)", code))
    for name in sorted(names):
        pattern = (r"(?<![A-Za-z0-9_])" + re.escape(name) + r"\s*(?:\.|->)\s*add" + TEMPLATE_ARGS +
                   r"\s*\(\s*\"" + "|"
                   r"(?<![A-Za-z0-9_.>])([A-Za-z_][A-Za-z0-9_:]*)" + TEMPLATE_ARGS + r"\s*\(\s*" +
                   re.escape(name) + r"\s*,\s*\"")
        for m in re.finditer(pattern, code):
            close = text.find('"', m.end())
            yield (common.line_of(code, m.start()), re.split(r"\s*[<(]", m.group(0), maxsplit=1)[0].strip(),
                   text[m.end():close])


def registrations_by_file(root):
    """[(path under root, command name)] of every registration the check
    sees in src/, in path order."""
    seen = []
    for path in common.source_files(os.path.join(root, "src")):
        if path.endswith((".cpp", ".h")):
            rel = os.path.relpath(path, root)
            seen.extend((rel, name) for _, _, name in command_registrations(path))
    return seen


def check_file(tree, f, problems):
    if os.path.basename(f.path).endswith(common.COMMANDS_FILE_SUFFIX):
        return
    m, suffix = f.module, common.COMMANDS_FILE_SUFFIX
    for number, how, _ in command_registrations(f.path):
        problems.append(
            f"{f.rel_path}:{number}: registers a command ({how}) outside a "
            f"*{suffix} file: commands are registered in "
            f"src/{m}/{m}{suffix} (or another "
            f"*{suffix} file of the module)")


def check_planted_tree(root):
    """The clean made-up tree's wallet_commands.cpp registers five commands,
    one in each form; the check reads each by its name."""
    seen = sorted(name for _, name in registrations_by_file(root))
    want = ["wallet_lock", "wallet_open", "wallet_plain", "wallet_rows", "wallet_seal"]
    return [] if seen == want else [f"the clean tree's five registrations were read as {seen}"]

# (what is wrong, files changed from the clean tree (None removes one),
#  text that must appear in one reported line)
REFUSED = [
    ("a command registered in a body file",
     {"src/wallet/wallet_seal.cpp":
          "#include \"wallet/wallet.h\"\n\nvoid register_seal(Registry & reg) {\n"
          "  reg.add(\"wallet_seal\", task, [] { return 1; });\n}\n"},
     ["src/wallet/wallet_seal.cpp:4:", "registers a command (reg.add) outside a *_commands.cpp",
      "src/wallet/wallet_commands.cpp"]),
    ("a command registered in a body file with its declared answer",
     {"src/sweep/CMakeLists.txt": "qs_module(sweep)\n",
      "src/sweep/sweep_pass.cpp":
          "void register_sweep(qs::Registry& r) {\n"
          "  r.add<void>(\"x\", task, [] {});\n}\n"},
     ["src/sweep/sweep_pass.cpp:2:", "registers a command (r.add) outside a *_commands.cpp"]),
    ("a command registered in a body file with a nested declared answer",
     {"src/wallet/wallet_seal.cpp":
          "#include \"wallet/wallet.h\"\nvoid register_seal(qs::Registry& r) {\n"
          "  r.add<std::vector<Row<int>>>(\"wallet_rows\", at_once | while_locked, [] { return 1; });\n}\n"},
     ["src/wallet/wallet_seal.cpp:3:", "registers a command (r.add)"]),
    ("a command registered in a body file through a helper",
     {"src/wallet/wallet_seal.cpp":
          "#include \"wallet/wallet.h\"\nvoid register_seal(qs::Registry& r) {\n"
          "  wallet::add_flow(\n      r, \"wallet_seal\", [](Done done) {});\n}\n"},
     ["src/wallet/wallet_seal.cpp:3:", "registers a command (wallet::add_flow)"]),
    ("a command registered in a body file through a helper with its declared answer",
     {"src/wallet/wallet_seal.cpp":
          "#include \"wallet/wallet.h\"\nvoid register_seal(qs::Registry& r) {\n"
          "  wallet::add_flow<TxidAnswer>(r, \"wallet_seal\", while_locked, [](Done done) {});\n}\n"},
     ["src/wallet/wallet_seal.cpp:3:", "registers a command (wallet::add_flow)"]),
]

# (what, files changed from the clean tree): near misses that must pass.
PASSES = [
    ("a registry looked into, and an addition said in a comment or a text",
     {"src/wallet/wallet_seal.cpp":
          "#include \"wallet/wallet.h\"\nvoid seal(qs::Registry& r) {\n  // r.add(\"wallet_seal\", task, f);\n"
          "  log(\"r.add(\\\"x\\\"\");\n  r.find(\"wallet_seal\");\n}\n"}, None),
]
