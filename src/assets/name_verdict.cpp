/*
 * Weighs two node replies into one verdict on an asset name, where any failed or odd reply ends as
 * Unconfirmed.
 */
#include "assets/name_verdict.h"

#include "base/json.h"
#include "node_rpc/chain_state.h"

namespace qs::assets {

bool chain_is_synced(const Json& info) {
  if (!info.is_object() || !past_initial_download(info)) return false;
  auto blocks = info.find("blocks");
  auto headers = info.find("headers");
  // The unsigned check turns away negative and fractional numbers before the read; zero blocks
  // with zero headers is refused although the two are equal.
  if (blocks == info.end() || !blocks->is_number_unsigned() || blocks->get<std::uint64_t>() == 0) return false;
  if (headers == info.end() || !headers->is_number_unsigned()) return false;
  return blocks->get<std::uint64_t>() == headers->get<std::uint64_t>();
}

NameStatus asset_name_verdict(std::string_view name, const Result<Json>& chain_reply,
                              const Result<Json>& asset_reply) {
  if (!asset_reply) return NameStatus::Unconfirmed;
  const Json& asset = *asset_reply;
  if (asset.is_object()) {
    auto n = asset.find("name");
    // An object naming another asset proves nothing about this one.
    return n != asset.end() && n->is_string() && n->get_ref<const std::string&>() == name ? NameStatus::Taken
                                                                                          : NameStatus::Unconfirmed;
  }
  // Null counts as Free only with a synced chain: blocks 90 of headers 100 gives Unconfirmed.
  if (asset.is_null()) return chain_reply && chain_is_synced(*chain_reply) ? NameStatus::Free : NameStatus::Unconfirmed;
  return NameStatus::Unconfirmed;
}

}  // namespace qs::assets
