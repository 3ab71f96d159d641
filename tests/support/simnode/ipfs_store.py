"""The IPFS stand-in's content side: a block store under version-0 CIDs in
the daemon's UnixFS layout, the API calls that read and write it (add, cat,
ls, pin/add, pin/rm, pin/ls, repo/stat, swarm/peers, block/stat|get|put),
faults per endpoint and a request log. An add with only-hash=true answers
the addresses and keeps nothing.

Control (tests), POST on the API port:
  /sim/fault  {"path": "add", "kind": k, "count": 1, "seconds": s,
               "status": n, "message": m}; k is "error" (500 with an error
               object whose Message is m),
               "status" (the given status, error object), "not_json",
               "drop" (closed, no answer), "slow" (waits, then answers),
               "cut" (announces the whole length, sends half),
               "no_length" (no Content-Length, closed after the body),
               "plus_length" (Content-Length "+N"), "redirect" (307 to the
               same path), "progress_only" (add: progress lines alone),
               "unwrapped" (add: no folder line), "overlong" (cat: one
               byte more than `length`)
  /sim/peers  {"peers": n | [] | null}  swarm/peers' `Peers`
  /sim/types  {"<cid>[/<path>]": "image/png" | null}  gateway type overrides
  /sim/gateway  {"port": n}  the gateway's port (`serve` starts one)
  /sim/answers  {"<cid>[/<path>]": answer or null}  what the gateway says
               for a path in place of the store (for CIDs a test names
               without content: a shop listing's, a slow or broken one);
               an answer (all members optional): "status" (200), "type"
               (null: no Content-Type; sent as Latin-1, so "\u00e9" is
               the byte 0xE9), "body" (UTF-8), "pad_to" (spaces up to n
               bytes), "kind": "plain" | "folder" (a 200 "text/html"
               listing) | "delay" (waits "seconds", then answers) | "cut"
               (announces the whole length, sends half, closes)
  /sim/reset  no faults, no overrides, no answers, an empty log (content
               and pins stay)

Gateway (GET and HEAD /ipfs/<cid>[/<path>], `?format=raw` for the block):
the type comes from an override, else the name's extension, else the
bytes; a folder is "text/html" (its index.html when it has one); an
unknown CID or path is 404. Faults use the path "gateway" and also
"no_type" (no Content-Type). Gateway requests are logged with "target",
the request target exactly as it came.
  /sim/requests  the log: [{"path", "query", "parts": [{"field",
               "filename" (as sent), "type", "size"}]}], and "data" (the
               first part as text) for pubsub/pub

Publish-subscribe (pubsub/pub, pubsub/ls) answers only while the config
has Pubsub.Enabled true (set it through /api/v0/config); else 500 with
kubo's "experimental pubsub feature not enabled" error.
"""

import hashlib
import json
import threading
import time
from urllib.parse import parse_qs, unquote_plus

from .crypto import b58decode, b58encode

