/*
 * Derives key trees: bip32_master turns a seed into the root, and bip32_child steps down one level
 * from a private or a public parent. Each step runs HMAC-SHA512 and splits the result into a key
 * part and the next chain code. Path texts are parsed to indices first and then walked by repeated
 * private steps. Any failing step ends the whole derivation with nothing, and no index is skipped
 * on the caller's behalf.
 */
#include "crypto/bip32.h"

#include "crypto/base58.h"
#include "crypto/detail.h"
#include "crypto/hash.h"

namespace qs {
namespace {

void put_be32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// Splits HMAC-SHA512 output into IL and IR and wipes it.
struct Split {
  Secret<32> left;
  std::array<uint8_t, 32> right;
  // The argument is taken by reference because the caller's own buffer is wiped; it must not be
  // read afterwards.
  explicit Split(Hash512& i) {
    std::copy(i.begin(), i.begin() + 32, left.data());
    std::copy(i.begin() + 32, i.end(), right.begin());
    secure_wipe(i.data(), i.size());
  }
};



}  // namespace

std::optional<ExtendedPrivateKey> bip32_master(ByteView seed) {
  if (seed.size() < 16 || seed.size() > 64) return std::nullopt;
  Hash512 i = hmac_sha512(bytes_of("Bitcoin seed"), seed);
  Split s(i);
  if (!ec_seckey_valid(s.left)) return std::nullopt;
  // Depth, parent fingerprint and child number keep their zero defaults, which is how a root is
  // marked.
  ExtendedPrivateKey m;
  m.key = std::move(s.left);
  m.chain_code = s.right;
  return m;
}

std::optional<ExtendedPrivateKey> bip32_child(const ExtendedPrivateKey& parent, uint32_t index) {
  // Depth is one byte, so a child of depth 255 would wrap to 0 and look like a root.
  if (parent.depth == 255) return std::nullopt;
  // Needed for hardened children too, as the fingerprint below is taken from it.
  const auto parent_pub = ec_pubkey(parent.key);
  if (!parent_pub) return std::nullopt;
  SecureBytes data;
  data.reserve(37);
  // Both forms fill 33 bytes before the 4-byte index: a zero byte and the private key when
  // hardened, otherwise the compressed public key. Only the second form can be rebuilt from a
  // public parent.
  if (index >= kBip32Hardened) {
    data.push_back(0);
    data.insert(data.end(), parent.key.data(), parent.key.data() + 32);
  } else {
    data.insert(data.end(), parent_pub->begin(), parent_pub->end());
  }
  data.resize(37);
  put_be32(data.data() + 33, index);
  Hash512 i = hmac_sha512(parent.chain_code, data);
  Split s(i);
  // child = IL + parent (mod n); fails when IL >= n or the sum is zero.
  ExtendedPrivateKey child;
  // The tweak works in place, so the child starts as a copy of the parent key.
  child.key = parent.key;
  if (secp256k1_ec_seckey_tweak_add(crypto_detail::secp_ctx(), child.key.data(), s.left.data()) != 1) return std::nullopt;
  child.chain_code = s.right;
  child.depth = uint8_t(parent.depth + 1);
  child.parent_fingerprint = bip32_fingerprint(*parent_pub);
  child.child_number = index;
  return child;
}

// Normal children derived from the result have the public keys of the same children on the private
// side, because both sides hash the same compressed key, chain code and index.
ExtendedPublicKey bip32_neuter(const ExtendedPrivateKey& key) {
  ExtendedPublicKey pub;
  pub.key = ec_pubkey(key.key).value_or(PubKey33{});
  pub.chain_code = key.chain_code;
  pub.depth = key.depth;
  pub.parent_fingerprint = key.parent_fingerprint;
  pub.child_number = key.child_number;
  return pub;
}

std::optional<ExtendedPublicKey> bip32_child(const ExtendedPublicKey& parent, uint32_t index) {
  // A hardened child hashes the private key, which is not available here.
  if (index >= kBip32Hardened || parent.depth == 255) return std::nullopt;
  secp256k1_pubkey point;
  if (secp256k1_ec_pubkey_parse(crypto_detail::secp_ctx(), &point, parent.key.data(), parent.key.size()) != 1)
    return std::nullopt;
  uint8_t data[37];
  std::copy(parent.key.begin(), parent.key.end(), data);
  put_be32(data + 33, index);
  Hash512 i = hmac_sha512(parent.chain_code, ByteView(data, sizeof data));
  Split s(i);
  // child = IL*G + parent point; fails when IL >= n or at infinity.
  if (secp256k1_ec_pubkey_tweak_add(crypto_detail::secp_ctx(), &point, s.left.data()) != 1) return std::nullopt;
  ExtendedPublicKey child;
  size_t len = child.key.size();
  secp256k1_ec_pubkey_serialize(crypto_detail::secp_ctx(), child.key.data(), &len, &point, SECP256K1_EC_COMPRESSED);
  child.chain_code = s.right;
  child.depth = uint8_t(parent.depth + 1);
  child.parent_fingerprint = bip32_fingerprint(parent.key);
  child.child_number = index;
  return child;
}

// "m" alone gives an empty list, and "m/44'/0" gives {0x8000002C, 0}. A trailing slash is refused
// because each slash needs at least one digit after it; leading zeros are accepted.
std::optional<std::vector<uint32_t>> bip32_parse_path(std::string_view path) {
  if (path.empty() || path[0] != 'm') return std::nullopt;
  std::vector<uint32_t> out;
  size_t i = 1;
  while (i < path.size()) {
    if (path[i] != '/') return std::nullopt;
    ++i;
    const size_t start = i;
    uint64_t value = 0;
    while (i < path.size() && path[i] >= '0' && path[i] <= '9') {
      value = value * 10 + uint64_t(path[i] - '0');
      // Tested at each digit, so a long run of digits cannot overflow the 64-bit value, and adding
      // the hardened bit later still fits 32 bits.
      if (value >= kBip32Hardened) return std::nullopt;
      ++i;
    }
    if (i == start) return std::nullopt;
    if (i < path.size() && (path[i] == '\'' || path[i] == 'h')) {
      value += kBip32Hardened;
      ++i;
    }
    out.push_back(uint32_t(value));
  }
  return out;
}

std::optional<ExtendedPrivateKey> bip32_derive(const ExtendedPrivateKey& root, std::span<const uint32_t> path) {
  // With an empty path the root itself is returned.
  std::optional<ExtendedPrivateKey> key = root;
  for (uint32_t index : path) {
    key = bip32_child(*key, index);
    if (!key) return std::nullopt;
  }
  return key;
}

std::optional<ExtendedPrivateKey> bip32_derive(const ExtendedPrivateKey& root, std::string_view path) {
  const auto indices = bip32_parse_path(path);
  if (!indices) return std::nullopt;
  return bip32_derive(root, *indices);
}

std::array<uint8_t, 4> bip32_fingerprint(const PubKey33& pubkey) {
  const Hash160 h = hash160(pubkey);
  return {h[0], h[1], h[2], h[3]};
}

namespace {
// Fills bytes 0 to 44 of the 78: version at 0, depth at 4, parent fingerprint at 5, child number
// at 9, chain code at 13. The callers write the 33 key bytes from 45 on.
template <class Key>
SecureBytes serialize_common(const Key& k, uint32_t version) {
  SecureBytes out(78);
  put_be32(out.data(), version);
  out[4] = k.depth;
  std::copy(k.parent_fingerprint.begin(), k.parent_fingerprint.end(), out.begin() + 5);
  put_be32(out.data() + 9, k.child_number);
  std::copy(k.chain_code.begin(), k.chain_code.end(), out.begin() + 13);
  return out;
}
}  // namespace

std::string bip32_serialize(const ExtendedPrivateKey& key, uint32_t version) {
  SecureBytes data = serialize_common(key, version);
  // A private key has 32 bytes, so a zero byte pads it to the width of a compressed public key.
  data[45] = 0;
  std::copy(key.key.data(), key.key.data() + 32, data.begin() + 46);
  return base58check_encode(data);
}

std::string bip32_serialize(const ExtendedPublicKey& key, uint32_t version) {
  SecureBytes data = serialize_common(key, version);
  std::copy(key.key.begin(), key.key.end(), data.begin() + 45);
  return base58check_encode(data);
}

}  // namespace qs
