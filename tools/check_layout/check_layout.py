#!/usr/bin/env python3
"""Checks the module rules of the source tree.

Every folder src/<m>/ is one module, declared by qs_module(<m> DEPS ...
[PRIVATE_DEPS ...]) in its CMakeLists.txt; a program built from a subfolder
of it (the entry) by qs_executable(<name> SOURCES ... DEPS ...). The checks:

  * a file of module m that includes "<n>/..." of another module n needs n
    named directly in m's DEPS or PRIVATE_DEPS (the compiler may find n's
    headers through a module that passes them on, and that chain changes);
  * DEPS name the modules the module's headers include (they are passed on
    to whoever includes those headers), PRIVATE_DEPS those only its .cpp
    files include, and nothing names a module that no file of it includes;
  * the module graph has no cycle;
  * every named module exists, and every source folder declares itself;
  * no module reaches up a floor (the table in doc/layout.md, or FLOORS
    where that file is missing);
  * project headers are included with quotes and from their module's root
    ("<m>/file.h"), never with <...> or through "../";
  * commands are registered only in *_commands.cpp files;
  * a route of the shop server is added with add_route only in a routes file
    (*_routes.cpp, *_route.cpp) or the descriptor's file (*_commands.cpp),
    and no module but the server names register_route_handler (a handler
    without its route, group and rules);
  * nothing in src/ calls a function meant for tests (*_for_tests) outside
    another one;
  * a node method that moves coins or mints is called only by the payout
    journal's module (src/payout/): elsewhere it is named only as the
    `.method` of a journalled call, and the call path's entries that send
    outside the journal (and the exchange beneath it) are named only where
    SENDS_OUTSIDE_LIST says why;
  * a test in tests/<t>/ includes only headers of the modules its qs_test
    DEPS reach (directly or through their own DEPS), support/ and local files;
  * a module declared READS_OUTSIDE_INPUT names its reader files (those
    that take what strangers send), and each is built into some qs_fuzz(...)
    of fuzz/CMakeLists.txt (lent with SOURCES, or linked through its module
    in DEPS) whose fuzz/<target>.cpp calls a function or names a record the
    reader file defines, through a header of its module: the replay of the
    corpus then runs the reader.
  * no header in src/ declares a `double` or `float` named like money
    (amount, rvn, qty, total, fee, owed, price, ...): a member, parameter,
    constant, each declarator of a line, one inside a type
    (std::vector<double>, std::pair<K, double>) or a function's result:
    money is whole satoshi (Amount). Those still in doubles stand in
    money_doubles.LIST, each keyed to its declaration and with why; an entry
    that no longer matches fails, and so does one the list did not hold at
    the commit in .ci/format-base, so the list only shrinks
    (money_doubles.py).
  * a free function a src/ header declares is named by some src/ file besides
    its declaration and definition: one named by nothing is deleted, one
    named only by tests goes through the module's entries or is named
    *_for_tests; those left stand in exports.EXPORTS_LIST, each with why, and
    that list only shrinks too (exports.py).

Prints one line per problem and exits 1 when there is any; 0 when clean.
Run with --self-test to check the checker on small made-up trees.
"""

import argparse
import functools
import os
import re
import shutil
import subprocess
import sys
import tempfile

import exports
import http_status_numbers
import money_doubles

# Which module may include which, lowest floor first. A module may include
# its own floor and the floors below it; program is the top and nothing
# includes it. Modules not listed sit on the floor whose list is None. Used
# only where doc/layout.md is missing: its Floors table is the one people
# read, so the check reads that one.
FLOORS = [
    ("ground", ["base", "crypto", "runtime", "net", "platform", "platform_gtk"]),
    ("shared", ["records", "home", "node_rpc", "commands"]),
    ("subsystems", None),  # every module not named on another floor
    ("top", ["program"]),
]

SOURCE_EXTENSIONS = (".cpp", ".cc", ".cxx", ".h", ".hpp", ".hh", ".ipp", ".inc")
HEADER_EXTENSIONS = (".h", ".hpp", ".hh", ".ipp", ".inc")

# Bare names (without "::") that name CMake targets from outside src/. A bare
# name is otherwise taken as a module, as qs_resolve_deps does.
OUTSIDE_BARE_TARGETS = frozenset()

# The test helpers' folder, included as "support/<file>.h" by every test.
TEST_SUPPORT = "support"

INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
CALL_RE_TEMPLATE = r"(?<![A-Za-z0-9_]){}\s*\("
# A function meant only for tests, by its name.
FOR_TESTS_RE = re.compile(r"(?<![A-Za-z0-9_])([A-Za-z_][A-Za-z0-9_]*_for_tests?)\s*\(")
# The flags qs_module takes besides its lists.
MODULE_FLAGS = frozenset({"READS_OUTSIDE_INPUT"})
# Where the fuzz targets are declared.
FUZZ_CMAKE = os.path.join("fuzz", "CMakeLists.txt")
# The file that registers a module's commands.
COMMANDS_FILE_SUFFIX = "_commands.cpp"
# Where a topic adds its routes of the shop server, and the server's module,
# whose route table they go into.
ROUTES_FILE_SUFFIXES = ("_routes.cpp", "_route.cpp", COMMANDS_FILE_SUFFIX)
SERVER_MODULE = "shop_server"
ROUTE_ADD_RE = re.compile(r"(?<![A-Za-z0-9_])add_route\s*\(")
BARE_HANDLER_RE = re.compile(r"(?<![A-Za-z0-9_])register_route_handler(?![A-Za-z0-9_])")

# The node's methods that move coins or mint: the call path's own list
# (is_journal_method in src/node_rpc/node_rpc.cpp), which refuses them
# without the journal's ticket; this check is the early warning.
NODE_SEND_METHODS = (
    "sendtoaddress", "sendfromaddress", "sendmany", "sendfrom", "sendrawtransaction", "sendmessage", "bumpfee",
    "transfer", "transferfromaddress", "transferfromaddresses", "transferqualifier",
    "issue", "issueunique", "issuerestrictedasset", "issuequalifierasset", "reissue", "reissuerestrictedasset",
    "distributereward",
)
# The module whose calls of them are journalled, and the call path's own,
# which holds the entries below.
JOURNAL_MODULE = "payout"
CALL_PATH_MODULE = "node_rpc"
SEND_METHOD_RE = r"\"(" + "|".join(NODE_SEND_METHODS) + r")\"(?:sv|s)?"
# A send method as the first argument of a node call: a function or record
# whose name ends in "rpc", "rpc_request", "rpc_request_within" or "_call"
# (node_rpc, node_rpc_request, practice_rpc, reward_node_call,
# unlocked_asset_call, ...), the IssueCall or NodeCall record; the method
# written out, in a std::string or std::string_view, or a name the file
# gives one of them.
NODE_CALLEE = (r"(?<![A-Za-z0-9_.])((?:[A-Za-z_][A-Za-z0-9_]*::)*(?:[A-Za-z0-9_]*rpc|[A-Za-z0-9_]*rpc_request|"
               r"[A-Za-z0-9_]*rpc_request_within|[A-Za-z0-9_]*_call|IssueCall|NodeCall))\s*[({]\s*")
STRING_WRAP = r"(?:(?:std::)?string(?:_view)?\s*[({]\s*)?"
NODE_SEND_CALL_RE = re.compile(NODE_CALLEE + STRING_WRAP + SEND_METHOD_RE)
NODE_NAMED_CALL_RE = re.compile(NODE_CALLEE + r"([A-Za-z_][A-Za-z0-9_]*)\s*[,)}]")
# A name the file gives a send method: `m = "sendmany";`, `kSend{"issue"}`.
SEND_NAME_RE = re.compile(r"(?<![A-Za-z0-9_.])([A-Za-z_][A-Za-z0-9_]*)\s*(?:=|\{|\()\s*" + STRING_WRAP +
                          SEND_METHOD_RE + r"\s*[)}]?\s*[;})]")
# The calls of node_rpc_join: each {method, params} pair.
JOIN_RE = re.compile(r"(?<![A-Za-z0-9_])(node_rpc_join|NodeCall)(?![A-Za-z0-9_])")
JOIN_SEND_RE = re.compile(r"\{\s*" + STRING_WRAP + SEND_METHOD_RE + r"\s*,")
# `.method = "<send method>"` names the one call of a journalled record; a
# file naming none of them names it for something else.
METHOD_MEMBER_RE = re.compile(r"\.\s*method\s*=\s*" + STRING_WRAP + SEND_METHOD_RE)
JOURNAL_RECORDS_RE = re.compile(
    r"(?<![A-Za-z0-9_])(PayoutCall|payout_once|MintCall|mint_once|unlocked_asset_mint|IssueCall)(?![A-Za-z0-9_])")
