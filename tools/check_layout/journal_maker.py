"""The journal's ticket has one maker: make_journal_ticket, the one friend
of JournalTicket (src/node_rpc/node_rpc.h), defined in the payout journal's
own file (src/payout/payout_journal.cpp). No header declares it, so that no
other file calls it, and a second definition fails to link; this rule holds
that no other file of src/ names it (a declaration of its own, a call), and
that JournalTicket keeps no other friend. It reads the names as the
preprocessor forms them: lines joined by a backslash are read joined, and
token pasting (##), which can make the maker's name out of pieces no text
holds, is refused anywhere in src/ (nothing there pastes tokens). It fails
when the two files no longer hold the maker, a check that finds nothing
to check. The exchange's pass has one maker
too, journal_pass, the one friend of JournalPass (src/node_rpc/
node_exchange.h), defined in src/node_rpc/node_rpc.cpp alone, where each
kind of pass checks what it may send. The maker is the one function that
file defines under that name: a second definition there (an overload) is
refused, and so is a friend of the pass that does not declare that very
function, its parameters' types compared (an overload befriended beside it
would make passes that no kind checks)."""

import re

import common

MAKER = "make_journal_ticket"
MAKER_RE = re.compile(r"(?<![A-Za-z0-9_])" + MAKER + r"(?![A-Za-z0-9_])")
# The files that name the maker: the ticket's header, the journal's file.
OWN_FILES = ("src/node_rpc/node_rpc.h", "src/payout/payout_journal.cpp")
TICKET_HEADER = "src/node_rpc/node_rpc.h"
TICKET_CLASS_RE = re.compile(r"\bclass\s+JournalTicket\s*\{")
FRIEND_RE = re.compile(r"\bfriend\b([^;{]*)")
PASS_MAKER = "journal_pass"
PASS_MAKER_RE = re.compile(r"(?<![A-Za-z0-9_])" + PASS_MAKER + r"\s*\(")
PASS_HEADER = "src/node_rpc/node_exchange.h"
PASS_CLASS_RE = re.compile(r"\bclass\s+JournalPass\s*\{")
PASS_MAKER_FILE = "src/node_rpc/node_rpc.cpp"
# The maker's definition: its name and parameters, then the body.
PASS_DEFINITION_RE = re.compile(r"(?<![A-Za-z0-9_:])" + PASS_MAKER + r"\s*\(([^;{)]*)\)\s*\{")
# A declaration's name and parameters.
DECLARED_RE = re.compile(r"([A-Za-z_][A-Za-z0-9_]*)\s*\(([^()]*)\)")
# A parameter's name, after its type.
PARAMETER_NAME_RE = re.compile(r"^(.*[A-Za-z0-9_&*>\]])\s*(?<![:A-Za-z0-9_])[A-Za-z_][A-Za-z0-9_]*$")


def parameter_types(text):
    """The parameters' types, each spaced one way and without its name or
    default: what tells one overload from another."""
    pieces, depth, start = [], 0, 0
    for at, c in enumerate(text):
        depth += {"<": 1, ">": -1}.get(c, 0)
        if c == "," and depth == 0:
            pieces.append(text[start:at])
            start = at + 1
    pieces.append(text[start:])
    types = []
    for piece in pieces:
        piece = piece.split("=", 1)[0].strip()
        m = PARAMETER_NAME_RE.match(piece)
        if m and m.group(1).strip() not in ("", "const", "unsigned", "signed", "long", "short"):
            piece = m.group(1)
        piece = re.sub(r"\s*([&*<>,:])\s*", r"\1", " ".join(piece.split()))
        types.append(piece)
    return tuple(t for t in types if t and t != "void")


def class_friends(code, class_re):
    """The friend declarations inside the braces of the class `class_re` opens."""
    m = class_re.search(code)
    if not m:
        return []
    depth, at = 1, m.end()
    while at < len(code) and depth:
        depth += {"{": 1, "}": -1}.get(code[at], 0)
        at += 1
    body = code[m.end():at]
    return [(common.line_of(code, m.end() + f.start()), " ".join(f.group(1).split())) for f in FRIEND_RE.finditer(body)]


def ticket_friends(code):
    """The friend declarations inside class JournalTicket's braces."""
    return class_friends(code, TICKET_CLASS_RE)


