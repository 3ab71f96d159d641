"""The ciphers of the LAN store copy's second device, written from RFC 8439
(ChaCha20, Poly1305, their AEAD), the XChaCha draft (HChaCha20 and the
24-byte nonce) and RFC 5869 (HKDF-SHA256), with their published test
vectors in self_test(). Standard library only."""

import hashlib
import hmac
import struct

_MASK = 0xFFFFFFFF


def _rotl(v, n):
    return ((v << n) & _MASK) | (v >> (32 - n))


def _quarter(s, a, b, c, d):
    s[a] = (s[a] + s[b]) & _MASK
    s[d] = _rotl(s[d] ^ s[a], 16)
    s[c] = (s[c] + s[d]) & _MASK
    s[b] = _rotl(s[b] ^ s[c], 12)
    s[a] = (s[a] + s[b]) & _MASK
    s[d] = _rotl(s[d] ^ s[a], 8)
    s[c] = (s[c] + s[d]) & _MASK
    s[b] = _rotl(s[b] ^ s[c], 7)


def _rounds(state):
    w = list(state)
    for _ in range(10):
        _quarter(w, 0, 4, 8, 12)
        _quarter(w, 1, 5, 9, 13)
        _quarter(w, 2, 6, 10, 14)
        _quarter(w, 3, 7, 11, 15)
        _quarter(w, 0, 5, 10, 15)
        _quarter(w, 1, 6, 11, 12)
        _quarter(w, 2, 7, 8, 13)
        _quarter(w, 3, 4, 9, 14)
    return w


_CONST = (0x61707865, 0x3320646E, 0x79622D32, 0x6B206574)


def chacha20_block(key, counter, nonce):
    state = list(_CONST) + list(struct.unpack("<8I", key)) + [counter] + list(struct.unpack("<3I", nonce))
    w = _rounds(state)
    return struct.pack("<16I", *[(w[i] + state[i]) & _MASK for i in range(16)])


def chacha20_xor(key, counter, nonce, data):
    out = bytearray()
    for i in range(0, len(data), 64):
        block = chacha20_block(key, counter + i // 64, nonce)
        out += bytes(x ^ y for x, y in zip(data[i:i + 64], block))
    return bytes(out)


def poly1305(key, msg):
    r = int.from_bytes(key[:16], "little") & 0x0FFFFFFC0FFFFFFC0FFFFFFC0FFFFFFF
    s = int.from_bytes(key[16:32], "little")
    p = (1 << 130) - 5
    acc = 0
    for i in range(0, len(msg), 16):
        n = int.from_bytes(msg[i:i + 16] + b"\x01", "little")
        acc = (acc + n) * r % p
    return ((acc + s) & ((1 << 128) - 1)).to_bytes(16, "little")


def _pad16(b):
    return b"\x00" * (-len(b) % 16)


def _aead_tag(otk, aad, ct):
    mac_data = aad + _pad16(aad) + ct + _pad16(ct) + struct.pack("<QQ", len(aad), len(ct))
    return poly1305(otk, mac_data)


def chacha20poly1305_seal(key, nonce, plain, aad):
    otk = chacha20_block(key, 0, nonce)[:32]
    ct = chacha20_xor(key, 1, nonce, plain)
    return ct + _aead_tag(otk, aad, ct)


def chacha20poly1305_open(key, nonce, sealed, aad):
    if len(sealed) < 16:
        return None
    ct, tag = sealed[:-16], sealed[-16:]
    otk = chacha20_block(key, 0, nonce)[:32]
    if not hmac.compare_digest(_aead_tag(otk, aad, ct), tag):
        return None
    return chacha20_xor(key, 1, nonce, ct)


def hchacha20(key, nonce16):
    state = list(_CONST) + list(struct.unpack("<8I", key)) + list(struct.unpack("<4I", nonce16))
    w = _rounds(state)
    return struct.pack("<8I", *(w[0:4] + w[12:16]))


def xchacha20poly1305_seal(key, nonce24, plain, aad):
    return chacha20poly1305_seal(hchacha20(key, nonce24[:16]), b"\x00" * 4 + nonce24[16:], plain, aad)


def xchacha20poly1305_open(key, nonce24, sealed, aad):
    return chacha20poly1305_open(hchacha20(key, nonce24[:16]), b"\x00" * 4 + nonce24[16:], sealed, aad)


def hkdf_sha256(ikm, salt, info, length=32):
    prk = hmac.new(salt or b"\x00" * 32, ikm, hashlib.sha256).digest()
    out, block, i = b"", b"", 1
    while len(out) < length:
        block = hmac.new(prk, block + info + bytes([i]), hashlib.sha256).digest()
        out += block
        i += 1
    return out[:length]


_SUNSCREEN = (b"Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
              b"sunscreen would be it.")


def self_test():
    """Raises AssertionError unless every published vector comes out."""
    key = bytes(range(32))
    assert chacha20_xor(key, 1, bytes.fromhex("000000000000004a00000000"), _SUNSCREEN).hex() == (
        "6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0bf91b65c5524733ab8f593dabcd62b357"
        "1639d624e65152ab8f530c359f0861d807ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab7793736"
        "5af90bbf74a35be6b40b8eedf2785e42874d")
    assert poly1305(bytes.fromhex("85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b"),
                    b"Cryptographic Forum Research Group").hex() == "a8061dc1305136c6c22b8baf0c0127a9"
    aead_key = bytes.fromhex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f")
    aad = bytes.fromhex("50515253c0c1c2c3c4c5c6c7")
    sealed = chacha20poly1305_seal(aead_key, bytes.fromhex("070000004041424344454647"), _SUNSCREEN, aad)
    assert sealed.hex() == (
        "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b"
        "1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
        "3ff4def08e4b7a9de576d26586cec64b6116" "1ae10b594f09e26a7e902ecbd0600691")
    assert hchacha20(key, bytes.fromhex("000000090000004a0000000031415927")).hex() == (
        "82413b4227b27bfed30e42508a877d73a0f9e4d58a74a853c12ec41326d3ecdc")
    nonce24 = bytes.fromhex("404142434445464748494a4b4c4d4e4f5051525354555657")
    xsealed = xchacha20poly1305_seal(aead_key, nonce24, _SUNSCREEN, aad)
    assert xsealed.hex() == (
        "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb"
        "731c7f1b0b4aa6440bf3a82f4eda7e39ae64c6708c54c216cb96b72e1213b452"
        "2f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b2383565d3fff9"
        "21f9664c97637da9768812f615c68b13b52e" "c0875924c1c7987947deafd8780acf49")
    assert xchacha20poly1305_open(aead_key, nonce24, xsealed, aad) == _SUNSCREEN
    assert xchacha20poly1305_open(aead_key, nonce24, xsealed, aad[:-1] + b"\xc8") is None
    ikm = b"\x0b" * 22
    assert hkdf_sha256(ikm, bytes.fromhex("000102030405060708090a0b0c"), bytes.fromhex("f0f1f2f3f4f5f6f7f8f9"),
                       42).hex() == "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"
    assert hkdf_sha256(ikm, b"", b"", 42).hex() == (
        "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8")
