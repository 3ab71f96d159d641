"""Loopback stand-in for the outside price services, on 127.0.0.1: four
exchange tickers and two exchange-rate services. Each service sits under a
path prefix of its own, so a test points each base address at
http://127.0.0.1:<port>/<service> and a request sent to the wrong base is
answered 404.

Routes (service prefix, then path and query):
  /upbit/v1/ticker?markets=KRW-RVN           route "upbit_krw"
  /upbit/v1/ticker?markets=USDT-RVN          route "upbit_usdt"
  /bithumb/public/ticker/RVN_KRW             route "bithumb"
  /binance/api/v3/ticker/24hr?symbol=RVNUSDT route "binance"
  /okx/api/v5/market/ticker?instId=RVN-USDT  route "okx"
  /frankfurter/v1/latest?from=USD&to=<code>  route "frankfurter"
  /erapi/v6/latest/USD                       route "erapi"
Tickers answer in their exchange's shape from {"price", "volume"} (a member
given as null is left out; Upbit writes numbers, the others texts unless a
text is given). Frankfurter answers {"amount", "base", "date", "rates":
{code: rate}} for a code in its table and 404 {"message": "not found"}
otherwise; the second service answers its whole table.

Control (tests):
  POST /sim/set {"tickers": {route: {"price": p, "volume": v}},
                 "ecb_rates": {code: rate}, "ecb_date": text or null,
                 "erapi_rates": {code: rate},
                 "script": {route: {"kind": "json", "status": n, "body": value}
                                 | {"kind": "raw", "status": n, "body": text}
                                 | {"kind": "delay", "seconds": s}
                                 | {"kind": "close"}
                                 | null (back to the ticker or table answer)}}
  POST /sim/reset     the defaults, no scripts, an empty log
  GET  /sim/requests  [{"route", "path"}] in arrival order ("route" is null
                      for a path no route knows)
"""

import copy
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler
from urllib.parse import parse_qs, urlsplit

from . import lifetime

DEFAULT_TICKERS = {
    "upbit_krw": {"price": 100.0, "volume": 5.0e9},
    "bithumb": {"price": 103.0, "volume": 2.0e9},
    "binance": {"price": 0.020, "volume": 50000.0},
    "okx": {"price": 0.021, "volume": 40000.0},
    "upbit_usdt": {"price": 0.030, "volume": 20000.0},
}
DEFAULT_ECB = {"EUR": 0.92, "JPY": 150.5, "KRW": 1400.0}
DEFAULT_ERAPI = {"USD": 1, "EUR": 0.921, "JPY": 150.7, "KRW": 1401.5, "CHF": 0.88}


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        self.tickers = copy.deepcopy(DEFAULT_TICKERS)
        self.ecb_rates = dict(DEFAULT_ECB)
        self.ecb_date = "2026-12-16"
        self.erapi_rates = dict(DEFAULT_ERAPI)
        self.scripts = {}
        self.requests = []


def route_of(path):
    parts = urlsplit(path)
    segs = parts.path.split("/", 2)
    if len(segs) < 3:
        return None, {}
    service, rest = segs[1], "/" + segs[2]
    q = parse_qs(parts.query, keep_blank_values=True)

    def one(key):
        v = q.get(key, [])
        return v[0] if len(v) == 1 else None
    if service == "upbit" and rest == "/v1/ticker":
        return {"KRW-RVN": "upbit_krw", "USDT-RVN": "upbit_usdt"}.get(one("markets")), q
    if service == "bithumb" and rest == "/public/ticker/RVN_KRW" and not parts.query:
        return "bithumb", q
    if service == "binance" and rest == "/api/v3/ticker/24hr" and one("symbol") == "RVNUSDT":
        return "binance", q
    if service == "okx" and rest == "/api/v5/market/ticker" and one("instId") == "RVN-USDT":
        return "okx", q
    if service == "frankfurter" and rest == "/v1/latest" and one("from") == "USD" and one("to") is not None:
        return "frankfurter", q
    if service == "erapi" and rest == "/v6/latest/USD" and not parts.query:
        return "erapi", q
    return None, q


