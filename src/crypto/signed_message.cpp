/*
 * Derives a map signing key from a secret and signs texts with it. The message is framed with a
 * prefix and lengths, hashed twice with SHA-256, signed with ECDSA and written in Base64.
 */
#include "crypto/signed_message.h"

#include "base/text.h"
#include "crypto/base58.h"
#include "crypto/ec.h"
#include "crypto/hash.h"

namespace qs {

namespace {

constexpr std::string_view kSignedMessagePrefix = "Raven Signed Message:\n";

// Values to 252 take one byte; larger ones get a marker and a little-endian number. 252 gives FC,
// 253 gives FD FD 00, and 65536 gives FE 00 00 01 00.
void append_compact_size(std::string& out, uint64_t n) {
  auto le = [&](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  if (n <= 252) {
    le(n, 1);
  } else if (n <= 0xFFFF) {
    out.push_back(static_cast<char>(0xFD));
    le(n, 2);
  } else if (n <= 0xFFFF'FFFF) {
    out.push_back(static_cast<char>(0xFE));
    le(n, 4);
  } else {
    out.push_back(static_cast<char>(0xFF));
    le(n, 8);
  }
}

}  // namespace

Result<MapSigningKey> map_signing_pubkey(FixedView<32> secret) {
  auto pub = ec_seckey_valid(secret) ? ec_pubkey(secret) : std::nullopt;
  if (!pub) return fail(ErrorKind::BadInput, std::string(kMapKeyInvalidText));
  MapSigningKey key;
  key.pubkey_hex = hex_encode(std::string_view(reinterpret_cast<const char*>(pub->data()), pub->size()));
  key.address = base58check_encode(kMainP2pkhVersion, hash160(*pub));
  // The key keeps its own copy, wiped when the key is destroyed.
  key.secret = Secret<32>(secret);
  return key;
}

Hash256 prefixed_message_digest(std::string_view prefix, std::string_view message) {
  std::string bytes;
  // One length byte for a short prefix, up to nine for the message.
  bytes.reserve(1 + prefix.size() + 9 + message.size());
  append_compact_size(bytes, prefix.size());
  bytes.append(prefix);
  append_compact_size(bytes, message.size());
  bytes.append(message);
  return sha256d(bytes_of(bytes));
}

Hash256 signed_message_digest(std::string_view message) {
  return prefixed_message_digest(kSignedMessagePrefix, message);
}

std::string sign_message_compact(const MapSigningKey& key, std::string_view message) {
  const Hash256 digest = signed_message_digest(message);
  auto sig = ecdsa_sign(key.secret, digest);
  // An empty string is the only sign of failure, so callers must check for it.
  if (!sig) return {};
  return base64_encode(std::string_view(reinterpret_cast<const char*>(sig->data()), sig->size()));
}

}  // namespace qs
