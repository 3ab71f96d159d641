"""Threads are started through the runtime (runtime/runtime.h: rt_spawn,
rt_spawn_blocking, rt_after; runtime/spawn_value.h for calls made side by
side): a file of src/ that starts one of its own (std::thread or
std::jthread made with work, std::async, pthread_create, a container of
threads) is refused unless THREADS_OF_THEIR_OWN lists it with why. A line
of the list whose file starts no thread any more is refused too (the list
only shrinks), and so is a tree where no listed file starts one: the rule
would be checking nothing."""

import os
import re

import common

# The files that start threads of their own, each with why.
THREADS_OF_THEIR_OWN = {
    "src/runtime/runtime.cpp": "the runtime's own pools and its I/O thread",
    "src/platform/process.cpp": "reaps children and drains their pipes; the platform stands below the runtime",
    "src/platform/words_pipe.cpp": "writes the words into a pipe on a thread its owner joins; below the runtime",
    "src/platform_gtk/desktop_dialogs.cpp": "libnotify's blocking show, on the ground floor below the runtime",
    "src/program/main/main.cpp": "the signal pipe's reader, started before the runtime runs anything",
    "src/program/startup.cpp": "the application description is built on a larger stack than the pools' threads have",
    "src/net/http_server.cpp": "the server's lanes, each an I/O context that must never wait behind a pool's job",
    "src/net/server_pool.cpp": "the server's workers, held by handlers that wait on the node or a client for long",
    "src/net/server_websocket.cpp": "the peer of a WebSocket session served from memory, which sends while it takes",
    "src/node/keep_awake.cpp": "holds the sleep inhibitor for as long as it is wanted: a pool thread would be held "
                               "for hours",
    "src/companion/companion_setup.cpp": "follows the pointer for as long as the companion window lives",
}

START_RES = [
    re.compile(r"\bstd\s*::\s*thread\s*[({]"),                     # std::thread(work)
    re.compile(r"\bstd\s*::\s*thread\s+[A-Za-z_][A-Za-z0-9_]*\s*[({]\s*[^)}\s]"),  # std::thread t(work)
    re.compile(r"\bstd\s*::\s*jthread\b"),
    re.compile(r"\bstd\s*::\s*async\s*\("),
    re.compile(r"\bpthread_create\s*\("),
    re.compile(r"<\s*std\s*::\s*(j?thread)\s*>"),                     # a vector of threads
    re.compile(r"\busing\s+std\s*::\s*j?thread\b|\busing\s+\w+\s*=\s*std\s*::\s*j?thread\b"),
]


def starts(path):
    """The line of the first place the file starts a thread, or None."""
    code = common.blank_comments_and_literals(common.read_text(path))
    at = [m.start() for r in START_RES for m in r.finditer(code)]
    return common.line_of(code, min(at)) if at else None


def begin(tree, problems):
    tree.state["threads"] = set()


def check_file(tree, f, problems):
    line = starts(f.path)
    if line is None:
        return
    rel = f.rel_path.replace("\\", "/")
    if rel in THREADS_OF_THEIR_OWN:
        tree.state["threads"].add(rel)
        return
    problems.append(
        f"{rel}:{line}: starts a thread of its own: run the work through the runtime (rt_spawn, "
        f"rt_spawn_blocking, rt_spawn_value), or say in threads.py why it cannot")


def check(tree, problems):
    seen = tree.state["threads"]
    if not seen:
        problems.append("threads: no file the list names starts a thread: the rule checks nothing; mend its patterns")
        return
    # A made-up tree without the runtime holds few of the listed files.
    whole = os.path.isdir(os.path.join(tree.src, "runtime"))
    for rel in sorted(THREADS_OF_THEIR_OWN):
        if rel not in seen and (whole or os.path.isfile(os.path.join(tree.root, rel))):
            problems.append(f"threads: {rel} starts no thread any more: delete its line (the list only shrinks)")


_WALLET = "#include \"wallet/wallet.h\"\n#include <thread>\n#include <future>\n"

REFUSED = [
    ("a detached thread",
     {"src/wallet/wallet_sync.cpp": _WALLET + "void sync() {\n  std::thread([] { work(); }).detach();\n}\n"},
     ["src/wallet/wallet_sync.cpp:5:", "starts a thread of its own"]),
    ("a named thread with its work",
     {"src/wallet/wallet_sync.cpp": _WALLET + "void sync() {\n  std::thread t(work, 1);\n  t.join();\n}\n"},
     ["src/wallet/wallet_sync.cpp:5:", "starts a thread of its own"]),
    ("a member given a thread",
     {"src/wallet/wallet_sync.cpp": _WALLET + "void Sync::start() { thread_ = std::thread{[this] { run(); }}; }\n"},
     ["src/wallet/wallet_sync.cpp:4:", "starts a thread of its own"]),
    ("a joining thread",
     {"src/wallet/wallet_sync.cpp": _WALLET + "std::jthread watcher;\n"},
     ["src/wallet/wallet_sync.cpp:4:", "starts a thread of its own"]),
    ("std::async, spelled over two lines",
     {"src/wallet/wallet.h": "#pragma once\n#include \"base/text.h\"\n#include \"records/store.h\"\n"
                             "#include \"crypto/hash.h\"\ninline auto later() {\n  return std::\n"
                             "      async(std::launch::async, [] { return 1; });\n}\n"},
     ["src/wallet/wallet.h:6:", "starts a thread of its own"]),
    ("pthread_create",
     {"src/wallet/wallet_sync.cpp": _WALLET + "void sync() { pthread_create(&t, nullptr, run, nullptr); }\n"},
     ["src/wallet/wallet_sync.cpp:4:", "starts a thread of its own"]),
    ("a vector of threads filled in place",
     {"src/wallet/wallet_sync.cpp": _WALLET + "void sync() {\n  std::vector<std::thread> all;\n"
                                              "  all.emplace_back(work);\n}\n"},
     ["src/wallet/wallet_sync.cpp:5:", "starts a thread of its own"]),
    ("an alias that hides the name",
     {"src/wallet/wallet_sync.cpp": _WALLET + "using Worker = std::thread;\nvoid sync() { Worker(work).detach(); }\n"},
     ["src/wallet/wallet_sync.cpp:4:", "starts a thread of its own"]),
    ("a listed file that starts none any more",
     {"src/program/startup.cpp": "#include \"program/app.h\"\nvoid start() { run(); }\n"},
     ["threads: src/program/startup.cpp starts no thread any more"]),
    ("nothing left to check",
     {"src/program/main/main.cpp":
          "#include \"program/app.h\"\n#include \"wallet/wallet.h\"\n#include \"headers.h\"\n"},
     ["threads:", "checks nothing"]),
]

PASSES = [
    ("a listed file that starts one",
     {"src/program/startup.cpp": "#include \"program/app.h\"\nvoid start() { pthread_create(&t, &attr, run, j); }\n"},
     None),
    ("a thread's id, the core count, a comment and a text",
     {"src/wallet/wallet_sync.cpp": _WALLET + "const std::thread::id owner;\n"
                                              "unsigned n = std::thread::hardware_concurrency();\n"
                                              "// std::thread(work) would not do here\n"
                                              "const char* said = \"std::async(\";\n"
                                              "void wait(std::thread& t) { t.join(); }\n"},
     None),
]
