"""What the shop's payment check reads of the simulated node beyond the
plain wallet: outside payments that a conflicting spend shadows.

  sim_conflict {"txid", "replaced": bool}   the wallet sees a conflicting
      spend of the payment's coins: its listtransactions entries name that
      spend in "walletconflicts"; with "replaced" the spend won, the payment
      shows -1 confirmations and is never mined
"""

import hashlib

from . import rpc, wallet_rpc
from .node import RPC_INVALID_ADDRESS_OR_KEY, RpcError

_plain_listtransactions = rpc.METHODS["listtransactions"]


def _listtransactions_with_conflicts(n, p):
    entries = _plain_listtransactions(n, p)
    marks = n.st.get("shop_conflicts", {})
    for e in entries:
        mark = marks.get(e.get("txid"))
        if mark is None:
            continue
        e["walletconflicts"] = [mark["by"]]
        if mark["replaced"]:
            e["confirmations"] = -1
            e["trusted"] = False
    return entries


def _conflict(server, n, arg):
    txid = arg.get("txid") if isinstance(arg, dict) else None
    tx = n.st["txs"].get(txid) if isinstance(txid, str) else None
    if tx is None or tx["height"] is not None:
        raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "No unconfirmed transaction with that id")
    replaced = bool(arg.get("replaced"))
    by = hashlib.sha256(("conflict:" + txid).encode()).hexdigest()
    n.st.setdefault("shop_conflicts", {})[txid] = {"by": by, "replaced": replaced}
    if replaced:
        tx["evicted"] = True
    n.save()
    return by


rpc.METHODS["listtransactions"] = _listtransactions_with_conflicts
wallet_rpc.CONTROLS["sim_conflict"] = _conflict
