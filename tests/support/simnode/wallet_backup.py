"""backupwallet as the node does it: a wallet file at the path given.

The copy is a wallet fixture: the SQLite header, or the Berkeley DB btree
magic at offset 12 in either byte order, followed by the wallet's state as
JSON (so tests can see which wallet was copied). Control:

  sim_backupwallet {"mode": m}   m = "sqlite" (default), "bdb", "bdb_swapped",
      "empty" (a zero-byte file), "none" (success, no file written),
      "error" (the node's -4 "Error: Wallet backup failed!"),
      "partial" (half the copy written, then that -4: the node's copy that
      ran out of room, which it leaves where it wrote)
"""
import json
import os

from . import rpc, wallet_rpc
from .node import RpcError

MODES = ("sqlite", "bdb", "bdb_swapped", "empty", "none", "error", "partial")
BDB_BTREE_MAGIC = 0x00053162


def fixture_bytes(mode, wallet):
    body = json.dumps(wallet).encode("utf-8")
    if mode == "sqlite":
        head = b"SQLite format 3\x00"
    elif mode == "bdb":
        head = b"\x00" * 12 + BDB_BTREE_MAGIC.to_bytes(4, "little")
    else:
        head = b"\x00" * 12 + BDB_BTREE_MAGIC.to_bytes(4, "big")
    return head + body


@rpc.method("backupwallet")
def backupwallet(n, p):
    rpc._need_wallet(n)
    dest = rpc._str(p, 0, "destination")
    mode = getattr(n, "backup_mode", "sqlite")
    if mode == "error":
        raise RpcError(-4, "Error: Wallet backup failed!")
    if mode == "none":
        return None
    if os.path.isdir(dest):
        dest = os.path.join(dest, "wallet.dat")
    try:
        with open(dest, "wb") as f:
            if mode == "partial":
                whole = fixture_bytes("sqlite", n.w)
                f.write(whole[: len(whole) // 2])
            elif mode != "empty":
                f.write(fixture_bytes(mode, n.w))
    except OSError:
        raise RpcError(-4, "Error: Wallet backup failed!")
    if mode == "partial":
        raise RpcError(-4, "Error: Wallet backup failed!")
    return None


def _backup_mode(server, n, arg):
    mode = arg.get("mode") if isinstance(arg, dict) else None
    if mode not in MODES:
        raise RpcError(-8, "mode must be one of " + ", ".join(MODES))
    n.backup_mode = mode
    return {"mode": mode}


wallet_rpc.CONTROLS["sim_backupwallet"] = _backup_mode
