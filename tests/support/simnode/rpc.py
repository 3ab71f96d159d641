"""RPC methods of the simulated node.  Each takes (node, params) and returns
the result value or raises RpcError; the node's lock is held by the caller."""

import decimal
import fnmatch
import json
import os
import re
import time

from . import crypto, txcodec
from .jsonout import Amt, amt
from .wallet_rpc import DEFAULT_KEYPOOL_SIZE, RPC_WALLET_ERROR, sim_now
from .node import (ASSET_INDEX_OFF, CHAINS, COIN, ISSUE_COST, NodeStop, RPC_DESERIALIZATION_ERROR,
                   RPC_INVALID_ADDRESS_OR_KEY, RPC_INVALID_PARAMETER, RPC_MISC_ERROR, RPC_TYPE_ERROR,
                   RPC_VERIFY_ALREADY_IN_CHAIN, RPC_VERIFY_ERROR, RPC_VERIFY_REJECTED, RPC_WALLET_INSUFFICIENT_FUNDS,
                   RPC_WALLET_PASSPHRASE_INCORRECT, RPC_WALLET_WRONG_ENC_STATE, RpcError, _arg, _sats, asset_kind)

METHODS = {}
HELP = {}
ROOT_QUALIFIER = re.compile(r"^#[A-Z0-9._]{3,30}(/#[A-Z0-9._]{3,30})?$")
# Methods that change nothing: the server skips saving state after them.
READ_ONLY = set()


def method(name, read_only=True):
    def reg(f):
        METHODS[name] = f
        if read_only:
            READ_ONLY.add(name)
        return f
    return reg


def _help_text(name, about, result):
    curl = ("> curl --user myusername --data-binary '{\"jsonrpc\": \"1.0\", \"id\":\"curltest\", \"method\": \"%s\", "
            "\"params\": [] }' -H 'content-type: text/plain;' http://127.0.0.1:8766/\n" % name)
    return "%s\n%s\nResult:\n%s\n\nExamples:\n> raven-cli %s \n%s" % (name, about, result, name, curl)


def no_params(about, result, wallet=False):
    """A method that takes no parameters: given any, the node answers its
    help text as a plain error (code -1), after the wallet check of a wallet
    method."""
    def wrap(f):
        name = f.__name__.rstrip("_")
        text = HELP[name] = _help_text(name, about, result)

        def checked(n, p):
            if p:
                if wallet:
                    _need_wallet(n)
                raise RpcError(RPC_MISC_ERROR, text)
            return f(n, p)
        checked.__name__ = f.__name__
        return checked
    return wrap


def _str(params, i, what):
    v = _arg(params, i)
    if not isinstance(v, str):
        raise RpcError(RPC_TYPE_ERROR, "Expected type string for %s, got %s" % (what, type(v).__name__))
    return v


def _hash_param(params, i, name):
    """ParseHashV: 64 hex digits of either case, read as the hash."""
    v = _arg(params, i)
    text = v if isinstance(v, str) else ""
    if not text or any(c not in "0123456789abcdefABCDEF" for c in text) or len(text) % 2:
        raise RpcError(RPC_INVALID_PARAMETER, "%s must be hexadecimal string (not '%s')" % (name, text))
    if len(text) != 64:
        raise RpcError(RPC_INVALID_PARAMETER, "%s must be of length 64 (not %d)" % (name, len(text)))
    return text.lower()


def _get_str(params, i):
    """UniValue's get_str: anything but a text fails as the node's plain
    error."""
    v = _arg(params, i)
    if not isinstance(v, str):
        raise RpcError(RPC_MISC_ERROR, "JSON value is not a string as expected")
    return v


def _int(params, i, default):
    v = _arg(params, i, default)
    if isinstance(v, bool) or not isinstance(v, int):
        raise RpcError(RPC_TYPE_ERROR, "Expected type int, got %s" % type(v).__name__)
    return v


def _bool(params, i, default):
    v = _arg(params, i, default)
    if isinstance(v, int) and not isinstance(v, bool):
        return v != 0
    if not isinstance(v, bool):
        raise RpcError(RPC_TYPE_ERROR, "Expected type bool")
    return v


# What the node's Base58 reading passes over before and after an address.
ADDRESS_SPACE = " \t\n\v\f\r"


def _valid_addr(n, addr, code=RPC_INVALID_ADDRESS_OR_KEY, text="Invalid Raven address"):
    if n.decode_address(addr) is None:
        raise RpcError(code, text + (": " + addr if text.startswith("Invalid Raven address:") else ""))
    return addr


def _need_wallet(n):
    if n.w is None:
        # With -disablewallet the node has no wallet methods at all.
        raise RpcError(-32601, "Method not found")

# ------------------------------------------------------------------ control


@method("stop", read_only=False)
def stop(n, p):
    n.stop_requested.set()
    return "Raven server stopping"


@method("uptime")
@no_params("\nReturns the total uptime of the server.\n",
           "ttt        (numeric) The number of seconds that the server has been running")
def uptime(n, p):
    return int(time.time() - n.started)


@method("help")
def help_(n, p):
    name = _arg(p, 0)
    if name is None:
        return "\n".join(sorted(k for k in METHODS if not k.startswith("sim_")))
    if name not in METHODS or name.startswith("sim_"):
        return "help: unknown command: %s" % name
    return HELP.get(name, "%s ...\n" % name)

# ------------------------------------------------------------------ chain


def _block_json(n, b, verbose_tx=False):
    h = b["height"]
    d = {"hash": b["hash"], "confirmations": n.tip() - h + 1, "size": 250, "height": h, "version": 0x30000000,
         "versionHex": "30000000", "merkleroot": crypto.sha256d(b["hash"].encode())[::-1].hex(),
         "tx": list(b["tx"]), "time": b["time"], "mediantime": n.mediantime(h), "nonce": 0, "bits": "207fffff",
         "difficulty": n.params["difficulty"], "chainwork": "%064x" % (h + 1)}
    if h > 0:
        d["previousblockhash"] = n.block_at(h - 1)["hash"]
    if h < n.tip():
        d["nextblockhash"] = n.block_at(h + 1)["hash"]
    return d


def _find_block(n, hash_):
    for b in n.st["blocks"][:n.tip() + 1]:
        if b["hash"] == hash_:
            return b
    raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "Block not found")


@method("getblockchaininfo")
@no_params("Returns an object containing various state info regarding blockchain processing.\n",
           "{\n  \"chain\": \"xxxx\",              (string) current network name as defined in BIP70 (main, test, regtest)\n"
           "  \"blocks\": xxxxxx,             (numeric) the current number of blocks processed in the server\n  ...\n}")
def getblockchaininfo(n, p):
    tip = n.block_at(n.tip())
    # No "initialblockdownload" member: the node does not report it here.
    return {"chain": n.params["name"], "blocks": n.tip(), "headers": n.headers(), "bestblockhash": tip["hash"],
            "difficulty": n.params["difficulty"], "difficulty_algorithm": "DGW-180", "mediantime": n.mediantime(),
            "verificationprogress": n.progress(), "chainwork": "%064x" % (n.tip() + 1),
            "size_on_disk": 285 + 250 * n.tip(), "pruned": False, "softforks": [], "bip9_softforks": {},
            "warnings": ""}


@method("getblockcount")
@no_params("\nReturns the number of blocks in the longest blockchain.\n", "n    (numeric) The current block count")
def getblockcount(n, p):
    return n.tip()


@method("getbestblockhash")
@no_params("\nReturns the hash of the best (tip) block in the longest blockchain.\n",
           "\"hex\"      (string) the block hash hex encoded")
def getbestblockhash(n, p):
    return n.block_at(n.tip())["hash"]


@method("getblockhash")
def getblockhash(n, p):
    h = _int(p, 0, None)
    if h < 0 or h > n.tip():
        raise RpcError(RPC_INVALID_PARAMETER, "Block height out of range")
    return n.block_at(h)["hash"]


@method("getblock")
def getblock(n, p):
    b = _find_block(n, _str(p, 0, "blockhash"))
    verbosity = _arg(p, 1, 1)
    if verbosity is False or verbosity == 0:
        return "30000000" + b["hash"] + "00" * 68
    return _block_json(n, b)


@method("getblockheader")
def getblockheader(n, p):
    b = _find_block(n, _str(p, 0, "blockhash"))
    if not _bool(p, 1, True):
        return "30000000" + b["hash"] + "00" * 68
    d = _block_json(n, b)
    d.pop("tx")
    d.pop("size")
    d["nTx"] = len(b["tx"])
    return d


@method("getdifficulty")
@no_params("\nReturns the proof-of-work difficulty as a multiple of the minimum difficulty.\n",
           "n.nnn       (numeric) the proof-of-work difficulty as a multiple of the minimum difficulty.")
def getdifficulty(n, p):
    return n.params["difficulty"]


@method("getnetworkhashps")
def getnetworkhashps(n, p):
    return n.network_hashps(_int(p, 0, 120), _int(p, 1, -1))


@method("getmininginfo")
@no_params("\nReturns a json object containing mining-related information.",
           "{\n  \"blocks\": nnn,             (numeric) The current block\n  ...\n}")
def getmininginfo(n, p):
    return {"blocks": n.tip(), "currentblockweight": 0, "currentblocktx": 0, "difficulty": n.params["difficulty"],
            "networkhashps": n.network_hashps(), "hashespersec": 0, "pooledtx": len(_mempool(n)), "chain": n.params["name"],
            "warnings": ""}


def _mempool(n):
    return [t for t in n.st["order"] if n.st["txs"][t]["height"] is None and not n.st["txs"][t].get("evicted")]


@method("getmempoolinfo")
@no_params("\nReturns details on the active state of the TX memory pool.\n",
           "{\n  \"size\": xxxxx,               (numeric) Current tx count\n  ...\n}")
