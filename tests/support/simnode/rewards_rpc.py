"""The node's snapshot and reward methods, as ravend 4.6.1 answers them
with its full asset index (without it each answers the index-only text as
a result):

  requestsnapshot asset height     {"request_status": "Added"}; a height above the tip
  listsnapshotrequests [asset [h]] [{"asset_name", "block_height"}]
  cancelsnapshotrequest asset h    {"request_status": "Removed"}
  getsnapshot asset h              {"name", "height", "owners": [{"address", "amount_owned"}]}
                                   once the height is mined (holders of the asset's
                                   confirmed outputs made at or below it)
  getdistributestatus asset h pay amount [skip]
                                   {"Asset Name", "Height", "Distribution Name",
                                   "Distribution Amount", "Status"} or "Distribution not found";
                                   Status 1 processing (kept after it paid: the node never
                                   sets 2), 3 low funds, 4 not enough fee, 5 low rewards,
                                   8 failed to create the transaction (kept too after a
                                   later pass paid it)
  distributereward asset h pay amount [skip [change [dry_run]]]
                                   "Created reward distribution" once recorded, paid or
                                   not (the status says which); pays the holders but the
                                   comma-separated skip list and the burn addresses from
                                   the wallet, each part as the node's long double works it
                                   out, in RVN or in an asset, 1000 to a transaction; a
                                   failed one is tried again at every block while the
                                   wallet is unlocked.  ravend 4.6.1 never reads dry_run
                                   (whatever it is): a "dry run" pays for real.
                                   A null change address is refused as the node's get_str
                                   refuses it.  The chain must be `simminrewardheight` (or
                                   the node's own "minrewardheight", 60) blocks past the
                                   snapshot; the wallet must be unlocked.
"""

from fractions import Fraction

from . import rpc
from .jsonout import amt
from .node import ASSET_INDEX_OFF, BLOCK_HOOKS, RPC_INVALID_PARAMETER, RPC_MISC_ERROR, RpcError, _sats, asset_kind

RPC_INVALID_REQUEST = -32600


def _requests(n):
    return n.st.setdefault("snapshot_requests", [])


def _name_ok(name):
    kind = asset_kind(name)
    if kind is None:
        raise RpcError(RPC_INVALID_PARAMETER, "Invalid asset_name: Please use a valid asset name")
    if kind in ("unique", "owner"):
        raise RpcError(RPC_INVALID_PARAMETER,
                       "Invalid asset_name: OWNER, UNQIUE, MSGCHANNEL assets are not allowed for this call")


def _owners(n, name, height):
    held = {}
    for t, i, o, tx in n.unspent(mine_only=False):
        if o["asset"] and o["asset"]["name"] == name and tx["height"] is not None and tx["height"] <= height:
            held[o["addr"]] = held.get(o["addr"], 0) + o["asset"]["sats"]
    return held


@rpc.method("requestsnapshot", read_only=False)
def requestsnapshot(n, p):
    if not n.index_ready("assetindex"):
        return ASSET_INDEX_OFF
    name, height = rpc._str(p, 0, "asset_name"), rpc._int(p, 1, 0)
    _name_ok(name)
    if name not in n.st["assets"]:
        raise RpcError(RPC_INVALID_PARAMETER, "Invalid asset_name: asset does not exist.")
    if height <= n.tip():
        raise RpcError(RPC_INVALID_PARAMETER,
                       "Invalid block_height: block height should be greater than current active chain height")
    if [name, height] not in _requests(n):
        _requests(n).append([name, height])
    return {"request_status": "Added"}


@rpc.method("listsnapshotrequests")
def listsnapshotrequests(n, p):
    if not n.index_ready("assetindex"):
        return ASSET_INDEX_OFF
    name = rpc._arg(p, 0, "")
    height = rpc._int(p, 1, 0) if len(p) > 1 else 0
    return [{"asset_name": a, "block_height": h} for a, h in sorted(_requests(n))
            if (not name or a == name) and (not height or h == height)]


@rpc.method("cancelsnapshotrequest", read_only=False)
def cancelsnapshotrequest(n, p):
    if not n.index_ready("assetindex"):
        return ASSET_INDEX_OFF
    key = [rpc._str(p, 0, "asset_name"), rpc._int(p, 1, 0)]
    if key not in _requests(n):
        raise RpcError(RPC_MISC_ERROR, "Failed to remove specified snapshot request")
    _requests(n).remove(key)
    return {"request_status": "Removed"}


@rpc.method("getsnapshot")
def getsnapshot(n, p):
    if not n.index_ready("assetindex"):
        return ASSET_INDEX_OFF
    name, height = rpc._str(p, 0, "asset_name"), rpc._int(p, 1, 0)
    if [name, height] not in _requests(n) or height > n.tip():
        return None  # the node answers null where it took no snapshot
    owners = _owners(n, name, height)
    return {"name": name, "height": height,
            "owners": [{"address": a, "amount_owned": amt(s)} for a, s in sorted(owners.items())]}


