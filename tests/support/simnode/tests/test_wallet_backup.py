"""backupwallet's wallet fixtures and its failure modes."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))

from simnode import rpc, wallet_backup, wallet_rpc  # noqa: E402
from simnode.node import Node, RpcError  # noqa: E402

WORDS = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"


class WalletBackup(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="simnode-backup-")
        self.n = Node(self.dir, "regtest", {}, lambda text: None)
        self.n.create_wallet(WORDS)
        self.dest = os.path.join(self.dir, "copy.dat")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def backup(self, mode, dest=None):
        with self.n.lock:
            wallet_rpc.CONTROLS["sim_backupwallet"](None, self.n, {"mode": mode})
            return rpc.METHODS["backupwallet"](self.n, [dest or self.dest])

    def head(self):
        with open(self.dest, "rb") as f:
            return f.read(16)

    def test_fixture_headers(self):
        cases = (("sqlite", lambda h: h == b"SQLite format 3\x00"),
                 ("bdb", lambda h: h[12:16] == b"\x62\x31\x05\x00"),
                 ("bdb_swapped", lambda h: h[12:16] == b"\x00\x05\x31\x62"))
        for mode, check in cases:
            with self.subTest(mode=mode):
                self.assertIsNone(self.backup(mode))
                self.assertTrue(check(self.head()), self.head())
        # A folder given as the destination gets "wallet.dat" inside it.
        self.backup("sqlite", self.dir)
        self.assertTrue(os.path.getsize(os.path.join(self.dir, "wallet.dat")) > 16)

    def test_failure_modes(self):
        self.backup("empty")
        self.assertEqual(os.path.getsize(self.dest), 0)
        os.remove(self.dest)
        self.assertIsNone(self.backup("none"))
        self.assertFalse(os.path.exists(self.dest))
        with self.assertRaises(RpcError) as cm:
            self.backup("error")
        self.assertEqual((cm.exception.code, cm.exception.message), (-4, "Error: Wallet backup failed!"))
        self.assertFalse(os.path.exists(self.dest))
        with self.assertRaises(RpcError) as cm:
            self.backup("partial")
        self.assertEqual((cm.exception.code, cm.exception.message), (-4, "Error: Wallet backup failed!"))
        self.assertTrue(0 < os.path.getsize(self.dest) < len(wallet_backup.fixture_bytes("sqlite", self.n.w)))
        with self.assertRaises(RpcError) as cm:
            self.backup("half")
        self.assertEqual(cm.exception.code, -8)

    def test_unwritable_destination(self):
        with self.assertRaises(RpcError) as cm:
            self.backup("sqlite", os.path.join(self.dir, "missing", "copy.dat"))
        self.assertEqual(cm.exception.code, -4)


if __name__ == "__main__":
    unittest.main()
