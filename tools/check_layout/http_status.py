"""A status is an `HttpStatus` by name (net/http_status.h): no number
converts to one and no constructor takes one, which the compiler holds.
What it cannot see is a status made from a number's bytes: `std::bit_cast`,
`reinterpret_cast`, a union holding one beside a number, or `memcpy` into
one. None of these may name HttpStatus in src/; the only way from a number
is `http_status_from_wire`."""

import re

import common

FORGED_RES = [
    re.compile(r"\bbit_cast\s*<\s*(?:const\s+)?(?:[A-Za-z_]\w*\s*::\s*)*HttpStatus\b"),
    re.compile(r"\breinterpret_cast\s*<[^>;]*\bHttpStatus\b"),
    re.compile(r"\bunion\b[^;{]*\{[^}]*\bHttpStatus\b"),
    re.compile(r"\bmem(?:cpy|move)\s*\([^;]*\bHttpStatus\b"),
]


DECLARED_RE = re.compile(r"\bclass\s+HttpStatus\s*\{")


def begin(tree, problems):
    tree.state["http_status"] = False


def check_file(tree, f, problems):
    code = common.blank_comments_and_literals(common.read_text(f.path))
    if DECLARED_RE.search(code):
        tree.state["http_status"] = True
    at = [m.start() for r in FORGED_RES for m in r.finditer(code)]
    if at:
        problems.append(f"{f.rel_path}:{common.line_of(code, min(at))}: makes an HttpStatus from a number's bytes: "
                        f"name the status (HttpStatus::unauthorized), or read a peer's number with "
                        f"http_status_from_wire")


def check(tree, problems):
    if not tree.state["http_status"]:
        problems.append("http_status: no file of src/ declares the class HttpStatus: the rule checks nothing")


_CASE = "#include \"wallet/wallet.h\"\n#include <bit>\n"

REFUSED = [
    ("std::bit_cast from 401",
     {"src/wallet/wallet_reply.cpp": _CASE + "auto s = std::bit_cast<qs::HttpStatus>(401);\n"},
     ["src/wallet/wallet_reply.cpp:3:", "makes an HttpStatus from a number's bytes"]),
    ("reinterpret_cast of a number's address",
     {"src/wallet/wallet_reply.cpp": _CASE + "int n = 401;\nauto s = *reinterpret_cast<const HttpStatus*>(&n);\n"},
     ["src/wallet/wallet_reply.cpp:4:", "makes an HttpStatus"]),
    ("a union of a number and a status, over lines",
     {"src/wallet/wallet_reply.cpp": _CASE + "union Pun {\n  int n;\n  HttpStatus s;\n};\n"},
     ["src/wallet/wallet_reply.cpp:3:", "makes an HttpStatus"]),
    ("memcpy into a status",
     {"src/wallet/wallet_reply.cpp": _CASE + "void f(HttpStatus& s, int n) { std::memcpy(&s, &n, sizeof(HttpStatus)); }\n"},
     ["src/wallet/wallet_reply.cpp:3:", "makes an HttpStatus"]),
]

REFUSED.append(("nothing left to check", {"src/map/status.h": None}, ["http_status:", "checks nothing"]))

PASSES = [
    ("a status by name, a bit_cast of something else, the words in a comment",
     {"src/wallet/wallet_reply.cpp": _CASE + "const auto s = HttpStatus::unauthorized;\n"
                                            "const auto u = std::bit_cast<uint32_t>(1.0f);\n"
                                            "// never std::bit_cast<HttpStatus>(401)\n"
                                            "union Bits { int n; float f; };\n"},
     None),
]
