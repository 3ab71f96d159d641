"""Project headers are included with quotes and from their module's root.

A header of src/ or tests/support/ is written "<m>/file.h", never <...>
(angle brackets are for outside libraries, `<net/if.h>` stays the
system's though net/ is a module), never through "../" and never by an
absolute path (which reaches any file, a module's private header
included, whatever roots the compile was given). The tests' files keep
the same forms; which modules a test may include is its compile's to say
(the roots qs_test gives it: those its DEPS reach and support/,
layout:IncludeRoots and layout:CompileIncludes).
"""

import os

import common
from planted import CLEAN_TREE


def check_path(tree, path, rel_path, problems):
    for number, header, quoted in common.includes(path):
        where = f"{rel_path}:{number}"
        if not quoted and tree.is_project_header(header):
            problems.append(
                f'{where}: includes <{header}>, a project header: write '
                f'#include "{header}" (angle brackets are for outside libraries)')
        if header.replace("\\", "/").startswith("/"):
            problems.append(
                f'{where}: includes {header} by an absolute path: include a module\'s header from its '
                f'root ("<module>/file.h"), a local one by its name')
            continue
        if quoted and ".." in header.replace("\\", "/").split("/"):
            problems.append(
                f'{where}: includes "{header}" through "..": include a module\'s '
                f'header from its root ("<module>/file.h"), a local one by its name')


def check_file(tree, f, problems):
    check_path(tree, f.path, f.rel_path, problems)


def check(tree, problems):
    tests = os.path.join(tree.root, "tests")
    if os.path.isdir(tests):
        for path in common.source_files(tests):
            check_path(tree, path, tree.rel(path), problems)


# (what is wrong, files changed from the clean tree (None removes one),
#  text that must appear in one reported line)
REFUSED = [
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
    ("another module's private header by its absolute path",
     {"src/records/store.cpp": CLEAN_TREE["src/records/store.cpp"] + "#include \"/home/dev/qs/src/wallet/inner.h\"\n"},
     ["src/records/store.cpp:8:", "/home/dev/qs/src/wallet/inner.h by an absolute path"]),
    ("a test including a header by its absolute path in angle brackets",
     {"tests/market/book_test.cpp": "#include \"market/book.h\"\n#include </home/dev/qs/src/market/book.h>\n"},
     ["tests/market/book_test.cpp:2:", "by an absolute path"]),
]

# (what, files changed from the clean tree): near misses that must pass.
PASSES = [
    ("an outside library's header in a folder named like a module",
     {"src/records/store.cpp": CLEAN_TREE["src/records/store.cpp"] + "#include <wallet/none.h>\n"}, None),
]
