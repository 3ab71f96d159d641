"""Nothing in src/ calls a function meant for tests (*_for_tests) outside
another one."""

import re

import common

# A function meant only for tests, by its name.
FOR_TESTS_RE = re.compile(r"(?<![A-Za-z0-9_])([A-Za-z_][A-Za-z0-9_]*_for_tests?)\s*\(")


def for_tests_calls(path):
    """Yields (line number, name) for each call of a *_for_tests function made
    inside a function body that is not itself one for tests. Declarations and
    definitions sit at namespace or class scope and are not calls."""
    code = common.blank_comments_and_literals(common.read_text(path))
    frames = []  # per open brace: "scope", "body" or "test body"
    head_start = 0
    for m in re.finditer(r"[{};]|" + FOR_TESTS_RE.pattern, code):
        token = m.group(0)
        if token == "{":
            head = code[head_start:m.start()]
            if re.search(r"\bnamespace\b|\bextern\s*\"\s*\"\s*$", head) or (
                    re.search(r"\b(class|struct|union|enum)\b", head) and ")" not in head):
                kind = "scope"
            elif "test body" in frames or FOR_TESTS_RE.search(head):
                kind = "test body"
            else:
                kind = "body"
            frames.append(kind)
            head_start = m.end()
        elif token == "}":
            if frames:
                frames.pop()
            head_start = m.end()
        elif token == ";":
            head_start = m.end()
        elif "body" in frames and "test body" not in frames:
            yield common.line_of(code, m.start()), m.group(1)


def check_file(tree, f, problems):
    for number, name in for_tests_calls(f.path):
        problems.append(
            f"{f.rel_path}:{number}: calls {name}, which is meant for tests "
            f"only: the program must not depend on it")


# (what is wrong, files changed from the clean tree (None removes one),
#  text that must appear in one reported line)
REFUSED = [
    ("the program calling a function meant for tests",
     {"src/wallet/wallet.cpp":
          "#include \"wallet/wallet.h\"\nvoid open() {\n  if (true) {\n"
          "    reset_for_tests();\n  }\n}\n"},
     ["src/wallet/wallet.cpp:4:", "calls reset_for_tests, which is meant for tests only"]),
    ("a header calling a function meant for tests",
     {"src/wallet/wallet.h": "#pragma once\n#include \"base/text.h\"\n#include \"records/store.h\"\n"
                             "#include \"crypto/hash.h\"\nvoid reset_for_tests();\n"
                             "struct Purse {\n  Purse() { reset_for_tests(); }\n};\n"},
     ["src/wallet/wallet.h:7:", "calls reset_for_tests"]),
]

# (what, files changed from the clean tree): near misses that must pass.
PASSES = [
    ("a function for tests calling another inside its nested blocks",
     {"src/wallet/purse.cpp":
          "#include \"wallet/wallet.h\"\nvoid Purse::empty_for_tests() {\n  if (true) {\n    reset_for_tests();\n  }\n}\n"},
     None),
]
