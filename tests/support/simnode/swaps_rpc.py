"""Raw transactions as swaps and market purchases use them.

Signatures model what each covers: a signature with ALL (0x01) covers every
input's outpoint and every output; SINGLE|ANYONECANPAY (0x83) covers its own
input's outpoint and the output of the same index only.  sendrawtransaction
refuses an unsigned input, a key that does not match the spent output, and a
signature whose covered part changed.

  createrawtransaction  also takes {"data": hex} (an OP_RETURN output) and
      {address: {"transfer": {asset: amount}}} outputs
  signrawtransaction [hex, prevtxs, keys, sighash]  "ALL" (default) or
      "SINGLE|ANYONECANPAY"; signs the wallet's own inputs
  combinerawtransaction [[hex, ...]]  the first transaction, each unsigned
      input taking a signature for the same outpoint from the others

Controls:
  sim_swap_outside_offer {"asset", "amount", "price"}  an outside wallet holds
      a lot of exactly `amount` and offers it for `price`: {"hex", "lot",
      "pay_to"}
  sim_swap_outside_take {"hex"}  an outside wallet completes the offer with
      its own coins, takes the asset to an outside address and broadcasts:
      {"txid", "to"}
  sim_swap_give_asset {"address", "asset", "amount"}  an outside payment of
      the asset to the address, in one output
  sim_swap_settings {"assets_in_unspent": bool}  listunspent also lists
      asset outputs, each with "assetName"
"""

import secrets

from . import crypto, rpc, txcodec, wallet_rpc
from .jsonout import amt
from .node import (COIN, RPC_DESERIALIZATION_ERROR, RPC_INVALID_ADDRESS_OR_KEY, RPC_INVALID_PARAMETER,
                   RPC_TYPE_ERROR, RPC_VERIFY_REJECTED, RpcError, _arg, _sats)

SIGHASH = {"ALL": 0x01, "SINGLE|ANYONECANPAY": 0x83}
_UNSIGNED = "16: mandatory-script-verify-flag-failed (Operation not valid with the current stack size)"
_BAD_SIG = "16: mandatory-script-verify-flag-failed (Signature must be zero for failed CHECK(MULTI)SIG operation)"

_plain_sendrawtransaction = rpc.METHODS["sendrawtransaction"]
_plain_listunspent = rpc.METHODS["listunspent"]


def _outpoint(i):
    return bytes.fromhex(i["txid"])[::-1] + i["vout"].to_bytes(4, "little")


def _output_bytes(o):
    return int(o["sats"]).to_bytes(8, "little", signed=True) + txcodec.varint(len(o["script"])) + o["script"]


def _digest(tx, index, hashtype, pub):
    if hashtype == 0x83:
        covered = _outpoint(tx["vin"][index])
        covered += _output_bytes(tx["vout"][index]) if index < len(tx["vout"]) else b"no output"
    else:
        covered = b"".join(_outpoint(i) for i in tx["vin"]) + b"".join(_output_bytes(o) for o in tx["vout"])
    return crypto.sha256(bytes([hashtype]) + covered + pub)[:32]


def _legacy_sighash_all(tx, index, spent):
    """The pre-segwit SIGHASH_ALL digest of input `index` spending `spent`."""
    b = tx["version"].to_bytes(4, "little") + txcodec.varint(len(tx["vin"]))
    for k, i in enumerate(tx["vin"]):
        script = spent if k == index else b""
        b += bytes.fromhex(i["txid"])[::-1] + i["vout"].to_bytes(4, "little") + txcodec.varint(len(script)) + script
        b += i["sequence"].to_bytes(4, "little")
    b += txcodec.varint(len(tx["vout"]))
    for o in tx["vout"]:
        b += int(o["sats"]).to_bytes(8, "little", signed=True) + txcodec.varint(len(o["script"])) + o["script"]
    b += tx["locktime"].to_bytes(4, "little") + (1).to_bytes(4, "little")
    return crypto.sha256d(b)


def _sig_script(tx, index, hashtype, pub):
    return txcodec.push(b"\x30" + _digest(tx, index, hashtype, pub) * 2 + bytes([hashtype])) + txcodec.push(pub)


def _split_pushes(script):
    out, k = [], 0
    while k < len(script):
        n = script[k]
        if n == 0 or n >= 0x4C or k + 1 + n > len(script):
            return None
        out.append(script[k + 1:k + 1 + n])
        k += 1 + n
    return out


def _outside_keys(n):
    return n.st.setdefault("swap_outside_keys", {})


def _pub_of(n, addr):
    if n.is_mine(addr):
        return n.privkey(addr)[1]
    hexpub = _outside_keys(n).get(addr)
    return bytes.fromhex(hexpub) if hexpub else None


def _decode(hexstr):
    try:
        raw = bytes.fromhex(hexstr)
        return txcodec.deserialize(raw)
    except (ValueError, TypeError, KeyError):
        raise RpcError(RPC_DESERIALIZATION_ERROR, "TX decode failed")


def _spent_output(n, i):
    src = n.st["txs"].get(i["txid"])
    if src is None or i["vout"] >= len(src["vout"]):
        return None
    return src["vout"][i["vout"]]


