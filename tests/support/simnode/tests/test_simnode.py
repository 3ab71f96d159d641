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
from simnode.jsonout import dumps  # noqa: E402
from simnode.node import COIN, Node, RpcError  # noqa: E402
from simnode.server import RpcServer  # noqa: E402

ABANDON = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"
LEGAL = "legal winner thank year wave sausage worth useful legal winner thank yellow"
OUTSIDE = "mipcBbFg9gMiCh81Kj8tqqdgoZub1ZJRfn"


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

    def test_bip32_public_vectors(self):
        # Test vectors 1 to 3 of BIP32: extended public keys.
        v1 = bytes.fromhex("000102030405060708090a0b0c0d0e0f")
        v2 = bytes.fromhex("fffcf9f6f3f0edeae7e4e1dedbd8d5d2cfccc9c6c3c0bdbab7b4b1aeaba8a5a29f9c999693908d8a8784817e7b7875"
                           "726f6c696663605d5a5754514e4b484542")
        v3 = bytes.fromhex("4b381541583be4423346c643850da4b320e46a87ae3d2a4e6da11eba819cd4acba45d239319ac14f863b8d5ab5a0d0c6"
                           "4d2e8a1e7d1457df2e5a3c51c73235be")
        cases = [
            (v1, "m/0'", "xpub68Gmy5EdvgibQVfPdqkBBCHxA5htiqg55crXYuXoQRKfDBFA1WEjWgP6LHhwBZeNK1VTsfTFUHCdrfp1bgwQ9x"
                         "v5ski8PX9rL2dZXvgGDnw"),
            (v1, "m/0'/1/2'/2/1000000000", "xpub6H1LXWLaKsWFhvm6RVpEL9P4KfRZSW7abD2ttkWP3SSQvnyA8FSVqNTEcYFgJS2U"
                                           "aFcxupHiYkro49S8yGasTvXEYBVPamhGW6cFJodrTHy"),
            (v2, "m/0/2147483647'/1", "xpub6DF8uhdarytz3FWdA8TvFSvvAh8dP3283MY7p2V4SeE2wyWmG5mg5EwVvmdMVCQcoNJxGoWa"
                                      "U9DCWh89LojfZ537wTfunKau47EL2dhHKon"),
            (v3, "m/0'", "xpub68NZiKmJWnxxS6aaHmn81bvJeTESw724CRDs6HbuccFQN9Ku14VQrADWgqbhhTHBaohPX4CjNLf9fq9MYo6oDa"
                         "PPLPxSb7gwQN3ih19Zm4Y"),
        ]
        for seed, path, want in cases:
            self.assertEqual(crypto.xpub_at(seed, path), want, path)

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

    def test_send_amounts_the_node_refuses(self):
        self.call("generate", 101)
        for amount, code, text in ((0, -3, "Invalid amount for send"), (-1, -3, "Amount out of range"),
                                   (0.123456789, -3, "Invalid amount"), ("1.000000001", -3, "Invalid amount")):
            with self.subTest(amount=amount):
                self.assertEqual(self.fails(code, "sendtoaddress", OUTSIDE, amount), text)
                self.assertEqual(self.fails(code, "sendmany", "", {OUTSIDE: amount}), text)
        self.assertEqual(self.fails(-5, "sendtoaddress", "nope", 1), "Invalid address")
        self.assertEqual(len(self.call("sendtoaddress", OUTSIDE, "0.12345678")), 64)

    def test_fee_follows_the_wallet_fee_rate(self):
        self.call("generate", 101)
        raw = self.call("createrawtransaction", [], {OUTSIDE: "1.50000000"})
        base = int(self.call("fundrawtransaction", raw, {"lockUnspents": False})["fee"])
        self.call("settxfee", 0.1)
        dear = int(self.call("fundrawtransaction", raw, {"lockUnspents": False})["fee"])
        self.assertEqual(dear, base * 10)
        txid = self.call("sendtoaddress", OUTSIDE, 1)
        self.assertEqual(-int(self.call("gettransaction", txid)["fee"]), self.n.fee_for(1, 2))
        # Below the relay minimum the minimum holds.
        self.call("settxfee", 0)
        self.assertEqual(int(self.call("fundrawtransaction", raw)["fee"]), base)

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
        # A resend from the mempool is relayed again; once mined it is refused.
        self.assertEqual(self.call("sendrawtransaction", signed["hex"]), txid)
        self.assertEqual(len(self.call("getrawmempool")), 1)
        self.call("generate", 1)
        self.assertEqual(self.fails(-27, "sendrawtransaction", signed["hex"]), "transaction already in block chain")
        self.assertEqual(self.fails(-22, "sendrawtransaction", "zz"), "TX decode failed")


