"""The node's JSON-RPC server over HTTP, with the failures that tests can
ask for.  Listens on 127.0.0.1 only.

Control methods (names begin with "sim_", same credentials as every call):
  sim_fault {"method": name|"*", "kind": k, "seconds": s, "count": n, ...}
      kinds: delay (answer after s seconds), drop (close after reading the
      request, nothing done), drop_after (carry the call out, then close
      without an answer), not_json / not_json_after (an HTML body instead of
      JSON, before or after carrying the call out), no_result (a reply with
      neither result nor error), error (answer {"code","message"} given in
      the rule), status (HTTP status "status" with an empty body), hold
      (wait until sim_release lets the call go on, at most s seconds,
      60 when s is 0), result (answer the rule's "result" value as the
      call's result, nothing done), drop_during (close the connection at
      once while the call goes on being carried out: a connection lost in
      the middle of a long "rescanblockchain").
      count: how many calls the rule catches (default 1, -1 for all).
      params: the rule catches only calls whose params equal it.
  sim_clear_faults
  sim_release [n]              lets n held calls go on (default 1)
  sim_refuse {"seconds": s}    stop listening for s seconds
  sim_generate [n, address?]   mine n blocks on any chain
  sim_receive {"address", "amount", "confirmations", "asset", "asset_amount"}
  sim_sync {"headers": h, "rate": blocks_per_second, "stalled": bool}
  sim_behind {"blocks": k, "headers": b}
                               the last k blocks held but not connected, as
                               after an unclean stop (headers ahead of the
                               blocks, or with "headers": false at the
                               blocks, as before the node hears from a peer;
                               0 connects them)
  sim_peers [peer objects] or a count
  sim_set {"hashps": x, "rescan_seconds": s}  (a rescan that "abortrescan" can end)

A "rescanblockchain" takes rescan_seconds (setting simrescanseconds), logs
"Still rescanning. At block N. Progress=F" to debug.log as it goes, and
"Rescan aborted at block N. Progress=F" when "abortrescan" ends it (the
call then fails with "Rescan aborted by user."). Meanwhile every other call
but "stop" and "abortrescan" waits for the rescan to end, as the node's
wallet lock makes them.
  sim_corrupt {}               the next start finds the block database damaged
  sim_message {"channel", "ipfs_hash"}
  sim_warmup {"seconds": s, "text": t}
  sim_calls                    the methods received so far, in order
  sim_stats                    {"in_flight", "max_in_flight", "calls"}: calls being answered now,
                               the most at once so far, and how many came
  sim_state                    a summary of the state
  sim_call_log, sim_clock, sim_evict, sim_double_spend: see wallet_rpc.py
"""

import base64
import hmac
import json
import secrets
import socket
import threading
import time
import traceback
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from . import rpc, wallet_rpc
from .jsonout import dumps
from .node import COIN, RPC_IN_WARMUP, RPC_INVALID_PARAMETER, RPC_METHOD_NOT_FOUND, RpcError, _sats

HTML = b"<html><head><title>502 Bad Gateway</title></head><body>bad gateway</body></html>\n"


class _HTTPServer(ThreadingHTTPServer):
    request_queue_size = 64
    daemon_threads = True


def _status_for(code):
    if code == -32600:
        return 400
    if code == RPC_METHOD_NOT_FOUND:
        return 404
    return 500


