"""Functions a src/ header exports that no src/ file names.

A free function declared at namespace scope of a header under src/ is
exported; it is named when some file under src/ (the header included) says
its name other than where it is declared or defined: a call, a pointer to
it, a use inside another function. A name called on an object (`x.name()`,
`p->name()`) is a member's, not the function's.

Those named by nothing are dead; those named only by tests are pieces the
tests reach past the module's entries. Both stand in a committed list with
why they stay, and a line the tree no longer matches fails, so the list
only shrinks.
"""

import os
import re

import common
from planted import CLEAN_TREE

# "<path> <name>: <why>" a line, beside this script.
EXPORTS_LIST = "tools/check_layout/unnamed_exports.txt"

IDENT_RE = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
# Words before a name that make it a call, not a declaration.
STATEMENT_WORDS = frozenset({
    "return", "co_return", "co_await", "co_yield", "throw", "else", "case", "do", "new", "delete",
    "sizeof", "typeid", "decltype", "not", "and", "or", "goto", "default",
})
# Words that are no function's name.
KEYWORDS = frozenset({
    "void", "bool", "char", "int", "long", "short", "unsigned", "signed", "float", "double", "auto",
    "const", "constexpr", "static", "inline", "if", "for", "while", "switch", "return", "sizeof",
    "decltype", "alignas", "alignof", "static_assert", "noexcept", "requires", "operator", "template",
    "typename", "explicit", "delete", "new", "throw", "catch", "try", "using", "typedef",
})


def _close_paren(code, open_at):
    """Position after the parenthesis that closes the one at open_at."""
    depth = 0
    for i in range(open_at, len(code)):
        if code[i] == "(":
            depth += 1
        elif code[i] == ")":
            depth -= 1
            if depth == 0:
                return i + 1
    return len(code)


def strip_template_heads(head):
    """The head without its leading `template <...>` clauses."""
    while True:
        m = re.match(r"\s*template\s*<", head)
        if not m:
            return head
        depth, i = 1, m.end()
        while i < len(head) and depth:
            depth += {"<": 1, ">": -1}.get(head[i], 0)
            i += 1
        head = head[i:]


def _declared_name(head):
    """The function a namespace-scope declaration head names, or None."""
    head = strip_template_heads(head)
    if re.match(r"\s*(using|typedef|friend|static_assert|namespace|struct|class|union|enum|extern\s*$)\b",
                head):
        return None
    angle = 0
    for m in re.finditer(r"[<>=(]|[A-Za-z_][A-Za-z0-9_]*", head):
        token = m.group(0)
        if token == "<":
            angle += 1
        elif token == ">":
            angle -= 1
        elif token == "=" and angle == 0:
            return None  # a variable's initialiser
        elif token == "(":
            if angle == 0:
                return None
        elif angle == 0 and re.match(r"\s*\(", head[m.end():]):
            before = head[:m.start()].rstrip()
            if token in KEYWORDS or not IDENT_RE.search(before) or before.endswith(("::", ".", "->")):
                return None
            return token, m.start()
    return None


def header_functions(code):
    """Yields (position, name) for each free function the header declares or
    defines at namespace scope (the code with comments, literals and
    preprocessor lines blanked)."""
    frames = []  # per open brace: "namespace" or "other"
    head_start = 0
    for m in re.finditer(r"[{};]", code):
        head = code[head_start:m.start()]
        at_namespace_scope = all(f == "namespace" for f in frames)
        if m.group(0) == "{":
            if re.search(r"\bnamespace\b[^;()]*$|\bextern\s*\"\s*\"\s*$", head):
                kind = "namespace"
            else:
                kind = "other"
            if at_namespace_scope and kind == "other":
                found = _declared_name(head)
                if found:
                    yield head_start + found[1], found[0]
            frames.append(kind)
        elif m.group(0) == "}":
            if frames:
                frames.pop()
        elif at_namespace_scope:
            found = _declared_name(head)
            if found:
                yield head_start + found[1], found[0]
        head_start = m.end()


def _previous_token(code, end):
    """(token, start) of the token ending before `end` (spaces skipped)."""
    i = end - 1
    while i >= 0 and code[i].isspace():
        i -= 1
    if i < 0:
        return "", 0
    if code[i].isalnum() or code[i] == "_":
        j = i
        while j > 0 and (code[j - 1].isalnum() or code[j - 1] == "_"):
            j -= 1
        return code[j:i + 1], j
    if code[i] == ":" and i > 0 and code[i - 1] == ":":
        return "::", i - 1
    if code[i] == ">" and i > 0 and code[i - 1] == "-":
        return "->", i - 1
    if code[i] == "&" and i > 0 and code[i - 1] == "&":
        return "&&", i - 1
    return code[i], i


OPEN_PAREN_RE = re.compile(r"\s*\(")
DECL_TAIL_RE = re.compile(r"\s*(?:(?:const|noexcept|override|final|&&|&)\s*|->[^;{}]*?)*(?:[{;]|=\s*delete)")