class Sync(NodeCase):
    def test_scripted_sync_and_stall(self):
        self.n.sync.update({"headers": 40, "rate": 100.0})
        info = self.call("getblockchaininfo")
        self.assertEqual((info["blocks"], info["headers"]), (0, 40))
        # The node keeps its initial-download state to itself.
        self.assertNotIn("initialblockdownload", info)
        self.assertEqual(info["difficulty_algorithm"], "DGW-180")
        self.assertTrue(self.n.ibd())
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
        self.assertFalse(self.n.ibd())
        header = self.call("getblockheader", self.call("getbestblockhash"))
        self.assertEqual(header["height"], 40)
        self.assertEqual(self.call("getblockhash", 40), header["hash"])

    def test_blocks_held_behind_the_headers_after_an_unclean_stop(self):
        addr = self.call("getnewaddress")
        self.call("generatetoaddress", 101, addr)
        txid = self.call("sendtoaddress", self.call("getnewaddress"), 1)
        spent = self.call("getrawtransaction", txid, True)["vin"][0]
        self.call("generate", 1)
        self.assertIsNone(self.call("gettxout", spent["txid"], spent["vout"]))
        # The coins were saved a block back: the block with the payment is
        # held, its header known, its coins not there and its spend undone.
        self.n.behind = 1
        info = self.call("getblockchaininfo")
        self.assertEqual(info["headers"], info["blocks"] + 1)
        self.assertIsNone(self.call("gettxout", txid, 0))
        self.assertIsNone(self.call("gettxout", txid, 1))
        self.assertIsNotNone(self.call("gettxout", spent["txid"], spent["vout"]))
        self.n.behind = 0
        self.assertIsNotNone(self.call("gettxout", txid, 0))
        self.assertIsNone(self.call("gettxout", spent["txid"], spent["vout"]))

    def test_back_at_its_last_flushed_tip_before_a_peer_its_indexes_ahead(self):
        # ravend after a SIGKILL, out of its warm-up: blocks and headers at
        # the tip it last flushed, no peer, the address index (written with
        # each block) still listing the later block's coin, which neither
        # gettxout nor a new spend finds.
        self.n.st["indexes"]["addressindex"] = {"on": True, "built": True}
        addr = self.call("getnewaddress")
        self.call("generatetoaddress", 101, addr)
        txid = self.call("sendtoaddress", self.call("getnewaddress"), 1)
        self.call("generate", 1)
        paid = self.call("getrawtransaction", txid, True)
        self.n.behind, self.n.behind_headers, self.n.peers = 1, False, []
        info = self.call("getblockchaininfo")
        self.assertEqual(info["headers"], info["blocks"])
        self.assertEqual(self.call("getconnectioncount"), 0)
        self.assertIsNone(self.call("gettxout", txid, 0))
        owner = paid["vout"][0]["scriptPubKey"]["addresses"][0]
        listed = self.call("getaddressutxos", {"addresses": [owner]})
        self.assertEqual([(u["txid"], u["height"] > info["blocks"]) for u in listed if u["txid"] == txid], [(txid, True)])
        self.n.behind = 0
        self.assertIsNotNone(self.call("gettxout", txid, 0))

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
        # As the node: a transaction still in the mempool cannot be abandoned.
        self.fails(-5, "abandontransaction", txid)
        self.n.st["txs"][txid]["evicted"] = True
        self.call("abandontransaction", txid)
        self.assertEqual(int(self.call("getbalance")), 5000 * COIN)
        self.assertLess(before, 5000 * COIN)
        src = self.n.block_at(1)["tx"]
        first = self.n.st["txs"][src[0]]["vout"][0]["addr"]
        self.call("sendfromaddress", first, "mipcBbFg9gMiCh81Kj8tqqdgoZub1ZJRfn", 2)
        self.assertEqual(self.fails(-3, "sendfromaddress", first, "mipcBbFg9gMiCh81Kj8tqqdgoZub1ZJRfn", 5000),
                         "From Address doesn't contain enough funds")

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
        # Owner tokens are held, but listassets does not list them.
        self.assertEqual(self.call("listassets", "ABC*"), ["ABC", "ABC#TAG", "ABC/SUB"])
        self.assertEqual(list(self.call("listassets", "*", True)), ["ABC", "ABC#TAG", "ABC/SUB"])
        self.assertEqual(self.call("listassets", "*", False, 1, 1), ["ABC#TAG"])
        self.assertEqual(self.call("listassets", "ABC!"), [])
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

    def test_restricted_transfer_needs_the_verifier(self):
        self.call("generate", 102)
        out = "mipcBbFg9gMiCh81Kj8tqqdgoZub1ZJRfn"
        self.call("issuequalifierasset", "KYC")
        self.call("issue", "GOLD", 10)
        self.call("issuerestrictedasset", "$GOLD", 5, " #KYC & !#BAD ", self.call("getnewaddress"))
        self.assertEqual(self.call("getverifierstring", "$GOLD"), "KYC&!BAD")
        text = self.fails(-4, "transfer", "$GOLD", 1, out)
        self.assertEqual(text, "Error: The transaction was rejected! Reason given: "
                               "bad-txns-null-verifier-address-failed-verification")
        # The wallet keeps what it made; the mempool does not.
        refused = self.n.st["order"][-1]
        self.assertIn(refused, [e["txid"] for e in self.call("listsinceblock")["asset_transactions"]])
        self.assertNotIn(refused, self.call("getrawmempool"))
        self.call("abandontransaction", refused)
        self.call("addtagtoaddress", "#KYC", out)
        self.assertIn(self.call("transfer", "$GOLD", 1, out)[0], self.call("getrawmempool"))

    def test_verifier_strings(self):
        tags = ["#KYC", "#US"]
        cases = {"true": True, "KYC": True, "BAD": False, "!BAD": True, "KYC&BAD": False, "BAD|KYC": True,
                 "BAD&KYC|KYC": True, "BAD&(KYC|KYC)": False, "!(BAD|KYC)": False, "US&!0": True, "1&BAD": False,
                 "": False}
        for verifier, holds in cases.items():
            with self.subTest(verifier):
                self.assertEqual(rpc._verifier_holds(verifier, tags), holds)

    def test_reissue_reads_a_seventh_parameter_as_a_hash(self):
        self.call("generate", 102)
        self.call("issue", "ABC", 10)
        ipfs = "QmTqu3Lk3gmTsQVtjU7rYYM37EAW4xNmbuEAp2Mjr4AV7E"
        for given in ("", "Qm", "x" * 64):
            with self.subTest(given):
                self.assertEqual(self.fails(-32602, "reissue", "ABC", 0.005, "", "", True, -1, given),
                                 "Invalid IPFS/Txid hash")
        self.fails(-8, "reissue", "ABC", 0.005, "", "", True, -1)
        self.call("reissue", "ABC", 5, "", "", True, -1)
        self.call("reissue", "ABC", 0, "", "", True, -1, ipfs)
        self.assertEqual(self.call("getassetdata", "ABC")["ipfs_hash"], ipfs)
        self.assertEqual(int(self.call("getassetdata", "ABC")["amount"]), 15 * COIN)

    def test_sendfromaddress_reads_its_comments_one_place_off(self):
        # As ravend 4.6.1: the comment is read from the parameter before the
        # one given, so a fourth parameter after a numeric amount is refused
        # with nothing sent, and after a text amount the amount's text is the
        # comment.
        src = self.call("getnewaddress")
        self.call("generatetoaddress", 101, src)
        self.call("generate", 100)
        out = "mipcBbFg9gMiCh81Kj8tqqdgoZub1ZJRfn"
        txid = self.call("sendfromaddress", src, out, 0.11)
        self.assertNotIn("comment", self.call("gettransaction", txid))
        self.assertEqual(self.n.st["txs"][txid]["vout"][0]["sats"], 11000000)
        made = len(self.n.st["txs"])
        for given in ((0.12, ""), (0.13, "my comment"), (7, "x")):
            with self.subTest(given):
                self.assertEqual(self.fails(-1, "sendfromaddress", src, out, *given),
                                 "JSON value is not a string as expected")
        self.assertEqual(len(self.n.st["txs"]), made, "nothing sent")
        txid = self.call("sendfromaddress", src, out, "0.14", "my comment")
        self.assertEqual(self.call("gettransaction", txid)["comment"], "0.14")
        self.assertEqual({e.get("comment") for e in self.call("listtransactions", "*", 100) if e["txid"] == txid},
                         {"0.14"})
        # Only the address's own coins count, and the fee is not asked of
        # them first.
        other = self.call("getnewaddress")
        self.assertEqual(self.fails(-3, "sendfromaddress", other, out, 1), "From Address doesn't contain enough funds")
        self.assertEqual(len(self.n.st["txs"]), made + 1)

    def test_wallet_comments_of_the_send_calls_are_listed(self):
        self.call("generate", 101)
        out = "mipcBbFg9gMiCh81Kj8tqqdgoZub1ZJRfn"
        to = self.call("sendtoaddress", out, 1, "payout-1", "for the stall", False)
        many = self.call("sendmany", "", {out: 2}, 1, "order-1")
        bare = self.call("sendtoaddress", out, 3, "", "")
        self.assertEqual(self.fails(-1, "sendtoaddress", out, 1, 5), "JSON value is not a string as expected")
        listed = {e["txid"]: e for e in self.call("listtransactions", "*", 100) if e["category"] == "send"}
        for txid, notes in ((to, {"comment": "payout-1", "to": "for the stall"}), (many, {"comment": "order-1"}),
                            (bare, {})):
            with self.subTest(notes):
                e, t = listed[txid], self.call("gettransaction", txid)
                self.assertEqual({k: e[k] for k in ("comment", "to") if k in e}, notes)
                self.assertEqual({k: t[k] for k in ("comment", "to") if k in t}, notes)
                # After the wallet's own members, as the node writes its
                # mapValue; "abandoned" follows in the listing.
                keys = list(e)
                self.assertEqual(keys[keys.index("bip125-replaceable") + 1:], list(notes) + ["abandoned"])
                self.assertNotIn("comment", t["details"][0])
                # Unconfirmed, its own and in the mempool: trusted.
                self.assertIs(e["trusted"], True)
        self.n.st["txs"][bare]["evicted"] = True
        self.assertIs(next(e for e in self.call("listtransactions", "*", 100) if e["txid"] == bare)["trusted"], False)
        self.call("generate", 1)
        self.assertNotIn("trusted", next(e for e in self.call("listtransactions", "*", 100) if e["txid"] == to))

    def test_listsinceblock_lists_in_txid_byte_order(self):
        # The node's wallet map is keyed by the hash's own bytes: the txid hex
        # read backwards. Made in time order, the listing is not in it.
        self.call("generate", 101)
        made = [self.call("sendtoaddress", OUTSIDE, i + 1) for i in range(6)]
        since = self.call("listsinceblock", self.call("getbestblockhash"))
        listed = [e["txid"] for e in since["transactions"]]
        self.assertEqual(sorted(listed), sorted(made))
        self.assertEqual(listed, sorted(made, key=lambda t: bytes.fromhex(t)[::-1]))
        whole = [e["txid"] for e in self.call("listsinceblock")["transactions"]]
        self.assertEqual(whole, sorted(whole, key=lambda t: bytes.fromhex(t)[::-1]))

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

    def _spent_in_the_mempool(self):
        """A confirmed coin of a new address and a mempool transaction that
        spends it to an outside address: (address, txid, vout, spend)."""
        self.call("generate", 101)
        addr = self.call("getnewaddress")
        paid = self.call("sendtoaddress", addr, 7)
        self.call("generate", 1)
        vout = next(i for i, o in enumerate(self.n.st["txs"][paid]["vout"]) if o["addr"] == addr)
        raw = self.call("createrawtransaction", [{"txid": paid, "vout": vout}], {OUTSIDE: 6.99})
        return addr, paid, vout, self.call("sendrawtransaction", self.call("signrawtransaction", raw)["hex"])

    def test_address_utxos_follow_blocks_not_the_mempool(self):
        # ravend's unspent index is written as blocks connect: a mempool
        # spend leaves the coin listed and a mempool output unlisted.
        self.n.st["indexes"]["addressindex"] = {"on": True, "built": True}
        addr, paid, vout, spend = self._spent_in_the_mempool()
        listed = lambda: [(u["txid"], u["outputIndex"]) for u in self.call("getaddressutxos", {"addresses": [addr]})]
        self.assertEqual(listed(), [(paid, vout)])
        self.assertIsNone(self.call("gettxout", paid, vout, True))
        self.assertIsNotNone(self.call("gettxout", paid, vout, False))
        self.call("generate", 1)
        self.assertEqual(listed(), [])
        self.assertIn(spend, [t for t in self.n.st["order"] if self.n.st["txs"][t]["height"] is not None])

    def test_a_transaction_the_mempool_dropped_neither_spends_nor_makes_coins(self):
        # gettxout with the mempool reads CCoinsViewMemPool over the chain's
        # coins and asks isSpent of the mempool: a transaction the node lost
        # (evicted, or gone at a restart without mempool.dat) is in neither.
        _, paid, vout, spend = self._spent_in_the_mempool()
        self.assertIsNone(self.call("gettxout", paid, vout, True))
        self.assertEqual(self.call("gettxout", spend, 0, True)["confirmations"], 0)
        self.n.evict(spend)
        self.assertEqual(self.call("gettxout", paid, vout, True)["confirmations"], 1)
        self.assertIsNone(self.call("gettxout", spend, 0, True))
        self.assertIsNone(self.call("gettxout", spend, 0, False))


