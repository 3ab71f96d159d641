"""Checks of the simulated node itself: key derivation against the published
vectors, and one history showing the same way through every listing."""

import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))

from simnode import crypto, rpc  # noqa: E402
from simnode.node import COIN, Node, RpcError  # noqa: E402

ABANDON = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"


class Vectors(unittest.TestCase):
    def test_bip32_vector_1(self):
        seed = bytes.fromhex("000102030405060708090a0b0c0d0e0f")
        k, c = crypto.hd_master(seed)
        self.assertEqual(crypto.xprv(k, c), "xprv9s21ZrQH143K3QTDL4LXw2F7HEK3wJUD2nW2nRk4stbPy6cq3jPPqjiChkVvvNKmPGJxWUtg6LnF5kejMRNNU3TGtRBeJgk33yuGBxrMPHi")
        k1, c1 = crypto.derive(seed, "m/0'")
        fp = crypto.hash160(crypto.pubkey_of(k))[:4]
        self.assertEqual(crypto.xprv(k1, c1, 1, fp, 0x80000000), "xprv9uHRZZhk6KAJC1avXpDAp4MDc3sQKNxDiPvvkX8Br5ngLNv1TxvUxt4cV1rGL5hj6KCesnDYUhd7oWgT11eZG7XnxHrnYeSvkzY7d2bhkJ7")
        k5, _ = crypto.derive(seed, "m/0'/1/2'/2/1000000000")
        self.assertEqual("%064x" % k5, "471b76e389e528d6de6d816857e012c5455051cad6660850e58372a6c3e6e7c8")

    def test_bip39_vectors(self):
        self.assertEqual(crypto.entropy_to_words(bytes(16)), ABANDON)
        self.assertEqual(crypto.words_to_seed(ABANDON, "TREZOR").hex(),
                         "c55257c360c07c72029aebc1b53c05ed0362ada38ead3e3e9efa3708e53495531f09a6987599d18264"
                         "c1e1c92f2cf141630c7a3c4ab7c81b2f001698e7463b04")
        self.assertEqual(crypto.entropy_to_words(b"\x7f" * 16),
                         "legal winner thank year wave sausage worth useful legal winner thank yellow")
        self.assertTrue(crypto.words_valid(ABANDON))
        self.assertFalse(crypto.words_valid(ABANDON.replace("about", "abandon")))

    def test_ripemd160_without_openssl(self):
        self.assertEqual(crypto._ripemd160_py(b"").hex(), "9c1185a5c5e9fc54612808977ee8f548b2258d31")
        self.assertEqual(crypto._ripemd160_py(b"a" * 1000).hex(), crypto.ripemd160(b"a" * 1000).hex())


class NodeCase(unittest.TestCase):
    chain = "regtest"

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="simnode-test-")
        self.n = Node(self.dir, self.chain, {}, lambda text: None)
        self.n.create_wallet(ABANDON)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def call(self, method, *params):
        with self.n.lock:
            return rpc.METHODS[method](self.n, list(params))

    def fails(self, code, method, *params):
        with self.assertRaises(RpcError) as cm:
            self.call(method, *params)
        self.assertEqual(cm.exception.code, code, cm.exception.message)
        return cm.exception.message


class Addresses(NodeCase):
    chain = "main"

    def test_addresses_follow_bip44_coin_175(self):
        seed = crypto.words_to_seed(ABANDON)
        for change, method in ((0, "getnewaddress"), (1, "getrawchangeaddress")):
            for i in range(2):
                addr = self.call(method)
                k, _ = crypto.derive(seed, "m/44'/175'/0'/%d/%d" % (change, i))
                self.assertEqual(addr, crypto.b58check_encode(60, crypto.hash160(crypto.pubkey_of(k))))
                self.assertTrue(addr.startswith("R"))
                v = self.call("validateaddress", addr)
                self.assertTrue(v["ismine"])
                self.assertEqual(v["hdkeypath"], "m/44'/175'/0'/%d/%d" % (change, i))
                self.assertEqual(v["scriptPubKey"], "76a914" + crypto.hash160(crypto.pubkey_of(k)).hex() + "88ac")
        self.assertEqual(self.call("validateaddress", "RXissueAssetXXXXXXXXXXXXXXXXXhhZGt")["ismine"], False)
        self.assertEqual(self.call("validateaddress", "not an address"), {"isvalid": False})