def as_text(v):
    return v if isinstance(v, str) else repr(float(v))


def ticker_body(route, t):
    def put(obj, key, v, text):
        if v is not None:
            obj[key] = as_text(v) if text else v
    if route in ("upbit_krw", "upbit_usdt"):
        e = {"market": "KRW-RVN" if route == "upbit_krw" else "USDT-RVN"}
        put(e, "trade_price", t.get("price"), False)
        put(e, "acc_trade_price_24h", t.get("volume"), False)
        return [e]
    if route == "bithumb":
        d = {"opening_price": "99"}
        put(d, "closing_price", t.get("price"), True)
        put(d, "acc_trade_value_24H", t.get("volume"), True)
        return {"status": "0000", "data": d}
    if route == "binance":
        o = {"symbol": "RVNUSDT"}
        put(o, "lastPrice", t.get("price"), True)
        put(o, "quoteVolume", t.get("volume"), True)
        return o
    e = {"instId": "RVN-USDT"}
    put(e, "last", t.get("price"), True)
    put(e, "volCcy24h", t.get("volume"), True)
    return {"code": "0", "msg": "", "data": [e]}


def make_handler(st):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def reply(self, status, obj=None, raw=None):
            body = raw if raw is not None else json.dumps(obj).encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            if self.path == "/sim/requests":
                with st.lock:
                    return self.reply(200, list(st.requests))
            route, q = route_of(self.path)
            with st.lock:
                st.requests.append({"route": route, "path": self.path})
                script = st.scripts.get(route)
                tickers = copy.deepcopy(st.tickers)
                ecb, ecb_date, erapi = dict(st.ecb_rates), st.ecb_date, dict(st.erapi_rates)
            if route is None:
                return self.reply(404, {"error": "no such route"})
            if script is not None:
                kind = script.get("kind")
                if kind == "delay":
                    time.sleep(float(script.get("seconds", 30)))
                elif kind == "close":
                    self.close_connection = True
                    return
                elif kind == "raw":
                    return self.reply(int(script.get("status", 200)), raw=script.get("body", "").encode())
                elif kind == "json":
                    return self.reply(int(script.get("status", 200)), script.get("body"))
            if route == "frankfurter":
                code = q["to"][0]
                if code not in ecb:
                    return self.reply(404, {"message": "not found"})
                body = {"amount": 1.0, "base": "USD"}
                if ecb_date is not None:
                    body["date"] = ecb_date
                body["rates"] = {code: ecb[code]}
                return self.reply(200, body)
            if route == "erapi":
                return self.reply(200, {"result": "success", "base_code": "USD", "rates": erapi})
            return self.reply(200, ticker_body(route, tickers.get(route, {})))

        def do_POST(self):
            n = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(n) if n else b""
            if self.path == "/sim/reset":
                with st.lock:
                    st.reset()
                return self.reply(200, {"ok": True})
            if self.path != "/sim/set":
                return self.reply(404, {"error": "no such route"})
            cfg = json.loads(body or b"{}")
            with st.lock:
                for route, t in cfg.get("tickers", {}).items():
                    st.tickers[route] = t
                if "ecb_rates" in cfg:
                    st.ecb_rates = cfg["ecb_rates"]
                if "ecb_date" in cfg:
                    st.ecb_date = cfg["ecb_date"]
                if "erapi_rates" in cfg:
                    st.erapi_rates = cfg["erapi_rates"]
                for route, s in cfg.get("script", {}).items():
                    if s is None:
                        st.scripts.pop(route, None)
                    else:
                        st.scripts[route] = s
            return self.reply(200, {"ok": True})

    return Handler


def main(argv):
    return lifetime.run_http_double("prices-sim", argv, make_handler, State())


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