class Answers(NodeCase):
    """Answers that follow the real node's, behaviour by behaviour."""

    def serve(self, method, *params):
        status, reply, _ = RpcServer(self.n, 0, "u", "p").call({"id": 1, "method": method, "params": list(params)})
        return status, reply

    def test_extra_parameters_get_the_help_text(self):
        takes_none = ["getblockchaininfo", "getblockcount", "getbestblockhash", "getdifficulty", "getmininginfo",
                      "getmempoolinfo", "getconnectioncount", "getpeerinfo", "getnetworkinfo", "getwalletinfo",
                      "getunconfirmedbalance", "uptime", "abortrescan", "viewallmessagechannels"]
        for name in takes_none:
            with self.subTest(name):
                self.assertEqual(self.serve(name)[0], 200)
                for extra in ([1], [None], ["x", 2]):
                    status, reply = self.serve(name, *extra)
                    self.assertEqual((status, reply["error"]["code"]), (500, -1))
                    text = reply["error"]["message"]
                    self.assertTrue(text.startswith(name + "\n"), text)
                    self.assertIn("\nExamples:\n> raven-cli %s " % name, text)
                    self.assertEqual(self.call("help", name), text)
        self.assertTrue(self.serve("getblockcount", 1)[1]["error"]["message"].startswith(
            "getblockcount\n\nReturns the number of blocks in the longest blockchain.\n"))
        # Methods that take parameters do not answer so.
        self.assertEqual(self.serve("getblockhash", 0)[0], 200)
        # Without a wallet its methods are missing before anything else.
        self.n.w = None
        self.assertEqual(self.serve("getwalletinfo", 1)[1]["error"]["code"], -32601)

    def test_address_and_signature_errors(self):
        addr = self.call("getnewaddress")
        cases = [
            (("sendtoaddress", "notanaddress", 1), -5, "Invalid address"),
            (("getreceivedbyaddress", "notanaddress"), -5, "Invalid Raven address"),
            (("verifymessage", addr, "not base64!", "hello"), -5, "Malformed base64 encoding"),
        ]
        for call, code, text in cases:
            with self.subTest(call[0]):
                self.assertEqual(self.fails(code, *call), text)

    def test_addresses_are_read_without_white_space_around(self):
        addr = self.call("getnewaddress")
        for given in (" " + addr, "\t\n " + addr, addr + " ", addr + "\n", " " + addr + "\r\n"):
            v = self.call("validateaddress", given)
            self.assertEqual((v["isvalid"], v["address"], v["ismine"]), (True, addr, True))
        self.assertEqual(self.call("validateaddress", addr[:5] + " " + addr[5:]), {"isvalid": False})
        # A send to a padded address pays the address itself.
        self.call("generatetoaddress", 101, self.call("getnewaddress"))
        txid = self.call("sendtoaddress", OUTSIDE + "\n", 1)
        self.assertIn(OUTSIDE, [o["addr"] for o in self.n.st["txs"][txid]["vout"]])

    def test_empty_passphrases_get_the_usage_text(self):
        text = self.fails(-1, "encryptwallet", "")
        self.assertTrue(text.startswith("encryptwallet <passphrase>\nEncrypts the wallet with <passphrase>."), text)
        self.assertFalse(self.n.w["encrypted"])
        self.call("encryptwallet", "pw")
        text = self.fails(-1, "walletpassphrase", "", 10)
        self.assertTrue(text.startswith("walletpassphrase <passphrase> <timeout>\n"), text)
        self.assertTrue(self.n.locked())
        self.assertTrue(self.fails(-1, "walletlock", 1).startswith("walletlock\n"))

    def test_listsinceblock_with_an_unknown_block_lists_everything(self):
        self.call("generate", 101)
        self.call("sendtoaddress", OUTSIDE, 1)
        whole = self.call("listsinceblock")
        self.assertEqual(list(whole), ["transactions", "asset_transactions", "removed", "assets_removed", "lastblock"])
        self.assertEqual((whole["removed"], whole["assets_removed"]), ([], []))
        self.assertEqual(len(whole["transactions"]), 102)
        for unknown in ("00" * 32, "nonsense", ""):
            self.assertEqual(self.call("listsinceblock", unknown), whole)
        # A known block still limits the listing.
        self.assertEqual(len(self.call("listsinceblock", self.call("getbestblockhash"))["transactions"]), 1)
        self.assertEqual(list(self.call("listsinceblock", "", 1, False, False)),
                         ["transactions", "asset_transactions", "lastblock"])

    def test_wallets_from_words_share_one_seed_id(self):
        words_id = crypto.hash160(b"")[::-1].hex()
        self.assertEqual(words_id, "cb9f3b7c6fb1cf2c13a40637c189bdd066a272b4")
        for words, passphrase in ((ABANDON, ""), (LEGAL, ""), (ABANDON, "TREZOR")):
            self.n.create_wallet(words, passphrase)
            info = self.call("getwalletinfo")
            self.assertEqual((info["hdseedid"], info["hdmasterkeyid"]), (words_id, words_id))
            v = self.call("validateaddress", self.call("getnewaddress"))
            # The address answer carries the seed id under its new name only.
            self.assertEqual(v["hdseedid"], words_id)
            self.assertNotIn("hdmasterkeyid", v)
        self.assertNotIn("hdseedid", self.call("validateaddress", OUTSIDE))
        # A wallet from a bare seed has an id of its own.
        ids = set()
        for seed in ("11" * 32, "22" * 32):
            self.n.w.update({"words": "", "seed": seed})
            info = self.call("getwalletinfo")
            self.assertEqual(info["hdseedid"], info["hdmasterkeyid"])
            ids.add(info["hdseedid"])
        self.assertEqual(len(ids), 2)
        self.assertNotIn(words_id, ids)

    def test_network_hash_rate_is_a_whole_number(self):
        self.n.hashps = 1234567.89
        for v in (self.call("getnetworkhashps"), self.call("getmininginfo")["networkhashps"]):
            self.assertEqual(dumps(v), "1234567")


