#pragma once
// Store entries between the issuing computer and one device: a chunk of at
// most 50 entries sealed with the device's seal key and bound to the
// store, certificate, device, direction and chunk; the chunk id; the proof
// every push and pull reply carries.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/json_fwd.h"
#include "base/result.h"
#include "crypto/secure.h"

namespace qs::lan_sync {

inline constexpr size_t kMaxChunkEntries = 50;
inline constexpr size_t kMaxChunkPlain = 65536;
inline constexpr size_t kMaxChunkCtText = 87483;

// What a sealed chunk is bound to besides its key version.
struct ChunkBinding {
  std::string store_id;
  std::string cert_id;
  std::string device_id;
  std::string direction;  // "push" or "pull"
  std::string chunk_id;   // a push's chunk id, a pull reply's page id
  int64_t cursor = 0;     // 0 for a push
};

// Kinds: 0 bad shape or text, 1 other key version, 2 bad Base64 or
// authentication, 3 too big. Texts name the step; kinds 1 and 2 have none.
struct ChunkError {
  int kind = 0;
  std::string text;
};

// One entry: "id" and "origin" 16 to 64 lower-case hex digits, "seq" and
// "ts" integers from 0, "kind" 1 to 32 UTF-16 code units, "data" anything.
bool chunk_entry_valid(const Json& entry);
// An array of at most 50 such entries.
bool lan_entries_well_formed(const Json& entries);

std::variant<Json, ChunkError> seal_chunk(const Json& entries, FixedView<32> seal_key, int64_t key_version,
                                          const ChunkBinding& binding, FixedView<24> nonce);
// The entries, as a JSON array.
std::variant<Json, ChunkError> open_sealed_chunk(const Json& sealed, FixedView<32> seal_key, int64_t key_version,
                                                 const ChunkBinding& binding);

// SHA-256 of the canonical [tag, deviceId, [entry ids]].
std::string chunk_id(std::string_view device_id, std::span<const std::string> entry_ids);

// HMAC-SHA256 with the proof key over the canonical [tag, direction,
// keyVersion, storeId, certId, deviceId, nonce, details...]: "bad-nonce"
// unless the nonce is 32 lower-case hex digits, or "canonical".
Result<std::string> lan_reply_proof(FixedView<32> proof_key, std::string_view direction, int64_t key_version,
                                    std::string_view store_id, std::string_view cert_id, std::string_view device_id,
                                    std::string_view request_nonce, const Json& details);

}  // namespace qs::lan_sync