PASTE_RE = re.compile(r"##")
SPLICE_RE = re.compile(r"\\[ \t]*\n")


def spliced(text):
    """The text with backslash-newlines removed, as the preprocessor joins
    lines, and for each removed one its position in the joined text."""
    out, at, kept = [], [], 0
    for m in SPLICE_RE.finditer(text):
        out.append(text[kept:m.start()])
        kept = m.end()
        at.append(sum(len(p) for p in out))
    out.append(text[kept:])
    return "".join(out), at


def begin(tree, problems):
    # The maker's parameters as node_rpc.cpp defines it, and the pass's
    # friends as its header declares them, compared once both are read.
    tree.state["journal_pass"] = {"defined": None, "friends": None}


def check_file(tree, f, problems):
    rel = f.rel_path.replace("\\", "/")
    joined, splices = spliced(common.read_text(f.path))
    code = common.blank_comments_and_literals(joined)

    def line(position):
        return common.line_of(code, position) + sum(1 for s in splices if s <= position)

    for m in PASTE_RE.finditer(code):
        problems.append(f"{f.rel_path}:{line(m.start())}: pastes tokens (##): a name made so is read by no rule "
                        f"(the journal's maker, {MAKER}, could be spelled so)")
    if rel == OWN_FILES[1] and not re.search(r"\bJournalTicket\s+" + MAKER + r"\s*\([^;{)]*\)\s*\{", code):
        problems.append(f"{f.rel_path}:1: defines no {MAKER}: the rule finds nothing to check (the maker "
                        f"moved or is spelled another way)")
    if rel == TICKET_HEADER and not any(MAKER_RE.search(friend) for _, friend in ticket_friends(code)):
        problems.append(f"{f.rel_path}:1: no class JournalTicket befriending {MAKER}: the rule finds nothing to "
                        f"check (the ticket moved or is spelled another way)")
    if rel not in OWN_FILES:
        for m in MAKER_RE.finditer(code):
            problems.append(
                f"{f.rel_path}:{line(m.start())}: names {MAKER}: journal tickets are made "
                f"only in {OWN_FILES[1]}, once the payout is written down")
    if rel != PASS_MAKER_FILE:
        for m in PASS_DEFINITION_RE.finditer(code):
            problems.append(f"{f.rel_path}:{line(m.start())}: defines {PASS_MAKER}: the "
                            f"exchange's pass is made only in {PASS_MAKER_FILE}")
    if rel == PASS_MAKER_FILE:
        made = list(PASS_DEFINITION_RE.finditer(code))
        if not made:
            problems.append(f"{f.rel_path}:1: defines no {PASS_MAKER}: the rule finds nothing to check (the "
                            f"pass's maker moved or is spelled another way)")
        for m in made[1:]:
            problems.append(f"{f.rel_path}:{line(m.start())}: defines {PASS_MAKER} a second time (an overload): "
                            f"the exchange's pass has one maker, where each kind checks what it may send")
        if made:
            tree.state["journal_pass"]["defined"] = parameter_types(made[0].group(1))
    if rel == PASS_HEADER:
        friends = class_friends(code, PASS_CLASS_RE)
        if not PASS_CLASS_RE.search(code) or not any(PASS_MAKER_RE.search(friend) for _, friend in friends):
            problems.append(f"{f.rel_path}:1: no class JournalPass befriending {PASS_MAKER}: the rule finds "
                            f"nothing to check (the pass moved or is spelled another way)")
        tree.state["journal_pass"]["friends"] = (f.rel_path, friends)
    if rel == TICKET_HEADER:
        for number, friend in ticket_friends(code):
            if not MAKER_RE.search(friend):
                problems.append(f"{f.rel_path}:{number}: JournalTicket befriends {friend}: its one maker is "
                                f"{MAKER} ({OWN_FILES[1]})")


def check(tree, problems):
    seen = tree.state["journal_pass"]
    if seen["friends"] is None:
        return
    where, friends = seen["friends"]
    defined = seen["defined"]
    if defined is None:
        problems.append(f"{where}:1: {PASS_MAKER_FILE} defines no {PASS_MAKER}: the rule finds no maker to hold "
                        f"the pass's friends to")
    maker = f"{PASS_MAKER}({', '.join(defined or ())})"
    for number, friend in friends:
        declared = DECLARED_RE.search(friend)
        if declared and declared.group(1) == PASS_MAKER and (
                defined is None or parameter_types(declared.group(2)) == defined):
            continue
        problems.append(f"{where}:{number}: JournalPass befriends {friend}, which is not its one maker "
                        f"{maker} as {PASS_MAKER_FILE} defines it, where each kind checks what it may send")


