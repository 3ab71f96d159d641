"""The simulated node's wallet clock, its record of the calls it received and
the control calls that tests use with them.

  sim_call_log [{"clear": bool}]   the calls received so far, in order, each
      {"method", "params"}, passphrases shown as "***"; "clear" empties the
      record after reading it
  sim_clock [{"advance": s}]       moves the node's clock s seconds on (the
      wallet relocks by it) and answers the node's time now
  sim_evict [txid]                 drops an unconfirmed transaction from the
      mempool, as a node does with one it cannot relay, and its spends
      there with it: it stays in the wallet, unconfirmed, is never mined and
      can be abandoned
  sim_double_spend {"txid", "mine": bool}   another transaction spends every
      coin this unconfirmed one spends, to a new change key of the wallet (the
      node restarted without its mempool could take it): the first leaves
      the mempool; with "mine" a block holds the other, and the wallet lists
      the first as conflicted (negative confirmations); answers the other's
      txid
  sim_account_xpub [path]          the extended public key of a BIP32 path of
      the wallet's recovery words and their passphrase
  sim_wallet [{"unlock": s} | {"lock": true}]   opens an encrypted wallet
      for s seconds, or locks it, without a call of its own in the record;
      answers {"encrypted", "locked", "unlocked_until"}
"""

import time

from .node import RPC_INVALID_ADDRESS_OR_KEY, RPC_INVALID_PARAMETER, RpcError

RPC_WALLET_ERROR = -4
# The node's -keypool default: what "keypoolrefill" without a size fills to.
DEFAULT_KEYPOOL_SIZE = 1000

# The parameters that carry a passphrase or a key, by method: never shown.
SECRET_PARAMS = {
    "walletpassphrase": (0,),
    "walletpassphrasechange": (0, 1),
    "encryptwallet": (0,),
    "importprivkey": (0,),
    "signrawtransaction": (2,),
}


def sim_now(n):
    """The node's clock: the wall clock plus what sim_clock moved it on."""
    return time.time() + getattr(n, "clock_offset", 0.0)


def call_record(method, params):
    hidden = SECRET_PARAMS.get(method, ())
    return {"method": method, "params": ["***" if i in hidden else v for i, v in enumerate(params)]}


def _call_log(server, n, arg):
    log = list(server.call_log)
    if isinstance(arg, dict) and arg.get("clear"):
        del server.call_log[:len(log)]
    return log


def _clock(server, n, arg):
    advance = arg.get("advance", 0) if isinstance(arg, dict) else 0
    if isinstance(advance, bool) or not isinstance(advance, (int, float)) or advance < 0:
        raise RpcError(RPC_INVALID_PARAMETER, "advance must be a number of seconds, 0 or more")
    n.clock_offset = getattr(n, "clock_offset", 0.0) + advance
    return int(sim_now(n))


def _evict(server, n, arg):
    tx = n.st["txs"].get(arg) if isinstance(arg, str) else None
    if tx is None or tx["height"] is not None:
        raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "No unconfirmed transaction with that id")
    n.evict(arg)
    n.save()
    return None


def _double_spend(server, n, arg):
    txid = arg.get("txid") if isinstance(arg, dict) else None
    tx = n.st["txs"].get(txid) if isinstance(txid, str) else None
    if tx is None or tx["height"] is not None or not tx["vin"] or n.w is None:
        raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "No unconfirmed transaction with that id")
    n.evict(txid)
    coins = [n.st["txs"][i["txid"]]["vout"][i["vout"]] for i in tx["vin"]]
    to = n.next_address(True)
    fee = n.fee_for(len(coins), 1)
    outs = [{"addr": to, "sats": max(0, sum(c["sats"] for c in coins) - fee)}]
    # An asset coin goes on as the same asset.
    outs += [{"addr": to, "sats": 0, "asset": {"name": c["asset"]["name"], "sats": c["asset"]["sats"], "kind": "t"}}
             for c in coins if c["asset"]]
    other = n._add_tx([{"txid": i["txid"], "vout": i["vout"]} for i in tx["vin"]], outs, fee=fee)
    if arg.get("mine"):
        n.mine_block(n.network_address())
    n.save()
    return other


def _wallet(server, n, arg):
    if n.w is None:
        raise RpcError(-32601, "Method not found")
    if isinstance(arg, dict) and n.w["encrypted"]:
        if "unlock" in arg:
            n.w["unlocked_until"] = int(sim_now(n) + float(arg["unlock"]))
        if arg.get("lock"):
            n.w["unlocked_until"] = 0
    locked = n.locked()
    return {"encrypted": bool(n.w["encrypted"]), "locked": locked,
            "unlocked_until": (0 if locked else int(n.w["unlocked_until"])) if n.w["encrypted"] else None}


def _account_xpub(server, n, arg):
    from . import crypto
    if n.w is None or not n.w.get("words"):
        raise RpcError(RPC_INVALID_PARAMETER, "no recovery words")
    return crypto.xpub_at(crypto.words_to_seed(n.w["words"], n.w["passphrase"] or ""), arg)


# name -> f(server, node, first parameter or {}); run with the node's lock held.
CONTROLS = {"sim_account_xpub": _account_xpub, "sim_call_log": _call_log, "sim_clock": _clock,
            "sim_double_spend": _double_spend, "sim_evict": _evict, "sim_wallet": _wallet}
