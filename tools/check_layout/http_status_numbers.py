"""A bare HTTP status number where src/ gives a status.

An answer's status is an `HttpStatus` by name (net/http_status.h), which
converts to no number and takes none: `http_status_code` is the one place
it becomes its number on the wire. The compiler refuses a number
handed to a status; this rule names the forms where one would still pass
as data, and fails on each outside the status table itself:

- a status number as the first argument of a call that gives an answer
  (`json_reply(404, ...)`, `record_reply(200, r)`, `ServerResponse::text(400,
  ...)`, a topic's own `pass_answer(200, ...)` or `seal_refusal(403, ...)`);
- a status number given to something named status (`r.status = 404`,
  `int status = 200`, `{.status = 502}`);
- a status number opening a braced answer or refusal (`return {200, body}`,
  `SealRefusal{404, "SEAL_PATH"}`).

A status read from a peer's answer (`r.status >= 200`) is the wire form and
stays a number.
"""

import os
import re

# The status table itself.
TABLE = "src/net/http_status.h"

# Files that give a status with no HttpStatus to give, each with why.
EXEMPT = {
    "src/platform/shell.h": "the desktop window's page scheme, on a floor below the one that knows HTTP",
    "src/app_config/assets.cpp": "answers that page scheme's requests with its own status",
    "src/platform/headless_shell.cpp": "that page scheme's answer in the shell without a window",
    "src/platform_gtk/desktop_bridge.cpp": "that page scheme's answer to the desktop window",
}

# The numbers taken for statuses: those HTTP defines (a 3-digit number
# outside these is a size or a coordinate).
STATUS_NUMBERS = frozenset(
    {100, 101, 200, 201, 202, 204, 206, 301, 302, 303, 304, 307, 308, 400, 401, 403, 404, 405, 406, 408, 409, 410,
     411, 412, 413, 414, 415, 416, 417, 421, 422, 423, 425, 426, 428, 429, 431, 451, 500, 501, 502, 503, 504, 505})

NUMBER = r"([1-5][0-9][0-9])"
ANSWER_CALL_RE = re.compile(
    r"(?<![A-Za-z0-9_])([A-Za-z0-9_]*(?:reply|answer|render|refusal|response|plain|sealed|status|empty|"
    r"text))\s*\(\s*" + NUMBER + r"\s*[,)]")
STATUS_GIVEN_RE = re.compile(r"(?<![A-Za-z0-9_])(status)\s*(?:=(?!=)|\{)\s*" + NUMBER + r"(?![0-9])")
BRACED_RE = re.compile(
    r"(?:(?<![A-Za-z0-9_])return\s*\{|(?<![A-Za-z0-9_])([A-Za-z_][A-Za-z0-9_]*(?:Answer|Reply|Refusal|Response|"
    r"Verdict))(?:\s+[A-Za-z_][A-Za-z0-9_]*)?\s*\{)\s*" + NUMBER + r"\s*,")

_COMMENT_OR_LITERAL_RE = re.compile(
    r"//[^\n]*|/\*.*?\*/|R\"([^(\s]*)\(.*?\)\1\"|\"(?:\\.|[^\"\\\n])*\"|'(?:\\.|[^'\\\n])*'", re.S)


def _blank(text):
    """Comments and literals as spaces, line breaks kept."""
    return _COMMENT_OR_LITERAL_RE.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def _line(text, at):
    return text.count("\n", 0, at) + 1


def problems_of(rel_path, text):
    """The findings of one src/ file, "<path>:<line>: ..." each."""
    if rel_path == TABLE or rel_path in EXEMPT:
        return []
    code = _blank(text)
    out = []
    for regex, form in ((ANSWER_CALL_RE, "given to {name}"), (STATUS_GIVEN_RE, "given as a status"),
                        (BRACED_RE, "opening a braced answer")):
        for m in regex.finditer(code):
            name = m.group(1) or "a braced answer"
            number = m.group(m.lastindex)
            if int(number) not in STATUS_NUMBERS:
                continue
            out.append(f"{rel_path}:{_line(code, m.start())}: the bare status number {number} "
                       f"{form.format(name=name)}: name it (HttpStatus::..., net/http_status.h)")
    return out


def findings(root):
    """Every finding in the tree's src/ headers and sources, in path order."""
    out = []
    src = os.path.join(root, "src")
    for folder, _, names in sorted(os.walk(src)):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            rel_path = os.path.relpath(path, root).replace(os.sep, "/")
            with open(path, encoding="utf-8", errors="replace") as f:
                out.extend(problems_of(rel_path, f.read()))
    return out


# Planted cases: (what, path, text, the number a finding must name or None).
SELF_TEST_CASES = [
    ("a reply helper given a number", "src/orders/claim_routes.cpp",
     "ServerResponse a() { return json_reply(404, Json::object()); }\n", "404"),
    ("a record reply given a number", "src/talk/talk_commands.cpp",
     "auto r = shop_server::record_reply(200, shop_notices(state));\n", "200"),
    ("a plain answer given a number", "src/net/server_request.cpp",
     "return ServerResponse::text(400, \"bad\");\n", "400"),
    ("a topic's own answer helper", "src/shop_public/ipfs_pass.cpp",
     "out_.begin(pass_answer(200, content_type_), length_);\n", "200"),
    ("a status member assigned", "src/phone_pages/phone_routes.cpp", "  r.status = 501;\n", "501"),
    ("a status member's default", "src/orders/order_intake.h", "struct IntakeAnswer {\n  int status = 200;\n};\n",
     "200"),
    ("a braced answer returned", "src/chain/address_lookup.cpp", "  return {502, error_body(text)};\n", "502"),
    ("a refusal's table entry", "src/shop_server/seal_check.h",
     "inline constexpr SealRefusal kSealPath{404, \"SEAL_PATH\"};\n", "404"),
    ("the named form", "src/orders/claim_routes.cpp",
     "return json_reply(HttpStatus::not_found, Json::object());\n  r.status = HttpStatus::ok;\n", None),
    ("a peer's status read", "src/ipfs/storage.cpp", "if (r.status < 200 || r.status > 299) return false;\n", None),
    ("a number in a comment or a text", "src/shop_server/gates.cpp",
     "// json_reply(404, x) answers\nauto t = \"status = 500\";\n", None),
    ("a number that is no status", "src/base/text.cpp", "std::string pad(200, ' ');\nint width = 640;\n", None),
    ("the status table", TABLE, "enum class HttpStatus : int { ok = 200, not_found = 404 };\n", None),
]


def self_test():
    """The planted cases' failures, as lines; empty when each is caught."""
    failures = []
    for what, rel_path, text, number in SELF_TEST_CASES:
        found = problems_of(rel_path, text)
        if number is None and found:
            failures.append(f"{what}: reports {found}")
        elif number is not None and not any(f"number {number} " in f for f in found):
            failures.append(f"{what}: no finding names {number}; got {found or '(nothing)'}")
    return failures


def check(tree, problems):
    problems.extend(findings(tree.root))


def check_planted_tree(root):
    """The planted cases read as single files, whatever the made-up tree holds."""
    return self_test()