def _distributions(n):
    return n.st.setdefault("distributions", [])


# CRewardSnapshot's statuses (src/assets/rewards.h of v4.6.1).  COMPLETE is
# never set: a distribution that paid stays PROCESSING.
PROCESSING, LOW_FUNDS, NOT_ENOUGH_FEE, LOW_REWARDS, FAILED_CREATE = 1, 3, 4, 5, 8
MAX_PAYMENTS_PER_TRANSACTION = 1000


def _ext(x):
    """x rounded to an x87 long double (64-bit significand, half to even),
    as ravend's arithmetic on x86-64 holds it."""
    if x == 0:
        return x
    shift = x.numerator.bit_length() - x.denominator.bit_length() - 63
    while True:
        scaled = x / Fraction(2) ** shift
        if scaled >= 2 ** 64:
            shift += 1
        elif scaled < 2 ** 63:
            shift -= 1
        else:
            break
    q = scaled.numerator // scaled.denominator
    rem = scaled - q
    if rem > Fraction(1, 2) or (rem == Fraction(1, 2) and q % 2):
        q += 1
    return Fraction(q) * Fraction(2) ** shift


def _reward(owned, total, in_units, step):
    """GenerateDistributionList's reward of one holder, in satoshi."""
    percent = _ext(Fraction(owned, total))
    reward = int(_ext(_ext(percent * in_units) * step))  # truncated toward zero
    return reward // step * step


# IsBurnAddress (src/chainparams.h of v4.6.1): every burn address of the
# network, the test networks sharing one list.
BURN_ADDRESSES = {
    "main": {"RXissueAssetXXXXXXXXXXXXXXXXXhhZGt", "RXReissueAssetXXXXXXXXXXXXXXVEFAWu",
             "RXissueSubAssetXXXXXXXXXXXXXWcwhwL", "RXissueUniqueAssetXXXXXXXXXXWEAe58",
             "RXissueMsgChanneLAssetXXXXXXSjHvAY", "RXissueQuaLifierXXXXXXXXXXXXUgEDbC",
             "RXissueSubQuaLifierXXXXXXXXXVTzvv5", "RXissueRestrictedXXXXXXXXXXXXzJZ1q",
             "RXaddTagBurnXXXXXXXXXXXXXXXXZQm5ya", "RXBurnXXXXXXXXXXXXXXXXXXXXXXWUo9FV"},
    "test": {"n1issueAssetXXXXXXXXXXXXXXXXWdnemQ", "n1ReissueAssetXXXXXXXXXXXXXXWG9NLd",
             "n1issueSubAssetXXXXXXXXXXXXXbNiH6v", "n1issueUniqueAssetXXXXXXXXXXS4695i",
             "n1issueMsgChanneLAssetXXXXXXT2PBdD", "n1issueQuaLifierXXXXXXXXXXXXUysLTj",
             "n1issueSubQuaLifierXXXXXXXXXYffPLh", "n1issueRestrictedXXXXXXXXXXXXZVT9V",
             "n1addTagBurnXXXXXXXXXXXXXXXXX5oLMH", "n1BurnXXXXXXXXXXXXXXXXXXXXXXU1qejP"},
}


def _burn_addresses(n):
    return BURN_ADDRESSES["main" if n.params["name"] == "main" else "test"]


def _distribution_list(n, d):
    """The holders' payments, by address, or None where the node's list
    fails (no holder left but skipped and burn addresses)."""
    name, height, pay, sats, skip = d["key"]
    units = 8 if pay == "RVN" else n.st["assets"][pay]["units"]
    step = 10 ** (8 - units)
    in_units = sats if pay == "RVN" else sats // step
    excluded = set(skip.split(","))
    burns = _burn_addresses(n)
    owners = {a: s for a, s in _owners(n, name, height).items() if a not in excluded and a not in burns}
    if not owners:
        return None
    total = sum(owners.values())
    out = []
    for a in sorted(owners):
        r = _reward(owners[a], total, in_units, step)
        if r > 0:
            out.append((a, r))
    return out