def getmempoolinfo(n, p):
    m = _mempool(n)
    size = sum(len(n.st["txs"][t]["hex"]) // 2 for t in m)
    return {"size": len(m), "bytes": size, "usage": size * 4, "maxmempool": 300000000,
            "mempoolminfee": amt(1000000)}


@method("getmempoolentry")
def getmempoolentry(n, p):
    t = _hash_param(p, 0, "parameter 1")
    if not n.in_mempool(t):
        raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "Transaction not in mempool")
    tx = n.st["txs"][t]
    pool = set(_mempool(n))

    def family(start, step):
        seen, todo = set(), [start]
        while todo:
            for x in step(todo.pop()):
                if x in pool and x not in seen:
                    seen.add(x)
                    todo.append(x)
        return seen
    ancestors = family(t, lambda x: [i["txid"] for i in n.st["txs"][x]["vin"]]) | {t}
    descendants = family(t, n.spends_of) | {t}
    size = lambda xs: sum(len(n.st["txs"][x]["hex"]) // 2 for x in xs)
    fees = lambda xs: sum(n.st["txs"][x].get("fee", 0) for x in xs)
    # The families' fees are whole satoshis, the entry's own in coins.
    return {"size": size([t]), "fee": amt(tx.get("fee", 0)), "modifiedfee": amt(tx.get("fee", 0)),
            "time": tx["time"], "height": n.tip(), "descendantcount": len(descendants),
            "descendantsize": size(descendants), "descendantfees": fees(descendants),
            "ancestorcount": len(ancestors), "ancestorsize": size(ancestors), "ancestorfees": fees(ancestors),
            "wtxid": t, "depends": sorted({i["txid"] for i in tx["vin"] if i["txid"] in pool})}


@method("getrawmempool")
def getrawmempool(n, p):
    m = _mempool(n)
    if not _bool(p, 0, False):
        return m
    return {t: {"size": len(n.st["txs"][t]["hex"]) // 2, "fee": amt(n.st["txs"][t].get("fee", 0)),
                "time": n.st["txs"][t]["time"], "height": n.tip(), "depends": []} for t in m}

# ------------------------------------------------------------------ network


@method("getconnectioncount")
@no_params("\nReturns the number of connections to other nodes.\n", "n          (numeric) The connection count")
def getconnectioncount(n, p):
    return len(n.peers)


@method("getpeerinfo")
@no_params("\nReturns data about each connected network node as a json array of objects.\n",
           "[\n  {\n    \"id\": n,                   (numeric) Peer index\n    ...\n  }\n  ,...\n]")
def getpeerinfo(n, p):
    out = []
    for i, peer in enumerate(n.peers):
        d = {"id": i, "addr": peer.get("addr", "203.0.113.%d:8767" % (i + 1)), "services": "000000000000000d",
             "relaytxes": True, "lastsend": int(time.time()), "lastrecv": int(time.time()), "bytessent": 1000,
             "bytesrecv": 1000, "conntime": int(n.started), "timeoffset": 0, "pingtime": 0.05,
             "version": 70028, "subver": "/Ravencoin:4.8.0/", "inbound": bool(peer.get("inbound", False)),
             "addnode": False, "startingheight": n.headers(), "banscore": 0, "synced_headers": n.headers(),
             "synced_blocks": n.tip(), "inflight": [], "whitelisted": False}
        for k, v in peer.items():
            if k not in ("addr", "inbound"):
                d[k] = v
        out.append(d)
    return out


@method("getnetworkinfo")
@no_params("Returns an object containing various state info regarding P2P networking.\n",
           "{\n  \"version\": xxxxx,                      (numeric) the server version\n  ...\n}")
def getnetworkinfo(n, p):
    return {"version": 4080000, "subversion": "/Ravencoin:4.8.0/", "protocolversion": 70028,
            "localservices": "000000000000000d", "localrelay": True, "timeoffset": 0, "networkactive": True,
            "connections": len(n.peers),
            "networks": [{"name": k, "limited": False, "reachable": k != "onion", "proxy": "",
                          "proxy_randomize_credentials": False} for k in ("ipv4", "ipv6", "onion")],
            "relayfee": amt(1000000), "incrementalfee": amt(1000000), "localaddresses": [], "warnings": ""}

# ------------------------------------------------------------------ wallet state


@method("getwalletinfo")
@no_params("Returns an object containing various wallet state info.\n",
           "{\n  \"walletname\": xxxxx,             (string) the wallet name\n  ...\n}", wallet=True)
def getwalletinfo(n, p):
    _need_wallet(n)
    bal, unconf, imm = n.balances()
    d = {"walletname": "wallet.dat", "walletversion": 169900, "balance": amt(bal), "unconfirmed_balance": amt(unconf),
         "immature_balance": amt(imm), "txcount": len(n.wallet_txids()), "keypoololdest": n.w["created"],
         "keypoolsize": n.w.get("keypool", 20), "keypoolsize_hd_internal": 20}
    if n.w["encrypted"]:
        d["unlocked_until"] = 0 if n.locked() else int(n.w["unlocked_until"])
    d["paytxfee"] = amt(n.w.get("paytxfee", 0))
    d["hdseedid"] = d["hdmasterkeyid"] = _hd_seed_id(n)
    return d


# What the node reports as the seed id of a wallet made from recovery words,
# whatever the words: hash160 of no data, printed byte-reversed as the node
# prints a uint160.
WORDS_SEED_ID = crypto.hash160(b"")[::-1].hex()


def _hd_seed_id(n):
    if n.w.get("words"):
        return WORDS_SEED_ID
    # Any other HD wallet keeps an id of its own seed.
    return crypto.hash160(bytes.fromhex(n.w.get("seed", "")))[::-1].hex()


@method("getbalance")
def getbalance(n, p):
    _need_wallet(n)
    if not p:
        return amt(n.balances()[0])
    minconf = _int(p, 1, 1)
    total = 0
    for t, i, o, tx in n.unspent():
        if o["asset"] or (tx["coinbase"] and n.confirmations(tx) <= 100):
            continue
        if n.confirmations(tx) >= minconf:
            total += o["sats"]
    return amt(total)


@method("getunconfirmedbalance")
@no_params("Returns the server's total unconfirmed balance\n", "x.xxx      (numeric) the unconfirmed balance",
           wallet=True)
def getunconfirmedbalance(n, p):
    _need_wallet(n)
    return amt(n.balances()[1])


@method("getnewaddress", read_only=False)
def getnewaddress(n, p):
    _need_wallet(n)
    label = _arg(p, 0, "")
    if not isinstance(label, str):
        raise RpcError(RPC_TYPE_ERROR, "Expected type string")
    return n.next_address(False, label)


@method("getrawchangeaddress", read_only=False)
def getrawchangeaddress(n, p):
    _need_wallet(n)
    return n.next_address(True)


@method("validateaddress")
def validateaddress(n, p):
    # The node's Base58 reading skips white space around an address, and
    # the answer names the address as the node writes it.
    addr = _str(p, 0, "address").strip(ADDRESS_SPACE)
    d = n.decode_address(addr)
    if d is None:
        return {"isvalid": False}
    out = {"isvalid": True, "address": addr, "scriptPubKey": n.script_for(addr).hex()}
    mine = n.is_mine(addr)
    watch = not mine and n.w is not None and addr in n.w.get("watch", {})
    out.update({"ismine": mine, "iswatchonly": watch, "isscript": d[1]})
    if mine:
        out.update({"pubkey": n.privkey(addr)[1].hex(), "iscompressed": True, "account": n.w["labels"].get(addr, ""),
                    "timestamp": n.w["created"], "hdkeypath": n.keypath(addr), "hdseedid": _hd_seed_id(n)})
    return out


@method("getmywords")
def getmywords(n, p):
    _need_wallet(n)
    n.need_unlocked()
    if not n.w.get("words"):
        # A wallet that was not made from recovery words has none to show.
        raise RpcError(RPC_WALLET_ERROR, "Wallet doesn't have 12 words.")
    d = {"word_list": n.w["words"]}
    if n.w["passphrase"]:
        d["passphrase"] = n.w["passphrase"]
    return d


@method("dumpprivkey")
def dumpprivkey(n, p):
    _need_wallet(n)
    addr = _str(p, 0, "address")
    if n.decode_address(addr) is None:
        raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Raven address")
    n.need_unlocked()
    if not n.is_mine(addr):
        raise RpcError(RPC_WALLET_INSUFFICIENT_FUNDS + 2, "Private key for address %s is not known" % addr)
    return crypto.wif(n.privkey(addr)[0], n.params["wif"])


@method("encryptwallet", read_only=False)
def encryptwallet(n, p):
    _need_wallet(n)
    if n.w["encrypted"]:
        raise RpcError(RPC_WALLET_WRONG_ENC_STATE, "Error: running with an encrypted wallet, but encryptwallet was called.")
    pw = _str(p, 0, "passphrase")
    if not pw:
        raise RpcError(RPC_MISC_ERROR, "encryptwallet <passphrase>\nEncrypts the wallet with <passphrase>.")
    n._set_pass(pw)
    n.w["encrypted"] = True
    n.w["unlocked_until"] = 0
    n.stop_requested.set()
    return ("wallet encrypted; Raven server stopping, restart to run with encrypted wallet. The keypool has been "
            "flushed and a new HD seed was generated (if you are using HD). You need to make a new backup.")


@method("walletpassphrase", read_only=False)
def walletpassphrase(n, p):
    _need_wallet(n)
    if not n.w["encrypted"]:
        raise RpcError(RPC_WALLET_WRONG_ENC_STATE,
                       "Error: running with an unencrypted wallet, but walletpassphrase was called.")
    pw = _str(p, 0, "passphrase")
    if not pw:
        raise RpcError(RPC_MISC_ERROR, "walletpassphrase <passphrase> <timeout>\n"
                                       "Stores the wallet decryption key in memory for <timeout> seconds.")
    secs = _arg(p, 1)
    if isinstance(secs, bool) or not isinstance(secs, (int, float)):
        raise RpcError(RPC_TYPE_ERROR, "Expected type number for timeout")
    if secs < 0:
        raise RpcError(RPC_INVALID_PARAMETER, "Timeout cannot be negative.")
    if not n._pass_ok(pw):
        raise RpcError(RPC_WALLET_PASSPHRASE_INCORRECT, "Error: The wallet passphrase entered was incorrect.")
    # The node relocks by itself on its own clock (sim_clock moves it on).
    n.w["unlocked_until"] = int(sim_now(n) + min(secs, 100000000))
    return None


WALLETLOCK_HELP = HELP["walletlock"] = _help_text(
    "walletlock", "\nRemoves the wallet encryption key from memory, locking the wallet.\n"
    "After calling this method, you will need to call walletpassphrase again\n"
    "before being able to call any methods which require the wallet to be unlocked.\n", "null")


@method("walletlock", read_only=False)
def walletlock(n, p):
    _need_wallet(n)
    if n.w["encrypted"] and p:
        # Only an encrypted wallet's node checks the parameters first.
        raise RpcError(RPC_MISC_ERROR, WALLETLOCK_HELP)
    if not n.w["encrypted"]:
        raise RpcError(RPC_WALLET_WRONG_ENC_STATE, "Error: running with an unencrypted wallet, but walletlock was called.")
    n.w["unlocked_until"] = 0
    return None


@method("walletpassphrasechange", read_only=False)
def walletpassphrasechange(n, p):
    _need_wallet(n)
    if not n.w["encrypted"]:
        raise RpcError(RPC_WALLET_WRONG_ENC_STATE,
                       "Error: running with an unencrypted wallet, but walletpassphrasechange was called.")
    old, new = _str(p, 0, "oldpassphrase"), _str(p, 1, "newpassphrase")
    if not old or not new:
        # As walletpassphrase and encryptwallet: an empty one gets the usage text.
        raise RpcError(RPC_MISC_ERROR, "walletpassphrasechange <oldpassphrase> <newpassphrase>\n"
                                       "Changes the wallet passphrase from <oldpassphrase> to <newpassphrase>.")
    if not n._pass_ok(old):
        raise RpcError(RPC_WALLET_PASSPHRASE_INCORRECT, "Error: The wallet passphrase entered was incorrect.")
    n._set_pass(new)
    return None


@method("signmessage")
def signmessage(n, p):
    _need_wallet(n)
    addr, msg = _str(p, 0, "address"), _str(p, 1, "message")
    n.need_unlocked()
    d = n.decode_address(addr)
    if d is None:
        raise RpcError(RPC_TYPE_ERROR, "Invalid address")
    if d[1]:
        raise RpcError(RPC_TYPE_ERROR, "Address does not refer to key")
    if not n.is_mine(addr):
        raise RpcError(RPC_WALLET_INSUFFICIENT_FUNDS + 2, "Private key not available")
    return crypto.sign_message(n.privkey(addr)[0], msg)


@method("verifymessage")
def verifymessage(n, p):
    addr, sig, msg = _str(p, 0, "address"), _str(p, 1, "signature"), _str(p, 2, "message")
    d = n.decode_address(addr)
    if d is None:
        raise RpcError(RPC_TYPE_ERROR, "Invalid address")
    if d[1]:
        raise RpcError(RPC_TYPE_ERROR, "Address does not refer to key")
    try:
        import base64
        base64.b64decode(sig, validate=True)
    except Exception:
        raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "Malformed base64 encoding")
    pub = crypto.recover_message_pub(sig, msg)
    return pub is not None and crypto.hash160(pub) == d[0]

# ------------------------------------------------------------------ listings


@method("listtransactions")
def listtransactions(n, p):
    _need_wallet(n)
    count, skip = _int(p, 1, 10), _int(p, 2, 0)
    if count < 0:
        raise RpcError(RPC_INVALID_PARAMETER, "Negative count")
    if skip < 0:
        raise RpcError(RPC_INVALID_PARAMETER, "Negative from")
    entries = [e for t in n.wallet_txids() for e in n.wallet_entries(n.st["txs"][t])]
    end = max(0, len(entries) - skip)
    return entries[max(0, end - count):end]


