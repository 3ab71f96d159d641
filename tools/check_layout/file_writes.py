"""A whole file is written by the one atomic writer (`write_file_atomic`,
base/files.h, and its record form): a file of src/ that creates, truncates
or renames files its own way (open with O_CREAT or O_TRUNC, an ofstream,
fopen to write or append, a rename) stands in WRITES_THEIR_OWN with why it
is no whole-file write: a log appended to, a lock, a file created once and
never replaced, a stream or an archive unpacked, a move. A line whose file
writes nothing its own way any more is refused (the list only shrinks), and
so is a tree where no listed file is found writing: the rule would check
nothing."""

import os
import re

import common

WRITES_THEIR_OWN = {
    "src/base/files.cpp": "the atomic writer itself, and the moves aside",
    "src/base/log.cpp": "appends log lines",
    "src/platform/held_files.cpp": "moves a held file in without replacing one (renameat2's no-replace)",
    "src/ledger/book_files.cpp": "appends the ledger's lines",
    "src/nostr/relay_store.cpp": "appends the relay's events",
    "src/update/problem_reports.cpp": "appends the parked problem reports",
    "src/payout/payout_journal.cpp": "creates a payout's record once, exclusively: a second is refused",
    "src/shop_server/shop_seal.cpp": "links the shop's key file in once; an existing one is kept",
    "src/ai/ai_keys.cpp": "the keys' lock file",
    "src/recovery/restore_lock.cpp": "the restore's lock file",
    "src/recovery/copy_verify.cpp": "creates a probe file beside the copy to test the folder",
    "src/backup/backup_files.cpp": "streams copies onto a backup drive into new files, created once and never "
                                   "replacing one (the drive may refuse chmod); moves the verified copies in",
    "src/recovery/backup_zip.cpp": "unpacks an archive's entries into new files",
    "src/backup/export_writer.cpp": "streams an export into a new file",
    "src/voice/voice_download.cpp": "streams a download into its part file and moves it in",
    "src/backup/backup_set.cpp": "moves a backup set",
    "src/asset_rights/asset_keep_commands.cpp": "moves a damaged file aside and back",
    "src/home/app_home.cpp": "moves the old data folder",
    "src/update/update_install.cpp": "moves the staged program into place",
}

WRITE_RES = [
    re.compile(r"\bO_CREAT\b"),
    re.compile(r"\bO_TRUNC\b"),
    re.compile(r"(?<![A-Za-z0-9_])(?:std\s*::\s*)?(?:w?ofstream|basic_ofstream)\b"),
    re.compile(r"(?<![A-Za-z0-9_])rename(?:at2?)?\s*\("),
]
FOPEN_RE = re.compile(r"\bfopen\s*\(")
WRITE_MODE_RE = re.compile(r"[^;]*?,\s*\"[wa]")


def writes(path):
    """The line of the first place the file writes a file its own way, or
    None. fopen's mode is a literal: it is read in the text as written, at
    the call found in the code."""
    text = common.read_text(path)
    code = common.blank_comments_and_literals(text)
    at = [m.start() for r in WRITE_RES for m in r.finditer(code)]
    at += [m.start() for m in FOPEN_RE.finditer(code) if WRITE_MODE_RE.match(text, m.end())]
    return common.line_of(code, min(at)) if at else None


def begin(tree, problems):
    tree.state["file_writes"] = set()


def check_file(tree, f, problems):
    if f.is_header:
        return
    line = writes(f.path)
    if line is None:
        return
    rel = f.rel_path.replace("\\", "/")
    if rel in WRITES_THEIR_OWN:
        tree.state["file_writes"].add(rel)
        return
    problems.append(f"{rel}:{line}: writes a file its own way: write it whole with write_file_atomic "
                    f"(base/files.h), or say in file_writes.py why it is no whole-file write")


def check(tree, problems):
    seen = tree.state["file_writes"]
    if not seen:
        problems.append("file_writes: no file the list names writes: the rule checks nothing; mend its patterns")
        return
    whole = os.path.isdir(os.path.join(tree.src, "runtime"))
    for rel in sorted(WRITES_THEIR_OWN):
        if rel not in seen and (whole or os.path.isfile(os.path.join(tree.root, rel))):
            problems.append(f"file_writes: {rel} writes no file its own way any more: delete its line "
                            f"(the list only shrinks)")


_CASE = "#include \"wallet/wallet.h\"\n#include <fcntl.h>\n"

REFUSED = [
    ("a file opened to be written over",
     {"src/wallet/wallet_save.cpp": _CASE + "void save(const char* p) {\n"
                                           "  int fd = ::open(p, O_WRONLY | O_CREAT | O_TRUNC, 0600);\n}\n"},
     ["src/wallet/wallet_save.cpp:4:", "writes a file its own way"]),
    ("an ofstream",
     {"src/wallet/wallet_save.cpp": _CASE + "void save() { std::ofstream out(\"wallet.json\"); }\n"},
     ["src/wallet/wallet_save.cpp:3:", "writes a file its own way"]),
    ("fopen to write",
     {"src/wallet/wallet_save.cpp": _CASE + "void save() { FILE* f = std::fopen(path, \"wb\"); }\n"},
     ["src/wallet/wallet_save.cpp:3:", "writes a file its own way"]),
    ("a temporary renamed over the target",
     {"src/wallet/wallet_save.cpp": _CASE + "void save() {\n  write_to(tmp);\n  fs::rename(tmp, target, ec);\n}\n"},
     ["src/wallet/wallet_save.cpp:5:", "writes a file its own way"]),
    ("a listed file that writes nothing any more",
     {"src/base/files.cpp": "int files() { return 0; }\n",
      "src/base/log.cpp": "#include <fcntl.h>\nint log_open(const char* p) { return ::open(p, O_APPEND | O_CREAT); }\n"},
     ["file_writes: src/base/files.cpp writes no file its own way any more"]),
    ("nothing left to check",
     {"src/base/files.cpp": None},
     ["file_writes:", "checks nothing"]),
]

PASSES = [
    ("reading, a comment, a text and a file read with fopen",
     {"src/wallet/wallet_load.cpp": _CASE + "std::ifstream in(path);\nFILE* f = std::fopen(path, \"rb\");\n"
                                           "// std::ofstream out(path) would write it in place\n"
                                           "const char* said = \"O_CREAT\";\n"},
     None),
]