def _sign_inputs(n, tx, hashtype, pubs):
    """Signs every input whose spent output's address has a key in `pubs`
    (address -> pub); answers the inputs left unsigned."""
    errors = []
    for k, i in enumerate(tx["vin"]):
        src = _spent_output(n, i)
        pub = pubs(src["addr"]) if src else None
        if pub is not None:
            i["script"] = _sig_script(tx, k, hashtype, pub)
        elif not i.get("script"):
            errors.append({"txid": i["txid"], "vout": i["vout"], "scriptSig": "", "sequence": 4294967295,
                           "error": "Input not found or already spent" if not src else "Unable to sign input"})
    return errors


def createrawtransaction(n, p):
    ins, outs = _arg(p, 0), _arg(p, 1)
    if not isinstance(ins, list) or not isinstance(outs, dict):
        raise RpcError(RPC_TYPE_ERROR, "Expected type array, object")
    vin = []
    for i in ins:
        if not isinstance(i, dict) or not isinstance(i.get("txid"), str) or not isinstance(i.get("vout"), int) \
                or isinstance(i.get("vout"), bool) or i["vout"] < 0:
            raise RpcError(RPC_INVALID_PARAMETER, "Invalid parameter, missing vout key")
        vin.append({"txid": i["txid"], "vout": i["vout"], "script": b""})
    vout = []
    for a, v in outs.items():
        if a == "data":
            try:
                data = bytes.fromhex(v)
            except (ValueError, TypeError):
                raise RpcError(RPC_INVALID_PARAMETER, "Data must be hexadecimal string")
            vout.append({"sats": 0, "script": b"\x6a" + txcodec.push(data)})
            continue
        if n.decode_address(a) is None:
            raise RpcError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Raven address: " + a)
        if isinstance(v, dict):
            t = v.get("transfer")
            if len(v) != 1 or not isinstance(t, dict) or len(t) != 1:
                raise RpcError(RPC_INVALID_PARAMETER, "Invalid parameter, unknown key")
            (name, qty), = t.items()
            asset = {"name": name, "sats": _sats(qty), "kind": "t"}
            vout.append({"sats": 0, "script": n.script_for(a, asset)})
            continue
        vout.append({"sats": _sats(v), "script": n.script_for(a)})
    if vin:
        return txcodec.serialize({"vin": vin, "vout": vout}).hex()
    return ((2).to_bytes(4, "little") + b"\x00" + txcodec.varint(len(vout)) + b"".join(_output_bytes(o) for o in vout)
            + b"\x00" * 4).hex()


def signrawtransaction(n, p):
    rpc._need_wallet(n)
    tx = _decode(rpc._str(p, 0, "hexstring"))
    kind = _arg(p, 3, "ALL")
    if kind not in SIGHASH:
        raise RpcError(RPC_INVALID_PARAMETER, "Invalid sighash param")
    n.need_unlocked()
    errors = _sign_inputs(n, tx, SIGHASH[kind], lambda a: n.privkey(a)[1] if n.is_mine(a) else None)
    out = {"hex": txcodec.serialize(tx).hex(), "complete": not errors}
    if errors:
        out["errors"] = errors
    return out


def combinerawtransaction(n, p):
    txs = _arg(p, 0)
    if not isinstance(txs, list) or not txs or not all(isinstance(t, str) for t in txs):
        raise RpcError(RPC_TYPE_ERROR, "Expected type array")
    decoded = [_decode(t) for t in txs]
    base = decoded[0]
    for i in base["vin"]:
        if i.get("script"):
            continue
        for other in decoded[1:]:
            for j in other["vin"]:
                if j["txid"] == i["txid"] and j["vout"] == i["vout"] and j.get("script"):
                    i["script"] = j["script"]
                    break
            if i.get("script"):
                break
    return txcodec.serialize(base).hex()


def sendrawtransaction(n, p):
    hexstring = rpc._str(p, 0, "hexstring")
    tx = _decode(hexstring)
    # ravend looks for the transaction in its chain and mempool before it
    # checks a script: one it has is answered by the plain path.
    try:
        if txcodec.txid_of(bytes.fromhex(hexstring)) in n.st["txs"]:
            return _plain_sendrawtransaction(n, p)
    except ValueError:
        pass
    for k, i in enumerate(tx["vin"]):
        src = _spent_output(n, i)
        if src is None:
            continue  # the plain path answers missing inputs
        if not i.get("script"):
            raise RpcError(RPC_VERIFY_REJECTED, _UNSIGNED)
        parts = _split_pushes(i["script"])
        if not parts or len(parts) != 2 or parts[0][:1] != b"\x30":
            raise RpcError(RPC_VERIFY_REJECTED, _BAD_SIG)
        sig, pub = parts
        hashtype = sig[-1]
        spent = bytes.fromhex(src["script"]) if src.get("script") else n.script_for(src["addr"])
        parsed = txcodec.parse_script(spent)
        if parsed["hash"] != crypto.hash160(pub):
            raise RpcError(RPC_VERIFY_REJECTED, _BAD_SIG)
        if len(sig) == 66:
            # the simulated wallet's own stand-in signature
            if hashtype not in SIGHASH.values() or sig[1:33] != _digest(tx, k, hashtype, pub):
                raise RpcError(RPC_VERIFY_REJECTED, _BAD_SIG)
        elif hashtype != 0x01 or not crypto.ecdsa_verify(pub, _legacy_sighash_all(tx, k, spent), sig[:-1]):
            # a real signature, as a wallet outside signs one
            raise RpcError(RPC_VERIFY_REJECTED, _BAD_SIG)
    return _plain_sendrawtransaction(n, p)