@method("listsinceblock")
def listsinceblock(n, p):
    _need_wallet(n)
    since = -1
    h = _arg(p, 0)
    if h is not None:
        h = _str(p, 0, "blockhash")
        # A block the node does not know lists the whole history.
        since = next((b["height"] for b in n.st["blocks"][:n.tip() + 1] if b["hash"] == h), -1)
    target = _int(p, 1, 1)
    if target < 1:
        raise RpcError(RPC_INVALID_PARAMETER, "Invalid parameter")
    include_removed = _bool(p, 3, True)
    txs, assets = [], []
    # The node walks its wallet's map of transactions, keyed by txid: the
    # listing comes in txid order as the hash's own bytes compare, which is
    # the txid hex read backwards a byte at a time, never by time.
    for t in sorted(n.wallet_txids(), key=lambda t: bytes.fromhex(t)[::-1]):
        tx = n.st["txs"][t]
        if tx["height"] is None or tx["height"] > since:
            txs += n.wallet_entries(tx)
            assets += n.asset_entries(tx)
    last = n.block_at(max(0, n.tip() + 1 - target))["hash"]
    out = {"transactions": txs, "asset_transactions": assets}
    if include_removed:
        # The simulated chain never reorganises: nothing is ever removed.
        out.update({"removed": [], "assets_removed": []})
    out["lastblock"] = last
    return out


@method("listunspent")
def listunspent(n, p):
    _need_wallet(n)
    minconf, maxconf = _int(p, 0, 1), _int(p, 1, 9999999)
    only = _arg(p, 2, [])
    for a in only:
        _valid_addr(n, a, RPC_INVALID_ADDRESS_OR_KEY, "Invalid Raven address: ")
    out = []
    for t, i, o, tx in n.unspent():
        c = n.confirmations(tx)
        if o["asset"] or c < minconf or c > maxconf or (only and o["addr"] not in only):
            continue
        if tx["coinbase"] and c <= 100:
            continue
        d = {"txid": t, "vout": i, "address": o["addr"]}
        if o["addr"] in n.w["labels"]:
            d["account"] = n.w["labels"][o["addr"]]
        d.update({"scriptPubKey": o["script"], "amount": amt(o["sats"]), "confirmations": c, "spendable": True,
                  "solvable": True, "safe": c > 0 or n.from_me(tx)})
        out.append(d)
    return out


@method("getreceivedbyaddress")
def getreceivedbyaddress(n, p):
    _need_wallet(n)
    addr = _str(p, 0, "address").strip(ADDRESS_SPACE)
    if n.decode_address(addr) is None:
        raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Raven address")
    minconf = _int(p, 1, 1)
    if not n.is_mine(addr):
        return amt(0)
    total = 0
    for t in n.st["order"]:
        tx = n.st["txs"][t]
        if tx["coinbase"] or n.confirmations(tx) < minconf:
            continue
        total += sum(o["sats"] for o in tx["vout"] if o["addr"] == addr and not o["asset"])
    return amt(total)


@method("listreceivedbyaddress")
def listreceivedbyaddress(n, p):
    _need_wallet(n)
    minconf, empty = _int(p, 0, 1), _bool(p, 1, False)
    rows = {}
    for t in n.st["order"]:
        tx = n.st["txs"][t]
        for o in tx["vout"]:
            if o["asset"] or not n.is_mine(o["addr"]) or n.is_change(o["addr"]) or n.confirmations(tx) < minconf:
                continue
            r = rows.setdefault(o["addr"], {"sats": 0, "conf": None, "txids": []})
            r["sats"] += o["sats"]
            c = n.confirmations(tx)
            r["conf"] = c if r["conf"] is None else min(r["conf"], c)
            if t not in r["txids"]:
                r["txids"].append(t)
    out = []
    addrs = [a for a, (ch, i) in sorted(n.w["addrs"].items(), key=lambda e: e[1]) if ch == 0 and i < n.w["next"][0]]
    for a in addrs:
        if a in rows or empty:
            r = rows.get(a, {"sats": 0, "conf": 0, "txids": []})
            out.append({"address": a, "account": n.w["labels"].get(a, ""), "amount": amt(r["sats"]),
                        "confirmations": r["conf"] or 0, "label": n.w["labels"].get(a, ""), "txids": r["txids"]})
    return out


@method("gettransaction")
def gettransaction(n, p):
    _need_wallet(n)
    # The node reads a hash's hex digits in either case.
    t = _str(p, 0, "txid").lower()
    if t not in n.st["txs"] or t not in n.wallet_txids():
        raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid or non-wallet transaction id")
    tx = n.st["txs"][t]
    entries = n.wallet_entries(tx)
    total = sum(int(e["amount"]) for e in entries)
    d = {"amount": amt(total)}
    if n.from_me(tx):
        d["fee"] = amt(-tx.get("fee", 0))
    common = {k: v for k, v in entries[0].items() if k in ("confirmations", "generated", "blockhash", "blockindex",
                                                          "blocktime", "trusted")} if entries else {
        "confirmations": n.confirmations(tx)}
    d.update(common)
    d.update({"txid": t, "walletconflicts": [], "time": tx["time"], "timereceived": tx["time"],
              "bip125-replaceable": "no"})
    d.update(n.wallet_notes(tx))
    d["details"] = [{k: v for k, v in e.items() if k in ("account", "address", "category", "amount", "label", "vout",
                                                         "fee", "abandoned")} for e in entries]
    d["asset_details"] = n.asset_entries(tx, long=False)
    d["hex"] = tx["hex"]
    return d

# ------------------------------------------------------------------ sending


def _check_send_addr(n, addr):
    if n.decode_address(addr) is None:
        raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Raven address")


def _wallet_comments(p, given, read):
    """The payment's "comment" and "to" as a send call keeps them: each when
    the parameter at `given` (`given` + 1) is there, read from `read`
    (`read` + 1); the empty text keeps none."""
    extra = {}
    for key, i in (("comment", 0), ("to", 1)):
        if _arg(p, given + i) is not None and _get_str(p, read + i):
            extra[key] = _get_str(p, read + i)
    return extra


def _send_sats(v):
    """An amount to pay: the node reads it as a fixed-point number of at most
    8 decimals and refuses anything finer."""
    if isinstance(v, (int, float, str)) and not isinstance(v, bool):
        try:
            if decimal.Decimal(str(v)).as_tuple().exponent < -8:
                raise RpcError(RPC_TYPE_ERROR, "Invalid amount")
        except decimal.InvalidOperation:
            raise RpcError(RPC_TYPE_ERROR, "Invalid amount")
    return _sats(v)


@method("sendtoaddress", read_only=False)
def sendtoaddress(n, p):
    _need_wallet(n)
    addr = _str(p, 0, "address")
    if n.decode_address(addr) is None:
        raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid address")
    sats = _send_sats(_arg(p, 1))
    if sats <= 0:
        raise RpcError(RPC_TYPE_ERROR, "Invalid amount for send")
    # The wallet keeps the third parameter as the payment's comment and the
    # fourth as its "to".
    extra = _wallet_comments(p, 2, 2)
    sub = _bool(p, 4, False)
    n.need_unlocked()
    # SendMoney: more than the balance is refused before any coin is chosen.
    if sats > n.balances()[0]:
        raise RpcError(RPC_WALLET_INSUFFICIENT_FUNDS, "Insufficient funds")
    if sub:
        return _send_fee_from_amount(n, addr, sats, extra)
    try:
        return n.send([{"addr": addr, "sats": sats}], extra=extra)
    except RpcError as e:
        if e.code != RPC_WALLET_INSUFFICIENT_FUNDS:
            raise
        # The amount fits the balance, the fee on top does not: SendMoney
        # names the fee CreateTransaction asked for the coins the amount took.
        raise RpcError(RPC_WALLET_ERROR, "Error: This transaction requires a transaction fee of at least %s"
                       % _format_money(_fee_of_coins_for(n, sats)))


# GetDustThreshold of a P2PKH output at the dust relay fee (3000 sat/kB).
DUST_P2PKH = 546


def _fee_of_coins_for(n, sats):
    """The fee of a payment of the coins that cover `sats` alone, with change."""
    count, total = 0, 0
    for c in n.spendable():
        if total >= sats:
            break
        count += 1
        total += c[2]["sats"]
    return n.fee_for(max(count, 1), 2)


def _send_fee_from_amount(n, addr, sats, extra):
    """sendtoaddress with subtractfeefromamount, as CreateTransaction makes it:
    the coins cover the amount alone, the fee comes out of the payment, and
    a payment left at dust is refused in the node's words."""
    chosen, total = [], 0
    for c in n.spendable():
        if total >= sats:
            break
        chosen.append(c)
        total += c[2]["sats"]
    if total < sats:
        raise RpcError(RPC_WALLET_ERROR, "Insufficient funds")
    change = total - sats
    fee = n.fee_for(len(chosen), 2 if change > 0 else 1)
    pay = sats - fee
    if pay < DUST_P2PKH:
        raise RpcError(RPC_WALLET_ERROR, "The transaction amount is too small to pay the fee" if pay < 0
                       else "The transaction amount is too small to send after the fee has been deducted")
    vout = [{"addr": addr, "sats": pay}]
    if change > 0:
        vout.append({"addr": n.next_address(True), "sats": change})
    return n._add_tx([{"txid": c[0], "vout": c[1]} for c in chosen], vout, fee=fee, extra=extra)


@method("sendmany", read_only=False)
def sendmany(n, p):
    _need_wallet(n)
    amounts = _arg(p, 1)
    if not isinstance(amounts, dict) or not amounts:
        raise RpcError(RPC_TYPE_ERROR, "Expected type object for amounts")
    if _arg(p, 2) is not None:
        _int(p, 2, 1)
    # The fourth parameter, after minconf, is the payment's comment.
    extra = {}
    if _arg(p, 3) is not None and _get_str(p, 3):
        extra["comment"] = _get_str(p, 3)
    outs = []
    for a, v in amounts.items():
        if n.decode_address(a) is None:
            raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Raven address: " + a)
        s = _send_sats(v)
        if s <= 0:
            raise RpcError(RPC_TYPE_ERROR, "Invalid amount for send")
        outs.append({"addr": a, "sats": s})
    n.need_unlocked()
    return n.send(outs, extra=extra)

# ------------------------------------------------------------------ raw transactions


def _decode_raw(n, hexstr):
    try:
        raw = bytes.fromhex(hexstr)
        return raw, txcodec.deserialize(raw)
    except (ValueError, TypeError, KeyError):
        raise RpcError(RPC_DESERIALIZATION_ERROR, "TX decode failed")


def _script_json(n, script_hex):
    script = bytes.fromhex(script_hex)
    addr, pr = n.address_of_script(script)
    d = {"asm": "", "hex": script_hex, "type": pr["type"]}
    if addr:
        d["reqSigs"] = 1
        d["addresses"] = [addr]
    if pr["asset"]:
        d["asset"] = {"name": pr["asset"]["name"], "amount": amt(pr["asset"]["sats"])}
    return d


def _tx_json(n, raw, tx):
    d = {"txid": txcodec.txid_of(raw), "hash": txcodec.txid_of(raw), "size": len(raw), "vsize": len(raw),
         "version": tx["version"], "locktime": tx["locktime"], "vin": [], "vout": []}
    for i in tx["vin"]:
        if "coinbase" in i:
            d["vin"].append({"coinbase": i["coinbase"].hex(), "sequence": i["sequence"]})
        else:
            d["vin"].append({"txid": i["txid"], "vout": i["vout"],
                             "scriptSig": {"asm": "", "hex": i["script"].hex()}, "sequence": i["sequence"]})
    for k, o in enumerate(tx["vout"]):
        d["vout"].append({"value": amt(o["sats"]), "n": k, "valueSat": o["sats"],
                          "scriptPubKey": _script_json(n, o["script"].hex())})
    return d


@method("decoderawtransaction")
def decoderawtransaction(n, p):
    raw, tx = _decode_raw(n, _str(p, 0, "hexstring"))
    return _tx_json(n, raw, tx)


