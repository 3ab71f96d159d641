#pragma once
// The store's data key, its envelope sealed to one device (key agreement
// on secp256k1, XChaCha20-Poly1305, signed by the store key) and the keys
// both sides derive from it: the device's session key and its seal and
// proof keys. No secret leaves through an error.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/json_fwd.h"
#include "base/result.h"
#include "crypto/secure.h"
#include "lan_sync/lan_records.h"

namespace qs::lan_sync {

// Fills the buffer with secure random bytes; tests hand in their own.
using RandomSource = std::function<void(std::span<uint8_t>)>;
// The operating system's source.
RandomSource system_random();

struct DataKey {
  Secret<32> key;
  int64_t version = 0;
};

bool all_zero(std::span<const uint8_t> bytes);

// "data-key: version" (outside 1 to 2^53 − 1, nothing drawn) or
// "data-key: rng" (eight all-zero draws).
Result<DataKey> new_data_key(int64_t version, const RandomSource& random = system_random());

// SHA-256 of the canonical [tag, storeId, version, key hex]; nothing when
// the text cannot be written.
std::optional<std::string> data_key_id(std::string_view store_id, const DataKey& key);

// HKDF-SHA256 over the shared point, salted with the ephemeral then the
// device public key (33 bytes each).
Secret<32> lan_data_key_kdf(FixedView<33> shared_point, FixedView<33> eph_pub, FixedView<33> device_pub);
Secret<32> lan_session_key_kdf(FixedView<33> shared_point, FixedView<33> eph_pub, FixedView<33> device_pub);

// A device's "seal" or "proof" key for this data key version:
// "lan-key: key", "lan-key: bind" or "canonical".
Result<Secret<32>> derive_lan_bind_key(const DataKey& key, FixedView<32> session_key, std::string_view purpose,
                                       std::string_view store_id, std::string_view cert_id);

// The signed envelope and the device's session key.
struct SealedEnvelope {
  std::shared_ptr<const Json> envelope;
  Secret<32> session_key;
};

// 4: the certificate does not read, is not the store's or its key is no
// key; 5: the data key, the ephemeral key, the agreement, the text or the
// cipher failed; 0 to 3: the signing codes.
inline constexpr int kSealCertError = 4;
inline constexpr int kSealKeyError = 5;
std::variant<SealedEnvelope, int> seal_data_key_for_device(const DataKey& key, const Json& cert,
                                                           std::string_view store_key_hex, const StoreSigner& signer,
                                                           const RandomSource& random = system_random());

// The envelope rule: eleven members, this store, certificate, device and
// current version, the device key's fingerprint, the store's signature.
bool envelope_valid(const Json& envelope, std::string_view store_id, std::string_view cert_id,
                    std::string_view device_id, int64_t key_version, std::string_view store_key_hex);

}  // namespace qs::lan_sync