# The call path's entries that send a send method outside the journal, each
# fixing its method, and the exchange beneath the call path (and its flag):
# named outside src/node_rpc/ only where the list below says why.
SEND_ENTRY_RE = re.compile(
    r"(?<![A-Za-z0-9_])(node_broadcast_signed|node_post_message|node_transfer_to_own|node_exchange|journal_entry)"
    r"(?![A-Za-z0-9_])")
# The sends left outside payout_once, one "<path> <method or entry>: <why>" a
# line; a new one fails the check, and so does a line the tree no longer
# holds.
SENDS_OUTSIDE_LIST = "tools/check_layout/sends_outside_the_journal.txt"


class Declaration:
    """One qs_module(...), qs_executable(...) or qs_test(...) call."""

    def __init__(self, path, line, name, deps, private_deps, sources=(), flags=()):
        self.path = path  # relative to the root
        self.line = line
        self.name = name
        self.deps = deps  # [(name, line)]
        self.private_deps = private_deps
        self.sources = list(sources)  # qs_executable: files relative to the folder
        self.flags = set(flags)  # qs_module: READS_OUTSIDE_INPUT
        self.readers = []  # qs_module: the files READS_OUTSIDE_INPUT names, [(file, line)]

    def all_deps(self):
        return self.deps + self.private_deps


def strip_cmake_comments(text):
    # Bracket comments are not used here; a '#' inside a quoted argument is
    # rare enough in these files to leave alone.
    out = []
    for line in text.split("\n"):
        in_quote = False
        cut = len(line)
        for i, ch in enumerate(line):
            if ch == '"':
                in_quote = not in_quote
            elif ch == "#" and not in_quote:
                cut = i
                break
        out.append(line[:cut])
    return "\n".join(out)


def parse_calls(root, rel_path, command):
    """Returns the Declaration of every `command(...)` in a CMakeLists.txt."""
    with open(os.path.join(root, rel_path), encoding="utf-8", errors="replace") as f:
        text = strip_cmake_comments(f.read())
    found = []
    for m in re.finditer(CALL_RE_TEMPLATE.format(re.escape(command)), text):
        end = text.find(")", m.end())
        if end < 0:
            end = len(text)
        start_line = text.count("\n", 0, m.start()) + 1
        tokens = []
        for tm in re.finditer(r'"[^"]*"|[^\s()]+', text[m.end():end]):
            line = start_line + text.count("\n", m.start(), m.end() + tm.start())
            tokens.append((tm.group(0).strip('"'), line))
        if not tokens:
            found.append(Declaration(rel_path, start_line, "", [], []))
            continue
        lists = {"DEPS": [], "PRIVATE_DEPS": [], "SOURCES": [], "READS_OUTSIDE_INPUT": []}
        current = None
        flags = set()
        for tok, line in tokens[1:]:
            if tok in MODULE_FLAGS:
                flags.add(tok)
                current = lists[tok]
            elif tok in lists:
                current = lists[tok]
            elif current is not None and not tok.startswith("$"):
                current.append((tok, line))
        decl = Declaration(rel_path, start_line, tokens[0][0], lists["DEPS"],
                           lists["PRIVATE_DEPS"], [s for s, _ in lists["SOURCES"]], flags)
        decl.readers = lists["READS_OUTSIDE_INPUT"]
        found.append(decl)
    return found


def parse_call(root, rel_path, command):
    """Returns the Declaration of the first `command(...)` in a CMakeLists.txt,
    or None when the file has none."""
    calls = parse_calls(root, rel_path, command)
    return calls[0] if calls else None


def is_outside_target(name):
    return "::" in name or name in OUTSIDE_BARE_TARGETS


