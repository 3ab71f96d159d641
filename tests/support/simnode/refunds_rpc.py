"""Outside payments for the refund checks: a customer's wallet, not ours,
pays one of our addresses from coins of its own.

  sim_outside_address {"seed": text, "kind": "p2pkh"|"p2sh"}
      an address of nobody in this wallet, the same for the same seed;
      with "pubkey" (hex) the P2PKH address of that key, with "redeem"
      (hex) the P2SH address of that script
  sim_outside_payment {"to": addr, "amount": x,
                       "from": [{"address": a, "amount": y, "script": hex}, ...],
                       "one_source": bool, "extra": [{"address", "amount"}],
                       "confirmations": n, "abandoned": bool,
                       "source_change": y}
      one earlier transaction per sender (or one holding every sender's
      output when "one_source"; each keeping an unspent output of
      "source_change" back to its sender when given), then the payment
      spending them (each input with the sender's "script" when given, as
      the sender's wallet signed it), paying
      "amount" to "to" (and "extra" after it); answers
      {"txid", "sources": [txids in input order]}
gettransaction of a payment marked "abandoned" says so in its entries.
"""

import secrets

from . import crypto, rpc, wallet_rpc
from .node import COIN, RPC_INVALID_PARAMETER, RpcError, _sats

_plain_gettransaction = rpc.METHODS["gettransaction"]


def _gettransaction_abandoned(n, p):
    d = _plain_gettransaction(n, p)
    tx = n.st["txs"].get(p[0]) if p else None
    if tx is not None and tx.get("refunds_abandoned"):
        d["abandoned"] = True
        for e in d.get("details", []):
            e["abandoned"] = True
    return d


def _outside_address(server, n, arg):
    seed = str(arg.get("seed", "outside")) if isinstance(arg, dict) else "outside"
    kind = arg.get("kind", "p2pkh") if isinstance(arg, dict) else "p2pkh"
    if kind not in ("p2pkh", "p2sh"):
        raise RpcError(RPC_INVALID_PARAMETER, "kind is p2pkh or p2sh")
    for key, k in (("pubkey", "p2pkh"), ("redeem", "p2sh")):
        if isinstance(arg, dict) and key in arg:
            return crypto.b58check_encode(n.params[k], crypto.hash160(bytes.fromhex(arg[key])))
    return crypto.b58check_encode(n.params[kind], crypto.hash160(("refunds outside " + seed).encode()))


def _outside_payment(server, n, arg):
    if not isinstance(arg, dict) or n.decode_address(arg.get("to")) is None:
        raise RpcError(RPC_INVALID_PARAMETER, "payment needs a valid \"to\"")
    senders = arg.get("from") or []
    if not senders:
        raise RpcError(RPC_INVALID_PARAMETER, "payment needs senders")
    inputs, sources = [], []
    change = [{"addr": s["address"], "sats": _sats(arg["source_change"])} for s in senders] \
        if arg.get("source_change") else []
    if arg.get("one_source"):
        outs = [{"addr": s["address"], "sats": _sats(s.get("amount", 1))} for s in senders]
        src = n._add_tx([{"txid": secrets.token_hex(32), "vout": 0, "external": True}], outs + change,
                        fee=COIN // 1000)
        for k in range(len(senders)):
            inputs.append({"txid": src, "vout": k})
            sources.append(src)
    else:
        for k, s in enumerate(senders):
            src = n._add_tx([{"txid": secrets.token_hex(32), "vout": 0, "external": True}],
                            [{"addr": s["address"], "sats": _sats(s.get("amount", 1))}] + change[k:k + 1],
                            fee=COIN // 1000)
            inputs.append({"txid": src, "vout": 0})
            if s.get("script"):
                inputs[-1]["script"] = bytes.fromhex(s["script"])
            sources.append(src)
    outs = [{"addr": arg["to"], "sats": _sats(arg.get("amount", 1))}]
    for e in arg.get("extra") or []:
        outs.append({"addr": e["address"], "sats": _sats(e.get("amount", 1))})
    txid = n._add_tx(inputs, outs, fee=COIN // 1000)
    if arg.get("abandoned"):
        n.st["txs"][txid]["refunds_abandoned"] = True
    for _ in range(int(arg.get("confirmations", 0))):
        n.mine_block(n.network_address())
    n.save()
    return {"txid": txid, "sources": sources}


rpc.METHODS["gettransaction"] = _gettransaction_abandoned
wallet_rpc.CONTROLS["sim_outside_address"] = _outside_address
wallet_rpc.CONTROLS["sim_outside_payment"] = _outside_payment