class History(NodeCase):
    def test_one_history_through_every_listing(self):
        self.call("generate", 101)
        self.assertEqual(int(self.call("getbalance")), 5000 * COIN)
        outside = "mipcBbFg9gMiCh81Kj8tqqdgoZub1ZJRfn"
        txid = self.call("sendtoaddress", outside, 12.5)
        sent = [e for e in self.call("listtransactions", "*", 10) if e["txid"] == txid]
        self.assertEqual([(e["category"], int(e["amount"])) for e in sent], [("send", -1250000000)])
        fee = -int(sent[0]["fee"])
        self.assertGreater(fee, 0)
        self.assertEqual(int(self.call("getbalance")), 5000 * COIN - 1250000000 - fee)
        # The spent coinbase is gone from every view at once.
        spent = self.n.st["txs"][txid]["vin"][0]
        self.assertIsNone(self.call("gettxout", spent["txid"], spent["vout"]))
        self.assertNotIn(spent["txid"], [u["txid"] for u in self.call("listunspent", 0)])
        self.assertEqual(self.call("getmempoolinfo")["size"], 1)
        tip = self.call("getbestblockhash")
        self.call("generate", 1)
        self.assertEqual(self.call("getmempoolinfo")["size"], 0)
        since = self.call("listsinceblock", tip)
        self.assertIn(txid, [e["txid"] for e in since["transactions"]])
        self.assertEqual(self.call("gettransaction", txid)["confirmations"], 1)
        total = sum(int(u["amount"]) for u in self.call("listunspent", 1))
        self.assertEqual(total, int(self.call("getbalance")))
        self.assertEqual(self.call("getwalletinfo")["balance"], self.call("getbalance"))

    def test_outside_payment_is_unconfirmed_until_mined(self):
        addr = self.call("getnewaddress", "shop")
        self.n.mine_block(None)
        txid = self.n._add_tx([{"txid": "11" * 32, "vout": 0, "external": True}], [{"addr": addr, "sats": 3 * COIN}])
        self.assertEqual(int(self.call("getunconfirmedbalance")), 3 * COIN)
        self.assertEqual(int(self.call("getreceivedbyaddress", addr, 0)), 3 * COIN)
        self.assertEqual(int(self.call("getreceivedbyaddress", addr)), 0)
        self.n.mine_block(None)
        self.assertEqual(int(self.call("getbalance")), 3 * COIN)
        entry = self.call("listtransactions", "*", 1)[0]
        self.assertEqual((entry["txid"], entry["category"], entry["label"]), (txid, "receive", "shop"))

    def test_insufficient_funds(self):
        self.assertEqual(self.fails(-6, "sendtoaddress", "mipcBbFg9gMiCh81Kj8tqqdgoZub1ZJRfn", 1),
                         "Insufficient funds")
        self.call("generate", 101)
        self.call("issue", "SHOP", 10)
        self.assertEqual(self.fails(-25, "transfer", "SHOP", 11, "mipcBbFg9gMiCh81Kj8tqqdgoZub1ZJRfn"),
                         "Insufficient asset funds")

    def test_raw_transaction_round_trip(self):
        self.call("generate", 101)
        raw = self.call("createrawtransaction", [], {"mipcBbFg9gMiCh81Kj8tqqdgoZub1ZJRfn": 2})
        funded = self.call("fundrawtransaction", raw)
        signed = self.call("signrawtransaction", funded["hex"])
        self.assertTrue(signed["complete"])
        decoded = self.call("decoderawtransaction", signed["hex"])
        txid = self.call("sendrawtransaction", signed["hex"])
        self.assertEqual(decoded["txid"], txid)
        spent = decoded["vin"][0]
        self.assertIsNone(self.call("gettxout", spent["txid"], spent["vout"]))
        self.assertEqual(self.fails(-26, "sendrawtransaction", signed["hex"]), "txn-already-in-mempool")
        self.assertEqual(self.fails(-22, "sendrawtransaction", "zz"), "TX decode failed")


