"""Money held in a floating-point number in a src/ header.

Money is whole satoshi (Amount). A header that declares a `double` or a
`float` named like money fails: a member, a parameter, a constant, a local
of an inline function, each declarator of a line (`double fee, total;`),
one inside a type (`std::vector<double> amounts`, `std::pair<Key, double>
price`, `std::optional<float> paid`), and a function returning one
(`double total_rvn() const`).

Each double left stands in a committed list keyed to its declaration: the
header, and where in it the name is declared (`Quote::rvn` a member,
`send(rvn)` a parameter, `total_rvn()` a function's result, `rvn` at
namespace scope), so that a second `rvn` elsewhere in the same header is a
new entry. A line the tree no longer holds fails, and so does a line the
list gains against the commit in .ci/format-base: the list only shrinks.
"""

import os
import re
import subprocess

import common
import exports
from planted import MONEY_LIST, QUOTE_H

# "<path> <declaration>: <why>" a line, beside this script.
LIST = "tools/check_layout/money_doubles.txt"

# A name is money when one of its words (snake_case or camelCase) is one of
# these, and none of them says it is a ratio.
MONEY_WORDS = frozenset({
    "amount", "amounts", "rvn", "qty", "quantity", "total", "totals", "fee", "fees", "owed", "price",
    "prices", "balance", "paid", "cost", "sats", "refund", "refunded",
})
RATIO_WORDS = frozenset({"rate", "ratio", "percent", "pct", "factor", "fraction", "share"})

FLOATING_RE = re.compile(r"(?<![A-Za-z0-9_])(double|float)(?![A-Za-z0-9_])")
IDENT = r"[A-Za-z_][A-Za-z0-9_]*"
# What may stand between a type and its declarator's name.
QUALIFIERS_RE = re.compile(r"(?:\s|const\b|volatile\b|&|\*)*")
# Words after which `double` is no declaration's type.
NOT_A_TYPE_BEFORE = frozenset({"operator", "static_cast", "reinterpret_cast", "const_cast", "sizeof"})
KEYWORDS = frozenset({"const", "volatile", "noexcept", "override", "final", "return", "operator", "if", "for",
                      "while", "switch", "catch", "sizeof", "decltype", "alignas", "constexpr"})
# A declaration list entry: the key's form (path, declaration).
ENTRY_RE = re.compile(r"^(\S+)\s+((?:" + IDENT + r"::)*" + IDENT + r"(?:\((?:" + IDENT + r")?\))?(?:#\d+)?):\s*(\S.*)$")


def money_name(name):
    words = [w.lower() for w in re.split(r"_|(?<=[a-z0-9])(?=[A-Z])", name) if w]
    return any(w in MONEY_WORDS for w in words) and not any(w in RATIO_WORDS for w in words)


def _matching(code, at, opening, closing, stops):
    """Position of the bracket closing the one at `at`, or None when one of
    `stops` comes first at its depth."""
    depth = 0
    for i in range(at, len(code)):
        c = code[i]
        if c == opening:
            depth += 1
        elif c == closing:
            depth -= 1
            if depth == 0:
                return i
        elif c in stops:
            return None
    return None


def _template_around(code, start, floor):
    """(type start, type end) of the template-id whose arguments hold the
    position `start` (`std::vector<` ... `>`), or None."""
    depth = 0
    i = start - 1
    while i >= floor:
        c = code[i]
        if c == ">":
            depth += 1
        elif c == "<":
            if depth == 0:
                name = re.search(r"((?:" + IDENT + r"\s*::\s*)*" + IDENT + r")\s*$", code[floor:i])
                close = _matching(code, i, "<", ">", ";{}")
                if name is None or close is None or close < start:
                    return None
                return floor + name.start(1), close + 1
            depth -= 1
        elif c in ";{}()":
            return None
        i -= 1
    return None


