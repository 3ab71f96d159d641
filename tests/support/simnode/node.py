"""The simulated node's state and its RPC methods.

One Node holds the chain (blocks, transactions, mempool, assets), the HD
wallet and the node's own settings.  Every RPC method reads and changes this
one state under one lock, so the same history shows the same way through
every listing method.  State is kept in the node's folder (wallet.dat holds
the wallet, simnode-chain.json the chain) so that a restart keeps it."""

import json
import os
import re
import secrets
import threading
import time

from . import crypto, txcodec
from .jsonout import amt

COIN = 100_000_000
BLOCK_SUBSIDY = 5000 * COIN
COINBASE_MATURITY = 100
FEE_PER_KB = 1_000_000  # 0.01 RVN per kB
KEYPOOL = 20
BLOCKFILE_CHUNK = 16 * 1024 * 1024

CHAINS = {
    "main": {"name": "main", "p2pkh": 60, "p2sh": 122, "wif": 128, "coin": 175, "rpcport": 8766,
             "subdir": "", "halving": 2_100_000, "difficulty": 104857.23, "genesis_time": 1514999494,
             "burn": {"root": "RXissueAssetXXXXXXXXXXXXXXXXXhhZGt", "sub": "RXissueSubAssetXXXXXXXXXXXXXWcwhwL",
                      "unique": "RXissueUniqueAssetXXXXXXXXXXWEAe58", "reissue": "RXReissueAssetXXXXXXXXXXXXXXVEFAWu"}},
    "test": {"name": "test", "p2pkh": 111, "p2sh": 196, "wif": 239, "coin": 1, "rpcport": 18766,
             "subdir": "testnet7", "halving": 2_100_000, "difficulty": 1.0, "genesis_time": 1537466400,
             "burn": {"root": "n1issueAssetXXXXXXXXXXXXXXXXWdnemQ", "sub": "n1issueSubAssetXXXXXXXXXXXXXbNiH6v",
                      "unique": "n1issueUniqueAssetXXXXXXXXXXS4695i", "reissue": "n1ReissueAssetXXXXXXXXXXXXXXWG9NLd"}},
    "regtest": {"name": "regtest", "p2pkh": 111, "p2sh": 196, "wif": 239, "coin": 1, "rpcport": 18443,
                "subdir": "regtest", "halving": 150, "difficulty": 4.656542373906925e-10, "genesis_time": 1537466400,
                "burn": {"root": "n1issueAssetXXXXXXXXXXXXXXXXWdnemQ", "sub": "n1issueSubAssetXXXXXXXXXXXXXbNiH6v",
                         "unique": "n1issueUniqueAssetXXXXXXXXXXS4695i", "reissue": "n1ReissueAssetXXXXXXXXXXXXXXWG9NLd"}},
}
# Run after each block is connected, with the node (the reward methods'
# pass over their distributions).
BLOCK_HOOKS = []
ISSUE_COST = {"root": 500 * COIN, "sub": 100 * COIN, "unique": 5 * COIN, "reissue": 100 * COIN}
# The node's names of the asset output kinds (an owner token is issued as a new asset).
ASSET_OUTPUT_TYPE = {"q": "new_asset", "o": "new_asset", "r": "reissue_asset", "t": "transfer_asset"}
INDEXES = ("addressindex", "assetindex", "spentindex", "timestampindex", "txindex")

# Error codes of the node's RPC interface.
RPC_MISC_ERROR = -1
RPC_TYPE_ERROR = -3
RPC_INVALID_ADDRESS_OR_KEY = -5
RPC_WALLET_INSUFFICIENT_FUNDS = -6
RPC_INVALID_PARAMETER = -8
RPC_DESERIALIZATION_ERROR = -22
RPC_VERIFY_ERROR = -25
RPC_VERIFY_REJECTED = -26
RPC_VERIFY_ALREADY_IN_CHAIN = -27
RPC_IN_WARMUP = -28
RPC_WALLET_UNLOCK_NEEDED = -13
RPC_WALLET_PASSPHRASE_INCORRECT = -14
RPC_WALLET_WRONG_ENC_STATE = -15
RPC_METHOD_NOT_FOUND = -32601

UNLOCK_NEEDED = "Error: Please enter the wallet passphrase with walletpassphrase first."
ASSET_INDEX_OFF = ("_This rpc call is not functional unless -assetindex is enabled. To enable, please run "
                   "the wallet with -assetindex, this will require a reindex to occur")


