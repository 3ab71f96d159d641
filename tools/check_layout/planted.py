"""The made-up tree the rules' planted cases change, and the self-test that
runs them.

Each rule module holds its own cases: REFUSED, a list of (what is wrong,
files changed from the clean tree (None removes one), text that must appear
in one reported line[, files changed from the clean tree in the base
commit]), and PASSES, a list of (what, files changed, files changed in the
base commit or None where there is none) that must report nothing. A rule may also define
check_planted_tree(root), the failures it finds in the clean tree as built.
"""

import os
import shutil
import tempfile

import common

# The clean tree: every rule holds in it.
CLEAN_TREE = {
    "src/base/CMakeLists.txt": "qs_module(base DEPS Threads::Threads qs::sodium)\n",
    "src/base/text.h":
        "#pragma once\n#include <string>\n#include <map>\n#include <netinet/in.h>\n#include <map/if.h>\n"
        "#include \"text_impl.h\"\n",
    "src/base/text_impl.h": "#pragma once\n",
    "src/base/files.cpp": "#include \"base/text.h\"\nint replace(const char* a, const char* b) { return ::rename(a, b); }\n",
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
    "src/wallet/wallet_flow.h":
        "#pragma once\ninline void list(const Registry& r, const EntrySource& where = {}) { r.names(); }\n",
    "src/map/CMakeLists.txt": "qs_module(map)\n",
    "src/map/map.h": "#pragma once\n",
    "src/map/status.h": "#pragma once\nclass HttpStatus {\n  int code_;\n};\n",
    "src/wallet/CMakeLists.txt": "qs_module(wallet DEPS base records crypto)\n",
    "src/wallet/wallet.h":
        "#pragma once\n#include \"base/text.h\"\n#include \"records/store.h\"\n"
        "#include \"crypto/hash.h\"\n"
        "struct Purse {\n  void empty_for_tests();\n};\n"
        "void reset_for_tests();  // never reset_for_tests() in the program\n",
    # A value runtime threads read, never destroyed.
    "src/base/never_destroyed.h": "#pragma once\ntemplate <class T>\nclass NeverDestroyed;\n",
    "src/wallet/wallet_kept.cpp":
        "#include \"wallet/wallet.h\"\n#include \"base/never_destroyed.h\"\n"
        "Purse& kept_purse() {\n  static NeverDestroyed<Purse> purse;\n  return *purse;\n}\n",
    "src/wallet/wallet.cpp":
        "#include \"wallet/wallet.h\"\n"
        "void clear_for_tests() {}\n"
        "void reset_for_tests() {\n  clear_for_tests();\n  auto again = [] { clear_for_tests(); };\n}\n"
        "void Purse::empty_for_tests() { reset_for_tests(); }\n"
        "const char* why() { return \"reset_for_tests() is not called here\"; }\n"
        "int count() {\n  return R\"(x reset_for_tests() y)\"[0];\n}\n",
    "src/program/CMakeLists.txt":
        "qs_module(program PRIVATE_DEPS wallet)\n"
        "qs_executable(tool SOURCES main/main.cpp DEPS program wallet)\n",
    "src/program/app.h": "#pragma once\n",
    "src/program/app.cpp": "#include \"program/app.h\"\n#include \"wallet/wallet.h\"\n",
    "src/program/main/main.cpp":
        "#include \"program/app.h\"\n#include \"wallet/wallet.h\"\n#include \"headers.h\"\n"
        "void watch_signals() { std::thread([] {}).detach(); }\n",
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



def build_tree(root, files):
    for rel_path, text in files.items():
        if text is None:
            continue
        path = os.path.join(root, rel_path)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def self_test(check, rules):
    """Runs check over the clean tree, and over each planted case of the
    rules; prints what failed, and returns 1 if anything did."""
    failures = []
    with tempfile.TemporaryDirectory(prefix="check_layout.") as tmp:
        def run(name, changes):
            root = os.path.join(tmp, name)
            files = dict(CLEAN_TREE)
            files.update(changes)
            build_tree(root, files)
            try:
                return check(root)
            finally:
                shutil.rmtree(root)

        root = os.path.join(tmp, "planted")
        build_tree(root, CLEAN_TREE)
        for rule in rules:
            if hasattr(rule, "check_planted_tree"):
                failures += rule.check_planted_tree(root)
        shutil.rmtree(root)
        clean = run("clean", {})
        if clean:
            failures.append("the clean tree reports problems:\n  " + "\n  ".join(clean))
        number = 0
        for rule in rules:
            for what, changes, _ in getattr(rule, "PASSES", ()):
                number += 1
                problems = run(f"pass{number}", changes)
                if problems:
                    failures.append(f"{what}: reports problems:\n  " + "\n  ".join(problems))
        for rule in rules:
            for what, changes, expected in getattr(rule, "REFUSED", ()):
                number += 1
                problems = run(f"case{number}", changes)
                if not any(all(e in p for e in expected) for p in problems):
                    failures.append(
                        f"{what}: no line holds {expected}; got:\n  "
                        + ("\n  ".join(problems) or "(nothing)"))
    for f in failures:
        print("self-test: " + f)
    if failures:
        return 1
    print("self-test: every fault reported, clean tree passes")
    return 0
