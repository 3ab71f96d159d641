"""Loopback stand-in for the public block explorer (the "/api/v2/" routes)
and for the chain-attack-cost service ("/coins.json"), on 127.0.0.1.

Routes:
  POST /api/v2/sendtx/          body: raw transaction hex -> {"result": txid}
  GET  /api/v2/address/<addr>   -> {"address", "balance": "<sats>", ...}
  GET  /api/v2/utxo/<addr>      -> [{"txid", "vout", "value": "<sats>", ...}]
  GET  /api/v2/tx/<txid>        -> the transaction set for it, "txid" and "confirmations" filled in
                                   (inputs {"txid", "vout", "addresses", "isAddress", "value"} or
                                   {"coinbase", "isAddress": false}); one it does not know: 400 {"error"}
  GET  /coins.json              -> {"last_updated", "coins": [...]}
Control (tests):
  POST /sim/set   {"address": {addr: {"balance": "...", "utxos": [...]}},
                   "tx": {txid: {"vin": [...], "vout": [...], ...} or null to forget it},
                   "coins": <whole coins.json answer>,
                   "sendtx_error": text or null,
                   "fault": {"prefix": "/api/v2/", "kind": "html"|"status"|"delay"|"close"|"body",
                             "status": n, "seconds": s, "body": text, "count": n}}
  GET  /sim/requests  -> the requests seen so far:
                         [{"method", "path", "body", "content_type", "accept", "user_agent"}]
"""

import hashlib
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler

from . import lifetime


def default_coins():
    now = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime())
    return {"last_updated": now, "coins": [
        {"name": "Bitcoin", "symbol": "BTC", "attack_hourly_cost": 1500000.0, "hash_rate": 6.0e20,
         "market_cap": 1.2e12, "network_vs_rentable_ratio": 0.01},
        {"name": "Ravencoin", "symbol": "RVN", "attack_hourly_cost": 1200.5, "hash_rate": 4.5e12,
         "market_cap": 2.5e8, "network_vs_rentable_ratio": 0.8},
        {"name": "Other", "symbol": "OTH", "attack_hourly_cost": 10.0, "hash_rate": 1.0e9,
         "market_cap": 1.0e6, "network_vs_rentable_ratio": 2.0}]}


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.addresses = {}
        self.txs = {}
        self.coins = default_coins()
        self.sendtx_error = None
        self.faults = []
        self.requests = []


def make_handler(st):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def reply(self, status, obj=None, raw=None, ctype="application/json"):
            body = raw if raw is not None else json.dumps(obj).encode()
            self.send_response(status)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def body(self):
            n = int(self.headers.get("Content-Length") or 0)
            return self.rfile.read(n) if n else b""

        def fault(self):
            with st.lock:
                for f in st.faults:
                    if self.path.startswith(f.get("prefix", "/")) and f.get("count", -1) != 0:
                        if f.get("count", -1) > 0:
                            f["count"] -= 1
                        return dict(f)
            return None

        def handle_fault(self, f):
            kind = f["kind"]
            if kind == "delay":
                time.sleep(float(f.get("seconds", 30)))
                return False
            if kind == "close":
                self.close_connection = True
                return True
            if kind == "html":
                self.reply(int(f.get("status", 200)), raw=b"<html><body>explorer down</body></html>",
                           ctype="text/html")
            elif kind == "status":
                self.reply(int(f.get("status", 500)), {"error": f.get("body", "Internal error")})
            elif kind == "body":
                self.reply(int(f.get("status", 200)), raw=f.get("body", "").encode())
            return True

        def record(self, body):
            with st.lock:
                st.requests.append({"method": self.command, "path": self.path, "body": body.decode("utf-8", "replace"),
                                    "content_type": self.headers.get("Content-Type", ""),
                                    "accept": self.headers.get("Accept", ""),
                                    "user_agent": self.headers.get("User-Agent", "")})

        def do_GET(self):
            if self.path == "/sim/requests":
                with st.lock:
                    return self.reply(200, list(st.requests))
            self.record(b"")
            f = self.fault()
            if f and self.handle_fault(f):
                return
            if self.path == "/coins.json":
                with st.lock:
                    return self.reply(200, st.coins)
            if self.path.startswith("/api/v2/tx/"):
                txid = self.path[len("/api/v2/tx/"):].split("?")[0]
                with st.lock:
                    tx = st.txs.get(txid)
                if tx is None:
                    # What the explorer answers for a transaction it does not know.
                    return self.reply(400, {"error": "Transaction '%s' not found" % txid})
                out = {"txid": txid, "version": 2, "vin": [], "vout": [], "confirmations": 1}
                out.update(tx)
                return self.reply(200, out)
            for prefix in ("/api/v2/address/", "/api/v2/utxo/"):
                if self.path.startswith(prefix):
                    addr = self.path[len(prefix):].split("?")[0]
                    with st.lock:
                        a = st.addresses.get(addr, {"balance": "0", "utxos": []})
                    if prefix.endswith("address/"):
                        return self.reply(200, {"page": 1, "totalPages": 1, "itemsOnPage": 1000, "address": addr,
                                                "balance": a.get("balance", "0"),
                                                "totalReceived": a.get("balance", "0"), "totalSent": "0",
                                                "unconfirmedBalance": "0", "unconfirmedTxs": 0,
                                                "txs": len(a.get("utxos", []))})
                    return self.reply(200, a.get("utxos", []))
            self.reply(404, {"error": "Not found"})

        def do_POST(self):
            body = self.body()
            if self.path == "/sim/set":
                cfg = json.loads(body or b"{}")
                with st.lock:
                    st.addresses.update(cfg.get("address", {}))
                    for txid, tx in cfg.get("tx", {}).items():
                        if tx is None:
                            st.txs.pop(txid, None)
                        else:
                            st.txs[txid] = tx
                    if "coins" in cfg:
                        st.coins = cfg["coins"]
                    if "sendtx_error" in cfg:
                        st.sendtx_error = cfg["sendtx_error"]
                    if "fault" in cfg:
                        st.faults.append(cfg["fault"])
                    if cfg.get("clear_faults"):
                        st.faults.clear()
                return self.reply(200, {"ok": True})
            self.record(body)
            f = self.fault()
            if f and self.handle_fault(f):
                return
            if self.path.startswith("/api/v2/sendtx/"):
                with st.lock:
                    err = st.sendtx_error
                if err is not None:
                    return self.reply(400, {"error": err})
                try:
                    raw = bytes.fromhex(body.decode("ascii"))
                except (ValueError, UnicodeDecodeError):
                    return self.reply(400, {"error": "Invalid hex string"})
                return self.reply(200, {"result": hashlib.sha256(hashlib.sha256(raw).digest()).digest()[::-1].hex()})
            self.reply(404, {"error": "Not found"})

    return Handler


def main(argv):
    return lifetime.run_http_double("explorer-sim", argv, make_handler, State())


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