def _chain_holds_an_output(n, t, tx):
    """Without the transaction index the node still finds a confirmed
    transaction through the coins the chain holds unspent (a spend still in
    the mempool leaves the coin in the chain's set)."""
    for k in range(len(tx["vout"])):
        spender = n.st["spent"].get("%s:%d" % (t, k))
        if spender is None or n.st["txs"][spender]["height"] is None:
            return True
    return False


def _spent_index_json(n, t, d):
    """What the spent index adds to a verbose transaction: each input's
    spent value and address, each output's spender."""
    for i in d["vin"]:
        src = n.st["txs"].get(i.get("txid"))
        if src is None or i["vout"] >= len(src["vout"]):
            continue
        o = src["vout"][i["vout"]]
        i["value"] = amt(o["sats"])
        i["valueSat"] = o["sats"]
        if o["addr"] and n.decode_address(o["addr"]) is not None:
            i["address"] = o["addr"]
    for k, o in enumerate(d["vout"]):
        spender = n.st["spent"].get("%s:%d" % (t, k))
        if spender is None:
            continue
        s = n.st["txs"][spender]
        o["spentTxId"] = spender
        o["spentIndex"] = next(j for j, i in enumerate(s["vin"]) if i["txid"] == t and i["vout"] == k)
        o["spentHeight"] = s["height"] if s["height"] is not None else -1


@method("getrawtransaction")
def getrawtransaction(n, p):
    t = _str(p, 0, "txid")
    tx = n.st["txs"].get(t)
    # GetTransaction: the mempool, then the transaction index, or without it
    # the block of a coin of it the chain holds; a transaction the wallet
    # alone keeps (out of the mempool, abandoned, conflicted) is none.
    if tx is None or (tx["height"] is None and not n.in_mempool(t)) or (
            tx["height"] is not None and not n.index_ready("txindex") and not _chain_holds_an_output(n, t, tx)):
        raise RpcError(RPC_INVALID_ADDRESS_OR_KEY,
                       ("No such mempool or blockchain transaction" if n.index_ready("txindex") else
                        "No such mempool transaction. Use -txindex to enable blockchain transaction queries")
                       + ". Use gettransaction for wallet transactions.")
    verbose = _arg(p, 1, False)
    if not verbose:
        return tx["hex"]
    raw = bytes.fromhex(tx["hex"])
    d = _tx_json(n, raw, txcodec.deserialize(raw))
    if n.index_ready("spentindex"):
        _spent_index_json(n, t, d)
    d["hex"] = tx["hex"]
    if tx["height"] is not None:
        d.update({"blockhash": tx["blockhash"], "height": tx["height"], "confirmations": n.confirmations(tx),
                  "time": tx["blocktime"], "blocktime": tx["blocktime"]})
    return d


@method("sendrawtransaction", read_only=False)
def sendrawtransaction(n, p):
    raw, tx = _decode_raw(n, _str(p, 0, "hexstring"))
    t = txcodec.txid_of(raw)
    known = n.st["txs"].get(t)
    if known is not None:
        if known["height"] is not None:
            # ravend calls it in the chain only while the chain's coins hold
            # an output of it; with every output spent it goes on to the
            # mempool, whose inputs are spent in the chain: "Missing inputs".
            if not _chain_holds_an_output(n, t, n.st["txs"][t]):
                raise RpcError(RPC_VERIFY_ERROR, "Missing inputs")
            raise RpcError(RPC_VERIFY_ALREADY_IN_CHAIN, "transaction already in block chain")
        if n.in_mempool(t):
            # A resend of a mempool transaction is relayed again and answered with its txid.
            return t
    # AcceptToMemoryPool: a coin another mempool transaction spends refuses
    # it (REJECT_DUPLICATE, 0x12); then a coin neither the chain nor the
    # mempool holds (spent in a block, or of a transaction the wallet alone
    # keeps) is "Missing inputs".
    if any("coinbase" in i for i in tx["vin"]):
        raise RpcError(RPC_VERIFY_REJECTED, "16: coinbase")
    spenders = [n.st["spent"].get("%s:%d" % (i["txid"], i["vout"])) for i in tx["vin"]]
    if any(s not in (None, t) and n.in_mempool(s) for s in spenders):
        raise RpcError(RPC_VERIFY_REJECTED, "18: txn-mempool-conflict")
    total_in = 0
    for i, s in zip(tx["vin"], spenders):
        src = n.st["txs"].get(i["txid"])
        # A coin of a block the node holds but has not connected is none.
        if src is None or i["vout"] >= len(src["vout"]) or (src["height"] is None and not n.in_mempool(i["txid"])) \
                or (src["height"] is not None and not n.connected(src)) \
                or (s not in (None, t) and n.st["txs"][s]["height"] is not None):
            raise RpcError(RPC_VERIFY_ERROR, "Missing inputs")
        total_in += src["vout"][i["vout"]]["sats"]
    total_out = sum(o["sats"] for o in tx["vout"])
    if total_out > total_in:
        raise RpcError(RPC_VERIFY_REJECTED, "16: bad-txns-in-belowout")
    if known is not None:
        # Back in the mempool: the wallet no longer counts it abandoned.
        known["evicted"] = False
        known.pop("abandoned", None)
        for i in known["vin"]:
            n.st["spent"]["%s:%d" % (i["txid"], i["vout"])] = t
        return t
    return n._add_tx([{"txid": i["txid"], "vout": i["vout"], "script": i["script"] or b"\x00"} for i in tx["vin"]],
                     [{"script": o["script"], "sats": o["sats"]} for o in tx["vout"]],
                     fee=total_in - total_out, raw=raw)


@method("createrawtransaction")
def createrawtransaction(n, p):
    ins, outs = _arg(p, 0), _arg(p, 1)
    if not isinstance(ins, list) or not isinstance(outs, dict):
        raise RpcError(RPC_TYPE_ERROR, "Expected type array, object")
    vin = []
    for i in ins:
        if not isinstance(i, dict) or not isinstance(i.get("txid"), str) or not isinstance(i.get("vout"), int):
            raise RpcError(RPC_INVALID_PARAMETER, "Invalid parameter, missing vout key")
        vin.append({"txid": i["txid"], "vout": i["vout"], "script": b""})
    vout = []
    for a, v in outs.items():
        if n.decode_address(a) is None:
            raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Raven address: " + a)
        vout.append({"sats": _sats(v), "script": n.script_for(a)})
    if not vin:
        vin = []
    return txcodec.serialize({"vin": vin, "vout": vout}).hex() if vin else (
        (2).to_bytes(4, "little") + b"\x00" + txcodec.varint(len(vout)) + b"".join(
            o["sats"].to_bytes(8, "little") + txcodec.varint(len(o["script"])) + o["script"] for o in vout)
        + b"\x00" * 4).hex()


def _parse_maybe_empty(hexstr):
    raw = bytes.fromhex(hexstr)
    if len(raw) > 5 and raw[4] == 0:
        body = raw[:4] + b"\x01" + b"\x00" * 32 + b"\xff" * 4 + b"\x00" + b"\xff" * 4 + raw[5:]
        tx = txcodec.deserialize(body)
        tx["vin"] = []
        return tx
    return txcodec.deserialize(raw)


def _subtract_positions(p, outputs):
    """The outputs of "subtractFeeFromOutputs" in the options, checked as
    fundrawtransaction checks them."""
    options = _arg(p, 1)
    if not isinstance(options, dict) or options.get("subtractFeeFromOutputs") is None:
        return set()
    given = options["subtractFeeFromOutputs"]
    if not isinstance(given, list):
        raise RpcError(RPC_TYPE_ERROR, "Expected type array for subtractFeeFromOutputs, got %s" % type(given).__name__)
    seen = set()
    for pos in given:
        if not isinstance(pos, int) or isinstance(pos, bool):
            raise RpcError(RPC_TYPE_ERROR, "JSON value is not an integer as expected")
        if pos in seen:
            raise RpcError(RPC_INVALID_PARAMETER, "Invalid parameter, duplicated position: %d" % pos)
        if pos < 0:
            raise RpcError(RPC_INVALID_PARAMETER, "Invalid parameter, negative position: %d" % pos)
        if pos >= outputs:
            raise RpcError(RPC_INVALID_PARAMETER, "Invalid parameter, position too large: %d" % pos)
        seen.add(pos)
    return seen


@method("fundrawtransaction", read_only=False)
def fundrawtransaction(n, p):
    _need_wallet(n)
    try:
        tx = _parse_maybe_empty(_str(p, 0, "hexstring"))
    except ValueError:
        raise RpcError(RPC_DESERIALIZATION_ERROR, "TX decode failed")
    options = _arg(p, 1, {})
    change_to = options.get("changeAddress") if isinstance(options, dict) else None
    if change_to is not None and (not isinstance(change_to, str) or n.decode_address(change_to) is None):
        raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "changeAddress must be a valid raven address")
    need = sum(o["sats"] for o in tx["vout"])
    have = 0
    for i in tx["vin"]:
        src = n.st["txs"].get(i["txid"])
        if src is not None and i["vout"] < len(src["vout"]):
            have += src["vout"][i["vout"]]["sats"]
    subtract = _subtract_positions(p, len(tx["vout"]))
    taken = {(i["txid"], i["vout"]) for i in tx["vin"]}
    chosen = []
    # Outputs that pay the fee themselves leave the coins to cover them alone.
    for c in n.spendable():
        fee = 0 if subtract else n.fee_for(len(tx["vin"]) + len(chosen), len(tx["vout"]) + 1)
        if have >= need + fee and (tx["vin"] or chosen):
            break
        if (c[0], c[1]) in taken:
            continue
        chosen.append(c)
        have += c[2]["sats"]
    if subtract:
        fee = n.fee_for(len(tx["vin"]) + len(chosen), len(tx["vout"]) + (1 if have > need else 0))
    else:
        fee = n.fee_for(len(tx["vin"]) + len(chosen), len(tx["vout"]) + 1)
    if have < need + (0 if subtract else fee):
        # FundTransaction's failure reason, as RPC_WALLET_ERROR.
        raise RpcError(RPC_WALLET_ERROR, "Insufficient funds")
    vin = [{"txid": i["txid"], "vout": i["vout"], "script": b""} for i in tx["vin"]]
    vin += [{"txid": c[0], "vout": c[1], "script": b""} for c in chosen]
    vout = [{"sats": o["sats"], "script": o["script"]} for o in tx["vout"]]
    if subtract:
        # The fee shared out equally, the first of them paying what is left over.
        for k, pos in enumerate(sorted(subtract)):
            vout[pos]["sats"] -= fee // len(subtract) + (fee % len(subtract) if k == 0 else 0)
            if vout[pos]["sats"] < DUST_P2PKH:
                raise RpcError(RPC_WALLET_ERROR, "The transaction amount is too small to pay the fee"
                               if vout[pos]["sats"] < 0 else
                               "The transaction amount is too small to send after the fee has been deducted")
        need -= fee
    change = have - need - fee
    pos = -1
    if change > 0:
        pos = len(vout)
        # The change goes where the options say, else to a fresh change key
        # (one outside the address book, so the wallet never lists it).
        vout.append({"sats": change, "script": n.script_for(change_to or n.next_address(True))})
    return {"hex": txcodec.serialize({"vin": vin, "vout": vout}).hex(), "changepos": pos, "fee": amt(fee)}


@method("signrawtransaction")
def signrawtransaction(n, p):
    _need_wallet(n)
    raw, tx = _decode_raw(n, _str(p, 0, "hexstring"))
    n.need_unlocked()
    complete = True
    errors = []
    for i in tx["vin"]:
        src = n.st["txs"].get(i.get("txid"))
        addr = src["vout"][i["vout"]]["addr"] if src and i["vout"] < len(src["vout"]) else None
        if addr and n.is_mine(addr):
            _, pub = n.privkey(addr)
            i["script"] = txcodec.push(b"\x30" + crypto.sha256(raw + pub)[:32] * 2 + b"\x01") + txcodec.push(pub)
        elif not i.get("script"):
            complete = False
            errors.append({"txid": i.get("txid"), "vout": i.get("vout"), "scriptSig": "", "sequence": 4294967295,
                           "error": "Input not found or already spent" if not src else "Unable to sign input"})
    out = {"hex": txcodec.serialize(tx).hex(), "complete": complete}
    if errors:
        out["errors"] = errors
    return out