CHUNK = 262144
MAX_LINKS = 174
def varint(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def field_bytes(num, data):
    return varint(num << 3 | 2) + varint(len(data)) + data


def field_int(num, value):
    return varint(num << 3) + varint(value)


def multihash(block):
    return b"\x12\x20" + hashlib.sha256(block).digest()


def cid_of(block):
    return b58encode(multihash(block))


def unixfs(kind, data=None, filesize=None, blocksizes=()):
    out = field_int(1, kind)
    if data:
        out += field_bytes(2, data)
    if filesize is not None:
        out += field_int(3, filesize)
    for b in blocksizes:
        out += field_int(4, b)
    return out


def pb_node(data, links=()):
    """links: (name, cid, tsize); links first, as the daemon writes them."""
    out = b""
    for name, cid, tsize in links:
        link = field_bytes(1, b58decode(cid)) + field_bytes(2, name.encode()) + field_int(3, tsize)
        out += field_bytes(2, link)
    return out + field_bytes(1, data)


class Store:
    def __init__(self):
        self.lock = threading.Lock()
        self.blocks = {}   # cid -> bytes
        self.nodes = {}    # cid -> {"kind": "file"|"dir", "size", "tsize", "data"|"links"}
        self.pins = {}     # cid -> "recursive" | "direct"
        self.faults = []
        self.requests = []
        self.peers = 3
        self.types = {}
        self.answers = {}
        self.gateway_port = 0

    def put(self, block, node):
        cid = cid_of(block)
        self.blocks[cid] = block
        self.nodes.setdefault(cid, node)
        return cid

    def add_file(self, data):
        """The file's CID, size in the reply (the DAG's bytes)."""
        if len(data) <= CHUNK:
            block = pb_node(unixfs(2, data, len(data)))
            cid = self.put(block, {"kind": "file", "size": len(data), "tsize": len(block), "data": data})
            return cid, len(block)
        leaves = []
        for i in range(0, len(data), CHUNK):
            piece = data[i:i + CHUNK]
            block = pb_node(unixfs(2, piece, len(piece)))
            leaves.append((self.put(block, {"kind": "file", "size": len(piece), "tsize": len(block),
                                            "data": piece}), len(piece), len(block)))
        while len(leaves) > 1:
            level = []
            for i in range(0, len(leaves), MAX_LINKS):
                group = leaves[i:i + MAX_LINKS]
                size = sum(g[1] for g in group)
                block = pb_node(unixfs(2, None, size, [g[1] for g in group]),
                                [("", g[0], g[2]) for g in group])
                tsize = len(block) + sum(g[2] for g in group)
                level.append((self.put(block, {"kind": "file", "size": size, "tsize": tsize,
                                               "parts": [g[0] for g in group]}), size, tsize))
            leaves = level
        self.nodes[leaves[0][0]]["data"] = data
        return leaves[0][0], leaves[0][2]

    def add_dir(self, entries):
        """entries: name -> (cid, tsize, is_dir)."""
        links = sorted(((n, c, t) for n, (c, t, _) in entries.items()), key=lambda l: l[0].encode())
        block = pb_node(unixfs(1), links)
        tsize = len(block) + sum(t for _, _, t in links)
        cid = self.put(block, {"kind": "dir", "size": 0, "tsize": tsize,
                               "links": [(n, c, t, entries[n][2]) for n, c, t in links]})
        return cid, tsize

    def content(self, cid):
        node = self.nodes.get(cid)
        if node is None or node["kind"] != "file":
            return None
        if "data" in node:
            return node["data"]
        return b"".join(self.content(p) for p in node["parts"])


def parse_multipart(ctype, body):
    """[(field, filename as sent, type, bytes)]."""
    boundary = None
    for piece in ctype.split(";"):
        piece = piece.strip()
        if piece.startswith("boundary="):
            boundary = piece[len("boundary="):].strip('"')
    if not boundary:
        return None
    delim = b"--" + boundary.encode()
    parts = []
    chunks = body.split(delim)
    for chunk in chunks[1:]:
        if chunk.startswith(b"--"):
            break
        chunk = chunk[2:] if chunk.startswith(b"\r\n") else chunk
        head, _, data = chunk.partition(b"\r\n\r\n")
        if data.endswith(b"\r\n"):
            data = data[:-2]
        field, filename, ptype = None, None, None
        for line in head.decode("utf-8", "replace").split("\r\n"):
            name, _, value = line.partition(":")
            if name.lower() == "content-disposition":
                field = disposition_param(value, "name")
                filename = disposition_param(value, "filename")
            elif name.lower() == "content-type":
                ptype = value.strip()
        parts.append((field, filename, ptype, data))
    return parts


def disposition_param(value, key):
    """A quoted or bare parameter with backslash escapes, as Go reads it."""
    i = 0
    while True:
        i = value.find(key + "=", i)
        if i < 0:
            return None
        if i == 0 or value[i - 1] in " ;":
            break
        i += 1
    rest = value[i + len(key) + 1:]
    if not rest.startswith('"'):
        return rest.split(";")[0].strip()
    out, j = "", 1
    while j < len(rest) and rest[j] != '"':
        if rest[j] == "\\" and j + 1 < len(rest):
            j += 1
        out += rest[j]
        j += 1
    return out


def take_fault(store, endpoint):
    with store.lock:
        for f in store.faults:
            if f.get("path") == endpoint and f.get("count", 1) > 0:
                f["count"] = f.get("count", 1) - 1
                return dict(f)
    return None


def error_obj(msg):
    return {"Message": msg, "Code": 0, "Type": "error"}


def handle(h, store, cfg, path, query, body):
    """Answers an API or control call; False when the path is not ours."""
    if path.startswith("/sim/"):
        return control(h, store, path, body)
    if not path.startswith("/api/v0/"):
        return False
    endpoint = path[len("/api/v0/"):]
    q = parse_qs(query, keep_blank_values=True)
    args = q.get("arg", [])
    entry = {"path": path, "query": query, "parts": []}
    parts = None
    if endpoint in ("add", "block/put", "pubsub/pub"):
        parts = parse_multipart(h.headers.get("Content-Type", ""), body) or []
        entry["parts"] = [{"field": f, "filename": n, "type": t, "size": len(d)} for f, n, t, d in parts]
        if endpoint == "pubsub/pub" and parts:
            entry["data"] = parts[0][3].decode("utf-8", "replace")
    with store.lock:
        store.requests.append(entry)
    fault = take_fault(store, endpoint)
    if fault and fault["kind"] == "slow":
        time.sleep(float(fault.get("seconds", 30)))
        fault = None
    if fault and fault["kind"] == "drop":
        h.close_connection = True
        return True
    if fault and fault["kind"] == "redirect":
        h.send_response(307)
        h.send_header("Location", path + ("?" + query if query else ""))
        h.send_header("Content-Length", "0")
        h.end_headers()
        return True
    if fault and fault["kind"] in ("error", "status"):
        return send(h, int(fault.get("status", 500)), error_obj(fault.get("message", "sim fault")))
    if fault and fault["kind"] == "not_json":
        return send(h, 200, b"<html>not json</html>", "text/html")
    status, reply, ctype = api(store, cfg, endpoint, q, args, parts, fault)
    if status is None:
        return False
    return send(h, status, reply, ctype, fault["kind"] if fault else None)


def send(h, status, obj, ctype="application/json", how=None):
    if isinstance(obj, (bytes, bytearray)):
        body = bytes(obj)
    elif isinstance(obj, str):
        body = obj.encode()
    else:
        body = (json.dumps(obj, ensure_ascii=False) + "\n").encode()
    h.send_response(status)
    h.send_header("Content-Type", ctype)
    if how == "plus_length":
        h.send_header("Content-Length", "+%d" % len(body))
    elif how != "no_length":
        h.send_header("Content-Length", str(len(body)))
    else:
        h.send_header("Connection", "close")
        h.close_connection = True
    h.end_headers()
    if how == "cut":
        h.wfile.write(body[:len(body) // 2])
        h.wfile.flush()
        h.close_connection = True
        return True
    h.wfile.write(body)
    return True


def api(store, cfg, endpoint, q, args, parts, fault):
    """(status, reply, content type) of one API call."""
    one = lambda k, d="": q.get(k, [d])[0]  # noqa: E731
    if endpoint in ("pubsub/pub", "pubsub/ls"):
        # Off unless the config says Pubsub.Enabled (the daemon's
        # --enable-pubsub-experiment); kubo then refuses with this text.
        if not (cfg.get("Pubsub") or {}).get("Enabled"):
            return 500, error_obj("experimental pubsub feature not enabled, run daemon with "
                                  "--enable-pubsub-experiment to use."), "application/json"
        if endpoint == "pubsub/ls":
            return 200, {"Strings": []}, "application/json"
        return 200, b"", "text/plain"
    if endpoint == "add":
        files = [(unquote_plus(n or ""), d) for f, n, _, d in (parts or []) if f == "file"]
        if not files:
            return 400, error_obj("file argument 'path' is required"), "application/json"
        if one("cid-version", "0") not in ("0", ""):
            return 500, error_obj("sim: only cid-version 0"), "application/json"
        pin = one("pin", "true") != "false"
        # only-hash: the addresses are worked out and nothing is kept.
        only_hash = one("only-hash") == "true"
        lines = []
        with store.lock:
            kept = (set(store.blocks), set(store.nodes)) if only_hash else None
            entries = {}
            for name, data in files:
                if one("progress") == "true" or (fault and fault["kind"] == "progress_only"):
                    lines.append({"Name": name, "Bytes": len(data)})
                if fault and fault["kind"] == "progress_only":
                    continue
                cid, tsize = store.add_file(data)
                entries[name] = (cid, tsize, False)
                lines.append({"Name": name, "Hash": cid, "Size": str(tsize)})
            if fault and fault["kind"] == "progress_only":
                entries = {}
            if one("wrap-with-directory") == "true" and entries and not (fault and fault["kind"] == "unwrapped"):
                dcid, dsize = store.add_dir(entries)
                lines.append({"Name": "", "Hash": dcid, "Size": str(dsize)})
                if pin:
                    store.pins[dcid] = "recursive"
            elif pin and not only_hash:
                for cid, _, _ in entries.values():
                    store.pins[cid] = "recursive"
            if only_hash:
                for k in set(store.blocks) - kept[0]:
                    del store.blocks[k]
                for k in set(store.nodes) - kept[1]:
                    del store.nodes[k]
        return 200, "".join(json.dumps(l) + "\n" for l in lines), "application/json"
    if endpoint == "cat":
        if not args:
            return 400, error_obj("argument \"ipfs-path\" is required"), "application/json"
        with store.lock:
            data = store.content(args[0].split("/")[0])
        if data is None:
            return 500, error_obj("block was not found locally (offline): ipld: could not find %s" % args[0]), \
                "application/json"
        off = int(one("offset", "0") or 0)
        data = data[off:]
        if one("length"):
            # "overlong": a daemon that sends one byte more than asked.
            extra = 1 if fault and fault["kind"] == "overlong" else 0
            data = data[:int(one("length")) + extra]
        return 200, data, "text/plain"
    if endpoint == "ls":
        objs = []
        with store.lock:
            for a in args:
                node = store.nodes.get(a)
                if node is None:
                    return 500, error_obj("block was not found locally (offline)"), "application/json"
                links = []
                for n, c, t, is_dir in node.get("links", []):
                    child = store.nodes.get(c, {})
                    links.append({"Name": n, "Hash": c, "Size": child.get("size", 0),
                                  "Type": 1 if is_dir else 2, "Target": ""})
                objs.append({"Hash": a, "Links": links})
        return 200, {"Objects": objs}, "application/json"
    if endpoint == "pin/add":
        with store.lock:
            if not args or args[0] not in store.blocks:
                return 500, error_obj("pin: block was not found locally (offline)"), "application/json"
            store.pins[args[0]] = "recursive" if one("recursive", "true") != "false" else "direct"
        return 200, {"Pins": [args[0]]}, "application/json"
    if endpoint == "pin/rm":
        with store.lock:
            if not args or args[0] not in store.pins:
                return 500, error_obj("not pinned or pinned indirectly"), "application/json"
            del store.pins[args[0]]
        return 200, {"Pins": [args[0]]}, "application/json"
    if endpoint == "pin/ls":
        kind = one("type", "all")
        with store.lock:
            keys = {c: {"Type": t} for c, t in store.pins.items() if kind in ("all", t)}
        return 200, {"Keys": keys}, "application/json"
    if endpoint == "repo/stat":
        with store.lock:
            size = sum(len(b) for b in store.blocks.values())
            count = len(store.blocks)
        return 200, {"RepoSize": size, "StorageMax": storage_max(cfg), "NumObjects": count,
                     "RepoPath": "/sim", "Version": "fs-repo@15"}, "application/json"
    if endpoint == "swarm/peers":
        p = store.peers
        peers = p if p is None or isinstance(p, list) else \
            [{"Addr": "/ip4/203.0.113.%d/tcp/4001" % (i + 1), "Peer": "12D3KooWsim%d" % i} for i in range(p)]
        return 200, {"Peers": peers}, "application/json"
    if endpoint in ("block/stat", "block/get"):
        with store.lock:
            block = store.blocks.get(args[0]) if args else None
        if block is None:
            return 500, error_obj("block was not found locally (offline)"), "application/json"
        if endpoint == "block/get":
            return 200, block, "application/octet-stream"
        return 200, {"Key": args[0], "Size": len(block)}, "application/json"
    if endpoint == "block/put":
        if not parts:
            return 400, error_obj("file argument 'data' is required"), "application/json"
        with store.lock:
            cid = store.put(parts[0][3], {"kind": "raw", "size": len(parts[0][3]), "tsize": len(parts[0][3])})
        return 200, {"Key": cid, "Size": len(parts[0][3])}, "application/json"
    return None, None, None


def storage_max(cfg):
    text = str(cfg.get("Datastore", {}).get("StorageMax", "10GB"))
    for unit, mult in (("GB", 10 ** 9), ("MB", 10 ** 6), ("KB", 10 ** 3)):
        if text.endswith(unit):
            return int(float(text[:-len(unit)]) * mult)
    return int(text) if text.isdigit() else 0


def control(h, store, path, body):
    obj = json.loads(body or b"{}") if body else {}
    with store.lock:
        if path == "/sim/fault":
            store.faults.append(obj)
        elif path == "/sim/peers":
            store.peers = obj.get("peers")
        elif path == "/sim/reset":
            store.faults = []
            store.requests = []
            store.peers = 3
            store.types = {}
            store.answers = {}
        elif path == "/sim/types":
            store.types.update(obj)
        elif path == "/sim/answers":
            for key, answer in obj.items():
                if answer is None:
                    store.answers.pop(key, None)
                else:
                    store.answers[key] = answer
        elif path == "/sim/gateway":
            return send(h, 200, {"port": store.gateway_port})
        elif path == "/sim/requests":
            return send(h, 200, list(store.requests))
        else:
            return False
    return send(h, 200, {"ok": True})


EXT_TYPES = {".png": "image/png", ".jpg": "image/jpeg", ".jpeg": "image/jpeg", ".gif": "image/gif",
             ".webp": "image/webp", ".pdf": "application/pdf", ".json": "application/json",
             ".mp3": "audio/mpeg", ".mp4": "video/mp4", ".html": "text/html; charset=utf-8",
             ".txt": "text/plain; charset=utf-8"}


def sniff(data):
    if data.startswith(b"\x89PNG\r\n\x1a\n"):
        return "image/png"
    if data.startswith(b"\xff\xd8\xff"):
        return "image/jpeg"
    if data.startswith(b"%PDF-"):
        return "application/pdf"
    if data.lstrip().lower().startswith((b"<!doctype html", b"<html")):
        return "text/html; charset=utf-8"
    try:
        data.decode("utf-8")
        return "text/plain; charset=utf-8"
    except UnicodeDecodeError:
        return "application/octet-stream"


def resolve(store, path):
    """(node cid, last name) of "<cid>[/<a>/<b>]", or None."""
    segs = path.split("/")
    cid, name = segs[0], ""
    for seg in segs[1:]:
        node = store.nodes.get(cid)
        if node is None or node["kind"] != "dir":
            return None
        hit = [l for l in node["links"] if l[0] == seg]
        if not hit:
            return None
        cid, name = hit[0][1], seg
    return (cid, name) if cid in store.nodes else None


def make_gateway_handler(store):
    from http.server import BaseHTTPRequestHandler
    from urllib.parse import urlsplit

    class Gateway(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def serve(self, head_only):
            u = urlsplit(self.path)
            with store.lock:
                store.requests.append({"path": u.path, "query": u.query, "parts": [], "method": self.command,
                                       "target": self.path})
            fault = take_fault(store, "gateway")
            if fault and fault["kind"] == "slow":
                time.sleep(float(fault.get("seconds", 30)))
                fault = None
            if fault and fault["kind"] == "drop":
                self.close_connection = True
                return
            if fault and fault["kind"] == "redirect":
                self.send_response(307)
                self.send_header("Location", fault.get("location", self.path))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if fault and fault["kind"] in ("error", "status"):
                return self.answer(int(fault.get("status", 500)), "text/plain", b"sim fault\n", head_only)
            if not u.path.startswith("/ipfs/"):
                return self.answer(404, "text/plain", b"404 page not found\n", head_only)
            with store.lock:
                answer = store.answers.get(u.path[len("/ipfs/"):])
            if answer is not None:
                return self.scripted(answer, head_only)
            path = u.path[len("/ipfs/"):].rstrip("/")
            with store.lock:
                found = resolve(store, path)
                if found is None:
                    return self.answer(404, "text/plain", b"no link named in this folder\n", head_only)
                cid, name = found
                node = store.nodes[cid]
                if "format=raw" in u.query:
                    body, ctype = store.blocks[cid], "application/vnd.ipld.raw"
                elif node["kind"] == "dir":
                    index = [l for l in node["links"] if l[0] == "index.html"]
                    if index:
                        body = store.content(index[0][1]) or b""
                    else:
                        body = ("<!DOCTYPE html><html><body>%s</body></html>" % "".join(
                            '<a href="%s">%s</a>' % (l[0], l[0]) for l in node["links"])).encode()
                    ctype = "text/html"
                else:
                    body = store.content(cid) or b""
                    ext = name[name.rfind("."):].lower() if "." in name else ""
                    ctype = EXT_TYPES.get(ext) or sniff(body)
                ctype = store.types.get(path, ctype)
            if fault and fault["kind"] == "no_type":
                ctype = None
            self.answer(200, ctype, body, head_only, fault["kind"] if fault else None)

        def scripted(self, answer, head_only):
            kind = answer.get("kind", "plain")
            if kind == "delay":
                time.sleep(float(answer.get("seconds", 30)))
            if kind == "folder":
                page = b"<!DOCTYPE html><html><body><a href=\"a.png\">a.png</a></body></html>"
                return self.answer(200, "text/html", page, head_only)
            body = answer.get("body", "").encode("utf-8")
            pad = int(answer.get("pad_to", 0))
            if len(body) < pad:
                body += b" " * (pad - len(body))
            ctype = answer.get("type", "application/octet-stream")
            self.answer(int(answer.get("status", 200)), ctype, body, head_only, "cut" if kind == "cut" else None)

        def answer(self, status, ctype, body, head_only, how=None):
            self.send_response(status)
            if ctype is not None:
                self.send_header("Content-Type", ctype)
            if how == "plus_length":
                self.send_header("Content-Length", "+%d" % len(body))
            elif how == "no_length":
                self.close_connection = True
            else:
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if head_only:
                return
            if how == "cut":
                self.wfile.write(body[:len(body) // 2])
                self.close_connection = True
                return
            self.wfile.write(body)

        def do_GET(self):
            self.serve(False)

        def do_HEAD(self):
            self.serve(True)

    return Gateway