class RpcServer:
    def __init__(self, node, port, user, password):
        self.node = node
        self.port = port
        self.auth = "%s:%s" % (user, password)
        self.httpd = None
        self.thread = None
        self.calls = []
        self.call_log = []        # {"method", "params"} in order, secrets hidden (wallet_rpc.py)
        self._listen_lock = threading.Lock()
        self._conns = set()
        self.in_flight = 0
        self.max_in_flight = 0
        self._answering = 0       # requests read and not yet answered in full
        self._closing = False     # set from the moment the listener closes
        self._conns_lock = threading.Lock()
        self._held = threading.Semaphore(0)

    # ------------------------------------------------------------ listening

    def start(self):
        handler = self._handler_class()
        with self._listen_lock:
            self.httpd = _HTTPServer(("127.0.0.1", self.port), handler)
            with self._conns_lock:
                self._closing = False
            self.port = self.httpd.server_address[1]
            self.thread = threading.Thread(target=self.httpd.serve_forever, kwargs={"poll_interval": 0.05},
                                           daemon=True)
            self.thread.start()

    def close(self):
        # From here on, as in ravend's interrupted HTTP server, a request on a
        # kept-alive connection is refused with 503 rather than answered.
        with self._conns_lock:
            self._closing = True
        with self._listen_lock:
            if self.httpd is not None:
                self.httpd.shutdown()
                self.httpd.server_close()
                self.httpd = None
        # As the node does, the answers already begun go out first (the one
        # to the "stop" or "encryptwallet" that ends it among them); a call
        # held by a fault is not waited for long.
        deadline = time.time() + 2
        while time.time() < deadline:
            with self._conns_lock:
                if self._answering == 0:
                    break
            time.sleep(0.01)
        # Kept-alive connections go too, as they do when the node stops.
        with self._conns_lock:
            conns = list(self._conns)
        for c in conns:
            try:
                c.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def refuse_for(self, seconds):
        def later():
            self.close()
            time.sleep(seconds)
            if not self.node.stop_requested.is_set():
                for _ in range(50):
                    try:
                        self.start()
                        return
                    except OSError:
                        time.sleep(0.1)
        threading.Thread(target=later, daemon=True).start()

    # ------------------------------------------------------------ requests

    def _take_fault(self, method, params):
        with self.node.lock:
            for rule in self.node.faults:
                if "params" in rule and rule["params"] != params:
                    continue
                if rule.get("method", "*") in ("*", method) and rule.get("count", 1) != 0:
                    if rule.get("count", 1) > 0:
                        rule["count"] = rule.get("count", 1) - 1
                    return dict(rule)
        return None

    def call(self, req):
        """One request object -> (reply object or None to drop, fault kind)."""
        rid = req.get("id") if isinstance(req, dict) else None
        if not isinstance(req, dict):
            return 400, {"result": None, "error": {"code": -32600, "message": "Invalid Request object"}, "id": None}, None
        method = req.get("method")
        if not isinstance(method, str):
            return 400, {"result": None, "error": {"code": -32600, "message": "Method must be a string"}, "id": rid}, None
        params = req.get("params")
        if params is None:
            params = []
        if not isinstance(params, list):
            return 400, {"result": None, "error": {"code": -32600, "message": "Params must be an array"},
                         "id": rid}, None
        self.calls.append(method)
        self.call_log.append(wallet_rpc.call_record(method, params))
        if method.startswith("sim_"):
            return self._call(req, rid, method, params)
        with self._conns_lock:
            self.in_flight += 1
            self.max_in_flight = max(self.max_in_flight, self.in_flight)
        try:
            return self._call(req, rid, method, params)
        finally:
            with self._conns_lock:
                self.in_flight -= 1

    def _call(self, req, rid, method, params):
        fault = None if method.startswith("sim_") else self._take_fault(method, params)
        kind = fault["kind"] if fault else None
        if kind == "delay":
            time.sleep(float(fault.get("seconds", 30)))
        if kind == "hold":
            self._held.acquire(timeout=float(fault.get("seconds") or 60))
        if kind in ("drop", "not_json", "status"):
            return None, None, fault
        if kind == "drop_during":
            def carry_out():
                try:
                    self._execute(method, params)
                except RpcError:
                    pass
            threading.Thread(target=carry_out, daemon=True).start()
            return None, None, fault
        if kind == "no_result":
            return 200, {"id": rid}, None
        if kind == "result":
            return 200, {"result": fault.get("result"), "error": None, "id": rid}, None
        if kind == "error":
            e = {"code": fault.get("code", -1), "message": fault.get("message", "")}
            return _status_for(e["code"]), {"result": None, "error": e, "id": rid}, None
        try:
            if method.startswith("sim_"):
                result = self.control(method, params)
            else:
                result = self._execute(method, params)
            reply = (200, {"result": result, "error": None, "id": rid})
        except RpcError as e:
            reply = (_status_for(e.code), {"result": None, "error": {"code": e.code, "message": e.message}, "id": rid})
        if kind in ("drop_after", "not_json_after"):
            return None, None, fault
        return reply[0], reply[1], None

    def _execute(self, method, params):
        """Carries one node method out; its result, or RpcError."""
        f = rpc.METHODS.get(method)
        if f is None:
            raise RpcError(RPC_METHOD_NOT_FOUND, "Method not found")
        if self.node.warmup is not None:
            raise RpcError(RPC_IN_WARMUP, self.node.warmup)
        if method == "rescanblockchain":
            self._rescan_wait()
        elif method not in ("stop", "abortrescan"):
            self._wait_for_rescan_end()
        with self.node.lock:
            result = f(self.node, params)
            if method not in rpc.READ_ONLY:
                self.node.save()
        return result

    def _wait_for_rescan_end(self):
        while self.node.rescanning and not self.node.stop_requested.is_set():
            time.sleep(0.02)

    def _rescan_wait(self):
        # A long rescan holds the wallet; "abortrescan" or a stop ends it.
        n = self.node
        with n.lock:
            if n.rescanning:
                raise RpcError(-4, "Wallet is currently rescanning. Abort existing rescan or wait.")
            n.rescanning = True
            n.rescan_abort = None
        tip = max(n.tip(), 1)
        start = time.time()
        end = start + n.rescan_seconds

        def at():
            done = min(1.0, (time.time() - start) / n.rescan_seconds) if n.rescan_seconds > 0 else 1.0
            block = int(tip * done)
            return block, block / tip

        last_note = start
        try:
            while time.time() < end:
                if n.rescan_abort or n.stop_requested.is_set():
                    block, progress = at()
                    if n.rescan_abort:
                        n.log("Rescan aborted at block %d. Progress=%f" % (block, progress))
                        raise RpcError(-1, "Rescan aborted by user.")
                    n.log("Rescan interrupted by shutdown request at block %d. Progress=%f" % (block, progress))
                    raise RpcError(-1, "Rescan interrupted by shutdown request.")
                if time.time() - last_note >= 0.2:
                    last_note = time.time()
                    n.log("Still rescanning. At block %d. Progress=%f" % at())
                time.sleep(0.02)
            n.log("Rescan completed at block %d" % tip)
        finally:
            n.rescan_abort = False
            n.rescanning = False

    # ------------------------------------------------------------ control

    def control(self, method, p):
        n = self.node
        arg = p[0] if p else {}
        with n.lock:
            if method in wallet_rpc.CONTROLS:
                return wallet_rpc.CONTROLS[method](self, n, arg)
            if method == "sim_fault":
                if not isinstance(arg, dict) or "kind" not in arg:
                    raise RpcError(RPC_INVALID_PARAMETER, "fault needs a kind")
                n.faults.append(dict(arg))
                return None
            if method == "sim_release":
                for _ in range(int(p[0]) if p else 1):
                    self._held.release()
                return None
            if method == "sim_clear_faults":
                n.faults.clear()
                return None
            if method == "sim_refuse":
                self.refuse_for(float(arg.get("seconds", 5)))
                return None
            if method == "sim_generate":
                count = int(p[0]) if p else 1
                addr = p[1] if len(p) > 1 else None
                hashes = [n.mine_block(addr or n.network_address())
                          for _ in range(count)]
                n.save()
                return hashes
            if method == "sim_receive":
                return self._receive(arg)
            if method == "sim_sync":
                if "headers" in arg:
                    n.sync["headers"] = None if arg["headers"] is None else int(arg["headers"])
                if "rate" in arg:
                    n.sync["rate"] = float(arg["rate"])
                if "stalled" in arg:
                    n.sync["stalled"] = bool(arg["stalled"])
                return {"blocks": n.tip(), "headers": n.headers()}
            if method == "sim_behind":
                n.behind = max(0, min(int(arg.get("blocks", 0)), len(n.st["blocks"]) - 1))
                n.behind_headers = bool(arg.get("headers", True))
                return {"blocks": n.tip(), "headers": n.headers()}
            if method == "sim_peers":
                n.peers = [{} for _ in range(arg)] if isinstance(arg, int) else list(arg)
                return len(n.peers)
            if method == "sim_set":
                if "hashps" in arg:
                    n.hashps = float(arg["hashps"])
                if "rescan_seconds" in arg:
                    n.rescan_seconds = float(arg["rescan_seconds"])
                return None
            if method == "sim_corrupt":
                n.st["corrupt"] = True
                n.save()
                return None
            if method == "sim_message":
                n.st["messages"].append({"channel": arg["channel"], "ipfs_hash": arg["ipfs_hash"],
                                         "time": int(time.time()), "height": n.tip(), "expire": arg.get("expire", 0)})
                n.save()
                return None
            if method == "sim_warmup":
                text = arg.get("text", "Loading block index...")
                n.warmup = text
                secs = float(arg.get("seconds", 1))

                def end():
                    time.sleep(secs)
                    n.warmup = None
                threading.Thread(target=end, daemon=True).start()
                return None
            if method == "sim_calls":
                return list(self.calls)
            if method == "sim_stats":
                with self._conns_lock:
                    return {"in_flight": self.in_flight, "max_in_flight": self.max_in_flight,
                            "calls": len([c for c in self.calls if not c.startswith("sim_")])}
            if method == "sim_state":
                return {"chain": n.params["name"], "netdir": n.netdir, "blocks": n.tip(), "headers": n.headers(),
                        "port": self.port, "mempool": len(rpc._mempool(n)),
                        "indexes": n.st["indexes"], "reindexing": n.reindex is not None,
                        "encrypted": bool(n.w and n.w["encrypted"])}
        raise RpcError(RPC_METHOD_NOT_FOUND, "Method not found")

    def _receive(self, arg):
        n = self.node
        addr = arg.get("address")
        if n.decode_address(addr) is None:
            raise RpcError(-5, "Invalid Raven address")
        out = {"addr": addr, "sats": _sats(arg.get("amount", 0))}
        if arg.get("asset"):
            name = arg["asset"]
            a = n.st["assets"].setdefault(name, {"sats": 0, "units": int(arg.get("units", 0)), "reissuable": False,
                                                 "ipfs_hash": arg.get("ipfs_hash", ""), "block_height": None})
            qty = _sats(arg.get("asset_amount", 1))
            a["sats"] += qty
            out = {"addr": addr, "sats": 0, "asset": {"name": name, "sats": qty, "kind": "t"}}
        txid = n._add_tx([{"txid": secrets.token_hex(32), "vout": 0, "external": True}], [out], fee=COIN // 1000)
        for _ in range(int(arg.get("confirmations", 0))):
            n.mine_block(n.network_address())
        n.save()
        return txid

    # ------------------------------------------------------------ HTTP

    def _handler_class(self):
        server = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"
            server_version = ""
            sys_version = ""

            def log_message(self, *a):
                pass

            def setup(self):
                super().setup()
                with server._conns_lock:
                    server._conns.add(self.connection)

            def finish(self):
                with server._conns_lock:
                    server._conns.discard(self.connection)
                try:
                    super().finish()
                except OSError:
                    pass

            def version_string(self):
                return ""

            def _send(self, status, body, ctype="application/json"):
                self.send_response(status)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                self._send(405, b"JSONRPC server handles only POST requests", "text/html")

            def _drop(self):
                self.close_connection = True
                try:
                    self.connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

            def do_POST(self):
                with server._conns_lock:
                    refused = server._closing
                    if not refused:
                        server._answering += 1
                if refused:
                    self.close_connection = True
                    body = (b"<HTML><HEAD>\n<TITLE>503 Service Unavailable</TITLE>\n</HEAD><BODY>\n"
                            b"<H1>Service Unavailable</H1>\n</BODY></HTML>\n")
                    try:
                        self.send_response(503)
                        self.send_header("Content-Type", "text/html; charset=ISO-8859-1")
                        self.send_header("Content-Length", str(len(body)))
                        self.send_header("Connection", "close")
                        self.end_headers()
                        self.wfile.write(body)
                    except OSError:
                        pass
                    return
                try:
                    self._post()
                except Exception:
                    # A fault of the double itself: say so loudly, never hang.
                    traceback.print_exc()
                    self._drop()
                finally:
                    with server._conns_lock:
                        server._answering -= 1

            def _post(self):
                got = self.headers.get("Authorization", "")
                ok = False
                if got.startswith("Basic "):
                    try:
                        ok = hmac.compare_digest(base64.b64decode(got[6:]).decode("utf-8"), server.auth)
                    except (ValueError, UnicodeDecodeError):
                        ok = False
                if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
                    body = b""
                    while True:
                        size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                        if size == 0:
                            while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                                pass
                            break
                        body += self.rfile.read(size)
                        self.rfile.readline()
                else:
                    length = int(self.headers.get("Content-Length") or 0)
                    body = self.rfile.read(length) if length else b""
                if not ok:
                    time.sleep(0.25)  # the node slows down guessing the same way
                    self.send_response(401)
                    self.send_header("WWW-Authenticate", 'Basic realm="jsonrpc"')
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                if not (self.path == "/" or self.path.startswith("/wallet/")):
                    self._send(404, b"")
                    return
                try:
                    req = json.loads(body.decode("utf-8"))
                except (ValueError, UnicodeDecodeError):
                    self._send(500, (dumps({"result": None, "error": {"code": -32700, "message": "Parse error"},
                                            "id": None}) + "\n").encode())
                    return
                if isinstance(req, list):
                    replies = []
                    for r in req:
                        st, rep, fault = server.call(r)
                        if rep is None:
                            return self._fault(fault)
                        replies.append(rep)
                    status, text = 200, dumps(replies)
                else:
                    status, rep, fault = server.call(req)
                    if rep is None:
                        return self._fault(fault)
                    text = dumps(rep)
                self._send(status, (text + "\n").encode())

            def _fault(self, fault):
                kind = fault["kind"]
                if kind in ("not_json", "not_json_after"):
                    self._send(200, HTML, "text/html")
                elif kind == "status":
                    self._send(int(fault.get("status", 500)), b"")
                else:
                    self._drop()

        return Handler