def listunspent(n, p):
    out = _plain_listunspent(n, p)
    if not n.st.get("swap_assets_in_unspent"):
        return out
    minconf = rpc._int(p, 0, 1)
    for t, i, o, tx in n.unspent():
        c = n.confirmations(tx)
        if o["asset"] and c >= minconf:
            out.append({"txid": t, "vout": i, "address": o["addr"], "assetName": o["asset"]["name"],
                        "amount": amt(o["asset"]["sats"]), "confirmations": c, "spendable": True,
                        "solvable": True, "safe": True})
    return out


def _outside_address(n):
    pub = b"\x02" + secrets.token_bytes(32)
    addr = crypto.b58check_encode(n.params["p2pkh"], crypto.hash160(pub))
    _outside_keys(n)[addr] = pub.hex()
    return addr


def _outside_coin(n, addr, sats, asset=None):
    out = {"addr": addr, "sats": sats}
    if asset:
        out["asset"] = asset
    return n._add_tx([{"external": True, "txid": secrets.token_hex(32)}], [out])


def _outside_pubs(n):
    return lambda a: (bytes.fromhex(_outside_keys(n)[a]) if a in _outside_keys(n) else None)


def _outside_offer(server, n, arg):
    if not isinstance(arg, dict):
        raise RpcError(RPC_INVALID_PARAMETER, "expected an object")
    asset = {"name": arg["asset"], "sats": _sats(arg["amount"]), "kind": "t"}
    lot = _outside_coin(n, _outside_address(n), 0, asset)
    pay_to = _outside_address(n)
    tx = {"vin": [{"txid": lot, "vout": 0, "script": b""}],
          "vout": [{"sats": _sats(arg["price"]), "script": n.script_for(pay_to)}]}
    _sign_inputs(n, tx, 0x83, _outside_pubs(n))
    n.save()
    return {"hex": txcodec.serialize(tx).hex(), "lot": lot, "pay_to": pay_to}


def _outside_take(server, n, arg):
    offer = _decode(arg["hex"] if isinstance(arg, dict) else "")
    lot = _spent_output(n, offer["vin"][0])
    if lot is None or not lot["asset"]:
        raise RpcError(RPC_INVALID_PARAMETER, "the offer spends no asset")
    price = offer["vout"][0]["sats"]
    payer = _outside_address(n)
    coin = _outside_coin(n, payer, price + 2 * COIN)
    to = _outside_address(n)
    tx = {"vin": [offer["vin"][0], {"txid": coin, "vout": 0, "script": b""}],
          "vout": [offer["vout"][0],
                   {"sats": 0, "script": n.script_for(to, {"name": lot["asset"]["name"], "sats": lot["asset"]["sats"],
                                                           "kind": "t"})},
                   {"sats": COIN, "script": n.script_for(payer)}]}
    _sign_inputs(n, tx, 0x01, _outside_pubs(n))
    txid = sendrawtransaction(n, [txcodec.serialize(tx).hex()])
    n.save()
    return {"txid": txid, "to": to}


def _settings(server, n, arg):
    if isinstance(arg, dict) and "assets_in_unspent" in arg:
        n.st["swap_assets_in_unspent"] = bool(arg["assets_in_unspent"])
    n.save()
    return None


def _give_asset(server, n, arg):
    """sim_swap_give_asset {"address", "asset", "amount"}: an outside payment
    brings `amount` of `asset` to the address in one output."""
    if not isinstance(arg, dict) or n.decode_address(arg.get("address", "")) is None:
        raise RpcError(RPC_INVALID_PARAMETER, "expected an address")
    txid = _outside_coin(n, arg["address"], 0, {"name": arg["asset"], "sats": _sats(arg["amount"]), "kind": "t"})
    n.save()
    return txid


rpc.METHODS["createrawtransaction"] = createrawtransaction
rpc.METHODS["signrawtransaction"] = signrawtransaction
rpc.METHODS["combinerawtransaction"] = combinerawtransaction
rpc.READ_ONLY.add("combinerawtransaction")
rpc.METHODS["sendrawtransaction"] = sendrawtransaction
rpc.METHODS["listunspent"] = listunspent
wallet_rpc.CONTROLS["sim_swap_outside_offer"] = _outside_offer
wallet_rpc.CONTROLS["sim_swap_outside_take"] = _outside_take
wallet_rpc.CONTROLS["sim_swap_settings"] = _settings
wallet_rpc.CONTROLS["sim_swap_give_asset"] = _give_asset