def _build(n, d, payments):
    """BuildTransaction: one transaction of the batch, or the status it
    sets and None."""
    name, height, pay, sats, skip = d["key"]
    total = sum(r for a, r in payments)
    if pay == "RVN":
        if total > n.balances()[0]:
            return LOW_FUNDS, None
        if not payments:
            return FAILED_CREATE, None
        try:
            return None, n.send([{"addr": a, "sats": r} for a, r in payments])
        except RpcError:
            return NOT_ENOUGH_FEE, None
    coins = n.asset_coins(pay)
    have = sum(c[2]["asset"]["sats"] for c in coins)
    if total > have:
        return LOW_REWARDS, None
    if not payments:
        return FAILED_CREATE, None
    outs = [{"addr": a, "sats": 0, "asset": {"name": pay, "sats": r, "kind": "t"}} for a, r in payments]
    if have > total:
        outs.append({"addr": n.next_address(True), "sats": 0, "asset": {"name": pay, "sats": have - total, "kind": "t"}})
    try:
        return None, n.send(outs, extra_inputs=[{"txid": c[0], "vout": c[1]} for c in coins])
    except RpcError:
        return FAILED_CREATE, None


def _distribute(n, d):
    """DistributeRewardSnapshot: each batch of up to 1000 payments is one
    transaction, made once; a batch still in the mempool stops the pass.
    A failure sets the status and stops; the node passes again at every
    block it connects, and never sets the status back."""
    if n.w is None or n.locked():
        return
    payments = _distribution_list(n, d)
    if payments is None:
        return
    txids = d.setdefault("txids", {})
    for i in range(len(payments) // MAX_PAYMENTS_PER_TRANSACTION + 1):
        t = txids.get(str(i))
        if t is not None:
            if n.st["txs"][t]["height"] is None:
                return
            continue
        batch = payments[i * MAX_PAYMENTS_PER_TRANSACTION:(i + 1) * MAX_PAYMENTS_PER_TRANSACTION]
        status, txid = _build(n, d, batch)
        if txid is None:
            d["status"] = status
            return
        txids[str(i)] = txid


def _on_block(n):
    """CheckRewardDistributions, run as a block is connected."""
    for d in _distributions(n):
        _distribute(n, d)


BLOCK_HOOKS.append(_on_block)


@rpc.method("getdistributestatus")
def getdistributestatus(n, p):
    if not n.index_ready("assetindex"):
        return ASSET_INDEX_OFF
    key = [rpc._str(p, 0, "asset_name"), rpc._int(p, 1, 0), rpc._str(p, 2, "distribution_asset_name"),
           _sats(rpc._arg(p, 3)), rpc._arg(p, 4, "")]
    for d in _distributions(n):
        if d["key"] == key:
            return {"Asset Name": key[0], "Height": str(key[1]), "Distribution Name": key[2],
                    "Distribution Amount": amt(key[3]), "Status": d["status"]}
    return "Distribution not found"


@rpc.method("distributereward", read_only=False)
def distributereward(n, p):
    if not n.index_ready("assetindex"):
        return ASSET_INDEX_OFF
    rpc._need_wallet(n)
    n.need_unlocked()
    name, height = rpc._str(p, 0, "asset_name"), rpc._int(p, 1, 0)
    pay = rpc._str(p, 2, "distribution_asset_name")
    sats = _sats(rpc._arg(p, 3))
    skip = ""
    if len(p) > 4:
        skip = rpc._str(p, 4, "exception_addresses")
    if len(p) > 5:
        if not isinstance(p[5], str):
            raise RpcError(RPC_MISC_ERROR, "JSON value is not a string as expected")
        if p[5] and n.decode_address(p[5]) is None:
            raise RpcError(RPC_INVALID_PARAMETER, "Invalid change address: Use a valid RVN address")
    _name_ok(name)
    if height > n.tip():
        raise RpcError(RPC_INVALID_PARAMETER,
                       "Invalid snapshot_height: block height should be less than or equal to the current active "
                       "chain height")
    if pay != "RVN":
        _name_ok(pay)
        if not any(o["asset"] and o["asset"]["name"] == pay + "!" for t, i, o, tx in n.unspent()):
            raise RpcError(RPC_INVALID_REQUEST, "Wallet doesn't have the ownership token(!) for the distribution asset")
    # The node reads "-minrewardheight" (its refusal names "-minrewardsheight").
    if n.tip() - height < int(n.conf.get("simminrewardheight", n.conf.get("minrewardheight", 60))):
        raise RpcError(RPC_INVALID_REQUEST,
                       "For security of the rewards payout, it is recommended to wait until chain is 60 blocks ahead "
                       "of the snapshot height. You can modify this by using the -minrewardsheight.")
    if name not in n.st["assets"]:
        raise RpcError(RPC_INVALID_REQUEST, "The asset hasn't been created: " + name)
    if [name, height] not in _requests(n):
        raise RpcError(RPC_INVALID_REQUEST, "Snapshot request not found")
    key = [name, height, pay, sats, skip]
    if any(d["key"] == key for d in _distributions(n)):
        raise RpcError(RPC_INVALID_REQUEST,
                       "Distribution of reward has already be created. You must remove the distribution before "
                       "creating another one")
    d = {"key": key, "status": PROCESSING}
    _distributions(n).append(d)
    _distribute(n, d)
    return "Created reward distribution"
