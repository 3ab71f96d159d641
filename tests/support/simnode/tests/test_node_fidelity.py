"""The simulated node where the real node was seen to answer otherwise: how
it reads its configuration, white space around an address, the network's
hash rate, the order of an issue's outputs, the size of the first block
file, what the wallet and the mempool tell of a transaction the wallet
keeps after it left the mempool, and a mined transaction looked up without
the transaction index."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))

from simnode import ravend, rpc, wallet_rpc  # noqa: E402
from simnode.jsonout import dumps  # noqa: E402
from simnode.node import COIN, Node, RpcError  # noqa: E402

ABANDON = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"
OUTSIDE = "mipcBbFg9gMiCh81Kj8tqqdgoZub1ZJRfn"


class Scratch(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="simnode-fidelity-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class ConfReading(Scratch):
    def read(self, text):
        path = os.path.join(self.dir, "dorod.conf")
        with open(path, "w") as f:
            f.write(text)
        return ravend.read_conf(path)

    def test_settings_are_the_ones_the_node_takes(self):
        cases = [
            ("regtest=1\n[regtest]\nrpcport=29186\n", "rpcport", None),  # no sections in the node
            ("[main]\nrpcuser=a\n", "rpcuser", None),
            ("rpcport=1\nrpcport=2\n", "rpcport", "1"),                  # the first line counts
            ("rpcport=18000 # mine\n", "rpcport", "18000"),              # a comment anywhere
            ("rpcpassword=a#b\n", "rpcpassword", "a"),
            (" \trpcuser = alice \r\n", "rpcuser", "alice"),
            ("noregtest=1\n", "regtest", "0"),
            ("noregtest=0\nregtest=0\n", "regtest", "1"),
            ("regtest=\n", "regtest", ""),
        ]
        for text, key, want in cases:
            with self.subTest(text=text):
                self.assertEqual(self.read(text).get(key), want)
        self.assertEqual(ravend.read_conf(os.path.join(self.dir, "missing.conf")), {})

    def test_switches_are_on_as_the_node_reads_them(self):
        for value, want in (("", True), ("1", True), ("2", True), ("-1", True), (" 1", True), ("12abc", True),
                            ("0", False), ("00", False), ("true", False), ("yes", False), ("x1", False)):
            with self.subTest(value=value):
                self.assertEqual(ravend.on({"k": value}, "k"), want)
        self.assertFalse(ravend.on({}, "k"))
        self.assertTrue(ravend.on({}, "k", True))


class NodeCase(Scratch):
    chain = "regtest"

    def setUp(self):
        super().setUp()
        self.n = Node(self.dir, self.chain, {}, lambda text: None)
        self.n.create_wallet(ABANDON)

    def call(self, method, *params):
        with self.n.lock:
            return rpc.METHODS[method](self.n, list(params))


class AddressSpace(NodeCase):
    def test_received_by_an_address_with_white_space_around_it(self):
        self.call("generate", 101)
        addr = self.call("getnewaddress")
        self.call("sendtoaddress", addr, 3)
        self.call("generate", 1)
        for given in (addr, " " + addr, "\t" + addr, addr + " ", " " + addr + "\n"):
            with self.subTest(given=given):
                self.assertEqual(int(self.call("getreceivedbyaddress", given)), 3 * COIN)
        # Not the wallet's own: nothing received, as the node answers.
        self.assertEqual(dumps(self.call("getreceivedbyaddress", " " + OUTSIDE)), "0.00000000")


class HashRate(NodeCase):
    def mine_at(self, offsets):
        start = self.n.st["blocks"][0]["time"]
        for off in offsets:
            self.n.mine_block(None, t=start + off, quiet=True)

    def test_estimated_from_the_recent_blocks_as_the_node_does(self):
        self.assertEqual(self.call("getnetworkhashps"), 0)  # the genesis block alone
        # 120 blocks over 20 seconds, each worth 2 hashes on regtest: 12.
        self.mine_at([i // 6 for i in range(1, 121)])
        for params, want in (((), "12"), ((60,), "12"), ((120, 60), "12"), ((-1,), "12"), ((4,), "8")):
            with self.subTest(params=params):
                self.assertEqual(dumps(self.call("getnetworkhashps", *params)), want)
        self.assertEqual(dumps(self.call("getmininginfo")["networkhashps"]), "12")
        # Blocks with one time between them give no span: 0.
        self.assertEqual(self.call("getnetworkhashps", 1, 2), 0)
        # Not a whole number: written with its fraction.
        self.mine_at([21, 23, 28])
        self.assertEqual(dumps(self.call("getnetworkhashps", 3)), "0.75")

    def test_a_rate_a_test_sets_is_answered_whole(self):
        self.n.hashps = 1234567.89
        for v in (self.call("getnetworkhashps"), self.call("getmininginfo")["networkhashps"]):
            self.assertEqual(dumps(v), "1234567")


class IssueOutputs(NodeCase):
    def outputs(self, txid):
        """(address, asset name or None) of each output, in order."""
        return [(o["addr"], o["asset"]["name"] if o["asset"] else None) for o in self.n.st["txs"][txid]["vout"]]

    def test_the_new_assets_come_last_after_the_change(self):
        self.call("generate", 101)
        burn = self.n.params["burn"]
        to = self.call("getnewaddress")
        [root] = self.call("issue", "ABC", 1000, to)
        out = self.outputs(root)
        self.assertEqual(out[0], (burn["root"], None))
        self.assertTrue(self.n.is_change(out[1][0]) and out[1][1] is None)
        self.assertEqual(out[2:], [(to, "ABC!"), (to, "ABC")])  # owner token at 2, the asset at 3

        [sub] = self.call("issue", "ABC/SUB", 5, to)
        self.assertEqual([name for _, name in self.outputs(sub)], [None, "ABC!", None, "ABC/SUB!", "ABC/SUB"])
        [unique] = self.call("issueunique", "ABC", ["TAG"], [], to)
        self.assertEqual([name for _, name in self.outputs(unique)], [None, "ABC!", None, "ABC#TAG"])


class AddressIndex(NodeCase):
    """An address holding RVN and an asset, read through the address index."""

    def setUp(self):
        super().setUp()
        self.n.st["indexes"]["addressindex"] = {"on": True, "built": True}
        self.call("generate", 101)
        self.a = self.call("getnewaddress")
        [self.rvn_tx] = [self.call("sendtoaddress", self.a, 3)]
        [self.asset_tx] = self.call("issue", "ABC", 1000, self.a)
        self.call("generate", 1)

    def query(self, **more):
        return dict({"addresses": [self.a]}, **more)

    def test_white_space_around_an_address_finds_the_trimmed_one(self):
        for given in (self.a + " ", " " + self.a, "\t" + self.a + "\n"):
            with self.subTest(given=given):
                utxos = self.call("getaddressutxos", {"addresses": [given]})
                self.assertEqual([(u["address"], u["txid"]) for u in utxos], [(self.a, self.rvn_tx)])

    def test_txids_list_one_asset_unless_assets_are_included(self):
        cases = [
            ((self.query(),), [self.rvn_tx]),
            ((self.query(assetName="*"),), [self.rvn_tx]),
            ((self.query(assetName="ABC"),), [self.asset_tx]),
            ((self.query(), True), [self.rvn_tx, self.asset_tx]),
            ((self.query(), False), [self.rvn_tx]),
        ]
        for params, want in cases:
            with self.subTest(params=params):
                self.assertEqual(sorted(self.call("getaddresstxids", *params)), sorted(want))

    def test_deltas_list_one_asset(self):
        cases = [(self.query(), {("RVN", self.rvn_tx)}), (self.query(assetName="*"), set()),
                 (self.query(assetName="ABC"), {("ABC", self.asset_tx)})]
        for q, want in cases:
            with self.subTest(q=q):
                self.assertEqual({(d["assetName"], d["txid"]) for d in self.call("getaddressdeltas", q)}, want)

    def test_a_height_range_is_read_only_when_both_ends_are_numbers_above_zero(self):
        first = self.call("getblockcount")
        later = self.call("sendtoaddress", self.a, 2)
        self.call("generate", 1)
        top = first + 1
        cases = [
            (self.query(start=top, end=top), [later]),
            (self.query(start=1, end=first), [self.rvn_tx]),
            (self.query(start=top), [self.rvn_tx, later]),       # one end alone: all
            (self.query(start=0, end=top), [self.rvn_tx, later]),  # 0: all
            (self.query(start="1", end=top), [self.rvn_tx, later]),
        ]
        for q, want in cases:
            with self.subTest(q=q):
                self.assertEqual(self.call("getaddresstxids", q), want)
                if isinstance(q.get("start"), int) and q["start"] <= 0:
                    continue
                self.assertEqual(sorted({d["txid"] for d in self.call("getaddressdeltas", q)}), sorted(want))
        for q, why in ((self.query(start=0, end=top), "Start and end is expected to be greater than zero"),
                       (self.query(start=top, end=first), "End value is expected to be greater than start")):
            with self.subTest(q=q), self.assertRaises(RpcError) as e:
                self.call("getaddressdeltas", q)
            self.assertEqual(e.exception.message, why)
        shown = self.call("getaddressdeltas", self.query(start=top, end=top, chainInfo=True))
        self.assertEqual([d["txid"] for d in shown["deltas"]], [later])
        self.assertEqual((shown["start"]["height"], shown["end"]["height"]), (top, top))
        with self.assertRaises(RpcError):
            self.call("getaddressdeltas", self.query(start=top, end=top + 1, chainInfo=True))

    def test_mempool_lists_rvn_unless_assets_are_included(self):
        rvn = self.call("sendtoaddress", self.a, 2)
        [asset] = self.call("transfer", "ABC", 5, self.a)
        for params, want in (((self.query(assetName="*"),), {("RVN", rvn)}), ((self.query(),), {("RVN", rvn)}),
                             ((self.query(), True), {("RVN", rvn), ("ABC", asset)})):
            with self.subTest(params=params):
                got = {(e["assetName"], e["txid"]) for e in self.call("getaddressmempool", *params) if e["satoshis"] > 0}
                self.assertEqual(got, want)


class AssetCalls(NodeCase):
    def setUp(self):
        super().setUp()
        self.call("generate", 101)

    def test_an_issue_with_a_file_needs_its_hash(self):
        for name in ("ABC", "ABC#TAG"):
            if name == "ABC#TAG":
                self.call("issue", "ABC", 10)
            with self.subTest(name=name):
                qty = 1 if "#" in name else 10
                with self.assertRaises(RpcError) as e:
                    self.call("issue", name, qty, "", "", 0, False, True, "")
                self.assertEqual((e.exception.code, e.exception.message), (-32602, "Invalid IPFS/Txid hash"))
                self.assertNotIn(name, self.n.st["assets"])

    def test_amounts_are_written_with_the_assets_units(self):
        self.call("issue", "WHOLE", 1000, "", "", 0)
        self.call("issue", "PART", 12.5, "", "", 2)
        listed = self.call("listassets", "*", True)
        self.assertEqual(dumps(listed["WHOLE"]["amount"]), "1000")
        self.assertEqual(dumps(listed["PART"]["amount"]), "12.50")
        self.assertEqual(dumps(self.call("getassetdata", "WHOLE!")["amount"]), "1")

    def test_a_globally_frozen_restricted_asset_goes_to_no_one(self):
        to = self.call("getnewaddress")
        self.call("issue", "VIP", 10)
        self.call("issuerestrictedasset", "$VIP", 5, "true", to)
        self.call("generate", 1)
        self.call("freezerestrictedasset", "$VIP")
        with self.assertRaises(RpcError) as e:
            self.call("transfer", "$VIP", 1, self.call("getnewaddress"))
        self.assertEqual(e.exception.message,
                         "Unable to transfer restricted asset, this restricted asset has been globally frozen")
        self.call("unfreezerestrictedasset", "$VIP")
        self.assertEqual(len(self.call("transfer", "$VIP", 1, self.call("getnewaddress"))), 1)


class KeptTransactions(NodeCase):
    """gettransaction answers every transaction of the wallet: confirmations
    is GetDepthInMainChain, negative for one a mined spend conflicts with
    (nIndex -1), 0 for an abandoned one (hashBlock ABANDON_HASH) and for one
    in the mempool; getrawtransaction and getmempoolentry find only the last;
    sendrawtransaction of the others fails in AcceptToMemoryPool."""

    def setUp(self):
        super().setUp()
        self.call("generate", 101)

    def fails(self, method, *params):
        with self.assertRaises(RpcError) as cm:
            self.call(method, *params)
        return cm.exception.code, cm.exception.message

    def paid(self):
        txid = self.call("sendtoaddress", OUTSIDE, 1)
        return txid, self.call("gettransaction", txid)["hex"]

    def control(self, name, arg):
        with self.n.lock:
            return wallet_rpc.CONTROLS[name](None, self.n, arg)

    def test_three_states(self):
        missing = "No such mempool transaction. Use -txindex to enable blockchain transaction queries. " \
                  "Use gettransaction for wallet transactions."
        # The block last: a later one would mine the others' spends too.
        conflicted, conflicted_hex = self.paid()
        self.control("sim_double_spend", {"txid": conflicted, "mine": True})
        pooled, _ = self.paid()
        abandoned, abandoned_hex = self.paid()
        self.control("sim_evict", abandoned)
        self.call("abandontransaction", abandoned)
        spent_again = self.control("sim_double_spend", {"txid": abandoned})
        cases = [(pooled, 0, True), (abandoned, 0, False), (conflicted, -1, False)]
        for txid, confirmations, in_pool in cases:
            with self.subTest(txid=txid):
                got = self.call("gettransaction", txid)
                self.assertEqual(got["confirmations"], confirmations)
                self.assertEqual(got["trusted"], in_pool)
                self.assertNotIn("abandoned", got)
                self.assertEqual([e["abandoned"] for e in got["details"] if e["category"] == "send"],
                                 [txid == abandoned])
                self.assertEqual(txid in self.call("getrawmempool"), in_pool)
                if in_pool:
                    self.assertEqual(self.call("getmempoolentry", txid)["ancestorcount"], 1)
                    self.assertEqual(len(self.call("getrawtransaction", txid)) > 0, True)
                else:
                    self.assertEqual(self.fails("getmempoolentry", txid), (-5, "Transaction not in mempool"))
                    self.assertEqual(self.fails("getrawtransaction", txid), (-5, missing))
        self.assertEqual(self.fails("sendrawtransaction", abandoned_hex), (-26, "18: txn-mempool-conflict"))
        self.assertEqual(self.fails("sendrawtransaction", conflicted_hex), (-25, "Missing inputs"))
        # A conflict deepens with the chain; the conflicted one's coins are no coins.
        # Its coins free again, an abandoned transaction's bytes go back into the mempool.
        self.control("sim_evict", spent_again)
        self.call("abandontransaction", spent_again)
        self.assertEqual(self.call("sendrawtransaction", abandoned_hex), abandoned)
        self.assertIn(abandoned, self.call("getrawmempool"))
        self.assertEqual(self.call("gettransaction", abandoned)["details"][0]["abandoned"], False)
        self.assertEqual(self.fails("getmempoolentry", "xy"), (-8, "parameter 1 must be hexadecimal string (not 'xy')"))
        # A conflict deepens with the chain; the conflicted one's coins are no coins.
        self.call("generate", 1)
        self.assertEqual(self.call("gettransaction", conflicted)["confirmations"], -2)
        self.assertNotIn(conflicted, [u["txid"] for u in self.call("listunspent", 0)])


class MinedLookups(NodeCase):
    """getrawtransaction without the transaction index finds a mined
    transaction only through a coin of it the chain still holds unspent
    (GetTransaction: the mempool, the index, else AccessByTxid on the chain's
    coins); a spend still in the mempool leaves the coin there."""

    def setUp(self):
        super().setUp()
        self.call("generate", 101)
        self.t = self.call("sendtoaddress", self.call("getnewaddress"), 1)
        self.call("generate", 1)
        # Every coin of the wallet, those of the transaction among them.
        self.sweep = self.call("sendtoaddress", OUTSIDE, self.call("getbalance") / COIN, "", "", True)

    def found(self):
        try:
            return self.call("getrawtransaction", self.t, True)["txid"] == self.t
        except RpcError as e:
            self.assertEqual(e.code, -5)
            return False

    def test_found_while_an_output_is_unspent_in_the_chain(self):
        spent = [i for i in self.call("getrawtransaction", self.sweep, True)["vin"] if i["txid"] == self.t]
        self.assertEqual(len(spent), 2, "the sweep spends both outputs")
        self.assertTrue(self.found(), "spent only in the mempool")
        self.call("generate", 1)
        self.assertFalse(self.found(), "every output spent in a block")
        self.n.st["indexes"]["txindex"] = {"on": True, "built": True}
        self.assertTrue(self.found(), "the transaction index keeps it")


class BlockFile(NodeCase):
    def test_the_first_block_file_is_allocated_whole_from_the_genesis_block_on(self):
        blk = os.path.join(self.dir, "blocks", "blk00000.dat")
        self.n.save()
        self.assertEqual(os.path.getsize(blk), 16 * 1024 * 1024)
        self.call("generate", 10)
        self.n.save()
        self.assertEqual(os.path.getsize(blk), 16 * 1024 * 1024)


if __name__ == "__main__":
    unittest.main()
