/*
 * Runs in stages that each stop at the first failure: read the list and the history, build the
 * unsigned certificate, sign and check it, then seal the data key and record the session. The
 * input is taken by value, so a failure at a late stage leaves the caller's key list as it was.
 * The result holds secrets and takes effect only once the caller stores it.
 */
#include "lan_sync/lan_issue.h"

#include "base/json.h"
#include "nostr/events.h"

namespace qs::lan_sync {

std::variant<IssuedCert, std::string> issue_device_cert(IssueInput in) {
  if (!in.revocation_list) return std::string("list");
  const auto list = parse_revocation_list(*in.revocation_list, in.store_key, in.store_id);
  const auto* read = std::get_if<RevocationListParts>(&list);
  if (!read) return std::string("list");
  int64_t highest = 0;
  // One bad entry stops the issue, because the new serial rests on the highest one here. A history
  // of 1, 2 and 5 gives 6, so gaps are not filled, and an empty one gives 1.
  for (const auto& old : in.history) {
    const auto parts = parse_device_cert(old, true);
    if (!parts || parts->store_id != in.store_id || !verify_store_signature(kCertTag, old, in.store_key))
      return std::string("history");
    highest = std::max(highest, parts->serial);
  }
  const auto device_id = nostr::encode_pubkey_fingerprint(in.device_pubkey);
  if (!device_id) return std::string("cert-shape");
  const auto scopes = role_scopes(in.role);
  if (scopes.empty()) return std::string("cert-shape");
  // The limit is moved to the other side as a subtraction, so the sum of issue time and validity
  // is not formed until it is known to fit.
  if (in.validity_ms < 1 || in.validity_ms > kMaxCertLifetimeMs || in.issued_at < 1 ||
      in.issued_at > kMaxRecordTime - in.validity_ms)
    return std::string("cert-shape");
  Json scope_list = Json::array();
  for (auto s : scopes) scope_list.push_back(std::string(s));
  Json cert = Json::object();
  cert["v"] = 1;
  cert["storeId"] = in.store_id;
  cert["deviceId"] = *device_id;
  cert["devicePubKey"] = in.device_pubkey;
  cert["role"] = in.role;
  cert["scopes"] = std::move(scope_list);
  cert["issuedAt"] = in.issued_at;
  cert["notAfter"] = in.issued_at + in.validity_ms;
  cert["serial"] = highest + 1;
  // The flag is false because the certificate has no signature yet; the signed ones are parsed
  // with true.
  if (!parse_device_cert(cert, false)) return std::string("cert-shape");
  for (const auto& old : in.history) {
    const auto parts = parse_device_cert(old, true);
    if (!parts || parts->store_id != in.store_id || !verify_store_signature(kCertTag, old, in.store_key))
      return std::string("cert");
    if (parts->serial == highest + 1) return std::string("duplicate-serial");
  }
  auto signed_cert = sign_store_record(kCertTag, cert, in.store_key, in.signer);
  if (!std::holds_alternative<Json>(signed_cert)) return std::string("sign");
  auto issued = std::make_shared<const Json>(std::get<Json>(std::move(signed_cert)));
  // Comes before the key list is touched, so a certificate refused at its own issue time gets no
  // session and no sealed key.
  const auto checked = check_cert_against_list(*issued, in.store_key, in.issued_at, {}, in.revocation_list);
  if (const auto* error = std::get_if<CertError>(&checked)) return std::string(cert_error_name(*error));

  KeyList keys;
  if (in.keys) {
    keys = std::move(*in.keys);
  } else {
    auto first = new_data_key(1, in.random);
    if (!first) return first.message();
    keys.data_key = std::move(*first);
    // The revoked ids and the number must come from the very list stored beside them, since
    // check_key_list_revocations demands that they match. An existing key list keeps its own list
    // and numbers instead.
    keys.revoked_at_rotation = read->revoked;
    keys.revocations = std::make_shared<const Json>(*in.revocation_list);
    keys.revocation_seq = read->seq;
  }
  const auto parts = parse_device_cert(*issued, true);
  if (!parts) return std::string("cert");
  auto sealed = seal_data_key_for_device(keys.data_key, *issued, in.store_key, in.signer, in.random);
  if (!std::holds_alternative<SealedEnvelope>(sealed)) return std::string("seal");
  auto& envelope = std::get<SealedEnvelope>(sealed);
  // Filed under the certificate's id, so a session already there under the same id is replaced.
  // The data key and its version stay unchanged, which leaves the envelopes of other devices
  // valid.
  keys.sessions[parts->cert_id] = SessionEntry{std::move(envelope.session_key), parts->device_id,
                                               (*issued)["sig"].get<std::string>(), envelope.envelope};
  return IssuedCert{std::move(issued), std::move(keys)};
}

}  // namespace qs::lan_sync
