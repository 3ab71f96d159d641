"""Stand-in for the IPFS program as far as the program drives it:
`ipfs init [--profile=lowpower]`, `ipfs daemon [--migrate=true]`,
`ipfs version`, and the daemon's HTTP API on 127.0.0.1 (POST /api/v0/id,
/api/v0/version, /api/v0/config, /api/v0/config/profile/apply,
/api/v0/shutdown).  The repository is $IPFS_PATH, else ~/.ipfs; its
"config" sets the API port (Addresses.API, "/ip4/127.0.0.1/tcp/<port>",
port 0 for a free one); `ipfs init` writes the port of $IPFS_SIM_API_PORT
when set, else 5001."""

import base64
import fcntl
import shutil
import tempfile
import json
import os
import secrets
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse

from . import ipfs_store

VERSION = "0.29.0"
PROFILES = {
    "lowpower": {"Routing": {"Type": "autoclient"}, "Swarm": {"ConnMgr": {"LowWater": 20, "HighWater": 40}},
                 "Reprovider": {"Interval": "0"}},
    "server": {"Addresses": {"NoAnnounce": ["/ip4/10.0.0.0/ipcidr/8"]}, "Swarm": {"DisableNatPortMap": True}},
    "default-networking": {"Swarm": {"DisableNatPortMap": False}, "Addresses": {"NoAnnounce": []}},
    "local-discovery": {"Discovery": {"MDNS": {"Enabled": True}}},
    "test": {}, "randomports": {}, "flatfs": {}, "badgerds": {},
}


def repo_dir():
    p = os.environ.get("IPFS_PATH")
    return p if p else os.path.join(os.path.expanduser("~"), ".ipfs")


def merge(dst, src):
    for k, v in src.items():
        if isinstance(v, dict) and isinstance(dst.get(k), dict):
            merge(dst[k], v)
        else:
            dst[k] = v


def load_config(repo):
    with open(os.path.join(repo, "config"), encoding="utf-8") as f:
        return json.load(f)


def save_config(repo, cfg):
    tmp = os.path.join(repo, "config.tmp")
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(cfg, f, indent=2)
    os.replace(tmp, os.path.join(repo, "config"))


def cmd_init(args):
    repo = repo_dir()
    if os.path.exists(os.path.join(repo, "config")):
        sys.stderr.write("Error: ipfs configuration file already exists!\n"
                         "Reinitializing would overwrite your keys.\n")
        return 1
    os.makedirs(repo, mode=0o700, exist_ok=True)
    peer = "12D3KooW" + base64.b32encode(secrets.token_bytes(25)).decode().rstrip("=").lower()[:44]
    api_port = int(os.environ.get("IPFS_SIM_API_PORT") or 5001)
    gateway_port = int(os.environ.get("IPFS_SIM_GATEWAY_PORT") or 8080)
    cfg = {"Identity": {"PeerID": peer, "PrivKey": base64.b64encode(secrets.token_bytes(36)).decode()},
           "Addresses": {"API": "/ip4/127.0.0.1/tcp/%d" % api_port, "Gateway": "/ip4/127.0.0.1/tcp/%d" % gateway_port,
                         "Swarm": ["/ip4/0.0.0.0/tcp/4001"]},
           "Datastore": {"StorageMax": "10GB"}, "Routing": {"Type": "auto"}, "Swarm": {"ConnMgr": {}}}
    for a in args:
        if a.startswith("--profile="):
            for name in a.split("=", 1)[1].split(","):
                if name not in PROFILES:
                    sys.stderr.write("Error: invalid configuration profile: %s\n" % name)
                    return 1
                merge(cfg, json.loads(json.dumps(PROFILES[name])))
    save_config(repo, cfg)
    os.makedirs(os.path.join(repo, "blocks"), exist_ok=True)
    os.makedirs(os.path.join(repo, "datastore"), exist_ok=True)
    with open(os.path.join(repo, "version"), "w") as f:
        f.write("15")
    print("generating ED25519 keypair...done")
    print("peer identity: %s" % peer)
    print("initializing IPFS node at %s" % repo)
    return 0