class Sync(NodeCase):
    def test_scripted_sync_and_stall(self):
        self.n.sync.update({"headers": 40, "rate": 100.0})
        info = self.call("getblockchaininfo")
        self.assertEqual((info["blocks"], info["headers"]), (0, 40))
        self.assertTrue(info["initialblockdownload"])
        self.n.tick(0.1)
        info = self.call("getblockchaininfo")
        self.assertEqual(info["blocks"], 10)
        self.assertLess(info["verificationprogress"], 1.0)
        self.n.sync["stalled"] = True
        self.n.tick(1.0)
        self.assertEqual(self.call("getblockcount"), 10)
        self.n.sync["stalled"] = False
        self.n.tick(1.0)
        info = self.call("getblockchaininfo")
        self.assertEqual((info["blocks"], info["headers"], info["verificationprogress"]), (40, 40, 1.0))
        self.assertFalse(info["initialblockdownload"])
        header = self.call("getblockheader", self.call("getbestblockhash"))
        self.assertEqual(header["height"], 40)
        self.assertEqual(self.call("getblockhash", 40), header["hash"])

    def test_reindex_counts_up_then_builds_the_indexes(self):
        for _ in range(30):
            self.n.mine_block(None, quiet=True)
        self.n.st["indexes"]["addressindex"] = {"on": True, "built": False}
        self.n.reindex = {"height": 0, "target": 30, "rate": 100.0}
        self.n.tick(0.1)
        self.assertEqual(self.call("getblockcount"), 10)
        self.assertLess(self.call("getblockchaininfo")["verificationprogress"], 0.5)
        self.fails(-5, "getaddressbalance", {"addresses": [self.call("getnewaddress")]})
        self.n.tick(1.0)
        self.assertIsNone(self.n.reindex)
        self.assertEqual(self.call("getblockcount"), 30)
        self.assertEqual(self.call("getaddressbalance", {"addresses": [self.call("getnewaddress")]})["balance"], 0)


class Wallet(NodeCase):
    def test_lock_cycle(self):
        self.assertEqual(self.fails(-15, "walletpassphrase", "x", 10),
                         "Error: running with an unencrypted wallet, but walletpassphrase was called.")
        self.assertEqual(self.call("getmywords"), {"word_list": ABANDON})
        self.call("encryptwallet", "pw")
        self.assertTrue(self.n.stop_requested.is_set())
        self.assertEqual(self.call("getwalletinfo")["unlocked_until"], 0)
        self.assertEqual(self.fails(-13, "getmywords"),
                         "Error: Please enter the wallet passphrase with walletpassphrase first.")
        self.assertEqual(self.fails(-14, "walletpassphrase", "wrong", 10),
                         "Error: The wallet passphrase entered was incorrect.")
        self.call("walletpassphrase", "pw", 1)
        self.assertGreater(self.call("getwalletinfo")["unlocked_until"], 0)
        self.assertEqual(self.call("getmywords")["word_list"], ABANDON)
        time.sleep(1.1)
        self.fails(-13, "getmywords")
        self.assertEqual(self.call("getwalletinfo")["unlocked_until"], 0)

    def test_words_with_passphrase(self):
        self.n.create_wallet(ABANDON, "TREZOR")
        self.assertEqual(self.call("getmywords"), {"word_list": ABANDON, "passphrase": "TREZOR"})

    def test_backup_abandon_and_sends_from_one_address(self):
        self.call("generate", 101)
        path = os.path.join(self.dir, "copy.dat")
        self.call("backupwallet", path)
        with open(path, encoding="utf-8") as f:
            self.assertIn(ABANDON, f.read())
        txid = self.call("sendtoaddress", "mipcBbFg9gMiCh81Kj8tqqdgoZub1ZJRfn", 1)
        before = int(self.call("getbalance"))
        self.call("abandontransaction", txid)
        self.assertEqual(int(self.call("getbalance")), 5000 * COIN)
        self.assertLess(before, 5000 * COIN)
        src = self.n.block_at(1)["tx"]
        first = self.n.st["txs"][src[0]]["vout"][0]["addr"]
        self.call("sendfromaddress", first, "mipcBbFg9gMiCh81Kj8tqqdgoZub1ZJRfn", 2)
        self.assertEqual(self.fails(-6, "sendfromaddress", first, "mipcBbFg9gMiCh81Kj8tqqdgoZub1ZJRfn", 5000),
                         "Insufficient funds")

    def test_signed_message_verifies(self):
        addr = self.call("getnewaddress")
        sig = self.call("signmessage", addr, "hello")
        self.assertTrue(self.call("verifymessage", addr, sig, "hello"))
        self.assertFalse(self.call("verifymessage", addr, sig, "hello!"))