def read_text(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def includes(path):
    """Yields (line number, header, quoted) for each #include outside
    comments; quoted is False for <...>."""
    lines = read_text(path).split("\n")
    in_block = False
    for number, line in enumerate(lines, 1):
        # Drop block comments so that commented-out includes do not count.
        code = []
        i = 0
        while i < len(line):
            if in_block:
                close = line.find("*/", i)
                if close < 0:
                    i = len(line)
                else:
                    in_block = False
                    i = close + 2
            else:
                opens = line.find("/*", i)
                line_comment = line.find("//", i)
                if opens < 0 or (0 <= line_comment < opens):
                    code.append(line[i:])
                    break
                code.append(line[i:opens])
                in_block = True
                i = opens + 2
        m = INCLUDE_RE.match("".join(code))
        if m:
            yield number, m.group(2), m.group(1) == '"'


def quoted_includes(path):
    """Yields (line number, header) for each quoted #include outside comments."""
    for number, header, quoted in includes(path):
        if quoted:
            yield number, header


@functools.lru_cache(maxsize=None)  # each file's text is read by several rules
def blank_comments_and_literals(text, literals=True):
    """The text with comments and the insides of string and character
    literals turned to spaces (newlines and quotes kept), so that positions
    and line numbers still match the file; with literals=False only the
    comments."""
    out = list(text)
    i, n = 0, len(text)

    def blank(a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            blank(i, end)
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            blank(i, end)
            i = end
        elif c == '"' and i > 0 and text[i - 1] == "R":
            m = re.match(r'"([^()\\ ]{0,16})\(', text[i:])
            if not m:
                i += 1
                continue
            close = text.find(")" + m.group(1) + '"', i + m.end())
            close = n if close < 0 else close
            if literals:
                blank(i + 1, close + len(m.group(1)) + 1)
            i = close + len(m.group(1)) + 2
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            if literals:
                blank(i + 1, min(j, n))
            i = j + 1
        else:
            i += 1
    return "".join(out)


def line_of(text, position):
    return text.count("\n", 0, position) + 1


LOSSY_ERROR_RE = re.compile(r"(?<![A-Za-z0-9_])fail\(\s*([A-Za-z_][A-Za-z0-9_]*)\s*\.\s*error\(\)\s*\)")


def lossy_error_passes(path):
    """Yields (line number, name) for each `fail(x.error())`: the failure's
    text passed on as a new plain failure, its kind lost."""
    code = blank_comments_and_literals(read_text(path))
    for m in LOSSY_ERROR_RE.finditer(code):
        yield line_of(code, m.start()), m.group(1)


def for_tests_calls(path):
    """Yields (line number, name) for each call of a *_for_tests function made
    inside a function body that is not itself one for tests. Declarations and
    definitions sit at namespace or class scope and are not calls."""
    code = blank_comments_and_literals(read_text(path))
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
            yield line_of(code, m.start()), m.group(1)


def node_send_calls(path):
    """Yields (line number, method) for each node send method a node call in
    the file names as its first argument: written out (in a std::string or
    std::string_view too), or by a name the file gives it; each pair of a
    node_rpc_join; a `.method` of a record that is no journalled call. Comments
    are not code; a method built at run time the call path refuses itself."""
    text = read_text(path)
    code = blank_comments_and_literals(text)
    bare = blank_comments_and_literals(text, literals=False)

    def in_code(m):
        return code[m.start(1)] != " "

    for m in NODE_SEND_CALL_RE.finditer(bare):
        if in_code(m):
            yield line_of(text, m.start()), m.group(2)
    names = {m.group(1): m.group(2) for m in SEND_NAME_RE.finditer(bare) if in_code(m)}
    for m in NODE_NAMED_CALL_RE.finditer(bare):
        if in_code(m) and m.group(2) in names:
            yield line_of(text, m.start()), names[m.group(2)]
    if JOIN_RE.search(code):
        for m in JOIN_SEND_RE.finditer(bare):
            if code[m.start()] != " ":
                yield line_of(text, m.start()), m.group(1)
    if not JOURNAL_RECORDS_RE.search(code):
        for m in METHOD_MEMBER_RE.finditer(bare):
            if code[m.start()] != " ":
                yield line_of(text, m.start()), m.group(1)


def send_entries(path):
    """Yields (line number, name) for each entry of the call path that sends
    outside the journal, or the exchange beneath it, named in the file."""
    text = read_text(path)
    for m in SEND_ENTRY_RE.finditer(blank_comments_and_literals(text)):
        yield line_of(text, m.start()), m.group(1)


# A registry call's optional template arguments (`add<std::vector<Row>>`),
# up to the opening parenthesis of its arguments.
TEMPLATE_ARGS = r"(?:\s*<[^;{}()]*>)?"


def command_registrations(path):
    """Yields (line number, how) for each command added to a registry in the
    file: a call on a `Registry&` parameter (`r.add<T>("name", ...)`), or a
    helper handed one (`wallet::add_flow<T>(r, "name", ...)`), with a command
    name written out; template arguments are optional in both forms."""
    code = blank_comments_and_literals(read_text(path))
    names = set(re.findall(r"(?<!const )\bRegistry\s*&\s*([A-Za-z_][A-Za-z0-9_]*)", code))
    for name in sorted(names):
        pattern = (r"(?<![A-Za-z0-9_])" + re.escape(name) + r"\s*(?:\.|->)\s*add" + TEMPLATE_ARGS +
                   r"\s*\(\s*\"" + "|"
                   r"(?<![A-Za-z0-9_.>])([A-Za-z_][A-Za-z0-9_:]*)" + TEMPLATE_ARGS + r"\s*\(\s*" +
                   re.escape(name) + r"\s*,\s*\"")
        for m in re.finditer(pattern, code):
            yield line_of(code, m.start()), re.split(r"\s*[<(]", m.group(0), maxsplit=1)[0].strip()


def route_additions(path):
    """Yields (line number, name) for each add_route call and each naming of
    register_route_handler in the file's code (comments are not code)."""
    code = blank_comments_and_literals(read_text(path))
    for m in ROUTE_ADD_RE.finditer(code):
        yield line_of(code, m.start()), "add_route"
    for m in BARE_HANDLER_RE.finditer(code):
        yield line_of(code, m.start()), "register_route_handler"


def registrations_by_file(root):
    """{path under root: how many commands it registers}, as the check sees
    them; files that register none are left out."""
    counts = {}
    for path in source_files(os.path.join(root, "src")):
        if path.endswith((".cpp", ".h")):
            n = sum(1 for _ in command_registrations(path))
            if n:
                counts[os.path.relpath(path, root)] = n
    return counts


def count_registrations(root):
    """How many commands the source tree registers, as the check sees them."""
    return sum(registrations_by_file(root).values())


def source_files(folder):
    for dirpath, dirnames, filenames in os.walk(folder):
        dirnames.sort()
        for name in sorted(filenames):
            if name.endswith(SOURCE_EXTENSIONS):
                yield os.path.join(dirpath, name)


def floor_of(module, floors):
    """Index of the module's floor in `floors`."""
    fallback = None
    for index, (_, members) in enumerate(floors):
        if members is None:
            fallback = index
        elif module in members:
            return index
    return fallback


def find_cycles(graph):
    """Returns one cycle (a list of modules, first repeated last) for each
    strongly connected group of modules that loops."""
    index_of, low, on_stack, stack = {}, {}, set(), []
    groups = []
    counter = [0]

    def visit(v):
        # Iterative Tarjan: the module graph is small but recursion limits
        # are not worth thinking about.
        work = [(v, iter(sorted(graph.get(v, ()))))]
        index_of[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        while work:
            node, children = work[-1]
            advanced = False
            for w in children:
                if w not in index_of:
                    index_of[w] = low[w] = counter[0]
                    counter[0] += 1
                    stack.append(w)
                    on_stack.add(w)
                    work.append((w, iter(sorted(graph.get(w, ())))))
                    advanced = True
                    break
                if w in on_stack:
                    low[node] = min(low[node], index_of[w])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index_of[node]:
                group = []
                while True:
                    w = stack.pop()
                    on_stack.discard(w)
                    group.append(w)
                    if w == node:
                        break
                groups.append(set(group))

    for v in sorted(graph):
        if v not in index_of:
            visit(v)

    cycles = []
    for group in groups:
        start = min(group)
        if len(group) == 1 and start not in graph.get(start, ()):
            continue
        # Shortest way back to the start inside the group.
        previous = {start: None}
        queue = [start]
        found = None
        while queue and found is None:
            nxt = []
            for v in queue:
                for w in sorted(graph.get(v, ())):
                    if w not in group:
                        continue
                    if w == start:
                        found = v
                        break
                    if w not in previous:
                        previous[w] = v
                        nxt.append(w)
                if found is not None:
                    break
            queue = nxt
        path = []
        v = found
        while v is not None:
            path.append(v)
            v = previous[v]
        path.reverse()
        cycles.append(path + [start])
    cycles.sort()
    return cycles


def reachable(start_modules, graph):
    seen = set()
    todo = list(start_modules)
    while todo:
        v = todo.pop()
        if v in seen:
            continue
        seen.add(v)
        todo.extend(graph.get(v, ()))
    return seen


def support_modules(root, modules):
    """Modules linked by the shared test support library, which every test
    links."""
    path = os.path.join(root, "tests", "CMakeLists.txt")
    if not os.path.isfile(path):
        return []
    with open(path, encoding="utf-8", errors="replace") as f:
        text = strip_cmake_comments(f.read())
    found = []
    for m in re.finditer(r"target_link_libraries\s*\(\s*qs_test_support\b([^)]*)\)", text):
        for name in re.findall(r"(?<![A-Za-z0-9_:])qs_([A-Za-z0-9_]+)", m.group(1)):
            if name in modules:
                found.append(name)
    return found


LAYOUT_DOC = os.path.join("doc", "layout.md")


def read_floors(root):
    """Returns (floors, problem): the floor table of doc/layout.md, FLOORS
    when the file is missing, or (None, why) when its table cannot be read.

    The table sits under a "## Floors" heading; each row is
    | floor | `module` `module` ... | may use |, lowest floor first, and one
    row reads "every other ..." for the modules not listed (its quoted
    names are the exceptions)."""
    path = os.path.join(root, LAYOUT_DOC)
    if not os.path.isfile(path):
        return FLOORS, None
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().split("\n")
    floors = []
    in_section = False
    for line in lines:
        if line.startswith("#"):
            in_section = re.match(r"#+\s*floors\s*$", line.strip(), re.I) is not None
            continue
        if not in_section or not line.strip().startswith("|"):
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 2 or re.fullmatch(r"[-: ]+", cells[0]) or \
                cells[0].lower() == "floor":
            continue
        names = re.findall(r"`([A-Za-z0-9_]+)`", cells[1])
        if re.search(r"\bevery other\b", cells[1], re.I):
            floors.append((cells[0], None))
        else:
            floors.append((cells[0], names))
    if not floors or sum(1 for _, m in floors if m is None) != 1:
        return None, (f"{LAYOUT_DOC}: found no floor table under '## Floors' with "
                      f"one 'every other' row; the floors cannot be checked")
    return floors, None


def doc_section(root, heading):
    """The lines of doc/layout.md under the heading (case-insensitive), up to
    the next heading of any level; None when the file is missing."""
    path = os.path.join(root, LAYOUT_DOC)
    if not os.path.isfile(path):
        return None
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().split("\n")
    out, inside = [], False
    for line in lines:
        if line.startswith("#"):
            inside = re.match(r"#+\s*" + re.escape(heading) + r"\s*$", line.strip(), re.I) is not None
            continue
        if inside:
            out.append(line)
    return out


def read_never_rules(root):
    """The rules of the "## Never" section: ("names", a, b) for a line
    "- `a` never names `b`" and ("named", a, None) for "- `a` is named by no
    module"."""
    rules = []
    for line in doc_section(root, "never") or ():
        m = re.match(r"\s*-\s*`([A-Za-z0-9_]+)`\s+never names\s+`([A-Za-z0-9_]+)`", line)
        if m:
            rules.append(("names", m.group(1), m.group(2)))
            continue
        m = re.match(r"\s*-\s*`([A-Za-z0-9_]+)`\s+is named by no module", line)
        if m:
            rules.append(("named", m.group(1), None))
    return rules


def module_of_include(header, folder_set):
    """The module whose header "<m>/..." names, or None."""
    n = header.split("/", 1)[0] if "/" in header else None
    return n if n in folder_set else None


def check_include_forms(path, rel_path, is_project_header, problems):
    """Project headers are included with quotes, from their module's root."""
    for number, header, quoted in includes(path):
        where = f"{rel_path}:{number}"
        if not quoted and is_project_header(header):
            problems.append(
                f'{where}: includes <{header}>, a project header: write '
                f'#include "{header}" (angle brackets are for outside libraries)')
        if quoted and ".." in header.replace("\\", "/").split("/"):
            problems.append(
                f'{where}: includes "{header}" through "..": include a module\'s '
                f'header from its root ("<module>/file.h"), a local one by its name')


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


def check_fuzzed_readers(root, modules, problems):
    """Each file a module names as a reader of outside input
    (READS_OUTSIDE_INPUT <file>.cpp ...) is built into some qs_fuzz target,
    lent with SOURCES or linked through its module in DEPS, whose own file
    calls a function (or names a record) the reader file defines, declared
    in a header of that module the target includes: the target's replay
    over the corpus then runs the reader."""
    def code_of(path):
        return exports.blank_preprocessor(blank_comments_and_literals(read_text(path)))

    def header_names(m, headers):
        names = set()
        for h in headers:
            if h.split("/", 1)[0] == m and os.path.isfile(os.path.join(root, "src", h)):
                names |= declared_names(code_of(os.path.join(root, "src", h)))
        return names

    targets = []
    if os.path.isfile(os.path.join(root, FUZZ_CMAKE)):
        for target in parse_calls(root, FUZZ_CMAKE, "qs_fuzz"):
            path = os.path.join(root, "fuzz", target.name + ".cpp")
            code = code_of(path) if os.path.isfile(path) else ""
            headers = {h for _, h in quoted_includes(path)} if code else set()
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


def check(root, floors=None):
    """Returns the list of problems found under root, one text line each.
    Floors come from doc/layout.md unless given."""
    problems = []
    documented = floors is None and os.path.isfile(os.path.join(root, LAYOUT_DOC))
    if floors is None:
        floors, problem = read_floors(root)
        if problem:
            problems.append(problem)
            floors = [("any", None)]
    src = os.path.join(root, "src")
    folders = sorted(
        d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
    folder_set = set(folders)

    def is_project_header(header):
        # <net/if.h> is the system's even though net/ is a module.
        first = header.split("/", 1)[0] if "/" in header else None
        if first == TEST_SUPPORT:
            return os.path.isfile(os.path.join(root, "tests", header))
        return first in folder_set and os.path.isfile(os.path.join(src, header))

    def rel(path):
        return os.path.relpath(path, root)

    # Declarations: the modules, and the programs built from their folders.
    modules = {}
    executables = {}  # path of each source -> its Declaration
    for d in folders:
        cmake = os.path.join("src", d, "CMakeLists.txt")
        decl = None
        if os.path.isfile(os.path.join(root, cmake)):
            decl = parse_call(root, cmake, "qs_module")
            for exe in parse_calls(root, cmake, "qs_executable"):
                for s in exe.sources:
                    executables[os.path.normpath(os.path.join(src, d, s))] = exe
        if decl is None:
            if next(source_files(os.path.join(src, d)), None) is not None:
                problems.append(
                    f"src/{d}/: holds source files but no CMakeLists.txt with "
                    f"qs_module({d} DEPS ...); the build skips it")
            continue
        if decl.name != d:
            problems.append(
                f"{decl.path}:{decl.line}: qs_module names '{decl.name}' but "
                f"the folder is src/{d}/; name it qs_module({d} ...)")
        modules[d] = decl

    # The module graph, and names that point nowhere.
    graph = {}
    for decl in list(modules.values()) + sorted(set(executables.values()), key=lambda e: e.name):
        edges = set()
        for dep, line in decl.all_deps():
            if dep in modules:
                edges.add(dep)
            elif dep in folder_set:
                pass  # reported above as a folder without a declaration
            elif not is_outside_target(dep):
                problems.append(
                    f"{decl.path}:{line}: {decl.name} names '{dep}' in its DEPS "
                    f"but there is no module src/{dep}/; remove it or fix the name")
        if decl.name in modules and modules[decl.name] is decl:
            graph[decl.name] = edges

    for cycle in find_cycles(graph):
        first = modules[cycle[0]]
        line = next(l for dep, l in first.all_deps() if dep == cycle[1])
        problems.append(
            f"{first.path}:{line}: modules depend on each other in a cycle: "
            + " -> ".join(cycle))

    # The counts the Floors section states, and the never-rules.
    if documented:
        stated = re.search(r"(\d+)\s+modules,\s+(\d+)\s+edges", "\n".join(doc_section(root, "floors") or ()))
        edge_count = sum(len(graph.get(m, ())) for m in modules)
        if not stated:
            problems.append(f"{LAYOUT_DOC}: the Floors section states no \"N modules, M edges\" count; "
                            f"the tree has {len(modules)} modules, {edge_count} edges")
        elif (int(stated.group(1)), int(stated.group(2))) != (len(modules), edge_count):
            problems.append(f"{LAYOUT_DOC}: the Floors section says {stated.group(1)} modules, "
                            f"{stated.group(2)} edges; the tree has {len(modules)} modules, {edge_count} edges")
        for kind, a, b in read_never_rules(root):
            if kind == "names" and a in modules and b in graph.get(a, ()):
                line = next(l for dep, l in modules[a].all_deps() if dep == b)
                problems.append(f"{modules[a].path}:{line}: {a} names {b}, which {LAYOUT_DOC} says it never does")
            if kind == "named":
                for m in sorted(modules):
                    if a in graph.get(m, ()):
                        line = next(l for dep, l in modules[m].all_deps() if dep == a)
                        problems.append(f"{modules[m].path}:{line}: {m} names {a}, which {LAYOUT_DOC} says "
                                        f"no module names")

    # Floors of the declared edges.
    floor_index = {m: floor_of(m, floors) for m in modules}
    for name, members in floors if documented else ():
        for m in members or ():
            if m not in folder_set:
                problems.append(
                    f"{LAYOUT_DOC}: floor '{name}' lists '{m}', which is not a "
                    f"module folder under src/")
    for m, decl in modules.items():
        for dep, line in decl.all_deps():
            if dep in modules and floor_index[dep] > floor_index[m]:
                problems.append(
                    f"{decl.path}:{line}: module {m} ({floors[floor_index[m]][0]}) "
                    f"names {dep} ({floors[floor_index[dep]][0]}) in its DEPS: "
                    f"a module may use only its own floor and those below")

    # Every file of every module (or of a program built from its folder).
    headers = []
    sends_allowed = exports.read_reasoned_list(root, SENDS_OUTSIDE_LIST, "why it stays outside the journal",
                                               problems)
    sends_seen = set()
    for m in folders:
        decl = modules.get(m)
        # What each declaration's files include: {declaration: {module: [(where, header file?)]}}
        used = {}
        for path in source_files(os.path.join(src, m)):
            rel_path = rel(path)
            owner = executables.get(os.path.normpath(path), decl)
            is_header = path.endswith(HEADER_EXTENSIONS)
            check_include_forms(path, rel_path, is_project_header, problems)
            for number, header, quoted in includes(path):
                n = module_of_include(header, folder_set)
                if not quoted and not is_project_header(header):
                    n = None
                if n is None or n == m and owner is decl:
                    continue
                where = f"{rel_path}:{number}"
                if owner is not None:
                    used.setdefault(id(owner), {}).setdefault(n, []).append((where, is_header))
                    if n not in {dep for dep, _ in owner.all_deps()}:
                        problems.append(
                            f'{where}: includes "{header}" of module {n}, which '
                            f"{owner.name} does not name: add {n} to DEPS in "
                            f"{owner.path}")
                if owner is decl and m in floor_index and n in floor_index and \
                        floor_index[n] > floor_index[m]:
                    problems.append(
                        f'{where}: includes "{header}" of module {n} '
                        f"({floors[floor_index[n]][0]}) from {m} "
                        f"({floors[floor_index[m]][0]}): a module may include "
                        f"only its own floor and those below")
            if not os.path.basename(path).endswith(COMMANDS_FILE_SUFFIX):
                for number, how in command_registrations(path):
                    problems.append(
                        f"{rel_path}:{number}: registers a command ({how}) outside a "
                        f"*{COMMANDS_FILE_SUFFIX} file: commands are registered in "
                        f"src/{m}/{m}{COMMANDS_FILE_SUFFIX} (or another "
                        f"*{COMMANDS_FILE_SUFFIX} file of the module)")
            if m != SERVER_MODULE:
                for number, name in route_additions(path):
                    if name == "register_route_handler":
                        problems.append(
                            f"{rel_path}:{number}: names register_route_handler: a topic adds each "
                            f"route with its group and handler through "
                            f"{SERVER_MODULE}::add_route, from its descriptor's add_routes hook")
                    elif not os.path.basename(path).endswith(ROUTES_FILE_SUFFIXES):
                        problems.append(
                            f"{rel_path}:{number}: adds a route (add_route) outside a routes file: "
                            f"a topic's routes are added in its *_routes.cpp (or "
                            f"{m}{COMMANDS_FILE_SUFFIX}), from the descriptor's add_routes hook")
            if is_header:
                headers.append((path, rel_path))
            for number, name in lossy_error_passes(path):
                problems.append(
                    f"{rel_path}:{number}: fail({name}.error()) passes the failure on without its kind: "
                    f"pass it whole (std::move({name}).take_error(), or {name}.failure() where it is const)")
            for number, name in for_tests_calls(path):
                problems.append(
                    f"{rel_path}:{number}: calls {name}, which is meant for tests "
                    f"only: the program must not depend on it")
            if m not in (JOURNAL_MODULE, CALL_PATH_MODULE):
                key_path = rel_path.replace(os.sep, "/")
                sends = [(number, method, f"calls the node's {method} outside the payout journal: send it "
                          f"through payout_once (src/{JOURNAL_MODULE}/), so that it pays at most once and "
                          f"a lost answer is settled (the call path refuses it otherwise)")
                         for number, method in node_send_calls(path)]
                sends += [(number, entry, f"names {entry}, a send outside the payout journal: send through "
                           f"payout_once (src/{JOURNAL_MODULE}/), or say why this one stays outside in "
                           f"{SENDS_OUTSIDE_LIST}")
                          for number, entry in send_entries(path)]
                for number, name, says in sends:
                    sends_seen.add((key_path, name))
                    if (key_path, name) not in sends_allowed:
                        problems.append(f"{rel_path}:{number}: {says}")

        # Each name in DEPS used, and in the right list.
        owners = ([decl] if decl is not None else []) + sorted(
            {e for p, e in executables.items() if p.startswith(os.path.join(src, m) + os.sep)},
            key=lambda e: e.name)
        for owner in owners:
            uses = used.get(id(owner), {})
            for dep, line in owner.deps:
                if dep not in folder_set:
                    continue
                if dep not in uses:
                    problems.append(
                        f"{owner.path}:{line}: {owner.name} names {dep} in its DEPS "
                        f"but no file of it includes a header of {dep}: remove it")
                elif owner is decl and not any(h for _, h in uses[dep]):
                    problems.append(
                        f"{owner.path}:{line}: {m} names {dep} in DEPS but only its "
                        f".cpp files include {dep} ({uses[dep][0][0]}): move it to "
                        f"PRIVATE_DEPS (DEPS pass {dep}'s headers on to every includer "
                        f"of {m})")
            for dep, line in owner.private_deps:
                if dep not in folder_set:
                    continue
                if dep not in uses:
                    problems.append(
                        f"{owner.path}:{line}: {owner.name} names {dep} in its "
                        f"PRIVATE_DEPS but no file of it includes a header of {dep}: "
                        f"remove it")
                else:
                    in_header = [w for w, h in uses[dep] if h]
                    if in_header:
                        problems.append(
                            f"{owner.path}:{line}: {m} names {dep} in PRIVATE_DEPS "
                            f"but its header includes {dep} ({in_header[0]}): move it "
                            f"to DEPS, so that whoever includes that header finds "
                            f"{dep}'s headers too")

    # Readers of outside input and the fuzz targets that build and call them.
    check_fuzzed_readers(root, modules, problems)
    money_doubles.check(root, headers, read_text, blank_comments_and_literals, problems)
    problems.extend(http_status_numbers.findings(root))
    exports.report_stale_lines(SENDS_OUTSIDE_LIST, sends_allowed, sends_seen,
                               lambda path, name: f"{path} sends no {name} outside the journal any more",
                               problems)

    exports.check_exports(root, source_files, read_text, blank_comments_and_literals, problems)

    # Tests: they link their DEPS, everything those link, and the shared
    # support library with what it links.
    tests = os.path.join(root, "tests")
    if os.path.isdir(tests):
        support_links = support_modules(root, modules)
        for t in sorted(os.listdir(tests)):
            folder = os.path.join(tests, t)
            if not os.path.isdir(folder):
                continue
            for path in source_files(folder):
                check_include_forms(path, rel(path), is_project_header, problems)
            cmake = os.path.join("tests", t, "CMakeLists.txt")
            if not os.path.isfile(os.path.join(root, cmake)):
                continue
            decl = parse_call(root, cmake, "qs_test")
            if decl is None:
                continue
            named = []
            for dep, line in decl.deps:
                if dep in modules:
                    named.append(dep)
                elif dep not in folder_set and not is_outside_target(dep):
                    problems.append(
                        f"{decl.path}:{line}: test {decl.name} names '{dep}' in "
                        f"its DEPS but there is no module src/{dep}/")
            allowed = reachable(named + support_links, graph)
            for path in source_files(folder):
                for number, header, quoted in includes(path):
                    n = module_of_include(header, folder_set)
                    if quoted and n is not None and not is_project_header(header) and \
                            os.path.isfile(os.path.join(tests, header)):
                        problems.append(
                            f'{rel(path)}:{number}: includes "{header}" from the tests of '
                            f"{n}: a helper that tests of several topics share lives in "
                            f'tests/{TEST_SUPPORT}/ ("{TEST_SUPPORT}/...")')
                        continue
                    if n is None or n in allowed or not quoted and not is_project_header(header):
                        continue
                    problems.append(
                        f'{rel(path)}:{number}: includes "{header}" of module '
                        f"{n}, which test {decl.name} does not reach: add {n} "
                        f"to DEPS in {decl.path}")

    return problems


# ---------------------------------------------------------------------------
# Self-test: small made-up trees, each with one fault the check must name.

CLEAN_TREE = {
    # The journal calls the node's send methods; others name them only as
    # the method of a journalled call, or as data.
    "src/payout/CMakeLists.txt": "qs_module(payout PRIVATE_DEPS base)\n",
    "src/payout/journal.cpp":
        "#include \"base/text.h\"\nvoid once() { auto a = node_rpc_request(\"sendtoaddress\", p); }\n",
    # A send outside the journal through its entry, with its reason listed.
    "src/wallet/signed.cpp":
        "#include \"wallet/wallet.h\"\nvoid out(const std::string& hex) { node_broadcast_signed(hex); }\n",
    "tools/check_layout/sends_outside_the_journal.txt":
        "# why each stays outside\nsrc/wallet/signed.cpp node_broadcast_signed: signed already\n",
    "src/wallet/pay.cpp":
        "#include \"wallet/wallet.h\"\n"
        "void pay() {\n  PayoutCall c{.method = \"sendtoaddress\"};\n  if (m == \"issue\") right(std::string(\"reissue\"));\n}\n",
    "src/base/CMakeLists.txt": "qs_module(base DEPS Threads::Threads qs::sodium)\n",
    "src/base/text.h":
        "#pragma once\n#include <string>\n#include <map>\n#include <netinet/in.h>\n#include <map/if.h>\n"
        "#include \"text_impl.h\"\n",
    "src/base/text_impl.h": "#pragma once\n",
    "src/crypto/CMakeLists.txt": "qs_module(crypto READS_OUTSIDE_INPUT hash.cpp DEPS base OpenSSL::Crypto)\n",
    "src/crypto/hash.h": "#pragma once\n#include \"base/text.h\"\nint hash_of(const char* text);\n",
    "src/crypto/hash.cpp": "#include \"crypto/hash.h\"\nint hash_of(const char* text) { return text[0]; }\n",
    # The reader's fuzz target lends its file and calls what it defines.
    "fuzz/CMakeLists.txt":
        "function(qs_fuzz name)\nendfunction()\nqs_fuzz(hash DEPS base\n  SOURCES crypto/hash.cpp)\n",
    "fuzz/hash.cpp": "#include \"crypto/hash.h\"\nint LLVMFuzzerTestOneInput(const char* d) { return hash_of(d); }\n",
    "src/records/CMakeLists.txt":
        "qs_module(records\n  DEPS base\n  PRIVATE_DEPS crypto)  # hashes ids\n",
    "src/records/store.cpp":
        "#include \"records/store.h\"\n#include \"base/text.h\"\n"
        "#include \"crypto/hash.h\"\n"
        "// #include \"wallet/wallet.h\"\n"
        "/* old:\n#include \"wallet/wallet.h\"\n*/\n",
    "src/records/store.h": "#pragma once\n#include \"base/text.h\"\n",
    # Exported functions, each named by src/: through a pointer, a qualified
    # call after `&&`, a call inside another header's inline function.
    "src/records/ready.h":
        "#pragma once\n#include \"base/text.h\"\nnamespace qs {\nbool store_ready(int x);\n"
        "Result<int> open_store(const char* p);\nint store_size();\n"
        "inline int& store_count() { static int n = 0; return n; }\n"
        "inline int store_left() { return store_count() - 1; }\n}  // namespace qs\n",
    "src/records/ready.cpp":
        "#include \"records/ready.h\"\nnamespace qs {\nbool store_ready(int x) { return x > 0; }\n"
        "int store_size() { return 1; }\n}\n"
        "Result<int> qs::open_store(const char* p) {\n  auto size = &store_size;\n"
        "  const bool ok = p && qs::store_ready(size());\n  return ok ? store_left() : 0;\n}\n",
    "src/wallet/wallet_names.cpp":
        "#include \"wallet/wallet_flow.h\"\n#include \"records/ready.h\"\n#include \"crypto/hash.h\"\n"
        "void names(const Registry& r) { list(r); qs::open_store(\"x\"); hash_of(\"x\"); }\n",
    "src/map/CMakeLists.txt": "qs_module(map)\n",
    "src/map/map.h": "#pragma once\n",
    "src/wallet/CMakeLists.txt": "qs_module(wallet DEPS base records crypto)\n",
    "src/wallet/wallet.h":
        "#pragma once\n#include \"base/text.h\"\n#include \"records/store.h\"\n"
        "#include \"crypto/hash.h\"\n"
        "struct Purse {\n  void empty_for_tests();\n};\n"
        "void reset_for_tests();  // never reset_for_tests() in the program\n",
    "src/wallet/wallet.cpp":
        "#include \"wallet/wallet.h\"\n"
        "void clear_for_tests() {}\n"
        "void reset_for_tests() {\n  clear_for_tests();\n  auto again = [] { clear_for_tests(); };\n}\n"
        "void Purse::empty_for_tests() { reset_for_tests(); }\n"
        "const char* why() { return \"reset_for_tests() is not called here\"; }\n"
        "int count() {\n  return R\"(x reset_for_tests() y)\"[0];\n}\n",
    "src/wallet/wallet_commands.cpp":
        "#include \"wallet/wallet.h\"\n"
        "void register_wallet_commands(qs::Registry& r) {\n"
        "  r.add<int>(\"wallet_open\", at_once, [] { return 1; });\n"
        "  r.add<std::vector<Row<int>>>(\"wallet_rows\", task | while_locked, [] { return rows(); });\n"
        "  r.add(\"wallet_plain\", at_once, [] { return 1; });\n"
        "  add_flow<void>(r, \"wallet_lock\", [](Done done) { done(1); });\n"
        "  wallet::add_flow<Answer<int>>(r, \"wallet_seal\", [](Done done) { done(1); });\n}\n",
    "src/wallet/wallet_flow.h":
        "#pragma once\n"
        "template <typename Body> void add_flow(Registry& r, std::string_view name, Body body) {\n"
        "  r.add(name, task, body);\n}\n"
        "inline void list(const Registry& r) { r.names(); }\n",
    "src/program/CMakeLists.txt":
        "qs_module(program PRIVATE_DEPS wallet)\n"
        "qs_executable(tool SOURCES main/main.cpp DEPS program wallet)\n",
    "src/program/app.h": "#pragma once\n",
    "src/program/app.cpp": "#include \"program/app.h\"\n#include \"wallet/wallet.h\"\n",
    "src/program/main/main.cpp":
        "#include \"program/app.h\"\n#include \"wallet/wallet.h\"\n#include \"headers.h\"\n",
    "tests/CMakeLists.txt":
        "target_link_libraries(qs_test_support PUBLIC qs_base GTest::gtest)\n",
    "src/market/CMakeLists.txt": "qs_module(market)\n",
    "src/market/book.h": "#pragma once\n",
    "tests/market/CMakeLists.txt": "qs_test(market DEPS market)\n",
    "tests/market/book_test.cpp":
        "#include \"market/book.h\"\n#include \"base/text.h\"\n",
    "tests/wallet/CMakeLists.txt": "qs_test(wallet DEPS wallet)\n",
    "tests/wallet/wallet_test.cpp":
        "#include \"wallet/wallet.h\"\n#include \"base/text.h\"\n"
        "#include \"support/temp_dir.h\"\n#include \"local_fixture.h\"\n"
        "void reset() { reset_for_tests(); }\n",
    "tests/support/temp_dir.h": "#pragma once\n#include <string>\n",
    "tests/layout/CMakeLists.txt": "add_test(NAME x COMMAND y)\n",
}

# Floating-point numbers in a header: a listed money double, and others
# that are no money (a rate, a conversion, a vector of ratios).
QUOTE_H = ("#pragma once\nstruct Quote {\n  double rvn = 0;\n  double fee_rate = 0, spread_pct = 0;\n"
           "  std::vector<double> ratios;\n  double rate() const { return static_cast<double>(n) / double(2); }\n};\n")
MONEY_LIST = "# why each stays\nsrc/market/quote.h Quote::rvn: in KRW\n"
CLEAN_TREE["src/market/quote.h"] = QUOTE_H
CLEAN_TREE["tools/check_layout/money_doubles.txt"] = MONEY_LIST

# (what, files changed from the clean tree, files changed from the clean
# tree in the base commit): trees that must pass.
SELF_TEST_PASSES = [
    ("the money list as at its base", {}, {}),
    ("the money list shrunk from its base",
     {"src/market/quote.h": QUOTE_H.replace("double rvn = 0;", ""),
      "tools/check_layout/money_doubles.txt": "# why each stays\n"},
     {"src/market/quote.h": QUOTE_H.replace("};", "  double total = 0;\n};"),
      "tools/check_layout/money_doubles.txt": MONEY_LIST + "src/market/quote.h Quote::total: in KRW\n"}),
    ("the money list keyed by declaration from a base keyed by name", {},
     {"tools/check_layout/money_doubles.txt": "src/market/quote.h rvn: in KRW\n"}),
]

# (what is wrong, files changed from the clean tree (None removes one),
#  text that must appear in one reported line)
SELF_TEST_CASES = [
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
    ("a dep reached only through another module",
     {"src/wallet/CMakeLists.txt": "qs_module(wallet DEPS records crypto)\n"},
     ["src/wallet/wallet.h:2:", '"base/text.h"', "add base to DEPS"]),
    ("an include of a module not named at all",
     {"src/crypto/hash.h": "#pragma once\n#include \"base/text.h\"\n"
                           "\n#include \"records/store.h\"\n"},
     ["src/crypto/hash.h:4:", '"records/store.h"', "module records",
      "add records to DEPS in src/crypto/CMakeLists.txt"]),
    ("a cycle",
     {"src/crypto/CMakeLists.txt": "qs_module(crypto DEPS base wallet)\n"},
     ["src/crypto/CMakeLists.txt:1:", "cycle: crypto -> wallet -> crypto"]),
    ("a module naming itself",
     {"src/base/CMakeLists.txt": "qs_module(base DEPS base)\n"},
     ["cycle: base -> base"]),
    ("an upward include",
     {"src/records/store.h": "#pragma once\n#include \"base/text.h\"\n#include \"wallet/wallet.h\"\n"},
     ['src/records/store.h:3:', '"wallet/wallet.h"', "(subsystems) from records (shared)"]),
    ("an upward DEPS entry",
     {"src/base/CMakeLists.txt": "qs_module(base DEPS Threads::Threads\n  records)\n"},
     ["src/base/CMakeLists.txt:2:", "module base (ground) names records (shared)"]),
    ("a misspelt module",
     {"src/wallet/CMakeLists.txt": "qs_module(wallet DEPS base recrods records crypto)\n"},
     ["src/wallet/CMakeLists.txt:1:", "'recrods'"]),
    ("a source folder without a declaration",
     {"src/shop/cart.cpp": "int x;\n"},
     ["src/shop/: holds source files but no CMakeLists.txt"]),
    ("an upward include under the documented floors",
     {"doc/layout.md": "# Layout\n\n## Floors\n\n| floor | modules | may use |\n"
                       "| --- | --- | --- |\n"
                       "| ground | `base` `crypto` `wallet` | the ground |\n"
                       "| shared | `records` | the floors below |\n"
                       "| subsystems | every other folder but `program` | below |\n"
                       "| top | `program` | everything |\n"
                       "\n## Other\n\n| x | every other row |\n"},
     ["src/wallet/wallet.h:3:", '"records/store.h"',
      "of module records (shared) from wallet (ground)"]),
    ("a subsystem using a higher floor of the subsystems",
     {"doc/layout.md": "## Floors\n| floor | modules |\n|---|---|\n"
                       "| ground | `base` `crypto` |\n| shared | `records` |\n"
                       "| services | `wallet` |\n| features | every other folder but `program` |\n"
                       "| top | `program` |\n",
      "src/wallet/CMakeLists.txt": "qs_module(wallet DEPS base records crypto market)\n",
      "src/wallet/wallet.h": "#pragma once\n#include \"base/text.h\"\n#include \"records/store.h\"\n"
                             "#include \"crypto/hash.h\"\n#include \"market/book.h\"\n"},
     ["src/wallet/wallet.h:5:", '"market/book.h"', "(features) from wallet (services)"]),
    ("a stale module and edge count under the floors",
     {"doc/layout.md": "## Floors\n| floor | modules |\n|---|---|\n"
                       "| ground | `base` `crypto` |\n| rest | every other folder but `program` |\n"
                       "| top | `program` |\n\nThe floors (36 modules, 75 edges).\n"},
     ["doc/layout.md: the Floors section says 36 modules, 75 edges; the tree has"]),
    ("a module naming what the never-list says it never names",
     {"doc/layout.md": "## Floors\n| floor | modules |\n|---|---|\n"
                       "| ground | `base` `crypto` |\n| rest | every other folder but `program` |\n"
                       "| top | `program` |\n\n## Never\n\n- `wallet` never names `crypto`: why.\n"
                       "- `map` is named by no module.\n",
      "src/program/CMakeLists.txt":
          "qs_module(program PRIVATE_DEPS wallet map)\n"
          "qs_executable(tool SOURCES main/main.cpp DEPS program wallet)\n",
      "src/program/app.cpp": "#include \"program/app.h\"\n#include \"wallet/wallet.h\"\n#include \"map/map.h\"\n"},
     ["src/wallet/CMakeLists.txt:1: wallet names crypto, which doc/layout.md says it never does"]),
    ("a module naming what the never-list says no module names",
     {"doc/layout.md": "## Floors\n| floor | modules |\n|---|---|\n"
                       "| ground | `base` `crypto` |\n| rest | every other folder but `program` |\n"
                       "| top | `program` |\n\n## Never\n\n- `map` is named by no module.\n",
      "src/program/CMakeLists.txt":
          "qs_module(program PRIVATE_DEPS wallet map)\n"
          "qs_executable(tool SOURCES main/main.cpp DEPS program wallet)\n",
      "src/program/app.cpp": "#include \"program/app.h\"\n#include \"wallet/wallet.h\"\n#include \"map/map.h\"\n"},
     ["src/program/CMakeLists.txt:1: program names map, which doc/layout.md says no module names"]),
    ("a floor table that cannot be read",
     {"doc/layout.md": "# Layout\n\n## Floors\n\nThe ground is base.\n"},
     ["doc/layout.md: found no floor table"]),
    ("a documented floor naming a missing module",
     {"doc/layout.md": "## Floors\n| floor | modules |\n|---|---|\n"
                       "| ground | `base` `crypto` `recrods` |\n"
                       "| rest | every other folder |\n"},
     ["doc/layout.md: floor 'ground' lists 'recrods'"]),
    ("a test including a module it does not link",
     {"tests/wallet/wallet_test.cpp": "#include \"program/app.h\"\n"},
     ["tests/wallet/wallet_test.cpp:1:", '"program/app.h"', "test wallet does not reach",
      "add program to DEPS in tests/wallet/CMakeLists.txt"]),
    ("a test including another topic's test helper",
     {"tests/wallet/wallet_fixture.h": "#pragma once\n",
      "tests/market/book_test.cpp": "#include \"market/book.h\"\n#include \"wallet/wallet_fixture.h\"\n"},
     ["tests/market/book_test.cpp:2:", '"wallet/wallet_fixture.h" from the tests of wallet',
      "tests/support/"]),
    ("a project header in angle brackets",
     {"src/records/store.cpp": "#include \"records/store.h\"\n#include \"base/text.h\"\n"
                               "#include <crypto/hash.h>\n"},
     ["src/records/store.cpp:3:", "<crypto/hash.h>", 'write #include "crypto/hash.h"']),
    ("a test helper in angle brackets",
     {"tests/market/book_test.cpp": "#include \"market/book.h\"\n#include <support/temp_dir.h>\n"},
     ["tests/market/book_test.cpp:2:", "<support/temp_dir.h>"]),
    ("an include through ..",
     {"src/records/store.cpp": "#include \"records/store.h\"\n#include \"base/text.h\"\n"
                               "#include \"crypto/hash.h\"\n#include \"../wallet/wallet.h\"\n"},
     ["src/records/store.cpp:4:", '"../wallet/wallet.h" through ".."']),
    ("a test including through ..",
     {"tests/market/book_test.cpp": "#include \"market/book.h\"\n#include \"../wallet/wallet_fixture.h\"\n"},
     ["tests/market/book_test.cpp:2:", 'through ".."']),
    ("a module named in DEPS that nothing includes",
     {"src/wallet/CMakeLists.txt": "qs_module(wallet DEPS base records crypto\n  market)\n"},
     ["src/wallet/CMakeLists.txt:2:", "wallet names market in its DEPS but no file of it includes"]),
    ("a module named in PRIVATE_DEPS that nothing includes",
     {"src/records/CMakeLists.txt": "qs_module(records DEPS base PRIVATE_DEPS crypto map)\n"},
     ["src/records/CMakeLists.txt:1:", "records names map in its PRIVATE_DEPS but no file"]),
    ("a program's entry naming a module it does not include",
     {"src/program/CMakeLists.txt": "qs_module(program PRIVATE_DEPS wallet)\n"
                                    "qs_executable(tool SOURCES main/main.cpp DEPS program wallet map)\n"},
     ["src/program/CMakeLists.txt:2:", "tool names map in its DEPS but no file"]),
    ("a program's entry including a module it does not name",
     {"src/program/main/main.cpp": "#include \"program/app.h\"\n#include \"wallet/wallet.h\"\n"
                                   "#include \"records/store.h\"\n"},
     ["src/program/main/main.cpp:3:", "which tool does not name",
      "add records to DEPS in src/program/CMakeLists.txt"]),
    ("a module passing on a module only its .cpp files include",
     {"src/records/CMakeLists.txt": "qs_module(records DEPS base crypto)\n"},
     ["src/records/CMakeLists.txt:1:", "records names crypto in DEPS but only its .cpp files",
      "src/records/store.cpp:3", "move it to PRIVATE_DEPS"]),
    ("a header including a module named in PRIVATE_DEPS",
     {"src/crypto/CMakeLists.txt": "qs_module(crypto PRIVATE_DEPS base OpenSSL::Crypto)\n"},
     ["src/crypto/CMakeLists.txt:1:", "crypto names base in PRIVATE_DEPS but its header",
      "src/crypto/hash.h:2", "move it to DEPS"]),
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


SELF_TEST_CASES += [
    ("a failure passed on without its kind",
     {"src/wallet/wallet.cpp":
          "#include \"wallet/wallet.h\"\n// fail(r.error()) in a comment is fine\nStatus open() {\n"
          "  auto r = read();\n  if (!r) return fail( r.error() );\n"
          "  if (!r) return fail(\"a: \" + r.error());\n  return std::move(r).take_error();\n}\n"},
     ["src/wallet/wallet.cpp:5:", "fail(r.error()) passes the failure on without its kind"]),
    ("a route added in a body file",
     {"src/wallet/wallet_seal.cpp":
          "#include \"wallet/wallet.h\"\n// add_route( in a comment is fine\nvoid install() {\n"
          "  shop_server::add_route(RouteGroup::main, \"GET\", \"/api/seal\", seal_route);\n}\n"},
     ["src/wallet/wallet_seal.cpp:4:", "adds a route (add_route) outside a routes file", "add_routes hook"]),
    ("a handler registered without its route",
     {"src/wallet/wallet_routes.cpp":
          "#include \"wallet/wallet.h\"\nvoid add_wallet_routes() {\n"
          "  shop_server::register_route_handler(\"GET\", \"/api/seal\", seal_route);\n}\n"},
     ["src/wallet/wallet_routes.cpp:3:", "names register_route_handler", "add_route"]),
]


SELF_TEST_CASES += [
    ("a payment sent outside the payout journal",
     {"src/wallet/wallet.cpp":
          "#include \"wallet/wallet.h\"\n// node_rpc(\"sendtoaddress\") is said here only\n"
          "void pay() {\n  const char* m = \"sendmany\";\n  auto sent = qs::node_rpc_request(\"sendmany\", p);\n}\n"},
     ["src/wallet/wallet.cpp:5:", "calls the node's sendmany outside the payout journal", "payout_once"]),
    ("a send method in a std::string",
     {"src/wallet/wallet.cpp": "#include \"wallet/wallet.h\"\nvoid pay() {\n"
                               "  node_rpc(std::string(\"sendtoaddress\"), p);\n}\n"},
     ["src/wallet/wallet.cpp:3:", "calls the node's sendtoaddress outside the payout journal"]),
    ("a send method held in a constant",
     {"src/wallet/wallet.cpp": "#include \"wallet/wallet.h\"\nconstexpr std::string_view kSend = \"sendmany\";\n"
                               "void pay() { auto a = qs::node_rpc_request(kSend, p); }\n"},
     ["src/wallet/wallet.cpp:3:", "calls the node's sendmany"]),
    ("a comment before the send method",
     {"src/wallet/wallet.cpp": "#include \"wallet/wallet.h\"\nvoid pay() {\n"
                               "  node_rpc_request_within(/* pay */ \"transfer\", p, 5s);\n}\n"},
     ["src/wallet/wallet.cpp:3:", "calls the node's transfer"]),
    ("a send among calls made at once",
     {"src/wallet/wallet.cpp": "#include \"wallet/wallet.h\"\nvoid pay() {\n"
                               "  node_rpc_join({{\"getbalance\", a},\n  {\"bumpfee\", p}});\n}\n"},
     ["src/wallet/wallet.cpp:4:", "calls the node's bumpfee"]),
    ("a send method as the method of no journalled call",
     {"src/wallet/wallet.cpp": "#include \"wallet/wallet.h\"\nvoid pay() {\n"
                               "  const NodeCall c{.method = \"sendmessage\", .params = p};\n}\n"},
     ["src/wallet/wallet.cpp:3:", "calls the node's sendmessage"]),
    ("a send outside the journal through its entry, unlisted",
     {"src/records/store.cpp": CLEAN_TREE["src/records/store.cpp"] + "void out() { qs::node_post_message(c, h); }\n"},
     ["src/records/store.cpp:8:", "names node_post_message, a send outside the payout journal",
      "sends_outside_the_journal.txt"]),
    ("an exchange of its own that claims the journal's pass",
     {"src/records/store.cpp": CLEAN_TREE["src/records/store.cpp"] +
                               "void out() { node_exchange({.method = m, .journal_entry = true}); }\n"},
     ["src/records/store.cpp:8:", "names journal_entry"]),
    ("a listed send the tree no longer holds",
     {"src/wallet/signed.cpp": None},
     ["sends_outside_the_journal.txt:2:", "src/wallet/signed.cpp sends no node_broadcast_signed", "remove the line"]),
    ("a listed send without its reason",
     {"tools/check_layout/sends_outside_the_journal.txt": "src/wallet/signed.cpp node_broadcast_signed\n"},
     ["sends_outside_the_journal.txt:1:", "<why it stays outside the journal>"]),
    ("a mint through a helper of the module's own",
     {"src/records/store.cpp": "#include \"records/store.h\"\n#include \"base/text.h\"\n"
                               "#include \"crypto/hash.h\"\nvoid mint() { unlocked_asset_call(\n  \"reissue\", p); }\n"},
     ["src/records/store.cpp:4:", "calls the node's reissue"]),
]


SELF_TEST_CASES += [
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


SELF_TEST_CASES += [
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


# (what, a member added at the end of Quote, the declaration the check names)
QUOTE_MEMBER_CASES = [
    ("money in a float", "float tip_amount = 0;", "Quote::tip_amount"),
    ("money in a vector of doubles", "std::vector<double> line_prices;", "Quote::line_prices"),
    ("money in a pair holding a double", "std::optional<std::pair<std::string, double>> paid;", "Quote::paid"),
    ("money returned from a function", "double total_rvn() const;", "Quote::total_rvn()"),
    ("money in a lambda's parameter of an inline function", "void each() { walk([](const double& fee) {}); }",
     "Quote::each::(fee)"),
]
SELF_TEST_CASES += [(what, {"src/market/quote.h": QUOTE_H.replace("};", f"  {member}\n}};")},
                     ["src/market/quote.h:7:", f"`{key}` holds money"]) for what, member, key in QUOTE_MEMBER_CASES]


def build_tree(root, files):
    for rel_path, text in files.items():
        if text is None:
            continue
        path = os.path.join(root, rel_path)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def commit_base(root):
    """Commits the tree at root as a new repository's first commit and names
    it in .ci/format-base, as the base the money list only shrinks from."""
    def git(*args):
        return subprocess.run(["git", "-C", root, "-c", "user.name=t", "-c", "user.email=t@t", "-c",
                               "commit.gpgsign=false"] + list(args),
                              capture_output=True, text=True, check=True).stdout.strip()

    git("init", "-q")
    git("add", "-A")
    git("commit", "-q", "-m", "base")
    os.makedirs(os.path.join(root, ".ci"), exist_ok=True)
    with open(os.path.join(root, money_doubles.BASE_FILE), "w", encoding="utf-8") as f:
        f.write(git("rev-parse", "HEAD") + "\n")


def self_test():
    failures = []
    with tempfile.TemporaryDirectory(prefix="check_layout.") as tmp:
        def run(name, changes, base=None):
            root = os.path.join(tmp, name)
            if base is not None:
                # The tree committed as the base first, then changed.
                files = dict(CLEAN_TREE)
                files.update(base)
                build_tree(root, files)
                commit_base(root)
                for rel_path in files:
                    if os.path.isfile(os.path.join(root, rel_path)):
                        os.remove(os.path.join(root, rel_path))
            files = dict(CLEAN_TREE)
            files.update(changes)
            build_tree(root, files)
            try:
                return check(root)
            finally:
                shutil.rmtree(root)

        root = os.path.join(tmp, "count")
        build_tree(root, CLEAN_TREE)
        seen = count_registrations(root)
        shutil.rmtree(root)
        if seen != 5:
            failures.append(f"the clean tree's five registrations were counted as {seen}")
        clean = run("clean", {})
        if clean:
            failures.append("the clean tree reports problems:\n  " + "\n  ".join(clean))
        has_git = shutil.which("git") is not None  # the base commit's cases need it
        for number, (what, changes, base) in enumerate(SELF_TEST_PASSES):
            if not has_git:
                continue
            problems = run(f"pass{number}", changes, base)
            if problems:
                failures.append(f"{what}: reports problems:\n  " + "\n  ".join(problems))
        for number, (what, changes, expected, *base) in enumerate(SELF_TEST_CASES):
            if base and not has_git:
                continue
            problems = run(f"case{number}", changes, *base)
            if not any(all(e in p for e in expected) for p in problems):
                failures.append(
                    f"{what}: no line holds {expected}; got:\n  "
                    + ("\n  ".join(problems) or "(nothing)"))
    failures.extend(http_status_numbers.self_test())
    for f in failures:
        print("self-test: " + f)
    if failures:
        return 1
    print("self-test: every fault reported, clean tree passes")
    return 0


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Checks the module rules of the source tree.")
    parser.add_argument("--root", default=os.path.normpath(os.path.join(here, "..", "..")),
                        help="the source tree (default: the one holding this script)")
    parser.add_argument("--self-test", action="store_true",
                        help="check the checker on small made-up trees")
    parser.add_argument("--count-registrations", action="store_true",
                        help="print how many command registrations the check sees in src/")
    parser.add_argument("--registrations-by-file", action="store_true",
                        help="print each src/ file that registers commands, with how many the check sees")
    args = parser.parse_args(argv)
    if args.self_test:
        return self_test()
    if args.count_registrations:
        print(count_registrations(args.root))
        return 0
    if args.registrations_by_file:
        for path, n in sorted(registrations_by_file(args.root).items()):
            print(path, n)
        return 0
    if not os.path.isdir(os.path.join(args.root, "src")):
        print(f"check_layout: {args.root} has no src/ folder", file=sys.stderr)
        return 2
    problems = check(args.root)
    for p in problems:
        print(p)
    if problems:
        print(f"check_layout: {len(problems)} problem(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
