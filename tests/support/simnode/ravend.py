"""Command line, files and lifetime of the simulated node program.

Behaves like the node daemon on a command line: reads "raven.conf" in its
data folder (or only the file that -conf names), holds the folder's ".lock",
appends to "debug.log", writes and removes ".cookie", exits early with its
reason on standard error, stops on the "stop" call and on SIGTERM.  Extra
options for tests (ignored by the real node): -simwarmup=<s>
-simshutdowndelay=<s> -simreindexrate=<blocks/s> -simsyncrate=<blocks/s>
-simblocks=<n> -simpeers=<n> -simassetsinactive -simassetactivation=<height>
-simrescanseconds=<s> -simnodaemon (refuse -daemon as a node without daemon support does).
The environment variable RAVEND_SIM_ARGS adds options in front of the
command line; RAVEND_SIM_VERSION changes the version that -version prints.

A configuration that is no plain file (a descriptor such as /dev/fd/3, or
a FIFO) is read once, start to end.  Scripted misbehaviours for such a
configuration (options, usually through RAVEND_SIM_ARGS): -simconfnever
(never opens it and keeps running), -simconfexit (exits at once without
reading it), -simotherwalletfirst (another program made a wallet first: a
wallet without the words is in place before the words are read, and an
existing wallet wins).  While a wallet is open the node keeps
"database/log.0000000001"; a clean stop removes it, a killed node leaves it."""

import fcntl
import os
import re
import secrets
import signal
import stat
import sys
import threading
import time

from . import crypto
from .node import CHAINS, INDEXES, Node
from .server import RpcServer

USAGE = "Raven Core Daemon version v%s\n\nUsage:\n  ravend [options]                     Start Raven Core Daemon\n"


def version_text():
    v = os.environ.get("RAVEND_SIM_VERSION", "4.8.0.0")
    return ("Raven Core Daemon version v%s-9a43e3e71\nCopyright (C) 2009-2026 The Raven Core developers\n"
            "Copyright (C) 2009-2026 The Bitcoin Core developers\n" % v)


def parse_args(argv):
    args = {}
    for a in argv:
        if not a.startswith("-"):
            continue
        a = a.lstrip("-")
        key, eq, val = a.partition("=")
        if not eq:
            val = "1"
        if key.startswith("no") and len(key) > 2:
            key, val = key[2:], "0" if on({"v": val}, "v") else "1"
        args[key] = val
    return args


def conf_file(args, datadir):
    """The one config file the node reads: -conf from the command line (a
    relative path is taken inside the data folder), else "raven.conf"."""
    name = args.get("conf") or "raven.conf"
    return name if os.path.isabs(name) else os.path.join(datadir, name)


def _atoi(text):
    """C's atoi: white space, an optional sign, then the digits there are."""
    m = re.match(r"\s*([+-]?\d+)", text)
    return int(m.group(1)) if m else 0


def _trim(text):
    # The node's reader trims these four only.
    return text.strip(" \t\r\n")


