"""Key and address arithmetic of the simulated node: secp256k1, BIP32/39/44,
RIPEMD-160, Base58Check, compact message signatures.  Pure standard library;
slow but small, which is fine for a test double."""

import base64
import hashlib
import hmac
import os
import unicodedata

# ---------------------------------------------------------------- hashes

def sha256(b):
    return hashlib.sha256(b).digest()


def sha256d(b):
    return sha256(sha256(b))


def _ripemd160_py(msg):
    # Straight transcription of the RIPEMD-160 reference; OpenSSL 3 builds
    # may not offer the digest through hashlib.
    def rol(x, n):
        return ((x << n) | (x >> (32 - n))) & 0xffffffff

    def f(j, x, y, z):
        if j < 16:
            return x ^ y ^ z
        if j < 32:
            return (x & y) | (~x & z)
        if j < 48:
            return (x | ~y) ^ z
        if j < 64:
            return (x & z) | (y & ~z)
        return x ^ (y | ~z)

    K1 = [0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E]
    K2 = [0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9, 0x00000000]
    R1 = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
          7, 4, 13, 1, 10, 6, 15, 3, 12, 0, 9, 5, 2, 14, 11, 8,
          3, 10, 14, 4, 9, 15, 8, 1, 2, 7, 0, 6, 13, 11, 5, 12,
          1, 9, 11, 10, 0, 8, 12, 4, 13, 3, 7, 15, 14, 5, 6, 2,
          4, 0, 5, 9, 7, 12, 2, 10, 14, 1, 3, 8, 11, 6, 15, 13]
    R2 = [5, 14, 7, 0, 9, 2, 11, 4, 13, 6, 15, 8, 1, 10, 3, 12,
          6, 11, 3, 7, 0, 13, 5, 10, 14, 15, 8, 12, 4, 9, 1, 2,
          15, 5, 1, 3, 7, 14, 6, 9, 11, 8, 12, 2, 10, 0, 4, 13,
          8, 6, 4, 1, 3, 11, 15, 0, 5, 12, 2, 13, 9, 7, 10, 14,
          12, 15, 10, 4, 1, 5, 8, 7, 6, 2, 13, 14, 0, 3, 9, 11]
    S1 = [11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8,
          7, 6, 8, 13, 11, 9, 7, 15, 7, 12, 15, 9, 11, 7, 13, 12,
          11, 13, 6, 7, 14, 9, 13, 15, 14, 8, 13, 6, 5, 12, 7, 5,
          11, 12, 14, 15, 14, 15, 9, 8, 9, 14, 5, 6, 8, 6, 5, 12,
          9, 15, 5, 11, 6, 8, 13, 12, 5, 12, 13, 14, 11, 8, 5, 6]
    S2 = [8, 9, 9, 11, 13, 15, 15, 5, 7, 7, 8, 11, 14, 14, 12, 6,
          9, 13, 15, 7, 12, 8, 9, 11, 7, 7, 12, 7, 6, 15, 13, 11,
          9, 7, 15, 11, 8, 6, 6, 14, 12, 13, 5, 14, 13, 13, 7, 5,
          15, 5, 8, 11, 14, 14, 6, 14, 6, 9, 12, 9, 12, 5, 15, 8,
          8, 5, 12, 9, 12, 5, 14, 6, 8, 13, 6, 5, 15, 13, 11, 11]
    h = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0]
    ml = len(msg) * 8
    msg = msg + b"\x80" + b"\x00" * ((55 - len(msg)) % 64) + ml.to_bytes(8, "little")
    for off in range(0, len(msg), 64):
        X = [int.from_bytes(msg[off + 4 * i: off + 4 * i + 4], "little") for i in range(16)]
        al, bl, cl, dl, el = h
        ar, br, cr, dr, er = h
        for j in range(80):
            t = (rol((al + f(j, bl, cl, dl) + X[R1[j]] + K1[j // 16]) & 0xffffffff, S1[j]) + el) & 0xffffffff
            al, el, dl, cl, bl = el, dl, rol(cl, 10), bl, t
            t = (rol((ar + f(79 - j, br, cr, dr) + X[R2[j]] + K2[j // 16]) & 0xffffffff, S2[j]) + er) & 0xffffffff
            ar, er, dr, cr, br = er, dr, rol(cr, 10), br, t
        t = (h[1] + cl + dr) & 0xffffffff
        h[1] = (h[2] + dl + er) & 0xffffffff
        h[2] = (h[3] + el + ar) & 0xffffffff
        h[3] = (h[4] + al + br) & 0xffffffff
        h[4] = (h[0] + bl + cr) & 0xffffffff
        h[0] = t
    return b"".join(x.to_bytes(4, "little") for x in h)


def ripemd160(b):
    try:
        return hashlib.new("ripemd160", b).digest()
    except (ValueError, TypeError):
        return _ripemd160_py(b)


def hash160(b):
    return ripemd160(sha256(b))

# ---------------------------------------------------------------- base58

B58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"


def b58encode(b):
    n = int.from_bytes(b, "big")
    out = ""
    while n:
        n, r = divmod(n, 58)
        out = B58[r] + out
    pad = len(b) - len(b.lstrip(b"\x00"))
    return "1" * pad + out


def b58decode(s):
    n = 0
    for c in s:
        i = B58.find(c)
        if i < 0:
            raise ValueError("bad base58 character")
        n = n * 58 + i
    body = n.to_bytes((n.bit_length() + 7) // 8, "big") if n else b""
    pad = len(s) - len(s.lstrip("1"))
    return b"\x00" * pad + body


def b58check_encode(version, payload):
    raw = bytes([version]) + payload
    return b58encode(raw + sha256d(raw)[:4])


def b58check_decode(s):
    """Returns (version, payload) or None."""
    try:
        raw = b58decode(s)
    except ValueError:
        return None
    if len(raw) < 5 or sha256d(raw[:-4])[:4] != raw[-4:]:
        return None
    return raw[0], raw[1:-4]

# ---------------------------------------------------------------- secp256k1

P = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2F
N = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141
G = (0x79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798,
     0x483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8)


def _jac_double(p):
    x, y, z = p
    if y == 0:
        return (0, 0, 0)
    s = 4 * x * y * y % P
    m = 3 * x * x % P
    nx = (m * m - 2 * s) % P
    ny = (m * (s - nx) - 8 * y ** 4) % P
    nz = 2 * y * z % P
    return (nx, ny, nz)


def _jac_add(p, q):
    if p[2] == 0:
        return q
    if q[2] == 0:
        return p
    x1, y1, z1 = p
    x2, y2, z2 = q
    z1s, z2s = z1 * z1 % P, z2 * z2 % P
    u1, u2 = x1 * z2s % P, x2 * z1s % P
    s1, s2 = y1 * z2s * z2 % P, y2 * z1s * z1 % P
    if u1 == u2:
        return _jac_double(p) if s1 == s2 else (0, 0, 0)
    h, r = (u2 - u1) % P, (s2 - s1) % P
    h2 = h * h % P
    h3 = h * h2 % P
    u1h2 = u1 * h2 % P
    nx = (r * r - h3 - 2 * u1h2) % P
    ny = (r * (u1h2 - nx) - s1 * h3) % P
    return (nx, ny, h * z1 * z2 % P)


def _to_affine(p):
    if p[2] == 0:
        return None
    zi = pow(p[2], -1, P)
    return (p[0] * zi * zi % P, p[1] * zi * zi * zi % P)


def point_mul(k, pt=G):
    r = (0, 0, 0)
    q = (pt[0], pt[1], 1)
    while k:
        if k & 1:
            r = _jac_add(r, q)
        q = _jac_double(q)
        k >>= 1
    return _to_affine(r)


def point_add(a, b):
    if a is None:
        return b
    if b is None:
        return a
    return _to_affine(_jac_add((a[0], a[1], 1), (b[0], b[1], 1)))


def ser_pub(pt):
    return bytes([2 + (pt[1] & 1)]) + pt[0].to_bytes(32, "big")


def parse_pub(b):
    if len(b) != 33 or b[0] not in (2, 3):
        raise ValueError("bad public key")
    x = int.from_bytes(b[1:], "big")
    y = pow((x * x * x + 7) % P, (P + 1) // 4, P)
    if (y * y - x * x * x - 7) % P:
        raise ValueError("not on curve")
    if (y & 1) != (b[0] & 1):
        y = P - y
    return (x, y)


def pubkey_of(priv):
    return ser_pub(point_mul(priv))


def _der_ints(sig):
    # 0x30 len 0x02 rlen r 0x02 slen s, strictly as BIP66 has it.
    if len(sig) < 8 or sig[0] != 0x30 or sig[1] != len(sig) - 2 or sig[2] != 2:
        return None
    rlen = sig[3]
    if 4 + rlen + 2 > len(sig) or sig[4 + rlen] != 2:
        return None
    slen = sig[5 + rlen]
    if 6 + rlen + slen != len(sig):
        return None
    return int.from_bytes(sig[4:4 + rlen], "big"), int.from_bytes(sig[6 + rlen:], "big")


def ecdsa_verify(pub, digest, der):
    """Whether the DER signature (no hash type byte) of the 32-byte digest
    holds for the compressed public key, with S in its lower half as the
    node's standard policy asks."""
    rs = _der_ints(der)
    if rs is None:
        return False
    r, s = rs
    if not (0 < r < N and 0 < s <= N // 2):
        return False
    try:
        q = parse_pub(pub)
    except ValueError:
        return False
    z = int.from_bytes(digest, "big")
    w = pow(s, -1, N)
    pt = point_add(point_mul(z * w % N), point_mul(r * w % N, q))
    return pt is not None and pt[0] % N == r

# ---------------------------------------------------------------- BIP32

def hd_master(seed):
    i = hmac.new(b"Bitcoin seed", seed, hashlib.sha512).digest()
    return int.from_bytes(i[:32], "big"), i[32:]


def hd_child(k, c, index, parent_pub=None):
    if index & 0x80000000:
        data = b"\x00" + k.to_bytes(32, "big") + index.to_bytes(4, "big")
    else:
        data = (parent_pub or pubkey_of(k)) + index.to_bytes(4, "big")
    i = hmac.new(c, data, hashlib.sha512).digest()
    il = int.from_bytes(i[:32], "big")
    if il >= N:
        raise ValueError("invalid child")
    ck = (il + k) % N
    if ck == 0:
        raise ValueError("invalid child")
    return ck, i[32:]


def parse_path(path):
    parts = path.split("/")
    if parts[0] != "m":
        raise ValueError("path must start with m")
    out = []
    for p in parts[1:]:
        hard = p.endswith("'") or p.endswith("h")
        n = int(p[:-1] if hard else p)
        out.append(n | (0x80000000 if hard else 0))
    return out


def derive(seed, path):
    k, c = hd_master(seed)
    for i in parse_path(path):
        k, c = hd_child(k, c, i)
    return k, c


def xprv(k, c, depth=0, fingerprint=b"\0\0\0\0", child=0):
    raw = (bytes.fromhex("0488ade4") + bytes([depth]) + fingerprint + child.to_bytes(4, "big")
           + c + b"\x00" + k.to_bytes(32, "big"))
    return b58encode(raw + sha256d(raw)[:4])

def xpub_at(seed, path):
    """The BIP32 extended public key text of a path (mainnet version)."""
    indices = parse_path(path)
    k, c = hd_master(seed)
    fp = b"\0\0\0\0"
    for i in indices:
        fp = hash160(pubkey_of(k))[:4]
        k, c = hd_child(k, c, i)
    child = indices[-1] if indices else 0
    raw = (bytes.fromhex("0488b21e") + bytes([len(indices)]) + fp + child.to_bytes(4, "big") + c + pubkey_of(k))
    return b58encode(raw + sha256d(raw)[:4])

# ---------------------------------------------------------------- BIP39

_WORDS = None


def wordlist():
    global _WORDS
    if _WORDS is None:
        here = os.path.dirname(os.path.abspath(__file__))
        with open(os.path.join(here, "bip39_english.txt"), encoding="ascii") as f:
            _WORDS = f.read().split()
        assert len(_WORDS) == 2048
    return _WORDS


def entropy_to_words(entropy):
    bits = len(entropy) * 8
    cs = bits // 32
    n = (int.from_bytes(entropy, "big") << cs) | (sha256(entropy)[0] >> (8 - cs))
    count = (bits + cs) // 11
    wl = wordlist()
    return " ".join(wl[(n >> (11 * (count - 1 - i))) & 2047] for i in range(count))


def words_valid(words):
    ws = words.split()
    if len(ws) not in (12, 15, 18, 21, 24):
        return False
    wl = wordlist()
    n = 0
    for w in ws:
        try:
            n = (n << 11) | wl.index(w)
        except ValueError:
            return False
    total = len(ws) * 11
    cs = total // 33
    ent = (n >> cs).to_bytes((total - cs) // 8, "big")
    return (n & ((1 << cs) - 1)) == (sha256(ent)[0] >> (8 - cs))


def words_to_seed(words, passphrase=""):
    w = unicodedata.normalize("NFKD", words)
    s = unicodedata.normalize("NFKD", "mnemonic" + passphrase)
    return hashlib.pbkdf2_hmac("sha512", w.encode(), s.encode(), 2048)

# ---------------------------------------------------------------- scripts and addresses

def p2pkh_script(h160):
    return b"\x76\xa9\x14" + h160 + b"\x88\xac"


def p2sh_script(h160):
    return b"\xa9\x14" + h160 + b"\x87"


def wif(priv, version):
    return b58check_encode(version, priv.to_bytes(32, "big") + b"\x01")

# ---------------------------------------------------------------- signatures

def _rfc6979_k(priv, h):
    x = priv.to_bytes(32, "big")
    v = b"\x01" * 32
    k = b"\x00" * 32
    k = hmac.new(k, v + b"\x00" + x + h, hashlib.sha256).digest()
    v = hmac.new(k, v, hashlib.sha256).digest()
    k = hmac.new(k, v + b"\x01" + x + h, hashlib.sha256).digest()
    v = hmac.new(k, v, hashlib.sha256).digest()
    while True:
        v = hmac.new(k, v, hashlib.sha256).digest()
        n = int.from_bytes(v, "big")
        if 1 <= n < N:
            return n
        k = hmac.new(k, v + b"\x00", hashlib.sha256).digest()
        v = hmac.new(k, v, hashlib.sha256).digest()


def _ser_str(b):
    return bytes([len(b)]) + b if len(b) < 253 else b"\xfd" + len(b).to_bytes(2, "little") + b


def message_hash(message, magic="Raven Signed Message:\n"):
    return sha256d(_ser_str(magic.encode()) + _ser_str(message.encode()))


def sign_message(priv, message):
    h = message_hash(message)
    z = int.from_bytes(h, "big")
    k = _rfc6979_k(priv, h)
    R = point_mul(k)
    r = R[0] % N
    s = pow(k, -1, N) * (z + r * priv) % N
    recid = (R[1] & 1) | (2 if R[0] >= N else 0)
    if s > N // 2:
        s = N - s
        recid ^= 1
    sig = bytes([27 + 4 + recid]) + r.to_bytes(32, "big") + s.to_bytes(32, "big")
    return base64.b64encode(sig).decode()


def recover_message_pub(signature_b64, message):
    """Compressed public key that made the signature, or None."""
    try:
        sig = base64.b64decode(signature_b64, validate=True)
    except Exception:
        return None
    if len(sig) != 65 or not 27 <= sig[0] <= 34:
        return None
    recid = (sig[0] - 27) & 3
    r = int.from_bytes(sig[1:33], "big")
    s = int.from_bytes(sig[33:], "big")
    if not (1 <= r < N and 1 <= s < N):
        return None
    x = r + (recid >> 1) * N
    if x >= P:
        return None
    try:
        R = parse_pub(bytes([2 + (recid & 1)]) + x.to_bytes(32, "big"))
    except ValueError:
        return None
    z = int.from_bytes(message_hash(message), "big")
    ri = pow(r, -1, N)
    sR = point_mul(s, R)
    zG = point_mul((-z) % N)
    Q = point_mul(ri, point_add(sR, zG)) if point_add(sR, zG) else None
    if Q is None:
        return None
    return ser_pub(Q)
