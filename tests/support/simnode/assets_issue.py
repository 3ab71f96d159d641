"""Asset issuing as the node does it, beyond the base double:

  issue with a unique name (ROOT#TAG, ROOT/SUB#TAG): quantity 1, units 0,
      not reissuable, as the real node insists; the parent's owner token is
      spent and comes back at the change address (position 3) or where it lay
  issuequalifierasset of a sub-qualifier (#A/#B): needs the parent
      qualifier #A, which is spent and comes back at the change address
      (position 3) or where it lay
  a name another unmined transaction makes: a unique one is taken into the
      mempool again (a new txid; the block template drops it, so it is
      never mined), any other is refused -4 "Error: The transaction was
      rejected! Reason given: ...Asset with this name is already in the
      mempool", the wallet keeping the refused one, abandoned; a name the
      chain holds is refused -8 "... has already been used" before anything
      is built
  listsinceblock asset entries show a transaction's times, "abandoned" and,
      for a conflicted one, negative confirmations (its plain entries too),
      and gettransaction its times, as set by:

  sim_tx_set {"txid", "time"?, "timereceived"?, "abandoned"?, "conflicted"?}
      changes how the wallet lists one of its transactions
"""

from . import rpc, wallet_rpc
from .node import COIN, ISSUE_COST, RPC_INVALID_ADDRESS_OR_KEY, RPC_INVALID_PARAMETER, RpcError, asset_kind

_base_issue = rpc.METHODS["issue"]
_base_qualifier = rpc.METHODS["issuequalifierasset"]
_base_since = rpc.METHODS["listsinceblock"]
_base_gettransaction = rpc.METHODS["gettransaction"]


def _issue(n, p):
    name = rpc._arg(p, 0)
    if not isinstance(name, str) or asset_kind(name) != "unique":
        return _base_issue(n, p)
    rpc._need_wallet(n)
    rpc._assets_active(n)
    qty, units, reissuable = rpc._arg(p, 1, 1), rpc._int(p, 4, 0), rpc._bool(p, 5, True)
    if qty != 1 or units != 0 or reissuable:
        raise RpcError(RPC_INVALID_PARAMETER, "Invalid parameters for issuing a unique asset.")
    to = rpc._arg(p, 2, "") or None
    change = rpc._arg(p, 3, "") or None
    for a in (to, change):
        if a is not None and n.decode_address(a) is None:
            raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Raven address: " + a)
    ipfs = rpc._arg(p, 7, "") if rpc._bool(p, 6, False) else ""
    if rpc._bool(p, 6, False) and not rpc._ipfs_or_txid(ipfs):
        raise RpcError(rpc.RPC_INVALID_PARAMS, "Invalid IPFS/Txid hash")
    rpc._used(n, name)
    n.need_unlocked()
    parent = name.split("#", 1)[0] + "!"
    t, i, o = rpc._owner_inputs(n, parent)
    to = to or n.next_address(False)
    outs = [{"addr": n.params["burn"]["unique"], "sats": ISSUE_COST["unique"]},
            {"addr": change or o["addr"], "sats": 0, "asset": {"name": parent, "sats": COIN, "kind": "t"}},
            {"addr": to, "sats": 0, "asset": {"name": name, "sats": COIN, "kind": "q", "units": 0,
                                              "reissuable": False}}]
    txid = n.send(outs, extra_inputs=[{"txid": t, "vout": i}])
    if name in n.st["assets"]:
        rpc._unminable(n, txid)  # a duplicate of an unmined mint
        return [txid]
    rpc._new_asset(n, name, COIN, 0, False, ipfs, txid)
    return [txid]


def _qualifier(n, p):
    name = rpc._arg(p, 0)
    if not isinstance(name, str) or "/" not in name:
        return _base_qualifier(n, p)
    rpc._need_wallet(n)
    rpc._assets_active(n)
    if not name.startswith("#"):
        name = "#" + name
    if not rpc.ROOT_QUALIFIER.match(name):
        raise RpcError(RPC_INVALID_PARAMETER, "Invalid asset name: %s" % name)
    rpc._used(n, name)
    qty = rpc._asset_qty(rpc._arg(p, 1, 1), 0)
    if qty < COIN or qty > 10 * COIN:
        raise RpcError(RPC_INVALID_PARAMETER, "Invalid parameter: qty must be between 1 and 10")
    to = rpc._arg(p, 2, "") or None
    change = rpc._arg(p, 3, "") or None
    n.need_unlocked()
    refused = rpc._refused_in_mempool(n, name, rpc.QUALIFIER_REJECT)
    parent = name.split("/", 1)[0]
    rpc._need_right(n, parent)
    to = to or n.next_address(False)
    txid = rpc._right_tx(n, parent, change, burn={"addr": n.params["burn"]["root"], "sats": 100 * COIN},
                         outs=[{"addr": to, "sats": 0, "asset": {"name": name, "sats": qty, "kind": "q", "units": 0,
                                                                 "reissuable": False}}])
    rpc._commit_refused(n, txid, refused)
    ipfs = rpc._arg(p, 5, "") if rpc._bool(p, 4, False) else ""
    rpc._new_asset(n, name, qty, 0, False, ipfs, txid)
    return [txid]


def _since(n, p):
    out = _base_since(n, p)
    for e in out.get("asset_transactions", []):
        tx = n.st["txs"].get(e.get("txid"))
        marks = (tx or {}).get("sim_listing") or {}
        if "time" in marks:
            e["time"] = marks["time"]
        if "timereceived" in marks:
            e["timereceived"] = marks["timereceived"]
        if marks.get("conflicted"):
            e["confirmations"] = -1
            e.pop("trusted", None)
        if "abandoned" in marks:
            e["abandoned"] = bool(marks["abandoned"])
    # A conflicted transaction shows -1 confirmations in every listing.
    for e in out.get("transactions", []):
        tx = n.st["txs"].get(e.get("txid"))
        if ((tx or {}).get("sim_listing") or {}).get("conflicted"):
            e["confirmations"] = -1
            e.pop("trusted", None)
    return out


def _gettransaction(n, p):
    out = _base_gettransaction(n, p)
    marks = (n.st["txs"].get(out.get("txid")) or {}).get("sim_listing") or {}
    for key in ("time", "timereceived"):
        if key in marks:
            out[key] = marks[key]
    return out


def _tx_set(server, n, arg):
    if not isinstance(arg, dict) or not isinstance(arg.get("txid"), str) or arg["txid"] not in n.st["txs"]:
        raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "No wallet transaction with that id")
    marks = n.st["txs"][arg["txid"]].setdefault("sim_listing", {})
    for key in ("time", "timereceived", "abandoned", "conflicted"):
        if key in arg:
            marks[key] = arg[key]
    n.save()
    return marks


rpc.METHODS["issue"] = _issue
rpc.METHODS["issuequalifierasset"] = _qualifier
rpc.METHODS["listsinceblock"] = _since
rpc.METHODS["gettransaction"] = _gettransaction
wallet_rpc.CONTROLS["sim_tx_set"] = _tx_set
