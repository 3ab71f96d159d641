"""A failure is passed on whole, with its kind.

`fail(x.error())` passes the failure's text on as a new plain failure and
loses its kind: `std::move(x).take_error()` passes it whole.
"""

import re

import common

LOSSY_ERROR_RE = re.compile(r"(?<![A-Za-z0-9_])fail\(\s*([A-Za-z_][A-Za-z0-9_]*)\s*\.\s*error\(\)\s*\)")


def lossy_error_passes(path):
    """Yields (line number, name) for each `fail(x.error())`: the failure's
    text passed on as a new plain failure, its kind lost."""
    code = common.blank_comments_and_literals(common.read_text(path))
    for m in LOSSY_ERROR_RE.finditer(code):
        yield common.line_of(code, m.start()), m.group(1)


def check_file(tree, f, problems):
    for number, name in lossy_error_passes(f.path):
        problems.append(
            f"{f.rel_path}:{number}: fail({name}.error()) passes the failure on without its kind: "
            f"pass it whole (std::move({name}).take_error(), or {name}.failure() where it is const)")


# (what is wrong, files changed from the clean tree (None removes one),
#  text that must appear in one reported line)
REFUSED = [
    ("a failure passed on without its kind",
     {"src/wallet/wallet.cpp":
          "#include \"wallet/wallet.h\"\n// fail(r.error()) in a comment is fine\nStatus open() {\n"
          "  auto r = read();\n  if (!r) return fail( r.error() );\n"
          "  if (!r) return fail(\"a: \" + r.error());\n  return std::move(r).take_error();\n}\n"},
     ["src/wallet/wallet.cpp:5:", "fail(r.error()) passes the failure on without its kind"]),
]

# (what, files changed from the clean tree): near misses that must pass.
PASSES = [
    ("a failure passed on whole, and its text inside a new message",
     {"src/wallet/wallet_open.cpp":
          "#include \"wallet/wallet.h\"\n// return fail(r.error()); said only\nStatus open() {\n"
          "  auto r = read();\n  if (!r) return fail(\"open: \" + r.error());\n  return std::move(r).take_error();\n}\n"},
     None),
]