class Assets(NodeCase):
    def test_asset_listings_agree(self):
        self.call("generate", 101)
        self.call("issue", "ABC", 1000)
        self.call("issue", "ABC/SUB", 5)
        self.call("issueunique", "ABC", ["TAG"])
        out = "mipcBbFg9gMiCh81Kj8tqqdgoZub1ZJRfn"
        self.call("transfer", "ABC", 400, out)
        mine = self.call("listmyassets")
        self.assertEqual({k: int(v) for k, v in mine.items()},
                         {"ABC": 600 * COIN, "ABC!": COIN, "ABC#TAG": COIN, "ABC/SUB": 5 * COIN, "ABC/SUB!": COIN})
        verbose = self.call("listmyassets", "ABC", True)
        self.assertEqual(int(verbose["ABC"]["balance"]), 600 * COIN)
        self.assertEqual(sum(int(o["amount"]) for o in verbose["ABC"]["outpoints"]), 600 * COIN)
        self.assertEqual(list(self.call("listmyassets", "ABC/*")), ["ABC/SUB", "ABC/SUB!"])
        self.assertEqual(self.call("listassets", "ABC*"), ["ABC", "ABC!", "ABC#TAG", "ABC/SUB", "ABC/SUB!"])
        self.assertEqual(int(self.call("getassetdata", "ABC")["amount"]), 1000 * COIN)
        self.assertIsNone(self.call("getassetdata", "NOPE"))
        # Without its index the node answers a sentence instead of the list.
        self.assertTrue(self.call("listaddressesbyasset", "ABC").startswith("_This rpc call is not functional"))
        self.n.st["indexes"]["assetindex"] = {"on": True, "built": True}
        self.call("generate", 1)
        self.assertEqual(int(self.call("listaddressesbyasset", "ABC")[out]), 400 * COIN)

    def test_rights_are_needed_and_kept(self):
        self.call("generate", 102)
        out = "mipcBbFg9gMiCh81Kj8tqqdgoZub1ZJRfn"
        self.fails(-32600, "addtagtoaddress", "#KYC", out)
        self.call("issuequalifierasset", "KYC")
        self.call("addtagtoaddress", "#KYC", out)
        self.assertEqual(self.call("listtagsforaddress", out), ["#KYC"])
        self.assertEqual(self.call("listaddressesfortag", "#KYC"), [out])
        self.call("issue", "GOLD", 10)
        self.call("issuerestrictedasset", "$GOLD", 5, "#KYC", out)
        self.call("freezeaddress", "$GOLD", out)
        self.assertTrue(self.call("checkaddressrestriction", out, "$GOLD"))
        # The owner token stays at its address through every action.
        where = {o["addr"] for t, i, o in self.n.asset_coins("GOLD!")}
        self.assertEqual(len(where), 1)

    def test_address_index_answers_only_when_built(self):
        addr = self.call("getnewaddress")
        self.assertEqual(self.fails(-5, "getaddressbalance", {"addresses": [addr]}),
                         "No information available for address")
        self.n.st["indexes"]["addressindex"] = {"on": True, "built": True}
        self.call("generatetoaddress", 1, addr)
        self.assertEqual(self.call("getaddressbalance", {"addresses": [addr]}),
                         {"balance": 5000 * COIN, "received": 5000 * COIN})
        utxos = self.call("getaddressutxos", {"addresses": [addr]})
        self.assertEqual([(u["assetName"], u["satoshis"]) for u in utxos], [("RVN", 5000 * COIN)])


if __name__ == "__main__":
    unittest.main()
