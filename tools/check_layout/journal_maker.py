"""The journal's ticket has one maker: make_journal_ticket, the one friend
of JournalTicket (src/node_rpc/node_rpc.h), defined in the payout journal's
own file (src/payout/payout_journal.cpp). No header declares it, so that no
other file calls it, and a second definition fails to link; this rule holds
that no other file of src/ names it (a declaration of its own, a call), and
that JournalTicket keeps no other friend. The exchange's pass has one maker
too, JournalPassDesk, defined in src/node_rpc/node_rpc.cpp alone."""

import re

import common

MAKER = "make_journal_ticket"
MAKER_RE = re.compile(r"(?<![A-Za-z0-9_])" + MAKER + r"(?![A-Za-z0-9_])")
# The files that name the maker: the ticket's header, the journal's file.
OWN_FILES = ("src/node_rpc/node_rpc.h", "src/payout/payout_journal.cpp")
TICKET_HEADER = "src/node_rpc/node_rpc.h"
TICKET_CLASS_RE = re.compile(r"\bclass\s+JournalTicket\s*\{")
FRIEND_RE = re.compile(r"\bfriend\b([^;{]*)")
PASS_DESK_RE = re.compile(r"\b(class|struct)\s+JournalPassDesk\s*(final\s*)?[:{]")
PASS_DESK_FILE = "src/node_rpc/node_rpc.cpp"


def ticket_friends(code):
    """The friend declarations inside class JournalTicket's braces."""
    m = TICKET_CLASS_RE.search(code)
    if not m:
        return []
    depth, at = 1, m.end()
    while at < len(code) and depth:
        depth += {"{": 1, "}": -1}.get(code[at], 0)
        at += 1
    body = code[m.end():at]
    return [(common.line_of(code, m.end() + f.start()), " ".join(f.group(1).split())) for f in FRIEND_RE.finditer(body)]


def check_file(tree, f, problems):
    rel = f.rel_path.replace("\\", "/")
    code = common.blank_comments_and_literals(common.read_text(f.path))
    if rel not in OWN_FILES:
        for m in MAKER_RE.finditer(code):
            problems.append(
                f"{f.rel_path}:{common.line_of(code, m.start())}: names {MAKER}: journal tickets are made "
                f"only in {OWN_FILES[1]}, once the payout is written down")
    if rel != PASS_DESK_FILE:
        for m in PASS_DESK_RE.finditer(code):
            problems.append(f"{f.rel_path}:{common.line_of(code, m.start())}: defines JournalPassDesk: the "
                            f"exchange's pass is made only in {PASS_DESK_FILE}")
    if rel == TICKET_HEADER:
        for number, friend in ticket_friends(code):
            if not MAKER_RE.search(friend):
                problems.append(f"{f.rel_path}:{number}: JournalTicket befriends {friend}: its one maker is "
                                f"{MAKER} ({OWN_FILES[1]})")


TICKET = ("#pragma once\n#include \"base/text.h\"\nclass JournalTicket {\n private:\n"
          "  friend JournalTicket make_journal_ticket(int what);\n};\n")

# (what is wrong, files changed from the clean tree (None removes one),
#  text that must appear in one reported line)
REFUSED = [
    ("another file declaring the maker and calling it",
     {"src/wallet/wallet_pay.cpp":
          "#include \"wallet/wallet.h\"\nJournalTicket make_journal_ticket(int what);\n"
          "void pay() { auto t = make_journal_ticket(1); }\n"},
     ["src/wallet/wallet_pay.cpp:2:", "names make_journal_ticket"]),
    ("a second friend of the ticket",
     {"src/node_rpc/CMakeLists.txt": "qs_module(node_rpc DEPS base)\n",
      "src/node_rpc/node_rpc.h": TICKET.replace("  friend JournalTicket", "  friend class JournalDesk;\n  friend JournalTicket")},
     ["src/node_rpc/node_rpc.h:5:", "JournalTicket befriends class JournalDesk"]),
    ("a second maker of the exchange's pass",
     {"src/wallet/wallet_pay.cpp":
          "#include \"wallet/wallet.h\"\nclass JournalPassDesk {\n public:\n  static int pass();\n};\n"},
     ["src/wallet/wallet_pay.cpp:2:", "defines JournalPassDesk"]),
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
]
