"""What the layout rules share: reading the tree (the modules' declarations,
their files, the floors of doc/layout.md), blanking comments and literals,
and the committed allow-lists of "<path> <name>: <why>" lines.
"""

import functools
import os
import re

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
# The flags qs_module takes besides its lists.
MODULE_FLAGS = frozenset({"READS_OUTSIDE_INPUT"})
# The file that registers a module's commands.
COMMANDS_FILE_SUFFIX = "_commands.cpp"

LAYOUT_DOC = os.path.join("doc", "layout.md")
# The commit the lists that only shrink are held to (the format check's base).
FORMAT_BASE = os.path.join(".ci", "format-base")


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
        lists = {"DEPS": [], "PRIVATE_DEPS": [], "SOURCES": [], "READS_OUTSIDE_INPUT": [], "PRIVATE_HEADERS": []}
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


def source_files(folder):
    for dirpath, dirnames, filenames in os.walk(folder):
        dirnames.sort()
        for name in sorted(filenames):
            if name.endswith(SOURCE_EXTENSIONS):
                yield os.path.join(dirpath, name)


@functools.lru_cache(maxsize=None)  # several rules read each file's includes
def _include_lines(text):
    found = []
    in_block = False
    for number, line in enumerate(text.split("\n"), 1):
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
            found.append((number, m.group(2), m.group(1) == '"'))
    return tuple(found)


def includes(path):
    """Yields (line number, header, quoted) for each #include outside
    comments; quoted is False for <...>."""
    yield from _include_lines(read_text(path))


def quoted_includes(path):
    """Yields (line number, header) for each quoted #include outside comments."""
    for number, header, quoted in includes(path):
        if quoted:
            yield number, header


def module_of_include(header, folder_set):
    """The module whose header "<m>/..." names, or None."""
    n = header.split("/", 1)[0] if "/" in header else None
    return n if n in folder_set else None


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


def line_of(text, position):
    return text.count("\n", 0, position) + 1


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


def report_stale_lines(list_path, allowed, seen, says, problems):
    """A problem for each line of a list that only shrinks whose entry the
    tree no longer holds; says(path, name) tells what changed."""
    for (path, name), number in sorted(allowed.items(), key=lambda e: e[1]):
        if (path, name) not in seen:
            problems.append(f"{list_path}:{number}: {says(path, name)}: remove the line (the list only shrinks)")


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


class SourceFile:
    """One file of a module's folder under src/, with the declaration that
    builds it: its module's, or a program's built from that folder."""

    def __init__(self, tree, module, path):
        self.path = path
        self.rel_path = tree.rel(path)
        self.module = module  # the folder's name
        self.decl = tree.modules.get(module)  # None where the folder declares nothing
        self.owner = tree.executables.get(os.path.normpath(path), self.decl)
        self.is_header = path.endswith(HEADER_EXTENSIONS)


class Tree:
    """The source tree as the rules read it: the modules (one per folder of
    src/), the programs built from their folders, the module graph and the
    floors. Reading it reports only a floor table that cannot be read; the
    rules report the rest."""

    def __init__(self, root, floors, problems):
        self.root = root
        self.state = {}  # what a rule keeps from one of its passes to the next, by the rule's name
        # Floors given by the caller are not the documented ones.
        self.documented = floors is None and os.path.isfile(os.path.join(root, LAYOUT_DOC))
        if floors is None:
            floors, problem = read_floors(root)
            if problem:
                problems.append(problem)
                floors = [("any", None)]
        self.floors = floors
        self.src = os.path.join(root, "src")
        self.folders = sorted(d for d in os.listdir(self.src) if os.path.isdir(os.path.join(self.src, d)))
        self.folder_set = set(self.folders)

        # Declarations: the modules, and the programs built from their folders.
        self.modules = {}
        self.executables = {}  # path of each source -> its Declaration
        for d in self.folders:
            cmake = os.path.join("src", d, "CMakeLists.txt")
            if not os.path.isfile(os.path.join(root, cmake)):
                continue
            decl = parse_call(root, cmake, "qs_module")
            for exe in parse_calls(root, cmake, "qs_executable"):
                for s in exe.sources:
                    self.executables[os.path.normpath(os.path.join(self.src, d, s))] = exe
            if decl is not None:
                self.modules[d] = decl

        # The module graph: each module's edges to the modules it names.
        self.graph = {}
        for decl in self.declarations():
            if decl.name in self.modules and self.modules[decl.name] is decl:
                self.graph[decl.name] = {dep for dep, _ in decl.all_deps() if dep in self.modules}

    def declarations(self):
        """The modules' declarations, then the programs', by name."""
        return list(self.modules.values()) + sorted(set(self.executables.values()), key=lambda e: e.name)

    def rel(self, path):
        return os.path.relpath(path, self.root)

    def is_project_header(self, header):
        # <net/if.h> is the system's even though net/ is a module.
        first = header.split("/", 1)[0] if "/" in header else None
        if first == TEST_SUPPORT:
            return os.path.isfile(os.path.join(self.root, "tests", header))
        return first in self.folder_set and os.path.isfile(os.path.join(self.src, header))

    def files(self, module):
        """The SourceFile of each file in the module's folder."""
        for path in source_files(os.path.join(self.src, module)):
            yield SourceFile(self, module, path)

    def headers(self):
        """The headers under src/, as (absolute path, path under root)."""
        return [(f.path, f.rel_path) for m in self.folders for f in self.files(m) if f.is_header]
