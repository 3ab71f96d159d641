#pragma once
// One address's unspent outputs, RVN total and (where the source knows
// them) asset totals, from the first source that answers: the node's
// address index, then the local Electrum-style server, then the public
// explorer. `source` and `trusted` say which one spoke.
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include <variant>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "chain/address_views.h"
#include "chain/public_explorer.h"
#include "net/http_status.h"

namespace qs::chain {

inline constexpr std::string_view kOwnNodeSource = "이 가게 서버";
inline constexpr std::string_view kRouteBadAddressText = "Check the Ravencoin address and retry.";
inline constexpr std::string_view kRouteNoSourceText =
    "Check the local node or configured public address index, then retry.";

// {name: its satoshis as an Amount} in the map's order.
Members<Amount> sats_to_coin_amounts(const std::map<std::string, std::uint64_t>& totals);

// The node form of the answer: its address index's outputs as it gives
// them, with the RVN and asset totals of their whole satoshi.
struct NodeLookup {
  std::string address;
  Amount rvn;
  Members<Amount> assets;
  Json utxos;
  std::string source;
  bool trusted = true;
};
const RecordForm<NodeLookup>& record_form(Tag<NodeLookup>);

// The first source that answered; each keeps its own member order.
using AddressLookup = std::variant<NodeLookup, WalletView, PublicLookup>;

// The node form from a "getaddressutxos" reply.
NodeLookup lookup_from_node_entries(const std::string& address, const Json& reply);

// The command `chain_address`: the first answer, or the local server's
// failure text, " / " and the explorer's.
Result<AddressLookup> chain_address(const std::string& address);

// The body of GET "/api/chain/address": 200 with the answer, 400 for an
// address outside 26 to 35 bytes, 502 when no source answered, 503 with
// "catchingUp" when the node's index answered but the node cannot know the
// chain yet (node_catching_up, `seen` the highest tip the page has seen).
std::pair<HttpStatus, Json> chain_address_lookup(const std::string& address, uint64_t seen = 0);

}  // namespace qs::chain
