/*
 * Decides by comparison with what is already held: a candidate list against the one in use, and
 * certificates against one another by serial. Signed records are checked for this store and key
 * before their contents count. Nothing is stored here; the results are copies for the caller to
 * save or put in force.
 */
#include "lan_sync/lan_history.h"

#include <algorithm>
#include <map>

#include "base/json.h"
#include "lan_sync/lan_records.h"
#include "records/canonical_text.h"

namespace qs::lan_sync {

std::string_view list_refusal_name(int code) {
  switch (code) {
    case 0: return "shape";
    case 1: return "signature";
    case 2: return "other-store";
    case 10: return "rollback";
    case 11: return "shrunk";
    default: return "shape";
  }
}

ListDecision accept_revocation_list(const Json* in_use, const Json& candidate, std::string_view store_id,
                                    std::string_view store_key_hex) {
  const auto next = parse_revocation_list(candidate, store_key_hex, store_id);
  // The parse errors are passed on by their own numbers, so the codes 0 to 2 in list_refusal_name
  // follow the values of CertError; 10 and 11 are added below.
  if (const auto* error = std::get_if<CertError>(&next)) return ListRefused{static_cast<int>(*error)};
  const auto& fresh = std::get<RevocationListParts>(next);
  const auto accepted = ListAccepted{std::make_shared<const Json>(candidate)};
  if (!in_use) return accepted;
  const auto current = parse_revocation_list(*in_use, store_key_hex, store_id);
  const auto* old = std::get_if<RevocationListParts>(&current);
  // A list in use that does not parse for this store and key sets no floor, so the checked
  // candidate is taken.
  if (!old) return accepted;
  // With 5 in use, another 5 stops here even if its contents differ, and 6 goes on to the checks
  // below.
  if (fresh.seq <= old->seq) return ListNotNewer{};
  if (fresh.issued_at < old->issued_at || fresh.pruned_before < old->pruned_before) return ListRefused{10};
  // Ids may drop out only when pruned_before has moved forward. With it unchanged, going from {a,
  // b} to {a, c} is refused although the count is the same. The binary search relies on the parsed
  // ids being sorted.
  if (fresh.pruned_before == old->pruned_before &&
      std::any_of(old->revoked.begin(), old->revoked.end(), [&](const std::string& id) {
        return !std::binary_search(fresh.revoked.begin(), fresh.revoked.end(), id);
      }))
    return ListRefused{11};
  return accepted;
}

std::optional<std::vector<Json>> build_device_history(const std::vector<Json>& certs, std::string_view store_key_hex,
                                                      std::string_view store_id) {
  std::map<int64_t, std::pair<std::string, const Json*>> by_serial;
  for (const auto& cert : certs) {
    const auto parts = parse_device_cert(cert, true);
    if (!parts || parts->store_id != store_id || !verify_store_signature(kCertTag, cert, store_key_hex))
      return std::nullopt;
    const auto text = canonical_json_text(cert);
    if (!text) return std::nullopt;
    // Canonical text makes the comparison blind to field order. Serials 3, 1, 3 with equal texts
    // for the two 3s give 1, 3; differing texts fail the whole history. The map points into certs,
    // which must outlive it.
    const auto [it, added] = by_serial.emplace(parts->serial, std::make_pair(*text, &cert));
    if (!added && it->second.first != *text) return std::nullopt;
  }
  std::vector<Json> out;
  out.reserve(by_serial.size());
  for (const auto& [serial, held] : by_serial) out.push_back(*held.second);
  return out;
}

}  // namespace qs::lan_sync
