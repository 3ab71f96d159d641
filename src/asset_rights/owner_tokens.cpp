/*
 * Finds where the wallet's owner tokens sit, either for one planned issue or for all of them. The
 * single lookup asks for the right that the issue needs and caches its position. The full listing
 * takes the wallet's asset outputs, keeps the owner tokens, looks up the outputs and folds them
 * into one group per token name.
 */
#include "asset_rights/owner_tokens.h"

#include <algorithm>

#include "asset_rights/address_whose.h"
#include "assets/asset_rights.h"
#include "assets/owner_pin.h"
#include "base/record_describe.h"
#include "node_rpc/node_rpc.h"

namespace qs::asset_rights {

BOOST_DESCRIBE_STRUCT(PinNoRight, (), (owner_token, owner_pinned))
const RecordForm<PinNoRight>& record_form(Tag<PinNoRight>) {
  static const RecordForm<PinNoRight> form = described_form<PinNoRight>("PinNoRight");
  return form;
}

BOOST_DESCRIBE_STRUCT(PinWithRight, (), (owner_token, owner_pinned, owner_address, owner_why))
const RecordForm<PinWithRight>& record_form(Tag<PinWithRight>) {
  using P = PinWithRight;
  static const RecordForm<P> form = described_form<P>("PinWithRight");
  return form;
}

BOOST_DESCRIBE_STRUCT(OwnerTokenGroup, (), (name, amount, addresses, unconfirmed, unknown))
const RecordForm<OwnerTokenGroup>& record_form(Tag<OwnerTokenGroup>) {
  using G = OwnerTokenGroup;
  static const RecordForm<G> form = described_form<G>("OwnerTokenGroup");
  return form;
}

BOOST_DESCRIBE_STRUCT(OwnerTokensWhere, (), (tokens, partial))
const RecordForm<OwnerTokensWhere>& record_form(Tag<OwnerTokensWhere>) {
  static const RecordForm<OwnerTokensWhere> form = described_form<OwnerTokensWhere>("OwnerTokensWhere");
  return form;
}

PinReady owner_pin_ready(const std::string& kind, const std::string& name) {
  const auto right = assets::issue_kind_right(kind, name, assets::required_asset_right);
  if (!right) return PinNoRight{};
  assets::OwnerTokenPosition position = assets::lookup_right_holder(*right);
  assets::whose_cache_put(position);
  // Pinned means that an address was found. Without one, owner_why carries what the lookup gave as
  // its reason, and the token falls back to the right that was asked for.
  return PinWithRight{position.token.value_or(*right), position.address.has_value(), position.address, position.why};
}

std::vector<OwnerTokenGroup> owner_token_groups(const std::vector<assets::AssetOutpoint>& entries,
                                                const std::vector<std::optional<assets::OutputLookup>>& lookups) {
  struct Sum {
    OwnerTokenGroup group;
    std::int64_t sats = 0;
  };
  std::vector<Sum> sums;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    auto at = std::find_if(sums.begin(), sums.end(), [&](const Sum& s) { return s.group.name == entry.asset; });
    if (at == sums.end()) {
      sums.push_back({OwnerTokenGroup{entry.asset, 0, {}, false, 0}, 0});
      // push_back may move the elements, so the iterator is taken afresh.
      at = sums.end() - 1;
    }
    // The sum stops at INT64_MAX instead of overflowing, given amounts that are not negative. It
    // comes before the lookup test, so an output with an unknown address still counts towards the
    // amount.
    at->sats = (at->sats > INT64_MAX - entry.amount.sats()) ? INT64_MAX : at->sats + entry.amount.sats();
    const auto* lookup = i < lookups.size() && lookups[i] ? &*lookups[i] : nullptr;
    if (!lookup) {
      ++at->group.unknown;
      continue;
    }
    for (const auto& address : lookup->addresses)
      if (std::find(at->group.addresses.begin(), at->group.addresses.end(), address) == at->group.addresses.end())
        at->group.addresses.push_back(address);
    // One output without a confirmation marks the whole group.
    if (lookup->confirmations < 1) at->group.unconfirmed = true;
  }
  std::vector<OwnerTokenGroup> groups;
  for (auto& s : sums) {
    // Summing in whole satoshis and dividing once avoids piling up rounding errors: 150,000,000
    // becomes 1.5.
    s.group.amount = static_cast<double>(s.sats) / 100'000'000.0;
    groups.push_back(std::move(s.group));
  }
  std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return groups;
}

Result<OwnerTokensWhere> owner_tokens_where() {
  auto listing = node_rpc("listmyassets", Json::array({"*", true}));
  if (!listing) return std::move(listing).take_error();
  auto rows = assets::my_asset_outpoints(*listing);
  if (!rows) return std::move(rows).take_error();
  std::vector<assets::AssetOutpoint> tokens;
  for (auto& row : *rows)
    if (row.asset.ends_with('!')) tokens.push_back(std::move(row));
  const auto lookups = lookup_asset_outpoints(tokens);
  // The lookups may cover only the first tokens, and must never outnumber them. With 10 tokens and
  // 8 lookups, the last 2 are left out of the groups entirely and partial is set; they are not
  // counted as unknown, which is for an examined output whose lookup came back empty.
  const std::vector<assets::AssetOutpoint> examined(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(lookups.size()));
  return OwnerTokensWhere{owner_token_groups(examined, lookups), tokens.size() > lookups.size()};
}

}  // namespace qs::asset_rights