@method("gettxout")
def gettxout(n, p):
    t = _str(p, 0, "txid")
    i = _int(p, 1, None)
    mem = _bool(p, 2, True)
    tx = n.st["txs"].get(t)
    if tx is None or i < 0 or i >= len(tx["vout"]):
        return None
    # The chain's coins, or with the mempool its view over them (gettxout,
    # CCoinsViewMemPool::GetCoin): an output of a transaction the mempool
    # holds, none spent by one it holds. A transaction it dropped (evicted,
    # or lost at a restart) neither spends nor makes a coin.
    # The coins are those of the blocks connected so far: one of a block the
    # node holds but has not connected is none, one spent there unspent.
    spender = n.st["spent"].get("%s:%d" % (t, i))
    if spender is not None and (n.connected(n.st["txs"][spender]) or mem and n.in_mempool(spender)):
        return None
    if not n.connected(tx) and not (mem and n.in_mempool(t)):
        return None
    o = tx["vout"][i]
    return {"bestblock": n.block_at(n.tip())["hash"], "confirmations": n.confirmations(tx), "value": amt(o["sats"]),
            "scriptPubKey": _script_json(n, o["script"]), "coinbase": tx["coinbase"]}

# ------------------------------------------------------------------ regtest mining


@method("generate", read_only=False)
def generate(n, p):
    if n.params["name"] != "regtest":
        raise RpcError(RPC_MISC_ERROR, "This method can only be used on regtest")
    _need_wallet(n)
    count = _int(p, 0, None)
    return [n.mine_block(n.next_address(False)) for _ in range(count)]


@method("generatetoaddress", read_only=False)
def generatetoaddress(n, p):
    if n.params["name"] != "regtest":
        raise RpcError(RPC_MISC_ERROR, "This method can only be used on regtest")
    count = _int(p, 0, None)
    addr = _str(p, 1, "address")
    if n.decode_address(addr) is None:
        raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "Error: Invalid address")
    return [n.mine_block(addr) for _ in range(count)]


@method("rescanblockchain", read_only=False)
def rescanblockchain(n, p):
    _need_wallet(n)
    return {"start_height": _int(p, 0, 0), "stop_height": n.tip()}


@method("abortrescan")
@no_params("\nStops current wallet rescan triggered e.g. by an importprivkey call.\n",
           "true|false   (boolean) Whether the abort was successful", wallet=True)
def abortrescan(n, p):
    running = n.rescan_abort is None
    if running:
        n.rescan_abort = True
    return running

# ------------------------------------------------------------------ assets


def _assets_active(n):
    # The asset rules start at a height of the chain (on regtest the node's
    # version-bits vote locks them in after three windows of 144 blocks, so
    # the block at height 432 is the first under them); -simassetactivation
    # sets that height for a test, by default there is none.
    start = int(n.conf.get("simassetactivation") or 0)
    if n.conf.get("simassetsinactive") or n.tip() + 1 < start:
        raise RpcError(RPC_MISC_ERROR, "issue \"asset_name\" ...\nTHIS COMMAND IS NOT YET ACTIVE!\n"
                       "https://github.com/RavenProject/rips/blob/master/rip-0002.mediawiki\n")


def _burn(n, kind):
    return {"addr": n.params["burn"][kind], "sats": ISSUE_COST[kind]}


def _asset_qty(v, units):
    s = _sats(v)
    if s % (10 ** (8 - units)):
        raise RpcError(RPC_INVALID_PARAMETER, "Invalid parameter: amount must be divisible by the units")
    return s


def _owner_inputs(n, token):
    coins = n.asset_coins(token)
    if not coins:
        raise RpcError(-32600, "Wallet doesn't have asset: %s" % token)
    return coins[0]


def _new_asset(n, name, sats, units, reissuable, ipfs, txid=None):
    n.st["assets"][name] = {"sats": sats, "units": units, "reissuable": reissuable, "ipfs_hash": ipfs,
                            "block_height": None, "txid": None, "mint_txid": txid}


def _mint_in_mempool(n, name):
    """Whether the name was made by a transaction not yet mined."""
    a = n.st["assets"].get(name)
    t = a and a.get("mint_txid")
    return bool(t) and n.st["txs"][t]["height"] is None


def _used(n, name):
    """ravend's wallet refuses a name the chain holds before it builds the
    transaction (CreateAssetTransaction checks the chain's assets only)."""
    if name in n.st["assets"] and not _mint_in_mempool(n, name):
        raise RpcError(RPC_INVALID_PARAMETER, "Invalid parameter: asset_name '%s' has already been used" % name)


def _refused_in_mempool(n, name, reason_prefix=""):
    """The mempool's reject reason for a mint of a name another unmined
    transaction makes (ContextualCheckNewAsset with the mempool check), or
    None.  The wallet's own checks look at the chain only, so it builds the
    mint all the same and commits it (_commit_refused).  A unique asset is
    checked without the mempool: it is taken, and only the block template
    drops it."""
    if _mint_in_mempool(n, name):
        return reason_prefix + "Asset with this name is already in the mempool"
    return None


def _commit_refused(n, txid, reason):
    """CommitTransaction of a transaction the mempool refuses: the wallet
    has added it and abandons it (listed "abandoned", never relayed nor
    mined, its inputs free again), and the call answers the reason."""
    if reason is None:
        return
    n.abandon(txid)
    raise RpcError(RPC_WALLET_ERROR, "Error: The transaction was rejected! Reason given: " + reason)


def _unminable(n, txid):
    """A duplicate unique mint: in the mempool, never in a block."""
    n.st["txs"][txid]["unminable"] = True


@method("issue", read_only=False)
def issue(n, p):
    _need_wallet(n)
    _assets_active(n)
    name = _str(p, 0, "asset_name")
    kind = asset_kind(name)
    if kind not in ("root", "sub"):
        raise RpcError(RPC_INVALID_PARAMETER, "Invalid asset name: %s" % name)
    units = _int(p, 4, 0)
    if units < 0 or units > 8:
        raise RpcError(RPC_INVALID_PARAMETER, "Units must be between 0 and 8")
    qty = _asset_qty(_arg(p, 1, 1), units)
    to = _arg(p, 2, "") or None
    change = _arg(p, 3, "") or None
    reissuable = _bool(p, 5, True)
    has_ipfs = _bool(p, 6, False)
    ipfs = _arg(p, 7, "") if has_ipfs else ""
    if has_ipfs and not _ipfs_or_txid(ipfs):
        raise RpcError(RPC_INVALID_PARAMS, "Invalid IPFS/Txid hash")
    for a in (to, change):
        if a is not None and n.decode_address(a) is None:
            raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Raven address: " + a)
    _used(n, name)
    n.need_unlocked()
    refused = _refused_in_mempool(n, name)
    extra_in = []
    outs = [_burn(n, kind)]
    if kind == "sub":
        parent = name.rsplit("/", 1)[0] + "!"
        t, i, o = _owner_inputs(n, parent)
        extra_in.append({"txid": t, "vout": i})
        outs.append({"addr": change or o["addr"], "sats": 0, "asset": {"name": parent, "sats": COIN, "kind": "t"}})
    to = to or n.next_address(False)
    outs.append({"addr": to, "sats": 0, "asset": {"name": name + "!", "sats": COIN, "kind": "o"}})
    outs.append({"addr": to, "sats": 0, "asset": {"name": name, "sats": qty, "kind": "q", "units": units,
                                                  "reissuable": reissuable}})
    txid = n.send(outs, extra_inputs=extra_in)
    _commit_refused(n, txid, refused)
    _new_asset(n, name, qty, units, reissuable, ipfs, txid)
    _new_asset(n, name + "!", COIN, 0, False, "", txid)
    return [txid]


@method("issueunique", read_only=False)
def issueunique(n, p):
    _need_wallet(n)
    _assets_active(n)
    root = _str(p, 0, "root_name")
    tags = _arg(p, 1)
    if not isinstance(tags, list) or not tags:
        raise RpcError(RPC_INVALID_PARAMETER, "Invalid parameter: asset_tags")
    hashes = _arg(p, 2, [])
    to = _arg(p, 3, "") or None
    change = _arg(p, 4, "") or None
    names = ["%s#%s" % (root, t) for t in tags]
    for nm in names:
        if asset_kind(nm) != "unique":
            raise RpcError(RPC_INVALID_PARAMETER, "Invalid asset name: %s" % nm)
        _used(n, nm)
    n.need_unlocked()
    t, i, o = _owner_inputs(n, root + "!")
    to = to or n.next_address(False)
    outs = [{"addr": n.params["burn"]["unique"], "sats": ISSUE_COST["unique"] * len(names)},
            {"addr": change or o["addr"], "sats": 0, "asset": {"name": root + "!", "sats": COIN, "kind": "t"}}]
    for nm in names:
        outs.append({"addr": to, "sats": 0, "asset": {"name": nm, "sats": COIN, "kind": "q", "units": 0,
                                                      "reissuable": False}})
    txid = n.send(outs, extra_inputs=[{"txid": t, "vout": i}])
    if any(nm in n.st["assets"] for nm in names):
        _unminable(n, txid)
        return [txid]
    for k, nm in enumerate(names):
        _new_asset(n, nm, COIN, 0, False, hashes[k] if k < len(hashes) else "", txid)
    return [txid]


RPC_INVALID_PARAMS = -32602
B58_CHARS = set("123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz")


def _ipfs_or_txid(v):
    """A version-0 IPFS hash (46 Base58 characters from "Qm") or a txid."""
    if not isinstance(v, str):
        return False
    if len(v) == 46 and v.startswith("Qm") and set(v) <= B58_CHARS:
        return True
    return len(v) == 64 and all(c in "0123456789abcdefABCDEF" for c in v)


@method("reissue", read_only=False)
def reissue(n, p):
    _need_wallet(n)
    _assets_active(n)
    name = _str(p, 0, "asset_name")
    a = n.st["assets"].get(name)
    if a is None:
        raise RpcError(RPC_INVALID_PARAMETER, "Asset not found: %s" % name)
    if not a["reissuable"]:
        raise RpcError(RPC_INVALID_PARAMETER, "Asset is not reissuable")
    # A new file, when the seventh parameter is there at all, must be an IPFS
    # hash or a txid: the empty text is no "none". Read before the quantity.
    if len(p) > 6 and not _ipfs_or_txid(_arg(p, 6)):
        raise RpcError(RPC_INVALID_PARAMS, "Invalid IPFS/Txid hash")
    qty = _asset_qty(_arg(p, 1, 0), a["units"])
    to = _arg(p, 2, "") or None
    change = _arg(p, 3, "") or None
    n.need_unlocked()
    t, i, o = _owner_inputs(n, name + "!")
    to = to or n.next_address(False)
    outs = [_burn(n, "reissue"),
            {"addr": change or o["addr"], "sats": 0, "asset": {"name": name + "!", "sats": COIN, "kind": "t"}},
            {"addr": to, "sats": 0, "asset": {"name": name, "sats": qty, "kind": "r"}}]
    txid = n.send(outs, extra_inputs=[{"txid": t, "vout": i}])
    a["sats"] += qty
    a["reissuable"] = _bool(p, 4, True)
    if _arg(p, 5, -1) not in (-1, None):
        a["units"] = _arg(p, 5)
    if _arg(p, 6):
        a["ipfs_hash"] = _arg(p, 6)
    return [txid]