TICKET = ("#pragma once\n#include \"base/text.h\"\nclass JournalTicket {\n private:\n"
          "  friend JournalTicket make_journal_ticket(int what);\n};\n")

PASS = ("#pragma once\n#include \"base/text.h\"\nclass JournalPass {\n private:\n"
        "  friend JournalPass journal_pass(const PassAsk& ask, NodeAnswer& refused);\n};\n")

# (what is wrong, files changed from the clean tree (None removes one),
#  text that must appear in one reported line)
REFUSED = [
    ("another file declaring the maker and calling it",
     {"src/wallet/wallet_pay.cpp":
          "#include \"wallet/wallet.h\"\nJournalTicket make_journal_ticket(int what);\n"
          "void pay() { auto t = make_journal_ticket(1); }\n"},
     ["src/wallet/wallet_pay.cpp:2:", "names make_journal_ticket"]),
    ("the maker's name pasted from two pieces",
     {"src/wallet/wallet_pay.cpp":
          "#include \"wallet/wallet.h\"\n#define QS_JOIN(a, b) a##b\n"
          "JournalTicket QS_JOIN(make_journal, _ticket)(JournalTicketFor what);\n"},
     ["src/wallet/wallet_pay.cpp:2:", "pastes tokens (##)"]),
    ("the maker's name pasted with spaces around the operator",
     {"src/wallet/wallet_pay.cpp":
          "#include \"wallet/wallet.h\"\n#define QS_JOIN(a, b) a ## b\nint x = QS_JOIN(1, 2);\n"},
     ["src/wallet/wallet_pay.cpp:2:", "pastes tokens (##)"]),
    ("the maker's name split over a joined line",
     {"src/wallet/wallet_pay.cpp":
          "#include \"wallet/wallet.h\"\nJournalTicket make_journal_\\\nticket(JournalTicketFor what);\n"},
     ["src/wallet/wallet_pay.cpp:2:", "names make_journal_ticket"]),
    ("the journal defining no maker the rule reads",
     {"src/node_rpc/CMakeLists.txt": "qs_module(node_rpc DEPS base)\n",
      "src/node_rpc/node_rpc.h": TICKET,
      "src/payout/CMakeLists.txt": "qs_module(payout PRIVATE_DEPS node_rpc)\n",
      "src/payout/payout_journal.cpp":
          "#include \"node_rpc/node_rpc.h\"\nauto maker = &make_journal_ticket;\n"},
     ["src/payout/payout_journal.cpp:1:", "defines no make_journal_ticket"]),
    ("a second friend of the ticket",
     {"src/node_rpc/CMakeLists.txt": "qs_module(node_rpc DEPS base)\n",
      "src/node_rpc/node_rpc.h": TICKET.replace("  friend JournalTicket", "  friend class JournalDesk;\n  friend JournalTicket")},
     ["src/node_rpc/node_rpc.h:5:", "JournalTicket befriends class JournalDesk"]),
    ("a second maker of the exchange's pass",
     {"src/node_rpc/node_extra.cpp":
          "#include \"node_rpc/node_rpc.h\"\nJournalPass journal_pass(const PassAsk& ask, NodeAnswer& refused) {\n"
          "  return JournalPass(ask.method, &ask.params);\n}\n"},
     ["src/node_rpc/node_extra.cpp:2:", "defines journal_pass"]),
    ("the pass spelled so that the rule would read no friend of it",
     {"src/node_rpc/CMakeLists.txt": "qs_module(node_rpc DEPS base)\n",
      "src/node_rpc/node_exchange.h": PASS.replace("class JournalPass {", "class JournalPass final {")},
     ["src/node_rpc/node_exchange.h:1:", "no class JournalPass befriending journal_pass"]),
    ("the call path defining no maker the rule reads",
     {"src/node_rpc/CMakeLists.txt": "qs_module(node_rpc DEPS base)\n",
      "src/node_rpc/node_rpc.cpp": "#include \"node_rpc/node_rpc.h\"\nauto maker = &journal_pass;\n"},
     ["src/node_rpc/node_rpc.cpp:1:", "defines no journal_pass"]),
    ("an overload of the pass's maker befriended beside it, defined in the call path",
     {"src/node_rpc/CMakeLists.txt": "qs_module(node_rpc DEPS base)\n",
      "src/node_rpc/node_exchange.h": PASS.replace(
          "  friend JournalPass", "  friend JournalPass journal_pass(std::string_view method, const Json& params);\n"
          "  friend JournalPass"),
      "src/node_rpc/node_rpc.cpp":
          "#include \"node_rpc/node_exchange.h\"\nJournalPass journal_pass(const PassAsk& ask, NodeAnswer& refused) {\n"
          "  return JournalPass({}, nullptr);\n}\n"
          "JournalPass journal_pass(std::string_view method, const Json& params) {\n"
          "  return JournalPass(method, &params);\n}\n"},
     ["src/node_rpc/node_rpc.cpp:5:", "defines journal_pass a second time"]),
    ("an overload befriended that the call path does not define",
     {"src/node_rpc/CMakeLists.txt": "qs_module(node_rpc DEPS base)\n",
      "src/node_rpc/node_exchange.h": PASS.replace(
          "  friend JournalPass", "  friend JournalPass journal_pass(const PassAsk& ask);\n  friend JournalPass"),
      "src/node_rpc/node_rpc.cpp":
          "#include \"node_rpc/node_exchange.h\"\nJournalPass journal_pass(const PassAsk& ask, NodeAnswer& refused) {\n"
          "  return JournalPass({}, nullptr);\n}\n"},
     ["src/node_rpc/node_exchange.h:5:", "JournalPass befriends JournalPass journal_pass(const PassAsk& ask)",
      "not its one maker journal_pass(const PassAsk&, NodeAnswer&)"]),
    ("a desk of passes befriended beside the maker",
     {"src/node_rpc/CMakeLists.txt": "qs_module(node_rpc DEPS base)\n",
      "src/node_rpc/node_exchange.h": PASS.replace("  friend JournalPass", "  friend class JournalPassDesk;\n  friend JournalPass")},
     ["src/node_rpc/node_exchange.h:5:", "JournalPass befriends class JournalPassDesk"]),
]

