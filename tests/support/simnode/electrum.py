"""An ElectrumX-style responder: JSON-RPC over newline-delimited TCP on
127.0.0.1.  Tests fill it through methods of its own on the same protocol:

  sim.add_utxo [address, value_sats, height?, asset?, asset_amount?]
  sim.set_result [method, scripthash_or_"*", result]   answer as given
  sim.fault [{"method": m|"*", "kind": k, "count": n}]
      kinds: no_reply (keep the connection silent), close (close without a
      line), not_json, not_object (a JSON array), error (an error object),
      no_result, two_lines, wrong_id, raw (writes the bytes of "hex" as the reply)
  sim.requests []    the request lines received so far
"""

import argparse
import hashlib
import json
import socket
import socketserver
import sys
import threading
import time

from . import crypto, lifetime


def script_hash(script):
    return hashlib.sha256(script).digest()[::-1].hex()


def address_script(addr):
    d = crypto.b58check_decode(addr)
    if d is None or len(d[1]) != 20:
        raise ValueError("invalid address")
    if d[0] in (122, 196):
        return crypto.p2sh_script(d[1])
    return crypto.p2pkh_script(d[1])


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.utxos = {}      # scripthash -> list of utxo dicts
        self.assets = {}     # scripthash -> {"confirmed": {}, "unconfirmed": {}}
        self.results = {}    # (method, scripthash or "*") -> result
        self.faults = []
        self.requests = []
        self.height = 1000

    def take_fault(self, method):
        with self.lock:
            for f in self.faults:
                if f.get("method", "*") in ("*", method) and f.get("count", 1) != 0:
                    if f.get("count", 1) > 0:
                        f["count"] = f.get("count", 1) - 1
                    return dict(f)
        return None


def answer(st, method, params):
    """Returns ("result", value) or ("error", value)."""
    sh = params[0] if params and isinstance(params[0], str) else "*"
    with st.lock:
        for key in ((method, sh), (method, "*")):
            if key in st.results:
                return "result", st.results[key]
        if method == "server.version":
            return "result", ["ElectrumX 1.16.0", "1.4"]
        if method == "server.ping":
            return "result", None
        if method == "blockchain.headers.subscribe":
            return "result", {"hex": "00" * 80, "height": st.height}
        if method == "blockchain.scripthash.listunspent":
            return "result", [u for u in st.utxos.get(sh, []) if "asset" not in u]
        if method == "blockchain.scripthash.get_balance":
            us = [u for u in st.utxos.get(sh, []) if "asset" not in u]
            return "result", {"confirmed": sum(u["value"] for u in us if u["height"] > 0),
                              "unconfirmed": sum(u["value"] for u in us if u["height"] <= 0)}
        if method == "blockchain.scripthash.get_history":
            return "result", [{"tx_hash": u["tx_hash"], "height": u["height"]} for u in st.utxos.get(sh, [])]
        if method == "blockchain.scripthash.get_asset_balance":
            return "result", st.assets.get(sh, {"confirmed": {}, "unconfirmed": {}})
        if method == "blockchain.transaction.get":
            return "error", {"code": 2, "message": "daemon error: no such mempool or blockchain transaction"}
    return "error", {"code": -32601, "message": "unknown method \"%s\"" % method}


def control(st, method, params):
    with st.lock:
        if method == "sim.add_utxo":
            addr, value = params[0], int(params[1])
            height = int(params[2]) if len(params) > 2 else st.height
            sh = script_hash(address_script(addr))
            tx = hashlib.sha256(("%s%d%d" % (addr, value, len(st.requests))).encode()).hexdigest()
            u = {"tx_hash": tx, "tx_pos": 0, "height": height, "value": value}
            if len(params) > 3 and params[3]:
                u["asset"] = params[3]
                bal = st.assets.setdefault(sh, {"confirmed": {}, "unconfirmed": {}})
                side = bal["confirmed"] if height > 0 else bal["unconfirmed"]
                side[params[3]] = side.get(params[3], 0) + int(params[4] if len(params) > 4 else value)
            st.utxos.setdefault(sh, []).append(u)
            return sh
        if method == "sim.set_result":
            st.results[(params[0], params[1])] = params[2]
            return None
        if method == "sim.fault":
            st.faults.append(dict(params[0]))
            return None
        if method == "sim.requests":
            return list(st.requests)
    raise KeyError(method)


def make_handler(st):
    class Handler(socketserver.StreamRequestHandler):
        def handle(self):
            while True:
                line = self.rfile.readline()
                if not line:
                    return
                text = line.decode("utf-8", "replace").strip()
                try:
                    req = json.loads(text)
                    method, params, rid = req.get("method"), req.get("params") or [], req.get("id")
                except (ValueError, AttributeError):
                    self.send({"jsonrpc": "2.0", "error": {"code": -32700, "message": "invalid JSON"}, "id": None})
                    continue
                if isinstance(method, str) and method.startswith("sim."):
                    try:
                        self.send({"jsonrpc": "2.0", "result": control(st, method, params), "id": rid})
                    except (KeyError, IndexError, ValueError) as e:
                        self.send({"jsonrpc": "2.0", "error": {"code": -32602, "message": str(e)}, "id": rid})
                    continue
                with st.lock:
                    st.requests.append(text)
                fault = st.take_fault(method)
                kind = fault["kind"] if fault else None
                if kind == "no_reply":
                    time.sleep(float(fault.get("seconds", 30)))
                    return
                if kind == "close":
                    return
                if kind == "not_json":
                    self.wfile.write(b"<html>not json</html>\n")
                    continue
                if kind == "raw":
                    self.wfile.write(bytes.fromhex(fault.get("hex", "")))
                    continue
                if kind == "not_object":
                    self.wfile.write(b"[1,2,3]\n")
                    continue
                if kind == "error":
                    self.send({"jsonrpc": "2.0", "error": fault.get("error", {"code": 1, "message": "refused"}),
                               "id": rid})
                    continue
                if kind == "no_result":
                    self.send({"jsonrpc": "2.0", "id": rid})
                    continue
                which, value = answer(st, method, params)
                reply = {"jsonrpc": "2.0", which: value, "id": 7 if kind == "wrong_id" else rid}
                if kind == "two_lines":
                    self.wfile.write((json.dumps(reply) + "\n" + json.dumps({"id": rid, "result": "second"})
                                      + "\n").encode())
                    continue
                self.send(reply)

        def send(self, obj):
            self.wfile.write((json.dumps(obj, separators=(",", ":")) + "\n").encode())

    return Handler


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


def main(argv):
    ap = argparse.ArgumentParser(prog="electrum-sim")
    ap.add_argument("--port", type=int, default=0)
    a = ap.parse_args(argv)
    st = State()
    srv = Server(("127.0.0.1", a.port), make_handler(st))
    return lifetime.serve(srv)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

__all__ = ["main", "script_hash", "socket"]