class RpcError(Exception):
    def __init__(self, code, message):
        super().__init__(message)
        self.code, self.message = code, message


class NodeStop(Exception):
    """Raised by a method after its answer is ready when the node must stop."""


def _atomic_write(path, text):
    tmp = "%s.tmp-%d" % (path, os.getpid())
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


# The wallet's secrets are kept in the file as hex, as the real wallet keeps
# them in its own binary form: a test that looks for the words in plain text
# in the node's files then only finds what somebody else wrote there.
_WALLET_SECRETS = ("words", "passphrase")


def _wallet_to_file(w):
    out = dict(w)
    for k in _WALLET_SECRETS:
        if k in out:
            out[k + "_hex"] = out.pop(k).encode("utf-8").hex()
    return out


def _wallet_from_file(d):
    for k in _WALLET_SECRETS:
        if k + "_hex" in d:
            d[k] = bytes.fromhex(d.pop(k + "_hex")).decode("utf-8")
    return d


def _makes_asset(output):
    """An output that issues or reissues an asset (not a transfer)."""
    return bool(output.get("asset")) and output["asset"]["kind"] in ("q", "o", "r")


def _arg(params, i, default=None):
    return params[i] if len(params) > i and params[i] is not None else default


def _sats(v, what="amount"):
    if isinstance(v, bool) or not isinstance(v, (int, float, str)):
        raise RpcError(RPC_TYPE_ERROR, "Amount is not a number or string")
    try:
        s = round(float(v) * COIN)
    except ValueError:
        raise RpcError(RPC_TYPE_ERROR, "Invalid amount")
    if s < 0 or s > 21_000_000_000 * COIN:
        raise RpcError(RPC_TYPE_ERROR, "Amount out of range")
    return s


ROOT_RE = re.compile(r"^[A-Z0-9._]{3,30}$")
SUB_RE = re.compile(r"^[A-Z0-9._]+$")
TAG_RE = re.compile(r"^[-A-Za-z0-9@$%&*()\[\]{}_.?:]+$")


def asset_kind(name):
    """root, sub, unique, owner or None for an invalid name."""
    if name.endswith("!"):
        return "owner" if asset_kind(name[:-1]) in ("root", "sub") else None
    if "#" in name:
        base, tag = name.split("#", 1)
        return "unique" if asset_kind(base) in ("root", "sub") and TAG_RE.match(tag) else None
    parts = name.split("/")
    if not ROOT_RE.match(parts[0]) or parts[0] in ("RVN", "RAVEN", "RAVENCOIN"):
        return None
    for p in parts:
        if not p or not SUB_RE.match(p) or p[0] in "._" or p[-1] in "._" or ".." in p or "__" in p:
            return None
    return "root" if len(parts) == 1 else "sub"


