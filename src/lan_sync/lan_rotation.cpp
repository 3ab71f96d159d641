/*
 * Cuts a device off by revoking its certificates and giving the remaining devices a new data key,
 * and supplies the user's texts for that. rotate_lan_keys reads the current revocation list and
 * the device history, signs a successor list, then seals a fresh key for each certificate that
 * still passes against it. The results are built in local values and returned together, so a
 * failure at any step returns only its code and no partial rotation.
 */
#include "lan_sync/lan_rotation.h"

#include <algorithm>

#include "base/json.h"
#include "base/text.h"
#include "lan_sync/lan_history.h"

namespace qs::lan_sync {

std::variant<Rotation, std::string> rotate_lan_keys(RotationInput in) {
  if (!is_lower_hex(in.store_id, 64) || !is_lower_hex(in.device_id, 64)) return std::string("rotation");
  if (!in.revocation_list) return std::string("list");
  const auto list = parse_revocation_list(*in.revocation_list, in.store_key, in.store_id);
  const auto* read = std::get_if<RevocationListParts>(&list);
  if (!read) return std::string("list");
  if (read->issued_at > in.now_ms + kClockSkewMs) return std::string("list-time");
  const auto history = build_device_history(in.history, in.store_key, in.store_id);
  if (!history) return std::string("history");
  std::vector<std::string> revoked = read->revoked;
  bool known = false;
  // device_cert_label moves at past each match, so the loop collects every certificate of the
  // device. With matches at 1 and 4 among six records, at becomes 2, then 5, then 6 with no label,
  // which ends it.
  for (size_t at = 0; auto label = device_cert_label(*history, in.device_id, at);) {
    known = true;
    revoked.push_back(std::move(*label));
  }
  if (!known) return std::string("unknown-device");
  // unique drops only neighbouring duplicates, so the sort must come first; it also keeps the list
  // ascending. The limit is tested after this, so an id already revoked does not count twice.
  std::sort(revoked.begin(), revoked.end());
  revoked.erase(std::unique(revoked.begin(), revoked.end()), revoked.end());
  if (revoked.size() > kMaxRevoked) return std::string("prune-required");
  Json next = Json::object();
  next["v"] = 1;
  next["storeId"] = in.store_id;
  next["seq"] = read->seq + 1;
  next["revoked"] = revoked;
  next["issuedAt"] = in.now_ms;
  next["prunedBefore"] = read->pruned_before;
  auto signed_list = sign_store_record(kRevokeTag, next, in.store_key, in.signer);
  if (!std::holds_alternative<Json>(signed_list)) return std::string("sign");
  Rotation out;
  out.revocation_list = std::make_shared<const Json>(std::get<Json>(std::move(signed_list)));
  // Without a key list there is nothing to rotate, and the signed list alone is the result.
  if (!in.keys) return out;

  const KeyList& old = *in.keys;
  auto key = new_data_key(old.data_key.version + 1, in.random);
  if (!key) return key.message();
  // An unchanged key would leave the disconnected device able to use it, so a repeat stops the
  // rotation.
  if (const_time_equal(key->key.view(), old.data_key.key.view())) return std::string("repeated-rng");
  KeyList rotated;
  rotated.data_key = std::move(*key);
  // Recording the full revoked set and the new seq is what lets build_lan_key_state find these
  // keys ready for this list.
  rotated.revoked_at_rotation = revoked;
  rotated.revocations = out.revocation_list;
  rotated.revocation_seq = read->seq + 1;
  // Every remaining device: a certificate of another device that passes
  // against the new list; an expired or revoked one gets no key, any other
  // failure stops the rotation.
  for (const auto& cert : *history) {
    const auto parts = parse_device_cert(cert, true);
    if (!parts || parts->device_id == in.device_id) continue;
    const auto still = check_cert_against_list(cert, in.store_key, in.now_ms, {}, out.revocation_list.get());
    if (const auto* error = std::get_if<CertError>(&still)) {
      if (*error == CertError::expired || *error == CertError::revoked) continue;
      return std::string(cert_error_name(*error));
    }
    auto sealed = seal_data_key_for_device(rotated.data_key, cert, in.store_key, in.signer, in.random);
    if (!std::holds_alternative<SealedEnvelope>(sealed)) return std::string("seal");
    auto& envelope = std::get<SealedEnvelope>(sealed);
    // Sessions are keyed by certificate id, so a certificate repeated in the history takes one
    // entry and is counted once in sealed. precheck_lan_request compares the stored device id and
    // signature with what a request sends.
    rotated.sessions[parts->cert_id] = SessionEntry{std::move(envelope.session_key), parts->device_id,
                                                    cert["sig"].get<std::string>(), envelope.envelope};
  }
  out.sealed = static_cast<int>(rotated.sessions.size());
  if (const auto error = check_key_list_revocations(rotated, in.store_key, in.store_id))
    return std::string(key_list_error_name(*error));
  out.keys = std::move(rotated);
  return out;
}

// Start position at 0 and pass the same variable back to continue. It advances before the record
// is judged, so records that do not parse are skipped and a match is not returned twice.
std::optional<std::string> device_cert_label(std::span<const Json> records, std::string_view device_id,
                                             size_t& position) {
  while (position < records.size()) {
    const auto parts = parse_device_cert(records[position++], true);
    if (parts && parts->device_id == device_id) return parts->cert_id;
  }
  return std::nullopt;
}

std::string disconnect_error_text(std::string_view code) {
  if (code == "declined") return "끊지 않았어요. 사장님이 허락하지 않았어요.";
  if (code == "unknown-device") return "이 컴퓨터가 연결해 준 기기가 아니에요. 기기 목록을 다시 확인해 주세요.";
  if (code == "rotation-required")
    return "끊은 기기가 있는데 열쇠를 아직 바꾸지 않아 자동 복사를 멈췄어요. 「끊기」를 다시 눌러 열쇠를 바꿔 주세요.";
  // Codes without their own text, such as "prune-required" or "seal", end here.
  return "끊지 못했어요. 아무것도 바뀌지 않았어요. 다시 해 주세요.";
}

std::string disconnect_prompt_text(std::string_view device_name, int remaining) {
  const std::string name(utf8_prefix(device_name, 16));
  if (remaining <= 0) return "「" + name + "」 연결 끊기 — 남은 기기가 없어요 (서명 2번을 한 번에 해요)";
  return "「" + name + "」 연결 끊기 — 남은 기기 " + std::to_string(remaining) + "대에 새 열쇠를 나눠요 (서명 " +
         std::to_string(remaining + 1) + "번을 한 번에 해요)";
}

}  // namespace qs::lan_sync
