/*
 * Signs and checks the store's records and reads the two kinds a device check needs: certificates
 * and revocation lists. A record is signed over the hash of its canonical text without "sig", and
 * a check recovers the public key from the signature and compares it with the store's. Parsing
 * settles shape and ranges before any signature work. The full certificate check runs in layers:
 * the certificate alone, then the list it is measured against, then whether that list revokes it.
 * The first failure found is the one returned.
 */
#include "lan_sync/lan_records.h"

#include <algorithm>

#include "base/json.h"
#include "base/reader_reach.h"
#include "base/text.h"
#include "crypto/ec.h"
#include "crypto/hash.h"
#include "crypto/signed_message.h"
#include "nostr/events.h"
#include "records/canonical_text.h"

namespace qs::lan_sync {
namespace {

// The widest scopes each role may hold; a certificate can list fewer, but parse_device_cert
// refuses one outside its role's row. role_scopes hands out views of these arrays.
constexpr std::string_view kReplica[] = {"read", "replicate"};
constexpr std::string_view kScanner[] = {"read", "ticket-check"};
constexpr std::string_view kStaffPc[] = {"read", "replicate", "draft", "ticket-check", "key-request", "notice-write"};
constexpr std::string_view kRemote[] = {"read", "draft", "ticket-check", "key-request", "notice-write"};

// What is signed of a record without "sig": tag "\n" "sha256:"
// hex(SHA-256(canonical text)).
std::optional<std::string> record_message(std::string_view tag, const Json& record) {
  Json body = record;
  // Lets signing and checking hash the same bytes, whether or not the record already carries a
  // signature.
  body.erase("sig");
  auto text = canonical_json_text(body);
  if (!text) return std::nullopt;
  std::string message(tag);
  message += "\nsha256:";
  message += hex_of(sha256(bytes_of(*text)));
  return message;
}

// H: the chain's signed-message hash of it, which verifymessage checks.
std::optional<Hash256> record_hash(std::string_view tag, const Json& record) {
  auto message = record_message(tag, record);
  if (!message) return std::nullopt;
  return signed_message_digest(*message);
}

// Records signed before the chain's prefix was used, under the program's
// own; kept in files (certificates, key lists, revocation lists) and
// still taken when read.
constexpr std::string_view kEarlierSignedPrefix = "Dorod Signed Message:\n";

// Rebuilds the public key that would have made this signature over h. Nothing comes back when the
// recovery id fits no key, which callers treat as a mismatch.
std::optional<std::string> recovered_key_hex(const Hash256& h, const Signature64& rs, int recid) {
  auto full = ecdsa_recover(h, RecoverableSignature{rs, recid});
  if (!full) return std::nullopt;
  auto compressed = ec_pubkey_compress(*full);
  if (!compressed) return std::nullopt;
  return hex_of(*compressed);
}

// Equal size plus every name present rules out extra members, provided the names given are
// distinct. The parsers index the object by name right after this, relying on each member being
// there.
bool has_exactly(const Json& obj, std::initializer_list<std::string_view> names) {
  if (obj.size() != names.size()) return false;
  return std::all_of(names.begin(), names.end(), [&](std::string_view n) { return obj.contains(std::string(n)); });
}

size_t canonical_size(const Json& v) {
  auto text = canonical_json_text(v);
  // Text without a canonical form counts as the largest size, so the callers' limit checks refuse
  // it too.
  return text ? text->size() : SIZE_MAX;
}

}  // namespace

std::string hex_of(std::span<const uint8_t> bytes) {
  return hex_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool is_lower_hex(std::string_view text, size_t digits) {
  return text.size() == digits &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A key counts as valid when a fingerprint can be made from it, the same test parse_device_cert
// applies.
bool is_compressed_pubkey_hex(std::string_view text) { return nostr::encode_pubkey_fingerprint(text).has_value(); }

// Reads a whole number within lo and hi, both included. Strings and numbers held as floating
// point, such as 1.0, give nothing. Callers that compare the result directly with 1 rely on an
// empty optional being unequal to it.
std::optional<int64_t> json_int_in(const Json& v, int64_t lo, int64_t hi) {
  int64_t n = 0;
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    // Checked before the cast, since a larger value would turn negative and could slip under hi.
    if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    n = static_cast<int64_t>(u);
  } else if (v.is_number_integer()) {
    n = v.get<int64_t>();
  } else {
    return std::nullopt;
  }
  if (n < lo || n > hi) return std::nullopt;
  return n;
}

// Returns the trimmed name, or nothing if it is not valid UTF-8, is outside 1 to 40 in length, or
// holds a control character. Length is measured after trimming, so spaces around a name do not
// count and a name of spaces alone is refused.
std::optional<std::string> clean_display_name(std::string_view name) {
  if (!utf8_valid(name)) return std::nullopt;
  const std::string_view trimmed = trim_unicode_ws(name);
  const size_t length = utf8_length(trimmed);
  if (length < 1 || length > 40) return std::nullopt;
  for (size_t i = 0; i < trimmed.size(); ++i) {
    const auto c = static_cast<unsigned char>(trimmed[i]);
    if (c < 0x20 || c == 0x7F) return std::nullopt;
    // U+0080 to U+009F are C2 80 to C2 9F.
    if (c == 0xC2 && i + 1 < trimmed.size()) {
      const auto d = static_cast<unsigned char>(trimmed[i + 1]);
      if (d >= 0x80 && d <= 0x9F) return std::nullopt;
    }
  }
  return std::string(trimmed);
}

// Returns a copy of the record with "sig" set, made by a signer that sees the hash alone. The
// errors separate a bad record or key (input), a signer that is absent or gives no usable
// signature (signer), a signature by some other key (recovery) and a result that fails its own
// check (verify).
std::variant<Json, SignError> sign_store_record(std::string_view tag, const Json& record, std::string_view key_hex,
                                                const StoreSigner& signer) {
  if (!record.is_object() || !is_compressed_pubkey_hex(key_hex)) return SignError::input;
  const auto h = record_hash(tag, record);
  if (!h) return SignError::input;
  const auto raw = signer ? signer(std::span<const uint8_t, 32>(*h)) : std::nullopt;
  if (!raw) return SignError::signer;
  // Brought to low s before the search below, because replacing s by its negative changes which
  // recovery id gives the key.
  const auto rs = ecdsa_low_s(*raw);
  if (!rs) return SignError::signer;
  // The signer returns no recovery id, so each of the four is tried until one gives the expected
  // key.
  for (int id = 0; id < 4; ++id) {
    const auto key = recovered_key_hex(*h, *rs, id);
    if (!key || *key != key_hex) continue;
    std::string sig(65, '\0');
    // The header carries the recovery id: id 2 is written as 33, and verify_store_signature takes
    // 31 off again.
    sig[0] = static_cast<char>(31 + id);
    std::copy(rs->begin(), rs->end(), sig.begin() + 1);
    Json out = record;
    out["sig"] = base64_encode(sig);
    // Reads the finished record back as a receiver would, so a signature that readers refuse is
    // not handed out.
    if (!verify_store_signature(tag, out, key_hex)) return SignError::verify;
    return out;
  }
  return SignError::recovery;
}

// True when the record's "sig" was made by key_hex over this tag and the rest of the record. The
// tag is part of the signed message, so a signature for one kind of record does not hold for
// another.
bool verify_store_signature(std::string_view tag, const Json& record, std::string_view key_hex) {
  if (!record.is_object()) return false;
  const auto it = record.find("sig");
  if (it == record.end() || !it->is_string()) return false;
  const auto& text = it->get_ref<const std::string&>();
  // Bounds the work before the text is decoded.
  if (text.size() > kMaxSigText) return false;
  // The decoder takes canonical text only, so re-encoding gives it back.
  const auto raw = base64_decode(text);
  if (!raw || raw->size() != 65 || base64_encode(*raw) != text) return false;
  const auto header = static_cast<unsigned char>((*raw)[0]);
  if (header < 31 || header > 34) return false;
  const auto message = record_message(tag, record);
  if (!message) return false;
  Signature64 rs{};
  std::copy(raw->begin() + 1, raw->end(), rs.begin());
  const auto low = ecdsa_low_s(rs);
  // A high s is refused, not corrected: r with the negated s would verify as well, giving one
  // record two accepted signatures.
  if (!low || *low != rs) return false;
  // The message is the same for both; just the prefix hashed with it differs. sign_store_record
  // uses the first form alone.
  for (const Hash256& h : {signed_message_digest(*message), prefixed_message_digest(kEarlierSignedPrefix, *message)}) {
    const auto key = recovered_key_hex(h, rs, header - 31);
    if (key && *key == key_hex) return true;
  }
  return false;
}

std::string_view cert_error_name(CertError e) {
  switch (e) {
    case CertError::shape: return "shape";
    case CertError::signature: return "signature";
    case CertError::other_store: return "other-store";
    case CertError::bad_clock: return "bad-clock";
    case CertError::not_yet: return "not-yet";
    case CertError::expired: return "expired";
    case CertError::scope: return "scope";
    case CertError::revoked: return "revoked";
    case CertError::no_revocation_list: return "no-revocation-list";
    case CertError::stale_revocation_list: return "stale-revocation-list";
  }
  // Reached just for a value outside the enum.
  return "shape";
}

// An unknown role gives an empty span, which parse_device_cert takes as a refusal.
std::span<const std::string_view> role_scopes(std::string_view role) {
  if (role == "replica") return kReplica;
  if (role == "scanner") return kScanner;
  if (role == "staff-pc") return kStaffPc;
  if (role == "remote") return kRemote;
  return {};
}

// The id depends on store and serial alone, not on device, role or dates. Two certificates of one
// store with the same serial therefore share an id, and revoking it hits both.
std::string device_cert_id(std::string_view store_id, int64_t serial) {
  const Json input = Json::array({kCertTag, store_id, serial});
  const auto text = canonical_json_text(input);
  return hex_of(sha256(bytes_of(text.value_or(std::string()))));
}

// Reads a certificate's shape without judging its signature or the current time. With sig_required
// false the "sig" member must be absent, not merely optional. The parts keep a pointer to value,
// so value must outlive them and stay where it is.
std::optional<DeviceCertParts> parse_device_cert(const Json& value, bool sig_required) {
  if (!value.is_object() || canonical_size(value) > kMaxCertText) return std::nullopt;
  QS_READS_OUTSIDE_INPUT();
  const bool names_ok =
      sig_required ? has_exactly(value, {"v", "storeId", "deviceId", "devicePubKey", "role", "scopes", "issuedAt",
                                         "notAfter", "serial", "sig"})
                   : has_exactly(value, {"v", "storeId", "deviceId", "devicePubKey", "role", "scopes", "issuedAt",
                                         "notAfter", "serial"});
  if (!names_ok) return std::nullopt;
  const Json& pub = value["devicePubKey"];
  if (!pub.is_string()) return std::nullopt;
  const auto fingerprint = nostr::encode_pubkey_fingerprint(pub.get_ref<const std::string&>());
  if (!fingerprint) return std::nullopt;
  if (json_int_in(value["v"], 1, 1) != 1) return std::nullopt;
  const Json& store = value["storeId"];
  if (!store.is_string() || !is_lower_hex(store.get_ref<const std::string&>(), 64)) return std::nullopt;
  const Json& device = value["deviceId"];
  // The device id must be the fingerprint of the key beside it, so a certificate cannot pair one
  // device's id with another's key.
  if (!device.is_string() || device.get_ref<const std::string&>() != *fingerprint) return std::nullopt;
  const auto serial = json_int_in(value["serial"], 1, kMaxSafeInteger);
  if (!serial) return std::nullopt;
  const Json& role = value["role"];
  if (!role.is_string()) return std::nullopt;
  const auto allowed = role_scopes(role.get_ref<const std::string&>());
  if (allowed.empty()) return std::nullopt;
  const Json& scopes = value["scopes"];
  if (!scopes.is_array() || scopes.empty()) return std::nullopt;
  std::vector<std::string> scope_list;
  for (const auto& s : scopes) {
    if (!s.is_string()) return std::nullopt;
    const auto& text = s.get_ref<const std::string&>();
    if (std::find(allowed.begin(), allowed.end(), text) == allowed.end()) return std::nullopt;
    // A repeated scope is refused, not merged.
    if (std::find(scope_list.begin(), scope_list.end(), text) != scope_list.end()) return std::nullopt;
    scope_list.push_back(text);
  }
  const auto issued = json_int_in(value["issuedAt"], 1, kMaxRecordTime);
  const auto not_after = json_int_in(value["notAfter"], 1, kMaxRecordTime);
  // Both times are already known to be positive, so the subtraction cannot overflow. A lifetime of
  // exactly kMaxCertLifetimeMs is still accepted.
  if (!issued || !not_after || *issued >= *not_after || *not_after - *issued > kMaxCertLifetimeMs)
    return std::nullopt;
  if (sig_required && !value["sig"].is_string()) return std::nullopt;
  DeviceCertParts parts;
  parts.record = &value;
  parts.store_id = store.get<std::string>();
  parts.device_id = *fingerprint;
  parts.device_pubkey = pub.get<std::string>();
  parts.cert_id = device_cert_id(parts.store_id, *serial);
  parts.role = role.get<std::string>();
  parts.scopes = std::move(scope_list);
  parts.serial = *serial;
  parts.issued_at = *issued;
  parts.not_after = *not_after;
  return parts;
}

// Checks a certificate without any revocation list; check_cert_against_read_list adds that part.
std::variant<DeviceCertParts, CertError> check_device_cert(const Json& value, std::string_view store_key_hex,
                                                           int64_t now_ms,
                                                           std::span<const std::string> scopes_asked) {
  // An implausible clock stops the check first, since the date tests below would mean nothing with
  // it.
  if (now_ms < kMinClockTime || now_ms > kMaxRecordTime) return CertError::bad_clock;
  auto parts = parse_device_cert(value, true);
  if (!parts) return CertError::shape;
  if (!is_compressed_pubkey_hex(store_key_hex) || !verify_store_signature(kCertTag, value, store_key_hex))
    return CertError::signature;
  // Skew is forgiven at the start alone: a certificate issued slightly ahead of this clock passes,
  // but one whose notAfter equals now_ms has already expired.
  if (now_ms + kClockSkewMs < parts->issued_at) return CertError::not_yet;
  if (now_ms >= parts->not_after) return CertError::expired;
  // Holding any one of the asked scopes is enough, and asking for none skips the test. A caller
  // that needs two scopes together must check for them itself.
  if (!scopes_asked.empty() &&
      std::none_of(scopes_asked.begin(), scopes_asked.end(), [&](const std::string& s) {
        return std::find(parts->scopes.begin(), parts->scopes.end(), s) != parts->scopes.end();
      }))
    return CertError::scope;
  return std::move(*parts);
}

// Reads a list and binds it to one store and its key. Its age is left to
// check_cert_against_read_list, so a list read once can be used again as time passes.
ListRead parse_revocation_list(const Json& value, std::string_view store_key_hex, std::string_view store_id) {
  if (!value.is_object() || canonical_size(value) > kMaxListText ||
      !has_exactly(value, {"v", "storeId", "seq", "revoked", "issuedAt", "prunedBefore", "sig"}))
    return CertError::shape;
  QS_READS_OUTSIDE_INPUT();
  if (json_int_in(value["v"], 1, 1) != 1) return CertError::shape;
  const Json& store = value["storeId"];
  if (!store.is_string() || !is_lower_hex(store.get_ref<const std::string&>(), 64)) return CertError::shape;
  if (!value["sig"].is_string()) return CertError::shape;
  RevocationListParts parts;
  const auto seq = json_int_in(value["seq"], 1, kMaxSafeInteger);
  const auto issued = json_int_in(value["issuedAt"], 1, kMaxRecordTime);
  if (!seq || !issued) return CertError::shape;
  // The pruning point may be 0 but not later than the list's own issue time.
  const auto pruned = json_int_in(value["prunedBefore"], 0, *issued);
  if (!pruned) return CertError::shape;
  const Json& revoked = value["revoked"];
  if (!revoked.is_array() || revoked.size() > kMaxRevoked) return CertError::shape;
  for (const auto& id : revoked) {
    if (!id.is_string() || !is_lower_hex(id.get_ref<const std::string&>(), 64)) return CertError::shape;
    // Ids must rise strictly, which excludes duplicates and gives the order the binary search in
    // check_cert_against_read_list depends on.
    if (!parts.revoked.empty() && !(parts.revoked.back() < id.get_ref<const std::string&>())) return CertError::shape;
    parts.revoked.push_back(id.get<std::string>());
  }
  // Tested before the signature, so a well-formed list of another store is reported as such and
  // not as badly signed.
  if (store.get_ref<const std::string&>() != store_id) return CertError::other_store;
  if (!is_compressed_pubkey_hex(store_key_hex) || !verify_store_signature(kRevokeTag, value, store_key_hex))
    return CertError::signature;
  parts.store_id = store_id;
  parts.seq = *seq;
  parts.issued_at = *issued;
  parts.pruned_before = *pruned;
  return parts;
}

std::variant<DeviceCertParts, CertError> check_cert_against_read_list(
    const Json& value, std::string_view store_key_hex, int64_t now_ms, std::span<const std::string> scopes_asked,
    const std::optional<ListRead>& list) {
  auto checked = check_device_cert(value, store_key_hex, now_ms, scopes_asked);
  // The certificate's own error wins over any trouble with the list.
  if (std::holds_alternative<CertError>(checked)) return checked;
  // Without a list the certificate is refused; its absence is not taken to mean that nothing is
  // revoked.
  if (!list) return CertError::no_revocation_list;
  if (const auto* error = std::get_if<CertError>(&*list)) return *error;
  const auto& read = std::get<RevocationListParts>(*list);
  auto& cert = std::get<DeviceCertParts>(checked);
  if (read.store_id != cert.store_id) return CertError::other_store;
  if (now_ms + kClockSkewMs < read.issued_at) return CertError::not_yet;
  // A list whose age is exactly kListFreshnessMs still counts as fresh.
  if (now_ms - read.issued_at > kListFreshnessMs) return CertError::stale_revocation_list;
  // Ids of certificates that ended by the pruning point may be gone from the list, so those count
  // as revoked unseen. Certificates expired by now_ms were refused earlier, so this half matters
  // when the list's times run ahead of this clock: at now 1000, notAfter 1500 and prunedBefore
  // 2000 give revoked, if the list's issue time is within the allowed skew.
  if (cert.not_after <= read.pruned_before || std::binary_search(read.revoked.begin(), read.revoked.end(), cert.cert_id))
    return CertError::revoked;
  return checked;
}

std::variant<DeviceCertParts, CertError> check_cert_against_list(const Json& value, std::string_view store_key_hex,
                                                                 int64_t now_ms,
                                                                 std::span<const std::string> scopes_asked,
                                                                 const Json* list) {
  // Left empty for a null pointer and for a JSON null alike, and both end as no_revocation_list if
  // the certificate itself passes.
  std::optional<ListRead> read;
  if (list && !list->is_null()) {
    // The list must carry the certificate's own store; a certificate that
    // does not read stops before the list is looked at.
    const auto cert = parse_device_cert(value, true);
    // For an unreadable certificate the result here does not matter, because check_device_cert
    // returns its own error before the list is consulted.
    read = parse_revocation_list(*list, store_key_hex, cert ? std::string_view(cert->store_id) : std::string_view());
  }
  return check_cert_against_read_list(value, store_key_hex, now_ms, scopes_asked, read);
}

}  // namespace qs::lan_sync
