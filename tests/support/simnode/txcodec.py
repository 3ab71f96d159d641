"""Raw transactions in the node's wire format: serialising the simulated
wallet's transactions and reading ones that tests hand to
sendrawtransaction / decoderawtransaction.  Asset outputs use the node's
layout: a pay-to-public-key-hash script, OP_RVN_ASSET (0xc0), one push of
"rvn" + kind + payload, OP_DROP."""

from . import crypto

OP_RVN_ASSET = 0xC0
OP_DROP = 0x75


def varint(n):
    if n < 0xFD:
        return bytes([n])
    if n <= 0xFFFF:
        return b"\xfd" + n.to_bytes(2, "little")
    if n <= 0xFFFFFFFF:
        return b"\xfe" + n.to_bytes(4, "little")
    return b"\xff" + n.to_bytes(8, "little")


def push(data):
    n = len(data)
    if n < 0x4C:
        return bytes([n]) + data
    if n <= 0xFF:
        return b"\x4c" + bytes([n]) + data
    return b"\x4d" + n.to_bytes(2, "little") + data


class Reader:
    def __init__(self, b):
        self.b, self.i = b, 0

    def take(self, n):
        if self.i + n > len(self.b):
            raise ValueError("truncated")
        out = self.b[self.i:self.i + n]
        self.i += n
        return out

    def u(self, n):
        return int.from_bytes(self.take(n), "little")

    def varint(self):
        f = self.u(1)
        if f < 0xFD:
            return f
        return self.u({0xFD: 2, 0xFE: 4, 0xFF: 8}[f])

    def varbytes(self):
        return self.take(self.varint())


def asset_payload(asset):
    """asset: {"name", "sats", "kind"} with kind t (transfer), q (new),
    o (owner token), r (reissue)."""
    name = asset["name"].encode()
    kind = asset.get("kind", "t")
    body = b"rvn" + kind.encode() + varint(len(name)) + name
    if kind == "o":
        return body
    body += int(asset["sats"]).to_bytes(8, "little", signed=True)
    if kind == "q":
        body += bytes([asset.get("units", 0), 1 if asset.get("reissuable", True) else 0, 0])
    elif kind == "r":
        body += bytes([asset.get("units", 0xFF), 1 if asset.get("reissuable", True) else 0])
    return body


def output_script(addr_hash, is_p2sh, asset=None):
    s = crypto.p2sh_script(addr_hash) if is_p2sh else crypto.p2pkh_script(addr_hash)
    if asset:
        s += bytes([OP_RVN_ASSET]) + push(asset_payload(asset)) + bytes([OP_DROP])
    return s


def parse_script(script):
    """Returns {"type", "hash" (bytes or None), "asset" (dict or None)}."""
    out = {"type": "nonstandard", "hash": None, "asset": None}
    if len(script) >= 25 and script[:3] == b"\x76\xa9\x14" and script[23:25] == b"\x88\xac":
        out["type"], out["hash"] = "pubkeyhash", script[3:23]
        rest = script[25:]
    elif len(script) >= 23 and script[:2] == b"\xa9\x14" and script[22] == 0x87:
        out["type"], out["hash"] = "scripthash", script[2:22]
        rest = script[23:]
    elif script[:1] == b"\x6a":
        out["type"] = "nulldata"
        return out
    else:
        return out
    if rest:
        try:
            if rest[0] != OP_RVN_ASSET:
                raise ValueError
            r = Reader(rest[1:])
            n = r.u(1)
            if n == 0x4C:
                n = r.u(1)
            elif n == 0x4D:
                n = r.u(2)
            data = r.take(n)
            if data[:3] != b"rvn":
                raise ValueError
            kind = chr(data[3])
            d = Reader(data[4:])
            name = d.varbytes().decode()
            sats = 1 * 10 ** 8 if kind == "o" else d.u(8)
            out["asset"] = {"name": name, "sats": sats, "kind": kind}
            out["type"] = {"t": "transfer_asset", "q": "new_asset", "o": "new_asset",
                           "r": "reissue_asset"}.get(kind, "nonstandard")
        except (ValueError, IndexError, UnicodeDecodeError):
            out["type"], out["hash"] = "nonstandard", None
    return out


def serialize(tx):
    """tx: {"vin": [{"txid", "vout", "script": bytes}|{"coinbase": bytes}],
    "vout": [{"sats", "script": bytes}], "locktime"}"""
    b = (2).to_bytes(4, "little") + varint(len(tx["vin"]))
    for i in tx["vin"]:
        if "coinbase" in i:
            b += b"\x00" * 32 + b"\xff\xff\xff\xff" + varint(len(i["coinbase"])) + i["coinbase"]
        else:
            b += bytes.fromhex(i["txid"])[::-1] + i["vout"].to_bytes(4, "little")
            b += varint(len(i.get("script", b""))) + i.get("script", b"")
        b += b"\xff\xff\xff\xff"
    b += varint(len(tx["vout"]))
    for o in tx["vout"]:
        b += int(o["sats"]).to_bytes(8, "little", signed=True) + varint(len(o["script"])) + o["script"]
    return b + tx.get("locktime", 0).to_bytes(4, "little")


def deserialize(raw):
    r = Reader(raw)
    version = r.u(4)
    nin = r.varint()
    if nin == 0:
        raise ValueError("no inputs")
    vin = []
    for _ in range(nin):
        prev = r.take(32)[::-1].hex()
        n = r.u(4)
        script = r.varbytes()
        seq = r.u(4)
        if prev == "00" * 32 and n == 0xFFFFFFFF:
            vin.append({"coinbase": script, "sequence": seq})
        else:
            vin.append({"txid": prev, "vout": n, "script": script, "sequence": seq})
    vout = []
    for _ in range(r.varint()):
        sats = int.from_bytes(r.take(8), "little", signed=True)
        vout.append({"sats": sats, "script": r.varbytes()})
    locktime = r.u(4)
    if r.i != len(raw):
        raise ValueError("trailing bytes")
    return {"version": version, "vin": vin, "vout": vout, "locktime": locktime}


def txid_of(raw):
    return crypto.sha256d(raw)[::-1].hex()