@method("transfer", read_only=False)
def transfer(n, p):
    _need_wallet(n)
    _assets_active(n)
    name = _str(p, 0, "asset_name")
    a = n.st["assets"].get(name)
    units = a["units"] if a else 8
    qty = _asset_qty(_arg(p, 1), units)
    to = _str(p, 2, "to_address")
    if n.decode_address(to) is None:
        raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Raven address: " + to)
    asset_change = _arg(p, 6, "") or None
    n.need_unlocked()
    coins, have = [], 0
    for c in n.asset_coins(name):
        if have >= qty:
            break
        coins.append(c)
        have += c[2]["asset"]["sats"]
    if have < qty or qty <= 0:
        raise RpcError(-25, "Insufficient asset funds")
    outs = [{"addr": to, "sats": 0, "asset": {"name": name, "sats": qty, "kind": "t"}}]
    if have > qty:
        outs.append({"addr": asset_change or n.next_address(True), "sats": 0,
                     "asset": {"name": name, "sats": have - qty, "kind": "t"}})
    extra = {"message": _arg(p, 3), "message_expires": _arg(p, 4, 0)} if _arg(p, 3) else None
    txid = n.send(outs, extra_inputs=[{"txid": c[0], "vout": c[1]} for c in coins], extra=extra)
    if name.startswith("$") and name in _restricted(n)["global_frozen"]:
        raise RpcError(RPC_INVALID_PARAMETER,
                       "Unable to transfer restricted asset, this restricted asset has been globally frozen")
    if name.startswith("$") and not _verified(n, name, to):
        # The wallet keeps the transaction it made; the mempool refuses it,
        # so it is never relayed nor mined, and the call fails.
        n.st["txs"][txid]["evicted"] = True
        n.save()
        raise RpcError(RPC_WALLET_ERROR, "Error: The transaction was rejected! Reason given: "
                       "bad-txns-null-verifier-address-failed-verification")
    return [txid]


def _pattern_match(pattern, name):
    return fnmatch.fnmatchcase(name, pattern) if "*" in pattern else name == pattern


@method("listmyassets")
def listmyassets(n, p):
    _need_wallet(n)
    _assets_active(n)
    pattern = _arg(p, 0, "*")
    verbose = _bool(p, 1, False)
    count = _arg(p, 2, 2147483647)
    start = _arg(p, 3, 0)
    per = {}
    for t, i, o, tx in n.unspent():
        a = o["asset"]
        if a and _pattern_match(pattern, a["name"]):
            per.setdefault(a["name"], []).append({"txid": t, "vout": i, "amount": amt(a["sats"])})
    names = sorted(per)
    names = names[start:start + count] if start >= 0 else names[start:][:count]
    if not verbose:
        return {nm: amt(sum(int(x["amount"]) for x in per[nm])) for nm in names}
    return {nm: {"balance": amt(sum(int(x["amount"]) for x in per[nm])), "outpoints": per[nm]} for nm in names}


@method("getassetdata")
def getassetdata(n, p):
    _assets_active(n)
    return n.asset_data(_str(p, 0, "asset_name"))


@method("listassets")
def listassets(n, p):
    _assets_active(n)
    pattern = _arg(p, 0, "*")
    verbose = _bool(p, 1, False)
    count = _arg(p, 2, 2147483647)
    start = _arg(p, 3, 0)
    # Owner tokens are no assets of their own to this listing.
    names = sorted(k for k in n.st["assets"] if not k.endswith("!") and _pattern_match(pattern, k))
    names = names[start:start + count] if start >= 0 else names[start:][:count]
    if not verbose:
        return names
    out = {}
    for nm in names:
        d = n.asset_data(nm)
        a = n.st["assets"][nm]
        d["block_height"] = a.get("block_height") or -1
        d["blockhash"] = a.get("blockhash") or ""
        out[nm] = d
    return out


@method("listaddressesbyasset")
def listaddressesbyasset(n, p):
    if not n.index_ready("assetindex"):
        return ASSET_INDEX_OFF
    name = _str(p, 0, "asset_name")
    held = {}
    for t, i, o, tx in n.unspent(mine_only=False):
        if o["asset"] and o["asset"]["name"] == name and tx["height"] is not None:
            held[o["addr"]] = held.get(o["addr"], 0) + o["asset"]["sats"]
    if _bool(p, 1, False):
        return len(held)
    return {a: amt(s) for a, s in held.items()}


@method("listassetbalancesbyaddress")
def listassetbalancesbyaddress(n, p):
    if not n.index_ready("assetindex"):
        return ASSET_INDEX_OFF
    addr = _str(p, 0, "address")
    held = {}
    for t, i, o, tx in n.unspent(mine_only=False):
        if o["asset"] and o["addr"] == addr and tx["height"] is not None:
            held[o["asset"]["name"]] = held.get(o["asset"]["name"], 0) + o["asset"]["sats"]
    if _bool(p, 1, False):
        return len(held)
    return {k: amt(v) for k, v in sorted(held.items())}

# ------------------------------------------------------------------ address index


def _index_addresses(n, p):
    if not n.index_ready("addressindex"):
        # The node answers so whenever its address index is not built.
        raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "No information available for address")
    arg = _arg(p, 0)
    if isinstance(arg, str):
        addrs, asset = [arg], None
    elif isinstance(arg, dict) and isinstance(arg.get("addresses"), list):
        addrs, asset = arg["addresses"], arg.get("assetName")
    else:
        raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid address")
    for a in addrs:
        if not isinstance(a, str) or n.decode_address(a) is None:
            raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid address")
    # The index is keyed by the decoded address, so white space that the
    # Base58 reading passes over finds the trimmed one.
    return [a.strip(ADDRESS_SPACE) for a in addrs], asset


def _include_assets(n, p):
    """The second parameter of the calls that take includeAssets."""
    include = _bool(p, 1, False)
    if include and (n.conf.get("simassetsinactive") or n.tip() + 1 < int(n.conf.get("simassetactivation") or 0)):
        raise RpcError(RPC_INVALID_PARAMETER, "Assets aren't active.  includeAssets can't be true.")
    return include


def _index_asset(arg):
    """The assetName of an index query object: RVN when none is named."""
    name = arg.get("assetName") if isinstance(arg, dict) else None
    return name if isinstance(name, str) else "RVN"


def _address_outputs(n, addrs):
    for t in n.st["order"]:
        tx = n.st["txs"][t]
        for i, o in enumerate(tx["vout"]):
            if o["addr"] in addrs:
                yield t, i, o, tx


def _asset_name_sats(o):
    return (o["asset"]["name"], o["asset"]["sats"]) if o["asset"] else ("RVN", o["sats"])


@method("getaddressbalance")
def getaddressbalance(n, p):
    addrs, _ = _index_addresses(n, p)
    with_assets = _bool(p, 1, False)
    bal, rec = {}, {}
    for t, i, o, tx in _address_outputs(n, addrs):
        if tx["height"] is None:
            continue
        name, s = _asset_name_sats(o)
        rec[name] = rec.get(name, 0) + s
        spender = n.st["spent"].get("%s:%d" % (t, i))
        if spender is None or n.st["txs"][spender]["height"] is None:
            bal[name] = bal.get(name, 0) + s
        else:
            bal.setdefault(name, 0)
    if not with_assets:
        return {"balance": bal.get("RVN", 0), "received": rec.get("RVN", 0)}
    return [{"assetName": k, "balance": bal.get(k, 0), "received": rec[k]} for k in sorted(rec)]


@method("getaddressutxos")
def getaddressutxos(n, p):
    addrs, asset = _index_addresses(n, p)
    out = []
    for t, i, o, tx in _address_outputs(n, addrs):
        name, s = _asset_name_sats(o)
        # The node's unspent index follows blocks alone: an output that a
        # mempool transaction spends is still listed, one in the mempool not
        # yet.
        spender = n.st["spent"].get("%s:%d" % (t, i))
        if tx["height"] is None or spender is not None and n.st["txs"][spender]["height"] is not None:
            continue
        # Without a name the node lists RVN alone; "*" lists every asset but
        # RVN (its index reader skips the coin itself).
        if asset is None and name != "RVN" or asset == "*" and name == "RVN" or \
                asset not in (None, "*") and name != asset:
            continue
        out.append({"address": o["addr"], "assetName": name, "txid": t, "outputIndex": i, "script": o["script"],
                    "satoshis": s, "height": tx["height"]})
    return out


def _index_range(arg):
    """The start and end block heights of an index query when both are
    numbers (the node's isNum), else None; a range is read only when both
    are above 0."""
    number = lambda v: isinstance(v, (int, float)) and not isinstance(v, bool)
    if not isinstance(arg, dict) or not number(arg.get("start")) or not number(arg.get("end")):
        return None
    return int(arg["start"]), int(arg["end"])


def _in_range(height, start, end):
    # The index is sought from the start height and read to the end one.
    return not (start > 0 and end > 0) or start <= height <= end


@method("getaddresstxids")
def getaddresstxids(n, p):
    addrs, _ = _index_addresses(n, p)
    # With includeAssets every asset and RVN; without, the asset that
    # assetName names, and RVN when it names none or "*".
    asset = _index_asset(_arg(p, 0))
    wanted = None if _include_assets(n, p) else "RVN" if asset == "*" else asset
    start, end = _index_range(_arg(p, 0)) or (0, 0)
    keys = []
    for t in n.st["order"]:
        tx = n.st["txs"][t]
        if tx["height"] is None or not _in_range(tx["height"], start, end):
            continue
        touched = [o for o in tx["vout"]] + [n.st["txs"][i["txid"]]["vout"][i["vout"]] for i in tx["vin"]]
        for o in touched:
            name = _asset_name_sats(o)[0]
            if o["addr"] in addrs and wanted in (None, name):
                keys.append((addrs.index(o["addr"]), name, tx["height"], tx["blockindex"], t))
    # The index is read address by address, each in its key order (asset
    # name, height, place in the block); several addresses are merged by
    # height and txid.
    seen, out = set(), []
    if len(addrs) > 1:
        return [t for _, t in sorted({(k[2], k[4]) for k in keys})]
    for k in sorted(keys, key=lambda k: k[:4]):
        if (k[2], k[4]) not in seen:
            seen.add((k[2], k[4]))
            out.append(k[4])
    return out


@method("getaddressdeltas")
def getaddressdeltas(n, p):
    if len(p) != 1 or not isinstance(_arg(p, 0), dict):
        raise RpcError(RPC_MISC_ERROR, "getaddressdeltas\n\nReturns all changes for an address (requires addressindex "
                       "to be enabled).\n")
    arg = _arg(p, 0)
    # Two numbers given are checked before the addresses are read.
    given = _index_range(arg)
    start, end = given or (0, 0)
    if given and (start <= 0 or end <= 0):
        raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "Start and end is expected to be greater than zero")
    if given and end < start:
        raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "End value is expected to be greater than start")
    addrs, _ = _index_addresses(n, p)
    # One asset's deltas: RVN unless assetName names another; the index has
    # no asset called "*", so that lists nothing.
    asset = _index_asset(arg)
    out = []
    for t in n.st["order"]:
        tx = n.st["txs"][t]
        if tx["height"] is None or not _in_range(tx["height"], start, end):
            continue
        for k, i in enumerate(tx["vin"]):
            o = n.st["txs"][i["txid"]]["vout"][i["vout"]]
            name, s = _asset_name_sats(o)
            if o["addr"] in addrs and name == asset:
                out.append({"assetName": name, "satoshis": -s, "txid": t, "index": k, "blockindex": tx["blockindex"],
                            "height": tx["height"], "address": o["addr"]})
        for k, o in enumerate(tx["vout"]):
            name, s = _asset_name_sats(o)
            if o["addr"] in addrs and name == asset:
                out.append({"assetName": name, "satoshis": s, "txid": t, "index": k, "blockindex": tx["blockindex"],
                            "height": tx["height"], "address": o["addr"]})
    if arg.get("chainInfo") is True and start > 0 and end > 0:
        if start > n.tip() or end > n.tip():
            raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "Start or end is outside chain range")
        return {"deltas": out, "start": {"hash": n.st["blocks"][start]["hash"], "height": start},
                "end": {"hash": n.st["blocks"][end]["hash"], "height": end}}
    return out


