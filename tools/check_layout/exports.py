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


def blank_preprocessor(code):
    """The code with preprocessor lines (and their continuations) blanked."""
    out = []
    continued = False
    for line in code.split("\n"):
        if continued or line.lstrip().startswith("#"):
            continued = line.rstrip().endswith("\\")
            out.append(" " * len(line))
        else:
            out.append(line)
    return "\n".join(out)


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


def unnamed_exports(root, source_files, read_text, blank):
    """[(header path, line, name, named by tests)] for each function a src/
    header exports that no src/ file names; functions meant for tests
    (`*_for_tests`) are left out."""
    src = os.path.join(root, "src")
    exported = []  # (path, line, name)
    codes = {}
    for path in source_files(src):
        codes[path] = blank(read_text(path))
    for path, code in codes.items():
        if not path.endswith((".h", ".hpp", ".hh")):
            continue
        declared = blank_preprocessor(code)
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
        for path in source_files(tests):
            in_tests.update(name_uses(blank(read_text(path)), unused))
    seen = set()
    result = []
    for rel, line, name in exported:
        if name in unused and (rel, name) not in seen:
            seen.add((rel, name))
            result.append((rel, line, name, name in in_tests))
    return result


REASONED_LINE_RE = re.compile(r"^(\S+)\s+([A-Za-z_][A-Za-z0-9_]*):\s*(\S.*)$")


def read_reasoned_list(root, list_path, why, problems, line_re=REASONED_LINE_RE):
    """{(path, name): line} of a list of "<path> <name>: <why>" lines; a line
    without its why is a problem. line_re reads a line into its path, name
    and why."""
    entries = {}
    path = os.path.join(root, list_path)
    if not os.path.isfile(path):
        return entries
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    for number, line in enumerate(lines, 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        m = line_re.match(line)
        if not m:
            problems.append(f"{list_path}:{number}: write \"<path> <name>: <{why}>\"")
            continue
        entries[(m.group(1), m.group(2))] = number
    return entries


def check_exports(root, source_files, read_text, blank, problems):
    allowed = read_reasoned_list(root, EXPORTS_LIST, "why no src/ file names it", problems)
    flagged = set()
    for rel, line, name, tested in unnamed_exports(root, source_files, read_text, blank):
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
    report_stale_lines(EXPORTS_LIST, allowed, flagged,
                       lambda rel, name: f"{rel} `{name}` is named by src/ now, or gone", problems)


def report_stale_lines(list_path, allowed, seen, says, problems):
    """A problem for each line of a list that only shrinks whose entry the
    tree no longer holds; says(path, name) tells what changed."""
    for (path, name), number in sorted(allowed.items(), key=lambda e: e[1]):
        if (path, name) not in seen:
            problems.append(f"{list_path}:{number}: {says(path, name)}: remove the line (the list only shrinks)")