ASSET_ENTRY = ["asset_type", "asset_name", "amount", "message", "destination", "vout", "category", "confirmations",
               "blockhash", "blockindex", "blocktime", "txid", "walletconflicts", "time", "timereceived",
               "bip125-replaceable", "abandoned"]
IPFS = "QmTqu3Lk3gmTsQVtjU7rYYM37EAW4xNmbuEAp2Mjr4AV7E"


class AssetEntries(NodeCase):
    def test_entries_name_their_kind_and_carry_the_transaction(self):
        self.call("generate", 101)
        issued = self.call("issue", "ABC", 1000)[0]
        reissued = self.call("reissue", "ABC", 10)[0]
        sent = self.call("transfer", "ABC", 400, OUTSIDE, IPFS)[0]
        self.call("generate", 1)
        entries = self.call("listsinceblock")["asset_transactions"]
        # Change of our own transactions is left out; only transfers count as sent.
        self.assertEqual(sorted((e["txid"], e["asset_name"], e["category"], e["asset_type"]) for e in entries), sorted([
            (issued, "ABC!", "receive", "new_asset"), (issued, "ABC", "receive", "new_asset"),
            (reissued, "ABC!", "receive", "transfer_asset"), (reissued, "ABC!", "send", "transfer_asset"),
            (reissued, "ABC", "receive", "reissue_asset"),
            (sent, "ABC", "send", "transfer_asset")]))
        # What came in is listed before what went out.
        self.assertEqual([e["category"] for e in entries if e["txid"] == reissued], ["receive", "receive", "send"])
        block = self.n.block_at(self.call("getblockcount"))
        for e in entries:
            with self.subTest((e["asset_name"], e["category"])):
                self.assertEqual(list(e), ASSET_ENTRY)
                self.assertEqual((e["blockhash"], e["blocktime"], e["confirmations"]), (block["hash"], block["time"], 1))
                self.assertEqual((e["bip125-replaceable"], e["abandoned"], e["walletconflicts"]), ("no", False, []))
                self.assertEqual(e["message"], IPFS if e["txid"] == sent else "")
        out = next(e for e in entries if e["txid"] == sent)
        self.assertEqual((out["destination"], int(out["amount"])), (OUTSIDE, 400 * COIN))

        waiting = self.call("transfer", "ABC", 1, OUTSIDE)[0]
        e = next(e for e in self.call("listsinceblock")["asset_transactions"] if e["txid"] == waiting)
        self.assertEqual((e["confirmations"], e["trusted"], e["bip125-replaceable"]), (0, True, "no"))
        for member in ("blockhash", "blockindex", "blocktime"):
            self.assertNotIn(member, e)

        details = self.call("gettransaction", sent)["asset_details"]
        self.assertEqual([list(d) for d in details], [["asset_type", "asset_name", "amount", "message", "destination",
                                                      "vout", "category", "abandoned"]])
        self.assertEqual(self.call("gettransaction", self.call("sendtoaddress", OUTSIDE, 1))["asset_details"], [])

    def test_address_utxos_by_asset_name(self):
        self.n.st["indexes"]["addressindex"] = {"on": True, "built": True}
        self.call("generate", 101)
        addr = self.call("getnewaddress")
        self.call("issue", "SHOP", 5, addr)
        self.call("generatetoaddress", 1, addr)

        def names(**asset):
            utxos = self.call("getaddressutxos", dict({"addresses": [addr]}, **asset))
            return sorted(u["assetName"] for u in utxos)
        self.assertEqual(names(), ["RVN"])
        self.assertEqual(names(assetName="*"), ["SHOP", "SHOP!"])
        self.assertEqual(names(assetName="SHOP"), ["SHOP"])