@method("getaddressmempool")
def getaddressmempool(n, p):
    addrs, _ = _index_addresses(n, p)
    # RVN alone unless includeAssets; assetName is not read.
    include = _include_assets(n, p)
    out = []
    for t in n.st["order"]:
        tx = n.st["txs"][t]
        if tx["height"] is not None or tx.get("evicted"):
            continue
        for k, i in enumerate(tx["vin"]):
            # A coin from outside the simulated chain is at none of the addresses.
            src = n.st["txs"].get(i.get("txid"))
            if src is None:
                continue
            o = src["vout"][i["vout"]]
            name, s = _asset_name_sats(o)
            if o["addr"] in addrs and (include or name == "RVN"):
                out.append({"address": o["addr"], "assetName": name, "txid": t, "index": k, "satoshis": -s,
                            "timestamp": tx["time"], "prevtxid": i["txid"], "prevout": i["vout"]})
        for k, o in enumerate(tx["vout"]):
            name, s = _asset_name_sats(o)
            if o["addr"] in addrs and (include or name == "RVN"):
                out.append({"address": o["addr"], "assetName": name, "txid": t, "index": k, "satoshis": s,
                            "timestamp": tx["time"]})
    return sorted(out, key=lambda e: e["timestamp"])


@method("getspentinfo")
def getspentinfo(n, p):
    arg = _arg(p, 0)
    if not isinstance(arg, dict) or not isinstance(arg.get("txid"), str) or not isinstance(arg.get("index"), int):
        raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid txid or index")
    spender = n.st["spent"].get("%s:%d" % (arg["txid"], arg["index"]))
    if not n.index_ready("spentindex") or spender is None or n.st["txs"][spender]["height"] is None:
        raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "Unable to get spent info")
    s = n.st["txs"][spender]
    idx = next(k for k, i in enumerate(s["vin"]) if i["txid"] == arg["txid"] and i["vout"] == arg["index"])
    return {"txid": spender, "index": idx, "height": s["height"]}

# ------------------------------------------------------------------ messaging


def _channel_ok(name):
    return name.endswith("!") or "~" in name


@method("subscribetochannel", read_only=False)
def subscribetochannel(n, p):
    _need_wallet(n)
    name = _str(p, 0, "channel_name")
    if not _channel_ok(name):
        raise RpcError(RPC_INVALID_PARAMETER, "Channel Name is not valid.")
    if name not in n.w["subscriptions"]:
        n.w["subscriptions"].append(name)
    return None


@method("unsubscribefromchannel", read_only=False)
def unsubscribefromchannel(n, p):
    _need_wallet(n)
    name = _str(p, 0, "channel_name")
    kind = "channel" if "~" in name and asset_kind(name.split("~", 1)[0]) in ("root", "sub") else asset_kind(name)
    if kind is None:
        raise RpcError(RPC_INVALID_PARAMETER, "Channel Name is not valid.")
    # A root or sub asset's channel is its owner token's.
    if kind in ("root", "sub"):
        name, kind = name + "!", "owner"
    if kind not in ("owner", "channel"):
        raise RpcError(RPC_INVALID_PARAMETER,
                       "Channel Name is not valid. Only owner tokens and message channels are allowed")
    if name in n.w["subscriptions"]:
        n.w["subscriptions"].remove(name)
    return "Unsubscribed from channel: " + name


@method("viewallmessagechannels")
@no_params("\nView all message channels the wallet is subscribed to\n",
           "[\n  \"channel_name\",     (string) The name of the channel\n  ...\n]", wallet=True)
def viewallmessagechannels(n, p):
    _need_wallet(n)
    return list(n.w["subscriptions"])


@method("viewallmessages")
def viewallmessages(n, p):
    _need_wallet(n)
    out = []
    for m in n.st["messages"]:
        if m["channel"] in n.w["subscriptions"]:
            d = {"Asset Name": m["channel"], "Message": m["ipfs_hash"],
                 "Time": time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(m["time"])), "Block Height": m["height"],
                 "Status": "UNREAD"}
            if m.get("expire"):
                d["Expire Time"] = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(m["expire"]))
            out.append(d)
    return out


@method("sendmessage", read_only=False)
def sendmessage(n, p):
    _need_wallet(n)
    name, ipfs = _str(p, 0, "channel_name"), _str(p, 1, "ipfs_hash")
    if not _channel_ok(name):
        raise RpcError(RPC_INVALID_PARAMETER, "Channel Name is not valid.")
    n.need_unlocked()
    coins = n.asset_coins(name)
    if not coins:
        raise RpcError(RPC_INVALID_PARAMETER, "Wallet doesn't have asset: %s" % name)
    t, i, o = coins[0]
    txid = n.send([{"addr": o["addr"], "sats": 0, "asset": {"name": name, "sats": o["asset"]["sats"], "kind": "t"}}],
                  extra_inputs=[{"txid": t, "vout": i}], extra={"message": ipfs, "message_expires": _arg(p, 2, 0)})
    n.st["messages"].append({"channel": name, "ipfs_hash": ipfs, "time": int(time.time()), "height": n.tip() + 1,
                             "expire": _arg(p, 2, 0), "txid": txid})
    if name not in n.w["subscriptions"]:
        n.w["subscriptions"].append(name)
    return [txid]


def is_amount(v):
    return isinstance(v, Amt)


__all__ = ["METHODS", "READ_ONLY", "NodeStop", "CHAINS", "COIN"]

# ------------------------------------------------------------------ more wallet methods


@method("backupwallet")
def backupwallet(n, p):
    _need_wallet(n)
    dest = _str(p, 0, "destination")
    if os.path.isdir(dest):
        dest = os.path.join(dest, "wallet.dat")
    try:
        with open(dest, "w", encoding="utf-8") as f:
            json.dump(n.w, f)
    except OSError:
        raise RpcError(-4, "Error: Wallet backup failed!")
    return None


@method("keypoolrefill", read_only=False)
def keypoolrefill(n, p):
    _need_wallet(n)
    size = _int(p, 0, 0)
    if size > 2**31 - 1:
        # The node reads the size as a 32-bit int; its JSON reader throws.
        raise RpcError(-32700, "JSON integer out of range")
    if size < 0:
        raise RpcError(RPC_INVALID_PARAMETER, "Invalid parameter, expected valid size.")
    n.need_unlocked()
    # 0 (or nothing) tops the pool up to the node's -keypool default.
    n.w["keypool"] = size or DEFAULT_KEYPOOL_SIZE
    return None


@method("settxfee", read_only=False)
def settxfee(n, p):
    _need_wallet(n)
    n.w["paytxfee"] = _sats(_arg(p, 0))
    return True


@method("setaccount", read_only=False)
def setaccount(n, p):
    _need_wallet(n)
    addr = _str(p, 0, "address")
    if n.decode_address(addr) is None:
        raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Raven address")
    n.w["labels"][addr] = _arg(p, 1, "")
    return None


@method("importaddress", read_only=False)
def importaddress(n, p):
    _need_wallet(n)
    addr = _str(p, 0, "address")
    if n.decode_address(addr) is None:
        raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Raven address or script")
    if n.is_mine(addr):
        raise RpcError(-4, "The wallet already contains the private key for this address or script")
    n.w.setdefault("watch", {})[addr] = _arg(p, 1, "")
    return None


@method("abandontransaction", read_only=False)
def abandontransaction(n, p):
    _need_wallet(n)
    t = _str(p, 0, "txid")
    tx = n.st["txs"].get(t)
    if tx is None or t not in n.wallet_txids():
        raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid or non-wallet transaction id")
    # As the node: only a transaction that is neither confirmed nor in the
    # mempool (sim_evict drops one from it) can be given up.
    if tx["height"] is not None or not tx.get("evicted"):
        raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "Transaction not eligible for abandonment")
    # The wallet keeps it, marked abandoned (0 confirmations, out of the
    # mempool); its coins are free again.  A conflicted one stays as it is.
    n.abandon(t)
    return None


def _coins_at(n, addresses, asset=None):
    out = []
    for t, i, o, tx in n.unspent():
        if o["addr"] not in addresses:
            continue
        if asset is None and not o["asset"] and (n.confirmations(tx) >= 1 or n.from_me(tx)):
            out.append((t, i, o))
        elif asset is not None and o["asset"] and o["asset"]["name"] == asset:
            out.append((t, i, o))
    return out