def _skip_initializer(code, at):
    """Position of the `,` or `;` (or closing bracket) that ends a
    declarator's initializer starting at `at`."""
    depth = 0
    for i in range(at, len(code)):
        c = code[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                return i
            depth -= 1
        elif c in ",;" and depth == 0:
            return i
    return len(code)


class _Frames:
    """The brackets open at a position of the code, each with the name it
    belongs to: a struct's, a function's (its body or its parameters), or
    None (a namespace, a lambda, an initializer)."""

    def __init__(self, code):
        self.code = code
        self.opens = []  # (position, bracket, name, kind)
        self.events = []
        head_start = 0
        for m in re.finditer(r"[{}();]", code):
            c = m.group(0)
            if c == "{":
                self.events.append((m.start(), "{", self._brace_name(code[head_start:m.start()])))
                head_start = m.end()
            elif c == "(":
                name = re.search(r"((?:" + IDENT + r"::)*" + IDENT + r")\s*$", code[max(0, m.start() - 200):m.start()])
                label = name.group(1) if name and name.group(1).split("::")[-1] not in KEYWORDS else None
                self.events.append((m.start(), "(", label))
            elif c in "})":
                self.events.append((m.start(), c, None))
                if c == "}":
                    head_start = m.end()
            else:
                head_start = m.end()

    @staticmethod
    def _brace_name(head):
        head = exports.strip_template_heads(re.sub(r"\s+", " ", head)).strip()
        if re.match(r"(?:\}\s*)?(?:else\b\s*)?(?:if|for|while|switch|catch|do|else|try)\b", head):
            return ("body", None)
        if re.search(r"\bnamespace\b|\benum\b", head):
            return ("scope", None)
        m = re.search(r"\b(?:struct|class|union)\s+(?:alignas\s*\([^)]*\)\s*)?(" + IDENT + r")", head)
        if m and "(" not in head[:m.start()]:
            return ("scope", m.group(1))
        if head.endswith("]") or re.search(r"\]\s*\(", head):
            return ("body", None)  # a lambda
        m = re.match(r"(?:.*?[\s*&>])?((?:" + IDENT + r"::)*~?" + IDENT + r")\s*\(", head)
        if m and m.group(1).split("::")[-1] not in KEYWORDS:
            return ("body", m.group(1))
        return ("init", None)

    def at(self, position):
        """[(bracket, kind, name)] open at the position, outermost first."""
        stack = []
        for where, c, label in self.events:
            if where >= position:
                break
            if c == "{":
                stack.append(("{",) + label)
            elif c == "(":
                stack.append(("(", "params", label))
            elif stack:
                stack.pop()
        return stack


def declarations(code):
    """Yields (position, name, key) of each floating-point declaration named
    like money in the code (comments, literals and preprocessor lines
    blanked): key says where in the header it is declared."""
    frames = _Frames(code)
    for m in FLOATING_RE.finditer(code):
        before = re.search(r"(" + IDENT + r")\s*$", code[max(0, m.start() - 100):m.start()])
        if before and before.group(1) in NOT_A_TYPE_BEFORE:
            continue
        type_start, type_end = m.start(), m.end()
        while True:
            outer = _template_around(code, type_start, max(0, type_start - 400))
            if outer is None:
                break
            type_start, type_end = outer
        before = re.search(r"(" + IDENT + r")\s*$", code[max(0, type_start - 100):type_start])
        if before and before.group(1) in NOT_A_TYPE_BEFORE:
            continue
        stack = frames.at(type_start)
        in_params = bool(stack) and stack[-1][0] == "("
        scope = [name for bracket, kind, name in stack if bracket == "{" and name]
        at = type_end
        while True:
            q = QUALIFIERS_RE.match(code, at)
            name = re.compile(IDENT).match(code, q.end())
            if name is None or name.group(0) in KEYWORDS:
                break
            after = re.compile(r"\s*").match(code, name.end()).end()
            if after < len(code) and code[after] == "(" and not in_params:
                # A function returning the number (or a direct initialization).
                if money_name(name.group(0)):
                    yield name.start(), name.group(0), "::".join(scope + [name.group(0) + "()"])
                break
            if money_name(name.group(0)):
                if in_params:
                    yield name.start(), name.group(0), "::".join(scope + [(stack[-1][2] or "") + "(" +
                                                                           name.group(0) + ")"])
                else:
                    yield name.start(), name.group(0), "::".join(scope + [name.group(0)])
            if in_params:
                break
            end = _skip_initializer(code, after)
            if end >= len(code) or code[end] != ",":
                break
            at = end + 1


def found(path):
    """Yields (line number, key) for each money double the header declares;
    a key the header holds twice is numbered (`#2`, ...)."""
    code = common.blank_preprocessor(common.blank_comments_and_literals(common.read_text(path)))
    seen = {}
    for position, _, key in declarations(code):
        seen[key] = seen.get(key, 0) + 1
        if seen[key] > 1:
            key = f"{key}#{seen[key]}"
        yield code.count("\n", 0, position) + 1, key


def read_list(root, problems):
    """{(path, key): line} of the list; a line without its why is a problem."""
    return common.read_reasoned_list(root, LIST, "why it stays a double", problems, ENTRY_RE)


def base_entries(root):
    """The list's entries at the commit in .ci/format-base, as
    {(path, key)}; None when that commit, or the list in it, is not in the
    clone (a shallow one) and the growth cannot be seen."""
    base_path = os.path.join(root, common.FORMAT_BASE)
    if not os.path.isfile(base_path):
        return None
    with open(base_path, encoding="utf-8") as f:
        base = f.read().strip()

    def git(*args):
        return subprocess.run(["git", "-C", root] + list(args), capture_output=True, text=True)

    try:
        if not base or git("cat-file", "-e", base + "^{commit}").returncode != 0:
            return None
        shown = git("show", f"{base}:{LIST}")
    except OSError:  # no git
        return None
    if shown.returncode != 0:
        return None
    entries = set()
    for line in shown.stdout.splitlines():
        m = ENTRY_RE.match(line.strip())
        if m:
            entries.add((m.group(1), m.group(2)))
    return entries


def bare_name(key):
    """The declared name a key holds: `rvn` of `Quote::rvn`, `send(rvn)`,
    `rvn#2`; `total_rvn` of `total_rvn()`."""
    last = re.sub(r"#\d+$", "", key).split("::")[-1]
    inner = re.search(r"\((" + IDENT + r")\)$", last)
    return inner.group(1) if inner else last.split("(")[0]


def report_growth(root, allowed, problems):
    """A problem for each line the list holds that it did not at the base.
    A line of the base keyed by the bare name (the list's older form) stood
    for every double of that name in its header."""
    base = base_entries(root)
    if base is None:
        return
    bare = {(path, key) for path, key in base if re.fullmatch(IDENT, key)}
    for (path, key), number in sorted(allowed.items(), key=lambda e: e[1]):
        if (path, key) in base or (path, bare_name(key)) in bare:
            continue
        problems.append(
            f"{LIST}:{number}: `{path} {key}` is not in the list at the base commit "
            f"(.ci/format-base): the list only shrinks; count the money in whole satoshi "
            f"(Amount, base/amounts.h) instead")


def check(tree, problems):
    root = tree.root
    allowed = read_list(root, problems)
    seen = set()
    for path, rel_path in tree.headers():
        key_path = rel_path.replace(os.sep, "/")
        for number, key in found(path):
            seen.add((key_path, key))
            if (key_path, key) not in allowed:
                problems.append(
                    f"{rel_path}:{number}: `{key}` holds money in a floating-point number: count it in "
                    f"whole satoshi (Amount, base/amounts.h); {LIST} lists the doubles left and only shrinks")
    common.report_stale_lines(LIST, allowed, seen,
                              lambda path, key: f"{path} holds no double `{key}` any more", problems)
    report_growth(root, allowed, problems)


# (what is wrong, files changed from the clean tree (None removes one),
#  text that must appear in one reported line[, files changed from the clean
#  tree in the base commit])
REFUSED = [
    ("money in a double member of a header",
     {"src/wallet/wallet.h": "#pragma once\n#include \"base/text.h\"\n#include \"records/store.h\"\n"
                             "#include \"crypto/hash.h\"\n// double amount; in a comment is fine\n"
                             "struct Send {\n  double fee_rate = 0;\n  double totalRvn = 0;\n};\n"},
     ["src/wallet/wallet.h:8:", "`Send::totalRvn` holds money in a floating-point number", "money_doubles.txt"]),
    ("money in a double parameter of a header",
     {"src/records/store.h": "#pragma once\n#include \"base/text.h\"\n"
                             "double paid_of(const char* key);\nvoid pay(const char* to, const double& qty);\n"},
     ["src/records/store.h:4:", "`pay(qty)` holds money"]),
    ("money in a second declarator of a line",
     {"src/market/quote.h": QUOTE_H.replace("double fee_rate = 0,", "double fee_rate = 0, total = 0,")},
     ["src/market/quote.h:4:", "`Quote::total` holds money"]),
    ("a second double of a listed name in the same header",
     {"src/market/quote.h": QUOTE_H + "struct Change {\n  double rvn = 0;\n};\n"},
     ["src/market/quote.h:9:", "`Change::rvn` holds money"]),
    ("a double added together with a new line of the list",
     {"src/market/quote.h": QUOTE_H.replace("};", "  double total = 0;\n};"),
      "tools/check_layout/money_doubles.txt": MONEY_LIST + "src/market/quote.h Quote::total: in KRW\n"},
     ["tools/check_layout/money_doubles.txt:3:", "`src/market/quote.h Quote::total` is not in the list at the base",
      "only shrinks"],
     {}),
    ("a listed double that is gone",
     {"tools/check_layout/money_doubles.txt": "# why each stays\nsrc/records/store.h price: KRW\n"},
     ["tools/check_layout/money_doubles.txt:2:", "src/records/store.h holds no double `price`",
      "remove the line"]),
    ("a listed double without its reason",
     {"tools/check_layout/money_doubles.txt": "src/records/store.h price\n"},
     ["tools/check_layout/money_doubles.txt:1:", "<why it stays a double>"]),
]

# (what, a member added at the end of Quote, the declaration the check names)
QUOTE_MEMBER_CASES = [
    ("money in a float", "float tip_amount = 0;", "Quote::tip_amount"),
    ("money in a vector of doubles", "std::vector<double> line_prices;", "Quote::line_prices"),
    ("money in a pair holding a double", "std::optional<std::pair<std::string, double>> paid;", "Quote::paid"),
    ("money returned from a function", "double total_rvn() const;", "Quote::total_rvn()"),
    ("money in a lambda's parameter of an inline function", "void each() { walk([](const double& fee) {}); }",
     "Quote::each::(fee)"),
]
REFUSED += [(what, {"src/market/quote.h": QUOTE_H.replace("};", f"  {member}\n}};")},
             ["src/market/quote.h:7:", f"`{key}` holds money"]) for what, member, key in QUOTE_MEMBER_CASES]

# (what, files changed from the clean tree, files changed from the clean
# tree in the base commit): trees that must pass.
PASSES = [
    ("the money list as at its base", {}, {}),
    ("the money list shrunk from its base",
     {"src/market/quote.h": QUOTE_H.replace("double rvn = 0;", ""),
      "tools/check_layout/money_doubles.txt": "# why each stays\n"},
     {"src/market/quote.h": QUOTE_H.replace("};", "  double total = 0;\n};"),
      "tools/check_layout/money_doubles.txt": MONEY_LIST + "src/market/quote.h Quote::total: in KRW\n"}),
    ("the money list keyed by declaration from a base keyed by name", {},
     {"tools/check_layout/money_doubles.txt": "src/market/quote.h rvn: in KRW\n"}),
]
