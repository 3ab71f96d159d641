/*
 * Makes the store's data key, seals it to one device's public key and derives the keys that both
 * ends can compute. Sealing checks the certificate first, agrees on a point with a one-time key
 * and turns that point into two keys: one encrypts the data key, the other goes back to the caller
 * as the session key. derive_lan_bind_key mixes the data key and the session key into a key for
 * one purpose. envelope_valid judges a finished envelope without opening it, so its member count
 * and lengths must match what sealing writes.
 */
#include "lan_sync/lan_keys.h"

#include <algorithm>

#include "base/json.h"
#include "base/text.h"
#include "crypto/cipher.h"
#include "crypto/ec.h"
#include "crypto/hash.h"
#include "nostr/events.h"
#include "records/canonical_text.h"

namespace qs::lan_sync {
namespace {

constexpr int kMaxDraws = 8;

// Both derived keys come from the same point and salt, so `info` alone keeps them apart; the two
// callers must pass different tags.
Secret<32> agreement_kdf(std::string_view info, FixedView<33> point, FixedView<33> eph_pub, FixedView<33> device_pub) {
  std::array<uint8_t, 66> salt{};
  std::copy(eph_pub.begin(), eph_pub.end(), salt.begin());
  std::copy(device_pub.begin(), device_pub.end(), salt.begin() + 33);
  return hkdf_sha256(point, salt, bytes_of(info));
}

// Hex of either letter case, exactly `digits` long.
bool any_case_hex(const Json& v, size_t digits) {
  if (!v.is_string() || v.get_ref<const std::string&>().size() != digits) return false;
  return hex_decode(v.get_ref<const std::string&>()).has_value();
}

bool text_is(const Json& v, std::string_view expected) {
  return v.is_string() && v.get_ref<const std::string&>() == expected;
}

}  // namespace

RandomSource system_random() {
  return [](std::span<uint8_t> out) { random_fill(out); };
}

// An empty span counts as all zero.
bool all_zero(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

Result<DataKey> new_data_key(int64_t version, const RandomSource& random) {
  if (version < 1 || version > kMaxSafeInteger) return fail("data-key: version");
  DataKey out;
  out.version = version;
  for (int draw = 0; draw < kMaxDraws; ++draw) {
    random(std::span<uint8_t>(out.key.data(), 32));
    // A zero key is drawn again because sealing and derive_lan_bind_key both refuse one.
    if (!all_zero(out.key.view())) return out;
  }
  return fail("data-key: rng");
}

std::optional<std::string> data_key_id(std::string_view store_id, const DataKey& key) {
  Json input = Json::array({kDataKeyTag, store_id, key.version, hex_of(key.key.view())});
  auto text = canonical_json_text(input);
  // The array and the canonical text each hold the key in hex. The array's copy is wiped before
  // the early return, so a failed conversion does not leave it behind.
  secure_wipe(input[3].get_ref<std::string&>());
  if (!text) return std::nullopt;
  const Hash256 digest = sha256(bytes_of(*text));
  secure_wipe(*text);
  return hex_of(digest);
}

Secret<32> lan_data_key_kdf(FixedView<33> shared_point, FixedView<33> eph_pub, FixedView<33> device_pub) {
  return agreement_kdf(kDataKeyTag, shared_point, eph_pub, device_pub);
}

Secret<32> lan_session_key_kdf(FixedView<33> shared_point, FixedView<33> eph_pub, FixedView<33> device_pub) {
  return agreement_kdf(kSessionTag, shared_point, eph_pub, device_pub);
}

Result<Secret<32>> derive_lan_bind_key(const DataKey& key, FixedView<32> session_key, std::string_view purpose,
                                       std::string_view store_id, std::string_view cert_id) {
  if (key.version < 1 || key.version > kMaxSafeInteger || all_zero(key.key.view()) || all_zero(session_key))
    return fail("lan-key: key");
  if (!is_lower_hex(store_id, 64) || !is_lower_hex(cert_id, 64)) return fail("lan-key: bind");
  // Purpose, store, certificate and key version all enter the info text, so changing any one of
  // them gives a different key. The session key serves as the salt, which ties the result to one
  // device's envelope.
  const auto info = canonical_json_text(Json::array({kLanKeyTag, purpose, store_id, cert_id, key.version}));
  if (!info) return fail("canonical");
  return hkdf_sha256(key.key.view(), session_key, bytes_of(*info));
}

std::variant<SealedEnvelope, int> seal_data_key_for_device(const DataKey& key, const Json& cert,
                                                           std::string_view store_key_hex, const StoreSigner& signer,
                                                           const RandomSource& random) {
  if (key.version < 1 || key.version > kMaxSafeInteger || all_zero(key.key.view())) return kSealKeyError;
  const auto parts = parse_device_cert(cert, true);
  if (!parts || !verify_store_signature(kCertTag, cert, store_key_hex)) return kSealCertError;
  const auto device_bytes = hex_decode(parts->device_pubkey);
  if (!device_bytes || device_bytes->size() != 33) return kSealCertError;
  std::array<uint8_t, 33> device_pub{};
  std::copy(device_bytes->begin(), device_bytes->end(), device_pub.begin());

  Secret<32> eph;
  for (int draw = 0; draw < kMaxDraws; ++draw) {
    // Draws again until the bytes are a valid secp256k1 secret key. The loop may also end with an
    // invalid one, which is why validity is tested once more below.
    random(std::span<uint8_t>(eph.data(), 32));
    if (ec_seckey_valid(eph.view())) break;
  }
  std::array<uint8_t, 24> nonce{};
  // Drawn after the ephemeral key, so a scripted random source sees one to eight requests of 32
  // bytes and then one of 24.
  random(nonce);
  if (!ec_seckey_valid(eph.view())) return kSealKeyError;
  const auto eph_pub = ec_pubkey(eph.view());
  if (!eph_pub) return kSealKeyError;
  const auto key_id = data_key_id(parts->store_id, key);
  if (!key_id) return kSealKeyError;

  // These nine members are authenticated as they stand here. `ct` and the signature come later and
  // make up the eleven that envelope_valid counts.
  Json envelope = Json::object();
  envelope["v"] = 1;
  envelope["storeId"] = parts->store_id;
  envelope["certId"] = parts->cert_id;
  envelope["deviceId"] = parts->device_id;
  envelope["devicePubKey"] = parts->device_pubkey;
  envelope["keyVersion"] = key.version;
  envelope["keyId"] = *key_id;
  envelope["eph"] = hex_of(*eph_pub);
  envelope["nonce"] = hex_of(nonce);

  auto point = ecdh_point(eph.view(), device_pub);
  eph.wipe();
  if (!point) return kSealKeyError;
  Secret<32> envelope_key = lan_data_key_kdf(point->view(), *eph_pub, device_pub);
  Secret<32> session_key = lan_session_key_kdf(point->view(), *eph_pub, device_pub);
  point->wipe();
  // The associated data is the tag plus the envelope without `ct`. Whoever decrypts must rebuild
  // exactly this text, so a member added above changes what the device has to authenticate.
  const auto ad = canonical_json_text(Json::array({kDataKeyTag, envelope}));
  if (!ad) return kSealKeyError;
  const Bytes ct = xchacha20poly1305_encrypt(envelope_key.view(), nonce, key.key.view(), bytes_of(*ad));
  envelope_key.wipe();
  // The 32 key bytes plus the 16-byte Poly1305 tag give 48, the 96 hex digits that envelope_valid
  // expects.
  if (ct.size() != 48) return kSealKeyError;
  envelope["ct"] = hex_of(ct);
  auto signed_envelope = sign_store_record(kDataKeyTag, envelope, store_key_hex, signer);
  // Signing errors pass through as their own numbers, so they must stay below kSealCertError for
  // callers to tell the causes apart.
  if (const auto* error = std::get_if<SignError>(&signed_envelope)) return static_cast<int>(*error);
  return SealedEnvelope{std::make_shared<const Json>(std::move(std::get<Json>(signed_envelope))),
                        std::move(session_key)};
}

bool envelope_valid(const Json& envelope, std::string_view store_id, std::string_view cert_id,
                    std::string_view device_id, int64_t key_version, std::string_view store_key_hex) {
  // The exact size together with the name check below rules out extra members as well as absent
  // ones.
  if (!envelope.is_object() || envelope.size() != 11) return false;
  for (const char* name :
       {"v", "storeId", "certId", "deviceId", "devicePubKey", "keyVersion", "keyId", "eph", "nonce", "ct", "sig"})
    if (!envelope.contains(name)) return false;
  if (json_int_in(envelope["v"], 1, 1) != 1) return false;
  const Json& key_id = envelope["keyId"];
  if (!key_id.is_string() || !is_lower_hex(key_id.get_ref<const std::string&>(), 64)) return false;
  const Json& eph = envelope["eph"];
  if (!eph.is_string() || !is_compressed_pubkey_hex(eph.get_ref<const std::string&>())) return false;
  // 48 digits are the 24-byte nonce and 96 the 48-byte ciphertext. Only their form is checked
  // here; a wrong ciphertext shows when it is decrypted.
  if (!any_case_hex(envelope["nonce"], 48) || !any_case_hex(envelope["ct"], 96)) return false;
  if (!text_is(envelope["storeId"], store_id) || !text_is(envelope["certId"], cert_id) ||
      !text_is(envelope["deviceId"], device_id))
    return false;
  if (json_int_in(envelope["keyVersion"], 1, kMaxSafeInteger) != key_version) return false;
  const Json& pub = envelope["devicePubKey"];
  if (!pub.is_string()) return false;
  // Ties the key in the envelope to the device id, since matching `deviceId` alone would say
  // nothing about `devicePubKey`.
  const auto fingerprint = nostr::encode_pubkey_fingerprint(pub.get_ref<const std::string&>());
  if (!fingerprint || *fingerprint != device_id) return false;
  return verify_store_signature(kDataKeyTag, envelope, store_key_hex);
}

}  // namespace qs::lan_sync