def is_declaration(code, start, end):
    """Whether the name at code[start:end] is declared or defined there
    (a type before it, its parameter list, then a body or `;`) rather than
    named by a use."""
    token, at = _previous_token(code, start)
    while token == "::":  # a qualified name: look before its qualifiers
        token, at = _previous_token(code, at)
        if IDENT_RE.fullmatch(token):
            token, at = _previous_token(code, at)
    if token in ("*", "&", "&&"):
        # `Type& name(` declares; `a && name(` (spaced both sides) is an expression.
        if at == 0 or code[at - 1].isspace():
            return False
    elif not (IDENT_RE.fullmatch(token) and token not in STATEMENT_WORDS or token == ">"):
        return False
    rest = OPEN_PAREN_RE.match(code, end)
    if not rest:
        return False
    close = _close_paren(code, rest.end() - 1)
    return DECL_TAIL_RE.match(code, close) is not None


def name_uses(code, names):
    """{name: count} of the uses of each of `names` in the code."""
    counts = {}
    for m in IDENT_RE.finditer(code):
        name = m.group(0)
        if name not in names:
            continue
        token, _ = _previous_token(code, m.start())
        if token in (".", "->") or is_declaration(code, m.start(), m.end()):
            continue
        counts[name] = counts.get(name, 0) + 1
    return counts


def unnamed_exports(root):
    """[(header path, line, name, named by tests)] for each function a src/
    header exports that no src/ file names; functions meant for tests
    (`*_for_tests`) are left out."""
    src = os.path.join(root, "src")
    exported = []  # (path, line, name)
    codes = {}
    for path in common.source_files(src):
        codes[path] = common.blank_comments_and_literals(common.read_text(path))
    for path, code in codes.items():
        if not path.endswith((".h", ".hpp", ".hh")):
            continue
        declared = common.blank_preprocessor(code)
        rel = os.path.relpath(path, root).replace(os.sep, "/")
        for position, name in header_functions(declared):
            if not re.search(r"_for_tests?$", name):
                exported.append((rel, declared.count("\n", 0, position) + 1, name))
    names = {name for _, _, name in exported}
    used = set()
    for code in codes.values():
        used.update(name_uses(code, names))
    unused = {name for name in names if name not in used}
    in_tests = set()
    tests = os.path.join(root, "tests")
    if unused and os.path.isdir(tests):
        for path in common.source_files(tests):
            in_tests.update(name_uses(common.blank_comments_and_literals(common.read_text(path)), unused))
    seen = set()
    result = []
    for rel, line, name in exported:
        if name in unused and (rel, name) not in seen:
            seen.add((rel, name))
            result.append((rel, line, name, name in in_tests))
    return result


def check(tree, problems):
    root = tree.root
    allowed = common.read_reasoned_list(root, EXPORTS_LIST, "why no src/ file names it", problems)
    flagged = set()
    for rel, line, name, tested in unnamed_exports(root):
        flagged.add((rel, name))
        if (rel, name) in allowed:
            continue
        if tested:
            problems.append(
                f"{rel}:{line}: `{name}` is named only by tests: let the tests go through the "
                f"module's entries, or name it `{name}_for_tests` (a helper of tests goes to "
                f"tests/support/); {EXPORTS_LIST} lists those left and only shrinks")
        else:
            problems.append(
                f"{rel}:{line}: `{name}` is named by no file: delete it")
    common.report_stale_lines(EXPORTS_LIST, allowed, flagged,
                              lambda rel, name: f"{rel} `{name}` is named by src/ now, or gone", problems)


# (what is wrong, files changed from the clean tree (None removes one),
#  text that must appear in one reported line)
REFUSED = [
    ("an exported function named by nothing",
     {"src/records/ready.h": CLEAN_TREE["src/records/ready.h"].replace("int store_size();", "int store_size();\n"
                                                                      "void store_tidy(int days);"),
      "src/records/ready.cpp": CLEAN_TREE["src/records/ready.cpp"] + "void qs::store_tidy(int days) {}\n"},
     ["src/records/ready.h:7:", "`store_tidy` is named by no file: delete it"]),
    ("an exported function named only by a member of the same name and by tests",
     {"src/records/ready.h": CLEAN_TREE["src/records/ready.h"].replace("int store_size();", "int store_size();\n"
                                                                      "void store_tidy(int days);"),
      "src/wallet/wallet_names.cpp": CLEAN_TREE["src/wallet/wallet_names.cpp"] + "void t(Purse& p) { p.store_tidy(1); }\n",
      "tests/wallet/wallet_test.cpp": CLEAN_TREE["tests/wallet/wallet_test.cpp"] + "void t() { qs::store_tidy(1); }\n"},
     ["src/records/ready.h:7:", "`store_tidy` is named only by tests", "store_tidy_for_tests",
      "unnamed_exports.txt"]),
    ("a listed export that src/ names now",
     {"tools/check_layout/unnamed_exports.txt": "# why each stays\nsrc/records/ready.h store_size: tested piece\n"},
     ["tools/check_layout/unnamed_exports.txt:2:", "src/records/ready.h `store_size` is named by src/ now",
      "remove the line"]),
    ("a listed export without its reason",
     {"tools/check_layout/unnamed_exports.txt": "src/records/ready.h store_size\n"},
     ["tools/check_layout/unnamed_exports.txt:1:", "<why no src/ file names it>"]),
]

# (what, files changed from the clean tree): near misses that must pass.
PASSES = [
    ("an exported function meant for tests, named only by tests",
     {"src/records/ready.h": CLEAN_TREE["src/records/ready.h"].replace("int store_size();", "int store_size();\n"
                                                                      "void store_reset_for_tests();"),
      "tests/wallet/wallet_test.cpp": CLEAN_TREE["tests/wallet/wallet_test.cpp"] + "void t() { qs::store_reset_for_tests(); }\n"},
     None),
]