class Node:
    def __init__(self, netdir, chain, conf, log):
        self.netdir = netdir
        self.params = CHAINS[chain]
        self.conf = conf          # settings from the command line and the config file
        self.log = log            # callable(text) appending to debug.log
        self.lock = threading.RLock()
        self.started = time.time()
        self.warmup = None        # warm-up text while the node still loads
        self.stop_requested = threading.Event()
        self.reindex = None       # {"kind", "height", "target", "rate"} while a reindex runs
        self.rescan_abort = False
        self.rescanning = False   # a "rescanblockchain" is under way; other calls wait for it
        self.rescan_seconds = float(conf.get("simrescanseconds", 0))
        self.faults = []          # fault rules, see server.py
        self.refuse_until = 0.0
        self.sync = {"headers": None, "rate": float(conf.get("simsyncrate", 50)), "stalled": False, "carry": 0.0}
        # Blocks at the chain's end held but not yet connected, as after an
        # unclean stop: the coins were saved at an older tip, the block index
        # (saved more often) knows the later headers.
        self.behind = 0
        # Whether the block index shows the headers of those blocks: ravend
        # out of its warm-up after an unclean stop first answers from the
        # tip it last flushed with no peer and its headers at that tip too
        # (its address and transaction indexes, written with each block,
        # still hold the later blocks' entries), and only hears of the
        # blocks again once peers connect.
        self.behind_headers = True
        self.peers = []
        # A rate a test sets; without one it is estimated from the chain.
        self.hashps = float(conf["simhashps"]) if "simhashps" in conf else None
        self._keycache = {}
        self._acct = {}
        self._saved_at = 0.0
        self._load()

    # ------------------------------------------------------------ persistence

    def _paths(self):
        return os.path.join(self.netdir, "simnode-chain.json"), os.path.join(self.netdir, "wallet.dat")

    def _load(self):
        cpath, wpath = self._paths()
        if os.path.exists(cpath):
            with open(cpath, encoding="utf-8") as f:
                self.st = json.load(f)
        else:
            g = self._block_hash("", 0, self.params["genesis_time"])
            self.st = {"blocks": [{"hash": g, "height": 0, "time": self.params["genesis_time"], "tx": []}],
                       "txs": {}, "order": [], "spent": {}, "assets": {}, "messages": [],
                       "indexes": {k: {"on": False, "built": False} for k in INDEXES},
                       "corrupt": False, "ibd_latched": False}
        if os.path.exists(wpath):
            with open(wpath, encoding="utf-8") as f:
                self.w = _wallet_from_file(json.load(f))
        else:
            self.w = None

    def save(self):
        cpath, wpath = self._paths()
        self._saved_at = time.time()
        with self.lock:
            _atomic_write(cpath, json.dumps(self.st))
            if self.w is not None:
                _atomic_write(wpath, json.dumps(_wallet_to_file(self.w)))
            blocks = os.path.join(os.path.dirname(cpath), "blocks")
            os.makedirs(blocks, exist_ok=True)
            os.makedirs(os.path.join(os.path.dirname(cpath), "chainstate"), exist_ok=True)
            # The node allocates its block files in steps of 16 MiB, the
            # first as soon as it writes the genesis block.
            used = 285 + 250 * (len(self.st["blocks"]) - 1)
            with open(os.path.join(blocks, "blk00000.dat"), "ab") as f:
                f.truncate(-(-used // BLOCKFILE_CHUNK) * BLOCKFILE_CHUNK)

    # ------------------------------------------------------------ wallet keys

    def create_wallet(self, words=None, passphrase=""):
        if words is None:
            words = crypto.entropy_to_words(secrets.token_bytes(16))
        self._keycache = {}
        self.w = {"words": words, "passphrase": passphrase, "encrypted": False, "salt": "", "pass_hash": "",
                  "unlocked_until": 0, "next": [0, 0], "addrs": {}, "labels": {}, "created": int(time.time()),
                  "subscriptions": []}
        self._top_up()

    def _account(self, change):
        key = (self.w["words"], self.w["passphrase"], change)
        if key not in self._acct:
            seed = crypto.words_to_seed(self.w["words"], self.w["passphrase"])
            k, c = crypto.derive(seed, "m/44'/%d'/0'/%d" % (self.params["coin"], change))
            self._acct[key] = (k, c, crypto.pubkey_of(k))
        return self._acct[key]

    def _derive(self, change, index):
        k, c, pub = self._account(change)
        priv, _ = crypto.hd_child(k, c, index, pub)
        pub = crypto.pubkey_of(priv)
        return priv, pub, crypto.b58check_encode(self.params["p2pkh"], crypto.hash160(pub))

    def _top_up(self):
        # The real wallet keeps a key pool ahead of the handed-out keys; the
        # simulated one keeps KEYPOOL keys per chain.
        have = {}
        for a, (ch, i) in self.w["addrs"].items():
            have[ch] = max(have.get(ch, -1), i)
        for ch in (0, 1):
            for i in range(have.get(ch, -1) + 1, self.w["next"][ch] + KEYPOOL):
                _, _, addr = self._derive(ch, i)
                self.w["addrs"][addr] = [ch, i]

    def keypath(self, addr):
        ch, i = self.w["addrs"][addr]
        return "m/44'/%d'/0'/%d/%d" % (self.params["coin"], ch, i)

    def privkey(self, addr):
        ch, i = self.w["addrs"][addr]
        if (ch, i) not in self._keycache:
            self._keycache[(ch, i)] = self._derive(ch, i)[:2]
        return self._keycache[(ch, i)]

    def next_address(self, change, label=None):
        ch = 1 if change else 0
        i = self.w["next"][ch]
        self.w["next"][ch] = i + 1
        self._top_up()
        addr = next(a for a, (c, j) in self.w["addrs"].items() if c == ch and j == i)
        if label is not None and not change:
            self.w["labels"][addr] = label
        return addr

    def network_address(self):
        """An address of someone else on the network (miners, payers)."""
        return crypto.b58check_encode(self.params["p2pkh"], crypto.hash160(b"simulated network"))

    def is_mine(self, addr):
        return self.w is not None and addr in self.w["addrs"]

    def is_change(self, addr):
        return self.is_mine(addr) and self.w["addrs"][addr][0] == 1

    def locked(self):
        if not self.w["encrypted"]:
            return False
        return time.time() + getattr(self, "clock_offset", 0.0) >= self.w["unlocked_until"]

    def need_unlocked(self):
        if self.locked():
            raise RpcError(RPC_WALLET_UNLOCK_NEEDED, UNLOCK_NEEDED)

    def _pass_ok(self, p):
        return crypto.sha256((self.w["salt"] + p).encode()).hex() == self.w["pass_hash"]

    def _set_pass(self, p):
        self.w["salt"] = secrets.token_hex(8)
        self.w["pass_hash"] = crypto.sha256((self.w["salt"] + p).encode()).hex()

    # ------------------------------------------------------------ addresses

    def decode_address(self, addr):
        """(hash160, is_p2sh) or None.  As the node's Base58 reading, white
        space at either end is skipped: such an address pays the trimmed one."""
        if not isinstance(addr, str):
            return None
        d = crypto.b58check_decode(addr.strip(" \t\n\v\f\r"))
        if d is None or len(d[1]) != 20:
            return None
        if d[0] == self.params["p2pkh"]:
            return d[1], False
        if d[0] == self.params["p2sh"]:
            return d[1], True
        return None

    def script_for(self, addr, asset=None):
        d = self.decode_address(addr)
        if d is None:
            # Burn addresses are vanity strings; give them a stable script.
            return txcodec.output_script(crypto.hash160(addr.encode()), False, asset)
        return txcodec.output_script(d[0], d[1], asset)

    def address_of_script(self, script):
        p = txcodec.parse_script(script)
        if p["hash"] is None:
            return None, p
        ver = self.params["p2sh"] if p["type"] == "scripthash" else self.params["p2pkh"]
        return crypto.b58check_encode(ver, p["hash"]), p

    # ------------------------------------------------------------ chain

    @staticmethod
    def _block_hash(prev, height, t):
        return crypto.sha256d(("%s|%d|%d|%s" % (prev, height, t, secrets.token_hex(4))).encode())[::-1].hex()

    def tip(self):
        h = len(self.st["blocks"]) - 1 - self.behind
        if self.reindex is not None:
            h = min(h, int(self.reindex["height"]))
        return h

    def headers(self):
        h = self.tip()
        if self.reindex is None and self.behind and self.behind_headers:
            h = len(self.st["blocks"]) - 1
        if self.reindex is None and self.sync["headers"] is not None:
            h = max(h, self.sync["headers"])
        return h

    def connected(self, tx):
        """Whether a block the node has connected holds the transaction."""
        return tx["height"] is not None and tx["height"] <= self.tip()

    def block_at(self, h):
        return self.st["blocks"][h]

    def confirmations(self, tx):
        if tx.get("height") is None:
            return -self.conflict_depth(tx)
        if tx["height"] > self.tip():
            return 0
        return self.tip() - tx["height"] + 1

    def conflict_depth(self, tx, judged=None):
        """How deep the deepest block lies that holds another spend of a coin
        this unmined transaction, or an unmined one it spends from, spends; 0
        for none.  The wallet marks such a transaction conflicted (nIndex -1,
        hashBlock that block): its depth in the chain reads negative."""
        # A chain of unmined sends, each spending several coins of the one
        # before, reaches each ancestor once per coin: judged once, kept.
        judged = {} if judged is None else judged
        depth = 0
        for i in tx["vin"]:
            spender = self.st["spent"].get("%s:%d" % (i["txid"], i["vout"]))
            other = self.st["txs"].get(spender) if spender not in (None, tx["txid"]) else None
            if other is not None and other["height"] is not None and other["height"] <= self.tip():
                depth = max(depth, self.tip() - other["height"] + 1)
            parent = self.st["txs"].get(i["txid"])
            if parent is not None and parent["height"] is None:
                if i["txid"] not in judged:
                    judged[i["txid"]] = self.conflict_depth(parent, judged)
                depth = max(depth, judged[i["txid"]])
        return depth

    def abandoned(self, tx):
        """isAbandoned: marked so, and not conflicted since (that marks the
        conflicting block in its place)."""
        return bool(tx.get("abandoned")) and self.confirmations(tx) == 0

    def in_mempool(self, txid):
        tx = self.st["txs"].get(txid)
        return tx is not None and tx["height"] is None and not tx.get("evicted")

    def mediantime(self, h=None):
        h = self.tip() if h is None else h
        times = sorted(b["time"] for b in self.st["blocks"][max(0, h - 10):h + 1])
        return times[len(times) // 2]

    def network_hashps(self, lookup=120, height=-1):
        """Hashes a second as the node estimates them: the work of the
        `lookup` blocks up to `height` (the tip when -1) over the span of
        their times, 0 without a span.  Written as the node writes the
        number: a whole one without a fraction."""
        if self.hashps is not None:
            return int(self.hashps)
        h = height if 0 <= height < self.tip() else self.tip()
        if h == 0:
            return 0
        if lookup <= 0:
            lookup = h % 2016 + 1  # the blocks since the last difficulty change
        lookup = min(lookup, h)
        times = [b["time"] for b in self.st["blocks"][h - lookup:h + 1]]
        span = max(times) - min(times)
        if span == 0:
            return 0
        # Each block adds the work its target asks for: exactly 2 on regtest.
        work = 2 if self.params["name"] == "regtest" else self.params["difficulty"] * 2 ** 32
        rate = work * lookup / span
        return int(rate) if rate == int(rate) else rate

    def subsidy(self, height):
        halvings = height // self.params["halving"]
        return 0 if halvings >= 64 else BLOCK_SUBSIDY >> halvings

    def mine_block(self, coinbase_addr=None, t=None, quiet=False):
        prev = self.st["blocks"][-1]
        height = prev["height"] + 1
        t = int(t if t is not None else max(time.time(), self.mediantime(prev["height"]) + 1))
        h = self._block_hash(prev["hash"], height, t)
        # A duplicate unique mint stays in the mempool: the block template
        # drops it (bad-txns-issue-unique-contextual-...).
        mempool = [txid for txid in self.st["order"]
                   if self.st["txs"][txid]["height"] is None and not self.st["txs"][txid].get("evicted")
                   and not self.st["txs"][txid].get("unminable")]
        txids = []
        if coinbase_addr is not None:
            fees = sum(self.st["txs"][x].get("fee", 0) for x in mempool)
            cb = self._add_tx([{"coinbase": txcodec.push(height.to_bytes(4, "little")) + secrets.token_bytes(4)}],
                              [{"addr": coinbase_addr, "sats": self.subsidy(height) + fees}], coinbase=True)
            txids.append(cb)
        txids += mempool
        for i, x in enumerate(txids):
            tx = self.st["txs"][x]
            tx["height"], tx["blockhash"], tx["blockindex"], tx["blocktime"] = height, h, i, t
            for o in tx["vout"]:
                a = o["asset"] and self.st["assets"].get(o["asset"]["name"])
                if a and a.get("block_height") is None and o["asset"]["kind"] in ("q", "o"):
                    a["block_height"], a["blockhash"] = height, h
        self.st["blocks"].append({"hash": h, "height": height, "time": t, "tx": txids})
        for hook in BLOCK_HOOKS:
            hook(self)
        if not quiet:
            self.log_tip()
        return h

    def log_tip(self):
        b = self.st["blocks"][self.tip()]
        self.log("UpdateTip: new best=%s height=%d version=0x30000000 log2_work=%.6f tx=%d date='%s' "
                 "progress=%.6f cache=0.0MiB(0txo)" % (
                     b["hash"], b["height"], 1 + b["height"] * 0.001, len(self.st["order"]),
                     time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(b["time"])), self.progress()))

    def progress(self):
        if self.reindex is not None:
            t = self.reindex["target"]
            return min(0.999999, int(self.reindex["height"]) / t) if t else 0.0
        hd = self.headers()
        if hd <= 0:
            return 1.0 if self.reindex is None else 0.0
        return min(1.0, self.tip() / hd) if self.tip() < hd else 1.0

    def ibd(self):
        if self.st["ibd_latched"]:
            return False
        if self.headers() > self.tip() or self.reindex is not None:
            return True
        if self.st["blocks"][self.tip()]["time"] < time.time() - 24 * 3600:
            return True
        self.st["ibd_latched"] = True
        return False

    def tick(self, dt):
        """Moves scripted sync and reindex forward; called by a timer."""
        with self.lock:
            if self.reindex is not None:
                r = self.reindex
                before = int(r["height"])
                r["height"] = min(r["target"], r["height"] + r["rate"] * dt)
                now_h = int(r["height"])
                if now_h // 1000 != before // 1000 or now_h == r["target"]:
                    self.log("Reindexing block file blk00000.dat...")
                if now_h != before:
                    self.log_tip()
                if r["height"] >= r["target"]:
                    self.log("Reindexing finished")
                    for k in INDEXES:
                        if self.st["indexes"][k]["on"]:
                            self.st["indexes"][k]["built"] = True
                    self.reindex = None
                    self.save()
                return
            target = self.sync["headers"]
            if target is None or self.sync["stalled"] or self.tip() >= target:
                return
            self.sync["carry"] += self.sync["rate"] * dt
            n = min(int(self.sync["carry"]), target - self.tip())
            self.sync["carry"] -= n
            now = time.time()
            for _ in range(n):
                left = target - self.tip() - 1
                self.mine_block(None, t=max(self.st["blocks"][-1]["time"] + 1, now - 60 * left), quiet=True)
            if n:
                self.log_tip()
                if time.time() - self._saved_at > 1.0:
                    self.save()

    # ------------------------------------------------------------ transactions

    def _add_tx(self, vin, vout, coinbase=False, fee=0, extra=None, raw=None):
        """vin: [{"txid","vout"}|{"coinbase": bytes}], vout: [{"addr","sats","asset"?}|{"script": bytes, "sats"}]"""
        ins, outs = [], []
        for i in vin:
            if "coinbase" in i:
                ins.append({"coinbase": i["coinbase"]})
            elif i.get("external"):
                ins.append({"txid": i["txid"], "vout": 0, "script": txcodec.push(secrets.token_bytes(72))})
            else:
                src = self.st["txs"][i["txid"]]["vout"][i["vout"]]
                sig = b""
                if self.is_mine(src.get("addr")) and i.get("script") is None:
                    _, pub = self.privkey(src["addr"])
                    sig = txcodec.push(b"\x30" + crypto.sha256(i["txid"].encode() + pub)[:32] * 2 + b"\x01") + txcodec.push(pub)
                ins.append({"txid": i["txid"], "vout": i["vout"], "script": i.get("script") or sig})
        for o in vout:
            script = o.get("script") or self.script_for(o["addr"], o.get("asset"))
            outs.append({"sats": o["sats"] if not o.get("asset") else 0, "script": script})
        raw = raw or txcodec.serialize({"vin": ins, "vout": outs})
        txid = txcodec.txid_of(raw)
        rec_out = []
        for o, so in zip(vout, outs):
            addr, p = self.address_of_script(so["script"])
            if addr is None and o.get("addr"):
                addr = o["addr"]
            rec_out.append({"addr": addr or "", "sats": so["sats"], "asset": p["asset"] if p else None,
                            "script": so["script"].hex()})
        tx = {"txid": txid, "vin": [{"txid": i["txid"], "vout": i["vout"]} for i in vin
                                                   if "coinbase" not in i and not i.get("external")],
              "coinbase": coinbase, "vout": rec_out, "time": int(time.time()), "height": None,
              "fee": fee, "hex": raw.hex()}
        tx.update(extra or {})
        self.st["txs"][txid] = tx
        self.st["order"].append(txid)
        for i in tx["vin"]:
            self.st["spent"]["%s:%d" % (i["txid"], i["vout"])] = txid
        return txid

    def unspent(self, mine_only=True, include_mempool_spends=True):
        """Yields (txid, n, out, tx) for outputs that are not spent (an
        abandoned transaction's outputs are no coins)."""
        for txid in self.st["order"]:
            tx = self.st["txs"][txid]
            # Nor are a conflicted one's.
            if tx.get("abandoned") or (tx["height"] is None and self.conflict_depth(tx)):
                continue
            for n, o in enumerate(tx["vout"]):
                if "%s:%d" % (txid, n) in self.st["spent"]:
                    continue
                if mine_only and not self.is_mine(o["addr"]):
                    continue
                yield txid, n, o, tx

    def abandon(self, txid):
        """AbandonTransaction: the wallet keeps the transaction, listed as
        abandoned, out of the mempool and never mined; the coins it spent
        are the wallet's to spend again.  Its unmined spends are abandoned
        with it."""
        todo = [txid]
        while todo:
            tx = self.st["txs"][todo.pop()]
            if tx["height"] is not None or tx.get("abandoned") or self.conflict_depth(tx):
                continue
            tx["abandoned"] = tx["evicted"] = True
            for i in tx["vin"]:
                key = "%s:%d" % (i.get("txid"), i.get("vout"))
                if self.st["spent"].get(key) == tx["txid"]:
                    del self.st["spent"][key]
            todo += self.spends_of(tx["txid"])
        self.save()

    def spends_of(self, txid):
        """The transactions that spend an output of this one."""
        tx = self.st["txs"][txid]
        return [s for s in (self.st["spent"].get("%s:%d" % (txid, k)) for k in range(len(tx["vout"]))) if s]

    def evict(self, txid):
        """Out of the mempool with every spend of it there, as the mempool
        drops a transaction with its descendants; the wallet keeps them."""
        todo = [txid]
        while todo:
            t = todo.pop()
            if self.in_mempool(t):
                self.st["txs"][t]["evicted"] = True
                todo += self.spends_of(t)

    def from_me(self, tx):
        return any(self.is_mine(self.st["txs"][i["txid"]]["vout"][i["vout"]]["addr"]) for i in tx["vin"])

    def spendable(self, min_conf=0):
        out = []
        for txid, n, o, tx in self.unspent():
            if o["asset"]:
                continue
            c = self.confirmations(tx)
            if tx["coinbase"] and c <= COINBASE_MATURITY:
                continue
            if c < max(1, min_conf) and not (c == 0 and min_conf == 0 and self.from_me(tx)):
                continue
            out.append((txid, n, o, tx))
        out.sort(key=lambda e: -e[2]["sats"])
        return out

    def balances(self):
        bal = unconf = immature = 0
        for txid, n, o, tx in self.unspent():
            if o["asset"]:
                continue
            c = self.confirmations(tx)
            if tx["coinbase"]:
                if c <= COINBASE_MATURITY:
                    immature += o["sats"]
                else:
                    bal += o["sats"]
            elif c >= 1 or self.from_me(tx):
                bal += o["sats"]
            else:
                unconf += o["sats"]
        return bal, unconf, immature

    def fee_rate(self):
        """Satoshis per kB: the wallet's paytxfee ("settxfee"), never below
        the relay minimum."""
        paytxfee = self.w.get("paytxfee", 0) if self.w else 0
        return max(paytxfee, FEE_PER_KB)

    def fee_for(self, nin, nout):
        """The fee of a transaction of nin inputs and nout outputs at the
        wallet's fee rate, by its estimated size."""
        return (10 + 148 * nin + 34 * nout) * self.fee_rate() // 1000

    def fund(self, need, n_out):
        """Chooses wallet coins for need satoshis plus the fee; returns
        (inputs, fee, change)."""
        chosen, total = [], 0
        for c in self.spendable():
            chosen.append(c)
            total += c[2]["sats"]
            fee = self.fee_for(len(chosen), n_out + 1)
            if total >= need + fee:
                return [{"txid": c[0], "vout": c[1]} for c in chosen], fee, total - need - fee
        raise RpcError(RPC_WALLET_INSUFFICIENT_FUNDS, "Insufficient funds")

    def send(self, outputs, extra_inputs=(), extra=None):
        """outputs: list of {"addr","sats","asset"?}; pays RVN outputs and fee
        from the wallet.  Returns the txid.  As the node's wallet builds a
        transaction, the outputs that make or reissue an asset come last,
        after the change."""
        need = sum(o["sats"] for o in outputs if not o.get("asset"))
        ins, fee, change = self.fund(need, len(outputs) + len(extra_inputs))
        made = [o for o in outputs if _makes_asset(o)]
        vout = [o for o in outputs if not _makes_asset(o)]
        if change > 0:
            vout.append({"addr": self.next_address(True), "sats": change})
        return self._add_tx(list(extra_inputs) + ins, vout + made, fee=fee, extra=extra)

    def asset_coins(self, name):
        return [(t, n, o) for t, n, o, tx in self.unspent() if o["asset"] and o["asset"]["name"] == name]

    def holdings(self):
        held = {}
        for t, n, o, tx in self.unspent():
            if o["asset"]:
                held[o["asset"]["name"]] = held.get(o["asset"]["name"], 0) + o["asset"]["sats"]
        return held

    # ------------------------------------------------------------ listings

    def tx_members(self, tx):
        """The members every long listing entry of a wallet transaction
        carries, in the node's order.  The simulated transactions never
        signal replacement, so "bip125-replaceable" is "no" in the mempool too."""
        c = self.confirmations(tx)
        common = {"confirmations": c}
        if tx["coinbase"]:
            common["generated"] = True
        if tx.get("height") is not None and c > 0:
            common.update({"blockhash": tx["blockhash"], "blockindex": tx["blockindex"], "blocktime": tx["blocktime"]})
        else:
            # IsTrusted: never of a conflicted one.
            common["trusted"] = c == 0 and self.trusted(tx)
        common.update({"txid": tx["txid"], "walletconflicts": [], "time": tx["time"], "timereceived": tx["time"],
                       "bip125-replaceable": "no"})
        common.update(self.wallet_notes(tx))
        return common

    def trusted(self, tx):
        """The wallet's IsTrusted of an unconfirmed transaction: its own
        spend, every input its own, still in the mempool."""
        ins = tx["vin"]
        return bool(ins) and not tx.get("evicted") and \
            all(self.is_mine(self.st["txs"][i["txid"]]["vout"][i["vout"]]["addr"]) for i in ins)

    @staticmethod
    def wallet_notes(tx):
        """What the wallet keeps with a payment it made (its mapValue, in key
        order): the send calls' "comment" and "to"."""
        return {k: tx[k] for k in ("comment", "to") if tx.get(k)}

    def wallet_entries(self, tx):
        """listtransactions entries of one transaction.  As ravend's
        GetAmounts: of a transaction the wallet paid, every output but change
        is listed as sent, and change is an output of its own that is not in
        the address book (a change key); change paid to a receiving address
        (fundrawtransaction's changeAddress) is listed as sent and as
        received."""
        c = self.confirmations(tx)
        common = self.tx_members(tx)
        entries = []
        mine_in = self.from_me(tx)
        for n, o in enumerate(tx["vout"]):
            if o["asset"]:
                continue
            mine = self.is_mine(o["addr"])
            if mine_in and not (mine and self.is_change(o["addr"])):
                e = {"account": "", "address": o["addr"], "category": "send", "amount": amt(-o["sats"])}
                label = self.w["labels"].get(o["addr"]) if self.w else None
                if label is not None:
                    e["label"] = label
                e.update({"vout": n, "fee": amt(-tx.get("fee", 0))})
                e.update(common)
                e["abandoned"] = self.abandoned(tx)
                entries.append(e)
            if mine and not (mine_in and self.is_change(o["addr"])):
                if tx["coinbase"]:
                    cat = "generate" if c > COINBASE_MATURITY else ("immature" if c > 0 else "orphan")
                else:
                    cat = "receive"
                e = {"account": "", "address": o["addr"], "category": cat, "amount": amt(o["sats"])}
                label = self.w["labels"].get(o["addr"])
                if label is not None:
                    e["label"] = label
                e["vout"] = n
                e.update(common)
                entries.append(e)
        return entries

    def asset_entries(self, tx, long=True):
        """Asset entries of one transaction (listsinceblock's
        "asset_transactions"; without the transaction's own members when not
        long, as gettransaction's "asset_details").  As the node lists them:
        first what came in, then what went out; change of a transaction of
        ours is neither, and only transfers count as sent."""
        mine_in = self.from_me(tx)
        common = self.tx_members(tx) if long else {}
        message = tx.get("message", "")
        received, sent = [], []
        for n, o in enumerate(tx["vout"]):
            a = o["asset"]
            if not a or (mine_in and self.is_change(o["addr"])):
                continue
            kind = ASSET_OUTPUT_TYPE.get(a.get("kind"), "transfer_asset")
            for category, into, wanted in (("receive", received, self.is_mine(o["addr"])),
                                           ("send", sent, mine_in and kind == "transfer_asset")):
                if not wanted:
                    continue
                e = {"asset_type": kind, "asset_name": a["name"], "amount": amt(a["sats"]), "message": message}
                expires = tx.get("message_expires")
                if message and isinstance(expires, int) and expires > 0:
                    e["message_expires"] = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(expires))
                e.update({"destination": o["addr"], "vout": n, "category": category})
                e.update(common)
                e["abandoned"] = self.abandoned(tx)
                into.append(e)
        return received + sent

    def wallet_txids(self):
        return [t for t in self.st["order"]
                if any(self.is_mine(o["addr"]) for o in self.st["txs"][t]["vout"]) or self.from_me(self.st["txs"][t])]

    def asset_data(self, name):
        a = self.st["assets"].get(name)
        if a is None:
            return None
        # The node writes an asset's amount with the asset's units (owner
        # tokens have none).
        d = {"name": name, "amount": amt(a["sats"], a["units"]), "units": a["units"], "reissuable": 1 if a["reissuable"] else 0,
             "has_ipfs": 1 if a.get("ipfs_hash") else 0}
        if a.get("ipfs_hash"):
            d["ipfs_hash"] = a["ipfs_hash"]
        return d

    def index_ready(self, name):
        i = self.st["indexes"][name]
        return i["on"] and i["built"]
