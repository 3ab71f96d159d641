"""Keys the wallet holds outside its HD chains, for the receive tests.

  importprivkey [wif, label?, rescan?]   adds the key; its address is the
      wallet's own ("ismine" true) but "validateaddress" shows no
      "hdkeypath" for it, as the node does for an imported key; with
      include_empty, "listreceivedbyaddress" lists it under its label
"""

from . import crypto, rpc
from .jsonout import amt
from .node import RPC_INVALID_ADDRESS_OR_KEY, RpcError

_plain_validateaddress = rpc.METHODS["validateaddress"]
_plain_listreceivedbyaddress = rpc.METHODS["listreceivedbyaddress"]


def _imported(n):
    return n.w.get("imported", {}) if n.w is not None else {}


@rpc.method("importprivkey", read_only=False)
def importprivkey(n, p):
    rpc._need_wallet(n)
    d = crypto.b58check_decode(rpc._str(p, 0, "privkey"))
    if d is None or d[0] != n.params["wif"] or len(d[1]) not in (32, 33):
        raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid private key encoding")
    n.need_unlocked()
    label = rpc._arg(p, 1, "")
    priv = int.from_bytes(d[1][:32], "big")
    addr = crypto.b58check_encode(n.params["p2pkh"], crypto.hash160(crypto.pubkey_of(priv)))
    if n.is_mine(addr):
        return None
    n.w.setdefault("imported", {})[addr] = d[1][:32].hex()
    n.w["labels"][addr] = label
    return None


def _validateaddress_with_imported(n, p):
    out = _plain_validateaddress(n, p)
    addr = out.get("address")
    if out.get("isvalid") and addr in _imported(n):
        out.update({"ismine": True, "iswatchonly": False, "account": n.w["labels"].get(addr, "")})
    return out


def _listreceivedbyaddress_with_imported(n, p):
    out = _plain_listreceivedbyaddress(n, p)
    if not rpc._bool(p, 1, False):
        return out
    for addr in sorted(_imported(n)):
        txids = [t for t in n.st["order"] if any(o["addr"] == addr for o in n.st["txs"][t]["vout"])]
        sats = sum(o["sats"] for t in txids for o in n.st["txs"][t]["vout"] if o["addr"] == addr and not o["asset"])
        label = n.w["labels"].get(addr, "")
        out.append({"address": addr, "account": label, "amount": amt(sats), "confirmations": 0, "label": label,
                    "txids": txids})
    return out


rpc.METHODS["validateaddress"] = _validateaddress_with_imported
rpc.METHODS["listreceivedbyaddress"] = _listreceivedbyaddress_with_imported
