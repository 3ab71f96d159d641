/*
 * Moves the key list between its JSON form and memory, and judges whether a list is sound and
 * whether it may follow another. parse_key_list checks the form only; check_key_list_revocations
 * then ties the list to a signed revocation list, and key_list_contains compares it with the one
 * in use. A list fresh from parsing is therefore not yet fit for use. Secrets pass through as hex,
 * and the temporary copies made for decoding and hashing are wiped here, while the JSON from
 * key_list_to_json is left to its caller.
 */
#include "lan_sync/lan_key_list.h"

#include <algorithm>

#include "base/json.h"
#include "base/text.h"
#include "crypto/hash.h"
#include "records/canonical_text.h"

namespace qs::lan_sync {
namespace {

bool is_id_text(const Json& v) { return v.is_string() && is_lower_hex(v.get_ref<const std::string&>(), 64); }

// 64 lower-case hex digits, not all zero, as a secret.
std::optional<Secret<32>> secret_of(const Json& v) {
  if (!is_id_text(v)) return std::nullopt;
  auto bytes = hex_decode(v.get_ref<const std::string&>());
  if (!bytes) return std::nullopt;
  auto secret = Secret<32>::from(*bytes);
  // The decoded bytes are cleared before the secret is judged, so a refused key is wiped from this
  // buffer too.
  secure_wipe(*bytes);
  if (!secret || all_zero(secret->view())) return std::nullopt;
  return secret;
}

std::optional<SessionEntry> read_session(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  // Three fields, or four when the fourth is the envelope. A fourth field of another name leaves
  // this false and fails the size test; three fields that include an envelope fail because one of
  // the needed names is then missing.
  const bool with_envelope = v.size() == 4 && v.contains("envelope");
  if (!(v.size() == 3 || with_envelope) || !v.contains("key") || !v.contains("deviceId") || !v.contains("certSig"))
    return std::nullopt;
  auto key = secret_of(v["key"]);
  if (!key || !is_id_text(v["deviceId"])) return std::nullopt;
  const Json& sig = v["certSig"];
  if (!sig.is_string()) return std::nullopt;
  const size_t sig_length = utf8_length(sig.get_ref<const std::string&>());
  if (sig_length < 1 || sig_length > kMaxSigText) return std::nullopt;
  SessionEntry entry;
  if (with_envelope) {
    if (!v["envelope"].is_object()) return std::nullopt;
    entry.envelope = std::make_shared<const Json>(v["envelope"]);
  }
  entry.key = std::move(*key);
  entry.device_id = v["deviceId"].get<std::string>();
  entry.cert_sig = sig.get<std::string>();
  return entry;
}

bool same_envelope(const std::shared_ptr<const Json>& a, const std::shared_ptr<const Json>& b) {
  // Two missing envelopes are equal and one missing is a difference. Otherwise the contents are
  // compared, since lists parsed separately hold different pointers to the same envelope.
  if (!a || !b) return !a && !b;
  return *a == *b;
}

}  // namespace

std::string_view key_list_error_name(KeyListError e) {
  switch (e) {
    case KeyListError::shape: return "keys-shape";
    case KeyListError::list: return "keys-list";
    case KeyListError::meta: return "keys-meta";
    case KeyListError::revoked_session: return "keys-revoked-session";
    case KeyListError::envelope: return "keys-envelope";
    case KeyListError::rollback: return "keys-rollback";
  }
  return "keys-shape";
}

std::optional<KeyList> parse_key_list(const Json& value) {
  // The count and the names together allow these seven fields and no others, so a list with an
  // unknown field is refused rather than read with the field dropped.
  if (!value.is_object() || value.size() != 7) return std::nullopt;
  for (const char* name : {"v", "keyVersion", "dataKey", "sessions", "revocationSeq", "revokedAtRotation", "revocations"})
    if (!value.contains(name)) return std::nullopt;
  if (json_int_in(value["v"], 2, 2) != 2) return std::nullopt;
  KeyList list;
  const auto version = json_int_in(value["keyVersion"], 1, kMaxSafeInteger);
  auto data_key = secret_of(value["dataKey"]);
  const auto seq = json_int_in(value["revocationSeq"], 1, kMaxSafeInteger);
  if (!version || !data_key || !seq) return std::nullopt;
  const Json& revoked = value["revokedAtRotation"];
  if (!revoked.is_array() || revoked.size() > kMaxRevoked) return std::nullopt;
  // The order of the file is kept and not sorted, because check_key_list_revocations compares this
  // list element by element with the signed one. The same ids in another order end there as
  // keys-meta.
  for (const auto& id : revoked) {
    if (!is_id_text(id)) return std::nullopt;
    list.revoked_at_rotation.push_back(id.get<std::string>());
  }
  const Json& sessions = value["sessions"];
  if (!sessions.is_object() || sessions.size() > kMaxSessions) return std::nullopt;
  for (auto it = sessions.begin(); it != sessions.end(); ++it) {
    if (!is_lower_hex(it.key(), 64)) return std::nullopt;
    auto entry = read_session(it.value());
    if (!entry) return std::nullopt;
    list.sessions.emplace(it.key(), std::move(*entry));
  }
  if (!value["revocations"].is_object()) return std::nullopt;
  // A copy of its own, so the list stays whole when read_key_list wipes the parsed value. Its
  // signature is not looked at here.
  list.revocations = std::make_shared<const Json>(value["revocations"]);
  list.data_key.key = std::move(*data_key);
  list.data_key.version = *version;
  list.revocation_seq = *seq;
  return list;
}

// The result carries the data key and the session keys as plain hex, so whoever asks for it has to
// wipe it after use, as key_list_fingerprint does.
Json key_list_to_json(const KeyList& list) {
  Json sessions = Json::object();
  for (const auto& [cert_id, entry] : list.sessions) {
    Json s = Json::object();
    s["key"] = hex_of(entry.key.view());
    s["deviceId"] = entry.device_id;
    s["certSig"] = entry.cert_sig;
    // Left out when there is none, not written as null: read_session takes a three-field entry but
    // refuses an envelope that is not an object.
    if (entry.envelope) s["envelope"] = *entry.envelope;
    sessions[cert_id] = std::move(s);
  }
  Json out = Json::object();
  out["v"] = 2;
  out["keyVersion"] = list.data_key.version;
  out["dataKey"] = hex_of(list.data_key.key.view());
  out["sessions"] = std::move(sessions);
  out["revocationSeq"] = list.revocation_seq;
  out["revokedAtRotation"] = list.revoked_at_rotation;
  out["revocations"] = list.revocations ? *list.revocations : Json::object();
  return out;
}

std::array<uint8_t, 32> key_list_fingerprint(const KeyList& list) {
  Json form = key_list_to_json(list);
  // Hashes the canonical text, so two lists with equal contents give the same value whatever order
  // their fields were written in. The tag and the zero byte go first and keep this hash apart from
  // one over the bare text.
  auto text = canonical_json_text(form).value_or(std::string());
  Sha256Stream hash;
  hash.update(bytes_of(kKeysFingerprintTag));
  const uint8_t zero = 0;
  hash.update(ByteView(&zero, 1));
  hash.update(bytes_of(text));
  secure_wipe(text);
  // The form holds its own hex copies of the keys beside the text, so both are cleared. The list
  // passed in is not changed.
  secure_wipe(form["dataKey"].get_ref<std::string&>());
  for (auto& [id, s] : form["sessions"].items()) secure_wipe(s["key"].get_ref<std::string&>());
  return hash.finish();
}

std::optional<KeyListError> check_key_list_revocations(const KeyList& list, std::string_view store_key_hex,
                                                       std::string_view store_id) {
  if (!list.revocations) return KeyListError::list;
  const auto read = parse_revocation_list(*list.revocations, store_key_hex, store_id);
  const auto* parts = std::get_if<RevocationListParts>(&read);
  if (!parts) return KeyListError::list;
  // The signed list is the measure: the number and the ids kept beside it have to equal what it
  // says. Signed number 7 with 6 stored beside it is refused, even if the ids agree.
  if (parts->seq != list.revocation_seq || parts->revoked != list.revoked_at_rotation) return KeyListError::meta;
  // A revoked certificate must have no session left in the list, so a revocation has to drop the
  // session before the list can pass. The search needs the parsed ids in sorted order.
  for (const auto& [cert_id, entry] : list.sessions)
    if (std::binary_search(parts->revoked.begin(), parts->revoked.end(), cert_id)) return KeyListError::revoked_session;
  // A session without an envelope passes. One that has an envelope must fit this store,
  // certificate, device and the present key version, so after a rotation from version 3 to 4 an
  // envelope made for 3 fails the whole list.
  for (const auto& [cert_id, entry] : list.sessions)
    if (entry.envelope && !envelope_valid(*entry.envelope, store_id, cert_id, entry.device_id, list.data_key.version,
                                          store_key_hex))
      return KeyListError::envelope;
  return std::nullopt;
}

bool key_list_contains(const KeyList& candidate, const KeyList& in_use) {
  // A higher key version wins without a look at the sessions, as a rotation may drop devices. With
  // version 3 in use, 4 is taken at once, 2 is refused, and another 3 must pass the comparison
  // below.
  if (in_use.data_key.version < candidate.data_key.version) return true;
  if (in_use.data_key.version > candidate.data_key.version) return false;
  if (!const_time_equal(in_use.data_key.key.view(), candidate.data_key.key.view())) return false;
  // Within one version sessions may be added but not lost or changed. With {a} in use, {a, b}
  // passes; with {a, b} in use, {a} does not. Sessions found only in the candidate are not
  // examined.
  for (const auto& [cert_id, old] : in_use.sessions) {
    const auto it = candidate.sessions.find(cert_id);
    if (it == candidate.sessions.end()) return false;
    const SessionEntry& now = it->second;
    if (!const_time_equal(now.key.view(), old.key.view()) || now.device_id != old.device_id ||
        now.cert_sig != old.cert_sig || !same_envelope(now.envelope, old.envelope))
      return false;
  }
  // Under an equal key version the revocation number may stay or rise; going from 7 back to 6 is
  // refused.
  return in_use.revocation_seq <= candidate.revocation_seq;
}

}  // namespace qs::lan_sync