def cmd_daemon(args):
    repo = repo_dir()
    try:
        cfg = load_config(repo)
    except FileNotFoundError:
        sys.stderr.write("Error: no IPFS repo found in %s.\nplease run: 'ipfs init'\n" % repo)
        return 1
    lock = os.open(os.path.join(repo, "repo.lock"), os.O_RDWR | os.O_CREAT, 0o600)
    try:
        fcntl.lockf(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        sys.stderr.write("Error: lock %s: someone else has the lock\n" % os.path.join(repo, "repo.lock"))
        return 1
    api = cfg.get("Addresses", {}).get("API", "/ip4/127.0.0.1/tcp/5001")
    port = int(api.rsplit("/", 1)[1])
    stop = threading.Event()
    try:
        srv = ThreadingHTTPServer(("127.0.0.1", port), make_handler(repo, cfg, stop))
    except OSError as e:
        sys.stderr.write("Error: serveHTTPApi: manet.Listen(/ip4/127.0.0.1/tcp/%d) failed: %s\n" % (port, e))
        return 1
    srv.daemon_threads = True
    port = srv.server_address[1]
    if os.environ.get("IPFS_SIM_GATEWAY") == "1":
        # The gateway on Addresses.Gateway (`serve` asks for a free port),
        # told through /sim/gateway. Other instances serve as outside
        # gateways, each with its own store.
        gateway = cfg.get("Addresses", {}).get("Gateway", "/ip4/127.0.0.1/tcp/8080")
        try:
            gw_port = int(str(gateway).rsplit("/", 1)[1])
        except (IndexError, ValueError):
            gw_port = 0
        try:
            gw = ThreadingHTTPServer(("127.0.0.1", gw_port),
                                     ipfs_store.make_gateway_handler(srv.RequestHandlerClass.store))
        except OSError as e:
            sys.stderr.write("Error: serveHTTPGateway: manet.Listen(/ip4/127.0.0.1/tcp/%d) failed: %s\n"
                             % (gw_port, e))
            return 1
        gw.daemon_threads = True
        srv.RequestHandlerClass.store.gateway_port = gw.server_address[1]
        threading.Thread(target=gw.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True).start()
    with open(os.path.join(repo, "api"), "w") as f:
        f.write("/ip4/127.0.0.1/tcp/%d" % port)
    print("Initializing daemon...")
    print("Kubo version: %s" % VERSION)
    print("RPC API server listening on /ip4/127.0.0.1/tcp/%d" % port)
    print("sim: listening on 127.0.0.1:%d" % port)
    print("Daemon is ready", flush=True)
    import signal
    signal.signal(signal.SIGTERM, lambda *a: stop.set())
    t = threading.Thread(target=srv.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True)
    t.start()
    parent = os.getppid()
    try:
        # Ends with its starter or its repository, so no test leaves it behind.
        while not stop.wait(1.0):
            if os.getppid() != parent or not os.path.isdir(repo):
                break
    except KeyboardInterrupt:
        pass
    print("Received interrupt signal, shutting down...", flush=True)
    srv.shutdown()
    try:
        os.unlink(os.path.join(repo, "api"))
    except FileNotFoundError:
        pass
    os.close(lock)
    return 0


def cmd_serve(args):
    """A fresh repository in a temporary folder and its daemon on a free
    port (or --port N): what the client tests start."""
    port = "0"
    for a in args:
        if a.startswith("--port="):
            port = a.split("=", 1)[1]
    repo = tempfile.mkdtemp(prefix="ipfs-sim-")
    os.environ["IPFS_PATH"] = repo
    os.environ["IPFS_SIM_API_PORT"] = port
    os.environ["IPFS_SIM_GATEWAY"] = "1"
    os.environ["IPFS_SIM_GATEWAY_PORT"] = "0"
    try:
        sys.stdout = open(os.devnull, "w")
        rc = cmd_init([])
        sys.stdout = sys.__stdout__
        return rc or cmd_daemon([])
    finally:
        shutil.rmtree(repo, ignore_errors=True)


def make_handler(repo, cfg, stop):
    lock = threading.Lock()
    store = ipfs_store.Store()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        store = None

        def log_message(self, *a):
            pass

        def reply(self, status, obj, ctype="application/json"):
            body = (json.dumps(obj) + "\n").encode() if not isinstance(obj, bytes) else obj
            self.send_response(status)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def error(self, status, msg):
            self.reply(status, {"Message": msg, "Code": 0, "Type": "error"})

        def do_GET(self):
            self.reply(405, b"405 - Method Not Allowed\n", "text/plain")

        def do_POST(self):
            n = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(n) if n else b""
            u = urlparse(self.path)
            if ipfs_store.handle(self, store, cfg, u.path, u.query, body):
                return
            q = parse_qs(u.query)
            args = q.get("arg", [])
            path = u.path
            if path == "/api/v0/id":
                return self.reply(200, {"ID": cfg["Identity"]["PeerID"], "PublicKey": "CAESI" + "A" * 40,
                                        "Addresses": ["/ip4/127.0.0.1/tcp/4001/p2p/" + cfg["Identity"]["PeerID"]],
                                        "AgentVersion": "kubo/%s/" % VERSION, "Protocols": []})
            if path == "/api/v0/version":
                return self.reply(200, {"Version": VERSION, "Commit": "", "Repo": "15", "System": "amd64/linux",
                                        "Golang": "go1.22"})
            if path == "/api/v0/config/profile/apply":
                if not args:
                    return self.error(400, "argument \"profile\" is required")
                name = args[0]
                if name not in PROFILES:
                    return self.error(500, "no profile named '%s'" % name)
                with lock:
                    old = json.loads(json.dumps(cfg))
                    merge(cfg, json.loads(json.dumps(PROFILES[name])))
                    save_config(repo, cfg)
                    new = json.loads(json.dumps(cfg))
                for c in (old, new):
                    c["Identity"].pop("PrivKey", None)
                return self.reply(200, {"OldCfg": old, "NewCfg": new})
            if path == "/api/v0/config":
                if not args:
                    return self.error(400, "argument \"key\" is required")
                key = args[0]
                with lock:
                    node = cfg
                    parts = key.split(".")
                    if len(args) > 1:
                        val = args[1]
                        if q.get("json", ["false"])[0] == "true" or q.get("bool", ["false"])[0] == "true":
                            try:
                                val = json.loads(val)
                            except ValueError:
                                return self.error(500, "failed to unmarshal json")
                        for p in parts[:-1]:
                            node = node.setdefault(p, {})
                        node[parts[-1]] = val
                        save_config(repo, cfg)
                        return self.reply(200, {"Key": key, "Value": val})
                    for p in parts:
                        if not isinstance(node, dict) or p not in node:
                            return self.error(500, "failed to get config value: key has no attribute %s" % p)
                        node = node[p]
                    return self.reply(200, {"Key": key, "Value": node})
            if path == "/api/v0/shutdown":
                self.reply(200, b"", "text/plain")
                stop.set()
                return
            self.reply(404, b"404 page not found\n", "text/plain")

    Handler.store = store
    return Handler


def main(argv):
    if not argv:
        sys.stderr.write("USAGE\n  ipfs - Global p2p merkle-dag filesystem.\n")
        return 1
    cmd, args = argv[0], argv[1:]
    if cmd == "init":
        return cmd_init(args)
    if cmd == "daemon":
        return cmd_daemon(args)
    if cmd == "serve":
        return cmd_serve(args)
    if cmd == "version":
        print("ipfs version %s" % VERSION)
        return 0
    sys.stderr.write("Error: unknown command \"%s\"\n" % cmd)
    return 1
