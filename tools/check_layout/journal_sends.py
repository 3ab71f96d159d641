"""A node method that moves coins or mints is called only through the payout
journal.

Only the journal's module (src/payout/) and the call path beneath it
(src/node_rpc/) call the node's send methods; elsewhere such a method is
named only as the `.method` of a journalled call. The call path's entries
that send outside the journal (and the exchange beneath it) are named only
where SENDS_OUTSIDE_LIST says why, and a line of it the tree no longer
holds fails.
"""

import os
import re

import common
from planted import CLEAN_TREE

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


def node_send_calls(path):
    """Yields (line number, method) for each node send method a node call in
    the file names as its first argument: written out (in a std::string or
    std::string_view too), or by a name the file gives it; each pair of a
    node_rpc_join; a `.method` of a record that is no journalled call. Comments
    are not code; a method built at run time the call path refuses itself."""
    text = common.read_text(path)
    code = common.blank_comments_and_literals(text)
    bare = common.blank_comments_and_literals(text, literals=False)

    def in_code(m):
        return code[m.start(1)] != " "

    for m in NODE_SEND_CALL_RE.finditer(bare):
        if in_code(m):
            yield common.line_of(text, m.start()), m.group(2)
    names = {m.group(1): m.group(2) for m in SEND_NAME_RE.finditer(bare) if in_code(m)}
    for m in NODE_NAMED_CALL_RE.finditer(bare):
        if in_code(m) and m.group(2) in names:
            yield common.line_of(text, m.start()), names[m.group(2)]
    if JOIN_RE.search(code):
        for m in JOIN_SEND_RE.finditer(bare):
            if code[m.start()] != " ":
                yield common.line_of(text, m.start()), m.group(1)
    if not JOURNAL_RECORDS_RE.search(code):
        for m in METHOD_MEMBER_RE.finditer(bare):
            if code[m.start()] != " ":
                yield common.line_of(text, m.start()), m.group(1)


def send_entries(path):
    """Yields (line number, name) for each entry of the call path that sends
    outside the journal, or the exchange beneath it, named in the file."""
    text = common.read_text(path)
    for m in SEND_ENTRY_RE.finditer(common.blank_comments_and_literals(text)):
        yield common.line_of(text, m.start()), m.group(1)


def begin(tree, problems):
    tree.state[__name__] = (common.read_reasoned_list(tree.root, SENDS_OUTSIDE_LIST,
                                                      "why it stays outside the journal", problems), set())


def check_file(tree, f, problems):
    if f.module in (JOURNAL_MODULE, CALL_PATH_MODULE):
        return
    allowed, seen = tree.state[__name__]
    key_path = f.rel_path.replace(os.sep, "/")
    sends = [(number, method, f"calls the node's {method} outside the payout journal: send it "
              f"through payout_once (src/{JOURNAL_MODULE}/), so that it pays at most once and "
              f"a lost answer is settled (the call path refuses it otherwise)")
             for number, method in node_send_calls(f.path)]
    sends += [(number, entry, f"names {entry}, a send outside the payout journal: send through "
               f"payout_once (src/{JOURNAL_MODULE}/), or say why this one stays outside in "
               f"{SENDS_OUTSIDE_LIST}")
              for number, entry in send_entries(f.path)]
    for number, name, says in sends:
        seen.add((key_path, name))
        if (key_path, name) not in allowed:
            problems.append(f"{f.rel_path}:{number}: {says}")


def check(tree, problems):
    allowed, seen = tree.state[__name__]
    common.report_stale_lines(SENDS_OUTSIDE_LIST, allowed, seen,
                              lambda path, name: f"{path} sends no {name} outside the journal any more",
                              problems)


# (what is wrong, files changed from the clean tree (None removes one),
#  text that must appear in one reported line)
REFUSED = [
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

# (what, files changed from the clean tree): near misses that must pass.
PASSES = [
    ("the call path's own entries, and a send method compared as data",
     {"src/node_rpc/CMakeLists.txt": "qs_module(node_rpc PRIVATE_DEPS base)\n",
      "src/node_rpc/node_rpc.cpp":
          "#include \"base/text.h\"\nvoid node_broadcast_signed(const std::string& hex) {\n"
          "  node_exchange({.method = \"sendrawtransaction\", .journal_entry = true});\n}\n",
      "src/wallet/sends.cpp":
          "#include \"wallet/wallet.h\"\nbool is_send(std::string_view m) { return m == \"sendmany\" || m == \"transfer\"; }\n"},
     None),
]