class Rewards(NodeCase):
    def test_subsidy_halves_on_each_chains_schedule(self):
        cases = {("regtest", 0): 5000, ("regtest", 149): 5000, ("regtest", 150): 2500, ("regtest", 299): 2500,
                 ("regtest", 300): 1250, ("regtest", 150 * 64): 0, ("main", 150): 5000,
                 ("main", 2_099_999): 5000, ("main", 2_100_000): 2500, ("test", 2_100_000): 2500}
        for (chain, height), rvn in cases.items():
            with self.subTest((chain, height)):
                self.n.params = rpc.CHAINS[chain]
                self.assertEqual(self.n.subsidy(height), rvn * COIN)

    def test_mined_blocks_pay_the_regtest_subsidy(self):
        out = self.n.network_address()
        for _ in range(301):
            self.n.mine_block(out, quiet=True)

        def reward(h):
            return self.n.st["txs"][self.n.block_at(h)["tx"][0]]["vout"][0]["sats"] // COIN
        self.assertEqual([reward(h) for h in (1, 149, 150, 299, 300, 301)], [5000, 5000, 2500, 2500, 1250, 1250])

    def test_mined_coins_mature_after_100_blocks(self):
        addr = self.call("getnewaddress")
        self.call("generatetoaddress", 1, addr)
        self.call("generatetoaddress", 99, OUTSIDE)
        info = self.call("getwalletinfo")
        self.assertEqual((int(info["balance"]), int(info["immature_balance"])), (0, 5000 * COIN))
        self.assertEqual(self.call("listunspent"), [])
        self.assertEqual(self.call("listtransactions")[0]["category"], "immature")
        self.call("generatetoaddress", 1, OUTSIDE)
        info = self.call("getwalletinfo")
        self.assertEqual((int(info["balance"]), int(info["immature_balance"])), (5000 * COIN, 0))
        self.assertEqual(len(self.call("listunspent")), 1)
        self.assertEqual(self.call("listtransactions")[0]["category"], "generate")
        # Mined coins are no payment received.
        self.assertEqual(int(self.call("getreceivedbyaddress", addr)), 0)


if __name__ == "__main__":
    unittest.main()
