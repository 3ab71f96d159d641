"""Loopback stand-in for the local IPFS gateway (the daemon's HTTP gateway,
not its API): GET and HEAD /ipfs/<cid>[/<path>] answered from a table of
files a test sets.

A file entry (all members optional):
  {"status": 200, "type": "image/png" (null: no Content-Type header; any
   text, sent as Latin-1 bytes, so "\u00e9" is the byte 0xE9),
   "body": text (UTF-8), "pad_to": n (spaces appended up to n bytes),
   "kind": "plain" | "folder" (200 "text/html" listing) | "delay" (waits
   "seconds", then answers) | "cut" (announces the whole length, sends half,
   closes)}
A path not in the table is answered 404 "text/plain".

Control (tests):
  POST /sim/set {"files": {"<cid>[/<path>]": entry or null}}
  POST /sim/reset     no files, an empty log
  GET  /sim/requests  [{"method", "path"}] of /ipfs/ requests in arrival
                      order, "path" with its query as it came
"""

import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler
from urllib.parse import urlsplit

from . import lifetime


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        self.files = {}
        self.requests = []


def body_of(entry):
    body = entry.get("body", "").encode("utf-8")
    pad = int(entry.get("pad_to", 0))
    if len(body) < pad:
        body += b" " * (pad - len(body))
    return body


def make_handler(st):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def send(self, status, ctype, body, head_only=False, length=None):
            self.send_response(status)
            if ctype is not None:
                self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body) if length is None else length))
            self.end_headers()
            if not head_only:
                self.wfile.write(body)

        def control_reply(self, obj):
            self.send(200, "application/json", json.dumps(obj).encode())

        def serve_file(self, head_only):
            parts = urlsplit(self.path)
            with st.lock:
                st.requests.append({"method": self.command, "path": self.path})
                entry = None
                if parts.path.startswith("/ipfs/"):
                    entry = st.files.get(parts.path[len("/ipfs/"):])
            if entry is None:
                return self.send(404, "text/plain", b"no link named in this folder\n", head_only)
            kind = entry.get("kind", "plain")
            if kind == "delay":
                time.sleep(float(entry.get("seconds", 30)))
            if kind == "folder":
                page = b"<!DOCTYPE html><html><body><a href=\"a.png\">a.png</a></body></html>"
                return self.send(200, "text/html", page, head_only)
            body = body_of(entry)
            ctype = entry.get("type", "application/octet-stream")
            status = int(entry.get("status", 200))
            if kind == "cut" and not head_only:
                self.send(status, ctype, body[: len(body) // 2], length=len(body))
                self.wfile.flush()
                self.close_connection = True
                return
            self.send(status, ctype, body, head_only)

        def do_GET(self):
            if self.path == "/sim/requests":
                with st.lock:
                    return self.control_reply(list(st.requests))
            self.serve_file(False)

        def do_HEAD(self):
            self.serve_file(True)

        def do_POST(self):
            n = int(self.headers.get("Content-Length") or 0)
            raw = self.rfile.read(n) if n else b""
            if self.path == "/sim/reset":
                with st.lock:
                    st.reset()
                return self.control_reply({"ok": True})
            if self.path != "/sim/set":
                return self.send(404, "text/plain", b"")
            cfg = json.loads(raw or b"{}")
            with st.lock:
                for path, entry in cfg.get("files", {}).items():
                    if entry is None:
                        st.files.pop(path, None)
                    else:
                        st.files[path] = entry
            return self.control_reply({"ok": True})

    return Handler


def main(argv):
    return lifetime.run_http_double("ipfs-gateway-sim", argv, make_handler, State())


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