def _format_money(sats):
    """The node's FormatMoney: eight places, trailing zeros cut to two."""
    text = "%d.%08d" % (sats // COIN, sats % COIN)
    return text.rstrip("0") if len(text.rstrip("0").split(".")[1]) >= 2 else text[:text.index(".") + 3]


@method("sendfromaddress", read_only=False)
def sendfromaddress(n, p):
    _need_wallet(n)
    src, to = _str(p, 0, "from_address"), _str(p, 1, "to_address")
    if n.decode_address(src) is None:
        raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid from address")
    if n.decode_address(to) is None:
        raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid address")
    sats = _send_sats(_arg(p, 2))
    if sats <= 0:
        raise RpcError(RPC_TYPE_ERROR, "Invalid amount for send")
    # The address's coins, taken until they reach the amount (the fee is not
    # counted): only these are spent.
    coins, have = [], 0
    for c in _coins_at(n, [src]):
        if c[2]["sats"] <= 0:
            continue
        coins.append(c)
        have += c[2]["sats"]
        if have >= sats:
            break
    if have < sats:
        raise RpcError(RPC_TYPE_ERROR, "From Address doesn't contain enough funds")
    # As ravend 4.6.1 reads its wallet comments: each one place before the
    # parameter that is there, so a fourth parameter after a numeric amount
    # fails and after a text amount makes the amount's text the comment.
    extra = _wallet_comments(p, 3, 2)
    if _arg(p, 5) is not None and not isinstance(_arg(p, 4), bool):
        raise RpcError(RPC_MISC_ERROR, "JSON value is not a boolean as expected")
    n.need_unlocked()
    fee = n.fee_for(len(coins), 2)
    if have < sats + fee:
        # The chosen coins alone must pay the fee too.
        balance = n.balances()[0]
        text = "Insufficient funds" if sats + fee <= balance else \
            "Error: This transaction requires a transaction fee of at least %s" % _format_money(fee)
        raise RpcError(RPC_WALLET_ERROR, text)
    outs = [{"addr": to, "sats": sats}]
    if have - sats - fee > 0:
        outs.append({"addr": src, "sats": have - sats - fee})
    return n._add_tx([{"txid": c[0], "vout": c[1]} for c in coins], outs, fee=fee, extra=extra or None)


def _transfer_from(n, name, sources, qty_v, to, asset_change):
    a = n.st["assets"].get(name)
    qty = _asset_qty(qty_v, a["units"] if a else 8)
    if n.decode_address(to) is None:
        raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Raven address: " + to)
    n.need_unlocked()
    coins, have = [], 0
    for c in _coins_at(n, sources, name):
        if have >= qty:
            break
        coins.append(c)
        have += c[2]["asset"]["sats"]
    if have < qty or qty <= 0:
        raise RpcError(-25, "Insufficient asset funds")
    outs = [{"addr": to, "sats": 0, "asset": {"name": name, "sats": qty, "kind": "t"}}]
    if have > qty:
        outs.append({"addr": asset_change or coins[0][2]["addr"], "sats": 0,
                     "asset": {"name": name, "sats": have - qty, "kind": "t"}})
    return [n.send(outs, extra_inputs=[{"txid": c[0], "vout": c[1]} for c in coins])]


@method("transferfromaddress", read_only=False)
def transferfromaddress(n, p):
    _need_wallet(n)
    return _transfer_from(n, _str(p, 0, "asset_name"), [_str(p, 1, "from_address")], _arg(p, 2),
                          _str(p, 3, "to_address"), _arg(p, 7, "") or None)


@method("transferfromaddresses", read_only=False)
def transferfromaddresses(n, p):
    _need_wallet(n)
    srcs = _arg(p, 1)
    if not isinstance(srcs, list) or not srcs:
        raise RpcError(RPC_INVALID_PARAMETER, "Invalid parameter: from_addresses")
    return _transfer_from(n, _str(p, 0, "asset_name"), srcs, _arg(p, 2), _str(p, 3, "to_address"),
                          _arg(p, 7, "") or None)


@method("transferqualifier", read_only=False)
def transferqualifier(n, p):
    _need_wallet(n)
    name = _str(p, 0, "qualifier_name")
    if not name.startswith("#"):
        raise RpcError(RPC_INVALID_PARAMETER, "Only use this rpc call to send Qualifier assets")
    return _transfer_from(n, name, list(n.w["addrs"]), _arg(p, 1), _str(p, 2, "to_address"), _arg(p, 3, "") or None)

# ------------------------------------------------------------------ qualifiers and restricted assets
# A compact model: the rights are checked, a transaction pays the fee (and the
# burn of a new asset), and the tags, freezes and verifier strings are kept in
# the chain state.


def _restricted(n):
    return n.st.setdefault("restricted", {"tags": {}, "frozen": {}, "global_frozen": [], "verifiers": {}})


def _stripped_verifier(v):
    """The verifier as the node keeps it: without white space and "#"."""
    return "".join(c for c in v if c not in " \t\n\r\v\f#")


def _verifier_holds(verifier, tags):
    """Evaluates a stripped verifier string (the whole text "true"; qualifier
    names, the constants 1 and 0, "!", "&" binding tighter than "|",
    parentheses) against the address's tags."""
    if verifier == "true":
        return True
    names = {t.replace("#", "") for t in tags}
    tokens = re.findall(r"[A-Za-z0-9._]+|[!&|()]", verifier)
    pos = 0

    def peek():
        return tokens[pos] if pos < len(tokens) else None

    def take():
        nonlocal pos
        pos += 1
        return tokens[pos - 1]

    def atom():
        t = take()
        if t == "!":
            return not atom()
        if t == "(":
            v = either()
            take()
            return v
        return t == "1" or t != "0" and t in names

    def both():
        v = atom()
        while peek() == "&":
            take()
            v = atom() and v
        return v

    def either():
        v = both()
        while peek() == "|":
            take()
            v = both() or v
        return v

    return either() if tokens else False


def _verified(n, name, addr):
    verifier = _restricted(n)["verifiers"].get(name)
    if verifier is None:
        return False
    return _verifier_holds(verifier, _restricted(n)["tags"].get(addr, []))


def _need_right(n, token):
    if not n.asset_coins(token):
        raise RpcError(-32600, "Wallet doesn't have asset: %s" % token)


def _right_tx(n, token, change, burn=None, outs=()):
    t, i, o = n.asset_coins(token)[0]
    all_outs = ([burn] if burn else []) + [
        {"addr": change or o["addr"], "sats": 0, "asset": {"name": token, "sats": o["asset"]["sats"], "kind": "t"}}]
    return n.send(all_outs + list(outs), extra_inputs=[{"txid": t, "vout": i}])


@method("issuequalifierasset", read_only=False)
def issuequalifierasset(n, p):
    _need_wallet(n)
    _assets_active(n)
    name = _str(p, 0, "asset_name")
    if not name.startswith("#"):
        name = "#" + name
    if not ROOT_QUALIFIER.match(name):
        raise RpcError(RPC_INVALID_PARAMETER, "Invalid asset name: %s" % name)
    _used(n, name)
    qty = _asset_qty(_arg(p, 1, 1), 0)
    if qty < COIN or qty > 10 * COIN:
        raise RpcError(RPC_INVALID_PARAMETER, "Invalid parameter: qty must be between 1 and 10")
    to = _arg(p, 2, "") or None
    n.need_unlocked()
    refused = _refused_in_mempool(n, name, QUALIFIER_REJECT)
    to = to or n.next_address(False)
    cost = (100 if "/" in name else 1000) * COIN
    txid = n.send([{"addr": n.params["burn"]["root"], "sats": cost},
                   {"addr": to, "sats": 0, "asset": {"name": name, "sats": qty, "kind": "q", "units": 0,
                                                     "reissuable": False}}])
    _commit_refused(n, txid, refused)
    ipfs = _arg(p, 5, "") if _bool(p, 4, False) else ""
    _new_asset(n, name, qty, 0, False, ipfs, txid)
    return [txid]


# The reject reasons' own prefixes (CheckTxAssets of v4.6.1, the missing
# dash included).
QUALIFIER_REJECT = "bad-txns-issue-qualfier-contextual"
RESTRICTED_REJECT = "bad-txns-issue-restricted-contextual"


@method("issuerestrictedasset", read_only=False)
def issuerestrictedasset(n, p):
    _need_wallet(n)
    _assets_active(n)
    name = _str(p, 0, "asset_name")
    if not name.startswith("$") or asset_kind(name[1:]) != "root":
        raise RpcError(RPC_INVALID_PARAMETER, "Invalid asset name: %s" % name)
    _used(n, name)
    units = _int(p, 5, 0)
    qty = _asset_qty(_arg(p, 1), units)
    verifier = _str(p, 2, "verifier")
    to = _str(p, 3, "to_address")
    if n.decode_address(to) is None:
        raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Raven address: " + to)
    n.need_unlocked()
    _need_right(n, name[1:] + "!")
    refused = _refused_in_mempool(n, name, RESTRICTED_REJECT)
    txid = _right_tx(n, name[1:] + "!", _arg(p, 4, "") or None, {"addr": n.params["burn"]["root"], "sats": 1500 * COIN},
                     [{"addr": to, "sats": 0, "asset": {"name": name, "sats": qty, "kind": "q", "units": units,
                                                        "reissuable": _bool(p, 6, True)}}])
    _commit_refused(n, txid, refused)
    _new_asset(n, name, qty, units, _bool(p, 6, True), _arg(p, 8, "") if _bool(p, 7, False) else "", txid)
    _restricted(n)["verifiers"][name] = _stripped_verifier(verifier)
    return [txid]


@method("reissuerestrictedasset", read_only=False)
def reissuerestrictedasset(n, p):
    _need_wallet(n)
    name = _str(p, 0, "asset_name")
    a = n.st["assets"].get(name)
    if a is None or not name.startswith("$"):
        raise RpcError(RPC_INVALID_PARAMETER, "Asset not found: %s" % name)
    if not a["reissuable"]:
        raise RpcError(RPC_INVALID_PARAMETER, "Asset is not reissuable")
    qty = _asset_qty(_arg(p, 1, 0), a["units"])
    to = _str(p, 2, "to_address")
    n.need_unlocked()
    _need_right(n, name[1:] + "!")
    outs = [{"addr": to, "sats": 0, "asset": {"name": name, "sats": qty, "kind": "r"}}] if qty else []
    txid = _right_tx(n, name[1:] + "!", _arg(p, 5, "") or None, _burn(n, "reissue"), outs)
    a["sats"] += qty
    if _bool(p, 3, False):
        _restricted(n)["verifiers"][name] = _stripped_verifier(_arg(p, 4, ""))
    return [txid]


def _tag_call(n, p, add):
    tag, addr = _str(p, 0, "tag_name"), _str(p, 1, "to_address")
    if n.decode_address(addr) is None:
        raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Raven address: " + addr)
    n.need_unlocked()
    _need_right(n, tag)
    tags = _restricted(n)["tags"].setdefault(addr, [])
    if add and tag in tags or not add and tag not in tags:
        raise RpcError(RPC_INVALID_PARAMETER, "Invalid parameter: the address %s the tag %s" % (
            "already has" if add else "does not have", tag))
    txid = _right_tx(n, tag, _arg(p, 2, "") or None)
    tags.append(tag) if add else tags.remove(tag)
    return [txid]


@method("addtagtoaddress", read_only=False)
def addtagtoaddress(n, p):
    _need_wallet(n)
    return _tag_call(n, p, True)


@method("removetagfromaddress", read_only=False)
def removetagfromaddress(n, p):
    _need_wallet(n)
    return _tag_call(n, p, False)


def _freeze_call(n, p, freeze):
    name, addr = _str(p, 0, "asset_name"), _str(p, 1, "address")
    if n.decode_address(addr) is None:
        raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Raven address: " + addr)
    n.need_unlocked()
    _need_right(n, name.lstrip("$") + "!")
    txid = _right_tx(n, name.lstrip("$") + "!", _arg(p, 2, "") or None)
    frozen = _restricted(n)["frozen"].setdefault(addr, [])
    if freeze and name not in frozen:
        frozen.append(name)
    if not freeze and name in frozen:
        frozen.remove(name)
    return [txid]


@method("freezeaddress", read_only=False)
def freezeaddress(n, p):
    _need_wallet(n)
    return _freeze_call(n, p, True)


@method("unfreezeaddress", read_only=False)
def unfreezeaddress(n, p):
    _need_wallet(n)
    return _freeze_call(n, p, False)


def _global_call(n, p, freeze):
    name = _str(p, 0, "asset_name")
    n.need_unlocked()
    _need_right(n, name.lstrip("$") + "!")
    txid = _right_tx(n, name.lstrip("$") + "!", _arg(p, 1, "") or None)
    g = _restricted(n)["global_frozen"]
    if freeze and name not in g:
        g.append(name)
    if not freeze and name in g:
        g.remove(name)
    return [txid]


@method("freezerestrictedasset", read_only=False)
def freezerestrictedasset(n, p):
    _need_wallet(n)
    return _global_call(n, p, True)


@method("unfreezerestrictedasset", read_only=False)
def unfreezerestrictedasset(n, p):
    _need_wallet(n)
    return _global_call(n, p, False)


@method("listtagsforaddress")
def listtagsforaddress(n, p):
    return list(_restricted(n)["tags"].get(_str(p, 0, "address"), []))


@method("listaddressesfortag")
def listaddressesfortag(n, p):
    tag = _str(p, 0, "tag_name")
    return [a for a, tags in _restricted(n)["tags"].items() if tag in tags]


@method("checkaddresstag")
def checkaddresstag(n, p):
    return _str(p, 1, "tag_name") in _restricted(n)["tags"].get(_str(p, 0, "address"), [])


@method("listaddressrestrictions")
def listaddressrestrictions(n, p):
    return list(_restricted(n)["frozen"].get(_str(p, 0, "address"), []))


@method("checkaddressrestriction")
def checkaddressrestriction(n, p):
    return _str(p, 1, "restricted_name") in _restricted(n)["frozen"].get(_str(p, 0, "address"), [])


@method("checkglobalrestriction")
def checkglobalrestriction(n, p):
    return _str(p, 0, "restricted_name") in _restricted(n)["global_frozen"]


@method("getverifierstring")
def getverifierstring(n, p):
    name = _str(p, 0, "restricted_name")
    v = _restricted(n)["verifiers"].get(name)
    if v is None:
        raise RpcError(RPC_INVALID_PARAMETER, "Verifier not found for asset: " + name)
    return v


# ------------------------------------------------------------------ pruned node (words-restore tests)
# Added for the words-restore tests: a node whose settings hold "prune=<MiB>"
# reports itself pruned, keeping blocks from height 1 on once it has any.
_unpruned_blockchaininfo = METHODS["getblockchaininfo"]


def _blockchaininfo_with_pruning(n, p):
    d = _unpruned_blockchaininfo(n, p)
    try:
        target = int(n.conf.get("prune", "0"))
    except ValueError:
        target = 0
    if target > 0 and isinstance(d, dict):
        d["pruned"] = True
        d["pruneheight"] = 1 if n.tip() > 0 else 0
        d["automatic_pruning"] = True
        d["prune_target_size"] = target * 1024 * 1024
    return d


METHODS["getblockchaininfo"] = _blockchaininfo_with_pruning
from . import wallet_backup  # noqa: E402,F401  (backupwallet and its control)
from . import shop_rpc  # noqa: E402,F401  (wraps listtransactions)
from . import receive_rpc  # noqa: E402,F401  (importprivkey; wraps validateaddress, listreceivedbyaddress)
from . import assets_issue  # noqa: E402,F401  (unique issues, sub-qualifiers, listing marks)
from . import swaps_rpc  # noqa: E402,F401  (raw transactions of swaps and market purchases, signature cover)
from . import refunds_rpc  # noqa: E402,F401  (outside payments with their own coins; abandoned payments)
from . import rewards_rpc  # noqa: E402,F401  (snapshot requests and holder rewards)
