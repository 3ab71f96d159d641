/*
 * Seals store entries into a four-field JSON object and opens it again, and makes the chunk ids
 * and reply proofs that go with it. Sealing and opening each rebuild the associated data from the
 * binding and key version, so a chunk presented for another store, device, direction or cursor
 * fails authentication. Opening works from the outside in: shape, key version, decoding,
 * authentication, then the size and form of the plain text. No state is kept between calls; the
 * nonce comes from the caller, who must not use one twice with the same seal key.
 */
#include "lan_sync/lan_chunks.h"

#include "base/json.h"
#include "base/text.h"
#include "crypto/cipher.h"
#include "crypto/hash.h"
#include "lan_sync/lan_records.h"
#include "records/canonical_text.h"

namespace qs::lan_sync {
namespace {

// Both sides must arrive at the same bytes, hence the canonical text. The order of the fields is
// part of the format: changing it makes chunks sealed earlier impossible to open.
std::optional<std::string> chunk_aad(const ChunkBinding& b, int64_t key_version) {
  return canonical_json_text(Json::array(
      {kChunkTag, b.store_id, b.cert_id, b.device_id, b.direction, b.chunk_id, b.cursor, key_version}));
}

bool hex_between(const Json& v, size_t lo, size_t hi) {
  if (!v.is_string()) return false;
  const auto& t = v.get_ref<const std::string&>();
  return t.size() >= lo && t.size() <= hi && is_lower_hex(t, t.size());
}

// Counts from UTF-8 bytes without decoding: continuation bytes add nothing, and a lead byte from
// 0xF0 up counts as a surrogate pair. "가😀" is 3 + 4 bytes and gives 1 + 2 = 3. The text must be
// valid UTF-8 for the count to mean anything.
size_t utf16_length(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) == 0x80) continue;
    n += c >= 0xF0 ? 2 : 1;
  }
  return n;
}

}  // namespace

bool chunk_entry_valid(const Json& e) {
  // Exactly six members, together with the six names below, leaves no room for an unknown field.
  if (!e.is_object() || e.size() != 6) return false;
  for (const char* name : {"id", "origin", "seq", "ts", "kind", "data"})
    if (!e.contains(name)) return false;
  if (!hex_between(e["id"], 16, 64) || !hex_between(e["origin"], 16, 64)) return false;
  // json_int_in gives an optional, so this tests for presence and a value of 0 passes.
  if (!json_int_in(e["seq"], 0, kMaxSafeInteger) || !json_int_in(e["ts"], 0, kMaxSafeInteger)) return false;
  const Json& kind = e["kind"];
  if (!kind.is_string()) return false;
  const size_t units = utf16_length(kind.get_ref<const std::string&>());
  return units >= 1 && units <= 32;
}

bool lan_entries_well_formed(const Json& entries) {
  if (!entries.is_array() || entries.size() > kMaxChunkEntries) return false;
  for (const auto& e : entries)
    if (!chunk_entry_valid(e)) return false;
  return true;
}

std::variant<Json, ChunkError> seal_chunk(const Json& entries, FixedView<32> seal_key, int64_t key_version,
                                          const ChunkBinding& binding, FixedView<24> nonce) {
  // Only the array and its length are tested here. The entries should already satisfy
  // chunk_entry_valid, or open_sealed_chunk will refuse them at the other end.
  if (!entries.is_array()) return ChunkError{0, "plain"};
  if (entries.size() > kMaxChunkEntries) return ChunkError{3, "chunk-size"};
  std::string plain = json_write(entries);
  // The limit counts bytes of the written JSON, so a few large entries can exceed it well below
  // 50. From here on each return wipes the plain text first.
  if (plain.size() > kMaxChunkPlain) {
    secure_wipe(plain);
    return ChunkError{3, "chunk-bytes"};
  }
  const auto aad = chunk_aad(binding, key_version);
  if (!aad) {
    secure_wipe(plain);
    return ChunkError{0, "aad"};
  }
  const Bytes ct = xchacha20poly1305_encrypt(seal_key, nonce, bytes_of(plain), bytes_of(*aad));
  secure_wipe(plain);
  // A sealed text holds at least the authentication tag, even for empty input, so anything shorter
  // means that the cipher failed.
  if (ct.size() < kAeadTagSize) return ChunkError{0, "seal"};
  Json out = Json::object();
  out["v"] = 1;
  out["keyVersion"] = key_version;
  out["nonce"] = hex_of(nonce);
  out["ct"] = base64_encode(std::string_view(reinterpret_cast<const char*>(ct.data()), ct.size()));
  return out;
}