# (what, files changed from the clean tree): near misses that must pass.
PASSES = [
    ("the maker named in its own two files and in a comment elsewhere",
     {"src/node_rpc/CMakeLists.txt": "qs_module(node_rpc DEPS base)\n",
      "src/node_rpc/node_rpc.h": TICKET,
      "src/payout/CMakeLists.txt": "qs_module(payout PRIVATE_DEPS node_rpc)\n",
      "src/payout/payout_journal.cpp":
          "#include \"node_rpc/node_rpc.h\"\nJournalTicket make_journal_ticket(int what) { return {}; }\n"
          "int keep(const char* p) { return open(p, O_CREAT | O_EXCL | O_WRONLY, 0600); }\n",
      "src/wallet/wallet_pay.cpp": "#include \"wallet/wallet.h\"\n// make_journal_ticket is the journal's.\n"},
     None),
    ("the pass's maker befriended, defined in the call path and called beside it",
     {"src/node_rpc/CMakeLists.txt": "qs_module(node_rpc DEPS base)\n",
      "src/node_rpc/node_exchange.h": PASS,
      "src/node_rpc/node_rpc.cpp":
          "#include \"node_rpc/node_exchange.h\"\nJournalPass journal_pass(const PassAsk& ask, NodeAnswer& refused) {\n"
          "  return JournalPass({}, nullptr);\n}\nint send() { const JournalPass p = journal_pass({}, r); return 0; }\n"},
     None),
    ("the maker befriended with other parameter names and spacing than its definition",
     {"src/node_rpc/CMakeLists.txt": "qs_module(node_rpc DEPS base)\n",
      "src/node_rpc/node_exchange.h": PASS.replace("const PassAsk& ask, NodeAnswer& refused",
                                                   "const PassAsk &, NodeAnswer &answer"),
      "src/node_rpc/node_rpc.cpp":
          "#include \"node_rpc/node_exchange.h\"\nJournalPass journal_pass(const PassAsk& ask, NodeAnswer& refused) {\n"
          "  return JournalPass({}, nullptr);\n}\n"},
     None),
]