def read_conf(path):
    """key -> value from the config file, read as the node reads it: a "#"
    starts a comment anywhere in a line; a [section] line makes every later
    key "section.key", which the node never asks for; the first line of a key
    counts; "nokey=v" sets key to the opposite of v.  A missing file is no
    error: {}, defaults apply."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except FileNotFoundError:
        return {}
    settings, prefix = {}, ""
    for line in text.split("\n"):
        s = _trim(line.split("#", 1)[0])
        if not s:
            continue
        if s.startswith("[") and s.endswith("]"):
            prefix = s[1:-1] + ("" if s[1:-1].endswith(".") else ".")
            continue
        if "=" not in s:
            continue
        k, _, v = s.partition("=")
        k, v = prefix + _trim(k), _trim(v)
        if k.startswith("no") and len(k) > 2:
            k, v = k[2:], "0" if on({"v": v}, "v") else "1"
        settings.setdefault(k, v)
    return settings


def on(settings, key, default=False):
    """A switch as the node reads it: an empty value is on, else the number
    the value starts with other than 0 ("true" is off)."""
    v = settings.get(key)
    if v is None:
        return default
    return v == "" or _atoi(v) != 0


class Log:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def __call__(self, text):
        line = "%s %s\n" % (time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime()), text)
        with self.lock:
            try:
                with open(self.path, "a", encoding="utf-8") as f:
                    f.write(line)
            except OSError:
                pass  # the folder is gone; the node is on its way out


def fail(log, text, code=1, shutdown=False):
    if log is not None:
        log("Error: " + text)
        if shutdown:
            # The node's init failure path runs its shutdown too.
            log("Shutdown: In progress...")
            log("Shutdown: done")
    sys.stderr.write("Error: %s\n" % text)
    sys.stderr.flush()
    sys.exit(code)


def plain_file_or_missing(path):
    try:
        return stat.S_ISREG(os.stat(path).st_mode)
    except OSError:
        return True


def never_read(args):
    """-simconfnever: the configuration is never opened; the process stays
    until it is told to stop or the process that started it is gone."""
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *a: stop.set())
    signal.signal(signal.SIGINT, lambda *a: stop.set())
    parent = os.getppid()
    while not stop.wait(0.1):
        if os.getppid() != parent:
            break
    return 0


DB_LOG = os.path.join("database", "log.0000000001")


def main(argv):
    extra = os.environ.get("RAVEND_SIM_ARGS", "").split()
    args = parse_args(extra + argv)
    if any(k in args for k in ("?", "h", "help")):
        sys.stdout.write(USAGE % os.environ.get("RAVEND_SIM_VERSION", "4.8.0.0"))
        return 0
    if "version" in args:
        sys.stdout.write(version_text())
        return 0
    datadir = args.get("datadir") or os.path.join(os.path.expanduser("~"), ".raven")
    datadir = os.path.abspath(datadir)
    if not os.path.isdir(datadir):
        fail(None, 'Specified data directory "%s" does not exist.' % args.get("datadir", datadir))
    conf_path = conf_file(args, datadir)
    streamed = not plain_file_or_missing(conf_path)
    if streamed and on(args, "simconfnever"):
        return never_read(args)
    if streamed and on(args, "simconfexit"):
        fail(None, "Error reading configuration file")
    settings = read_conf(conf_path)
    settings.update(args)
    if on(settings, "regtest") and on(settings, "testnet"):
        fail(None, "Invalid combination of -regtest and -testnet.")
    chain = "regtest" if on(settings, "regtest") else "test" if on(settings, "testnet") else "main"

    if on(settings, "daemon") and on(settings, "simnodaemon"):
        # How a node built for a system without daemon support refuses.
        fail(None, "-daemon is not supported on this operating system")
    if on(settings, "daemon"):
        # Detach the way the daemon does: the parent returns at once.
        if os.fork() > 0:
            return 0
        os.setsid()
        devnull = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(devnull, fd)

    netdir = os.path.join(datadir, CHAINS[chain]["subdir"]) if CHAINS[chain]["subdir"] else datadir
    os.makedirs(netdir, exist_ok=True)
    log = Log(os.path.join(netdir, "debug.log"))

    lock_fd = os.open(os.path.join(netdir, ".lock"), os.O_RDWR | os.O_CREAT, 0o600)
    try:
        fcntl.lockf(lock_fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        fail(log, "Cannot obtain a lock on data directory %s. Raven Core is probably already running." % netdir,
             shutdown=True)

    log("Raven Core version v%s-9a43e3e71" % os.environ.get("RAVEND_SIM_VERSION", "4.8.0.0"))
    log("Default data directory %s" % os.path.join(os.path.expanduser("~"), ".raven"))
    log("Using data directory %s" % netdir)
    log("Using config file %s" % conf_path)
    # The command line as given, secret values masked.
    for a in argv:
        key, eq, _ = a.partition("=")
        secret = eq and (key.lstrip("-").startswith("mnemonic") or key.lstrip("-") == "rpcpassword")
        log("Command-line arg: %s" % (key + "=****" if secret else a))

    pid_path = os.path.join(netdir, settings.get("pid", "ravend.pid"))
    with open(pid_path, "w") as f:
        f.write("%d\n" % os.getpid())

    node = Node(netdir, chain, settings, log)
    reindex = on(settings, "reindex")
    chainstate = on(settings, "reindex-chainstate")

    if node.st.get("corrupt") and not (reindex or chainstate):
        log("init message: Loading block index...")
        log("LoadBlockIndexDB: last block file = 0")
        log("Corrupted block database detected")
        fail(log, "Error opening block database.\nCorrupted block database detected. "
                  "Please restart with -reindex or -reindex-chainstate to recover.")

    fresh = len(node.st["blocks"]) == 1 and not node.st["txs"]
    for k in INDEXES:
        want = on(settings, k)
        have = node.st["indexes"][k]
        if reindex or chainstate:
            have["on"], have["built"] = want, not want
        elif want != have["on"]:
            if fresh:
                have["on"], have["built"] = want, True
            else:
                # The node's own words, and how its text-mode start ends them.
                how = "-reindex" if k in ("txindex", "assetindex") else "-reindex-chainstate"
                fail(log, "You need to rebuild the database using %s to change -%s.\n"
                          "Please restart with -reindex or -reindex-chainstate to recover." % (how, k))

    if streamed and on(args, "simotherwalletfirst") and node.w is None and not on(settings, "disablewallet"):
        node.create_wallet(None)
    if node.w is None and not on(settings, "disablewallet"):
        words = settings.get("mnemonic")
        if words is not None:
            words = " ".join(words.split())
            if not crypto.words_valid(words):
                fail(log, "Invalid -mnemonic: the recovery words are not a valid word list")
        node.create_wallet(words, settings.get("mnemonicpassphrase", ""))
    node.save()
    db_log = os.path.join(netdir, DB_LOG)
    if node.w is not None:
        os.makedirs(os.path.dirname(db_log), exist_ok=True)
        with open(db_log, "a"):
            pass

    # RPC credentials: fixed ones from the settings, else a cookie.
    cookie_path = None
    user = settings.get("rpcuser", "")
    password = settings.get("rpcpassword")
    if not password:
        user, password = "__cookie__", secrets.token_hex(32)
        cookie_path = os.path.join(netdir, ".cookie")
        tmp = cookie_path + ".tmp"
        fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write("%s:%s" % (user, password))
        os.replace(tmp, cookie_path)
        log("Generated RPC authentication cookie %s" % cookie_path)

    # Calls that come in before the node has loaded get the warm-up answer.
    node.warmup = "Loading block index..."
    server = None
    if on(settings, "server", True):
        port = int(settings.get("rpcport", CHAINS[chain]["rpcport"]))
        server = RpcServer(node, port, user, password)
        try:
            server.start()
        except OSError as e:
            log("Binding RPC on address 127.0.0.1 port %d failed: %s" % (port, e))
            for done_with in (cookie_path, db_log):
                if done_with and os.path.exists(done_with):
                    os.unlink(done_with)
            fail(log, "Unable to start HTTP server. See debug log for details.")
        log("Binding RPC on address 127.0.0.1 port %d" % server.port)

    stop = node.stop_requested
    signal.signal(signal.SIGTERM, lambda *a: stop.set())
    signal.signal(signal.SIGINT, lambda *a: stop.set())

    warm = float(settings.get("simwarmup", 0.2))
    node.warmup = "Loading block index..."
    log("init message: Loading block index...")
    if reindex:
        log("Reindexing block file blk00000.dat...")
    elif chainstate:
        log("Rebuilding chain state from the block files")
    else:
        log("LoadBlockIndexDB: last block file = 0")
    # The node's load steps, each answered to calls while it runs.
    steps = ["Verifying blocks..."] + (["Loading wallet..."] if node.w is not None else [])
    stop.wait(warm / (len(steps) + 1))
    for text in steps:
        node.warmup = text
        log("init message: " + text)
        stop.wait(warm / (len(steps) + 1))
    if reindex or chainstate:
        node.st["corrupt"] = False
        node.reindex = {"height": 0, "target": len(node.st["blocks"]) - 1,
                        "rate": float(settings.get("simreindexrate", 200))}
    for _ in range(int(settings.get("simblocks", 0))):
        node.mine_block(None, quiet=True)
    node.peers = [{} for _ in range(int(settings.get("simpeers", 0)))]
    node.save()
    node.warmup = None
    log("init message: Done loading")
    if not reindex and not chainstate:
        node.log_tip()

    # A double must not outlive its test: it stops when its data folder is
    # removed, or (when not detached) when the process that started it ends.
    parent = os.getppid()
    detached = on(settings, "daemon")
    last = checked = time.time()
    while not stop.wait(0.05):
        now = time.time()
        node.tick(now - last)
        last = now
        if now - checked > 1.0:
            checked = now
            if not os.path.isdir(netdir) or (not detached and os.getppid() != parent):
                stop.set()

    log("Shutdown: In progress...")
    time.sleep(float(settings.get("simshutdowndelay", 0.3)))
    if server is not None:
        server.close()
    with node.lock:
        try:
            node.save()
        except OSError:
            pass
    if cookie_path:
        try:
            os.unlink(cookie_path)
        except FileNotFoundError:
            pass
    for done_with in (pid_path, db_log):
        try:
            os.unlink(done_with)
        except FileNotFoundError:
            pass
    log("Shutdown: done")
    os.close(lock_fd)
    return 0