std::variant<Json, ChunkError> open_sealed_chunk(const Json& sealed, FixedView<32> seal_key, int64_t key_version,
                                                 const ChunkBinding& binding) {
  const ChunkError bad_shape{0, "sealed"};
  if (!sealed.is_object() || sealed.size() != 4) return bad_shape;
  for (const char* name : {"v", "ct", "keyVersion", "nonce"})
    if (!sealed.contains(name)) return bad_shape;
  // An empty optional also differs from 1, so a "v" that is not an integer ends here as well.
  if (json_int_in(sealed["v"], 1, 1) != 1) return bad_shape;
  const auto version = json_int_in(sealed["keyVersion"], 0, kMaxSafeInteger);
  const Json& nonce_text = sealed["nonce"];
  const Json& ct_text = sealed["ct"];
  // 48 hex digits are the 24 nonce bytes. The length cap on the text is tested before any decoding
  // is done.
  if (!version || !nonce_text.is_string() || !is_lower_hex(nonce_text.get_ref<const std::string&>(), 48) ||
      !ct_text.is_string() || ct_text.get_ref<const std::string&>().size() > kMaxChunkCtText)
    return bad_shape;
  // Told apart before decrypting, so that a chunk under another key version gets kind 1 and not
  // the kind 2 of a failed authentication.
  if (*version != key_version) return ChunkError{1, ""};
  const auto nonce = hex_decode(nonce_text.get_ref<const std::string&>());
  // The decoder reads canonical text only: re-encoding gives the same text.
  const auto ct = base64_decode(ct_text.get_ref<const std::string&>());
  if (!nonce || nonce->size() != 24 || !ct) return ChunkError{2, ""};
  const auto aad = chunk_aad(binding, key_version);
  if (!aad) return ChunkError{0, "aad"};
  auto plain = xchacha20poly1305_decrypt(seal_key, FixedView<24>(nonce->data(), 24), bytes_of(*ct), bytes_of(*aad));
  if (!plain) return ChunkError{2, ""};
  if (plain->size() > kMaxChunkPlain) return ChunkError{3, "chunk-bytes"};
  const std::string_view text(reinterpret_cast<const char*>(plain->data()), plain->size());
  if (!utf8_valid(text)) return ChunkError{0, "plain"};
  auto entries = json_parse(text);
  if (!entries) return ChunkError{0, "plain"};
  if (!lan_entries_well_formed(*entries)) return ChunkError{0, "entries"};
  return std::move(*entries);
}

// The order of the ids counts: the same entries listed differently give another chunk id.
std::string chunk_id(std::string_view device_id, std::span<const std::string> entry_ids) {
  Json ids = Json::array();
  for (const auto& id : entry_ids) ids.push_back(id);
  const auto text = canonical_json_text(Json::array({kChunkTag, device_id, std::move(ids)}));
  return hex_of(sha256(bytes_of(text.value_or(std::string()))));
}

Result<std::string> lan_reply_proof(FixedView<32> proof_key, std::string_view direction, int64_t key_version,
                                    std::string_view store_id, std::string_view cert_id, std::string_view device_id,
                                    std::string_view request_nonce, const Json& details) {
  if (!is_lower_hex(request_nonce, 32)) return fail("bad-nonce");
  Json message = Json::array({kProofTag, direction, key_version, store_id, cert_id, device_id, request_nonce});
  // Details are appended to the message itself, not nested: [5, "a"] makes it end in nonce, 5,
  // "a". Anything but an array adds nothing.
  if (details.is_array())
    for (const auto& d : details) message.push_back(d);
  const auto text = canonical_json_text(message);
  if (!text) return fail("canonical");
  return hex_of(hmac_sha256(proof_key, bytes_of(*text)));
}

}  // namespace qs::lan_sync
