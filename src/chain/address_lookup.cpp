/*
 * Asks the sources in turn and stops at the first that answers. chain_address returns the typed
 * answer or the joined failure texts, while chain_address_lookup turns the same search into an
 * HTTP status and body and also tests whether the node is caught up. Both build the node's answer
 * through lookup_from_node_entries, which totals the listed outputs without asking anything
 * further.
 */
#include "chain/address_lookup.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "chain/address_views.h"
#include "chain/node_answers.h"
#include "chain/public_explorer.h"
#include "node_rpc/chain_state.h"
#include "node_rpc/node_rpc.h"
#include "records/json_members.h"

namespace qs::chain {
namespace {

// Without `assetName` the node lists RVN outputs alone; with "*" it lists
// every asset's outputs but RVN's. Both are asked, at once.
Json node_query(const std::string& address, const char* asset) {
  // The argument is an array holding one object, with the address itself in a list inside it.
  Json q = Json::object();
  q["addresses"] = Json::array({address});
  if (asset != nullptr) q["assetName"] = asset;
  return Json::array({std::move(q)});
}

// The RVN outputs, then the asset outputs; a reply that is no list adds
// nothing.
Result<Json> node_address_entries(const std::string& address) {
  std::vector<NodeAnswer> answers = node_rpc_join(
      {NodeCall{"getaddressutxos", node_query(address, nullptr)}, NodeCall{"getaddressutxos", node_query(address, "*")}});
  Json entries = Json::array();
  for (NodeAnswer& a : answers) {
    // One failed call fails the whole listing. Half a listing would look like an address without
    // assets, or without RVN, and would keep the next source from being asked.
    if (!a.ok()) return std::move(a).take().take_error();
    if (a.result->is_array())
      for (Json& e : *a.result) entries.push_back(std::move(e));
  }
  return entries;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // The room left is compared first, since a + b itself would wrap: with `a` 5 below the maximum,
  // a `b` of 5 still fits and a `b` of 6 gives the maximum.
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

Json error_body(std::string_view text) {
  Json o = Json::object();
  o["error"] = std::string(text);
  return o;
}

// Whether the node whose index listed `entries` is catching up: still
// warming up, without a peer, behind its headers or `seen`, or its index
// listing a coin of a block past its tip (written ahead of the coins after
// an unclean stop).
bool node_index_behind(const Json& entries, uint64_t seen) {
  std::vector<NodeAnswer> answers =
      node_rpc_join({NodeCall{"getblockchaininfo", Json::array()}, NodeCall{"getconnectioncount", Json::array()}});
  // No answer to either question counts as behind, as does a missing `blocks` below: the index is
  // believed only when the node's state is known.
  if (answers.size() != 2 || !answers[0].ok() || !answers[1].ok()) return true;
  const Json& info = *answers[0].result;
  if (node_catching_up(info, *answers[1].result, seen)) return true;
  const auto blocks = member_u64(info, "blocks");
  if (!blocks) return true;
  // With `blocks` at 100, one entry at height 101 is enough. An entry without a height counts as 0
  // and never trips this.
  return std::any_of(entries.begin(), entries.end(),
                     [&](const Json& e) { return member_u64(e, "height").value_or(0) > *blocks; });
}

}  // namespace

BOOST_DESCRIBE_STRUCT(NodeLookup, (), (address, rvn, assets, utxos, source, trusted))
const RecordForm<NodeLookup>& record_form(Tag<NodeLookup>) {
  using N = NodeLookup;
  static const RecordForm<N> form = described_form<N>("NodeLookup");
  return form;
}

Members<Amount> sats_to_coin_amounts(const std::map<std::string, std::uint64_t>& totals) {
  Members<Amount> out;
  for (const auto& [name, sats] : totals) out.set(name, satoshi_amount(sats));
  return out;
}

NodeLookup lookup_from_node_entries(const std::string& address, const Json& reply) {
  Json entries = reply.is_array() ? reply : Json::array();
  std::map<std::string, std::uint64_t> assets;
  for (const Json& e : entries) {
    const std::string* name = member_str(e, "assetName");
    // RVN entries, in either letter case, are left to sum_rvn_satoshis; counted here too they
    // would show up as an asset.
    if (name == nullptr || iequals_ascii(*name, "rvn")) continue;
    std::uint64_t& total = assets[*name];
    total = saturating_add(total, member_u64(e, "satoshis").value_or(0));
  }
  // Members are initialised in order, so the RVN sum reads `entries` before `utxos` takes it by
  // move.
  return NodeLookup{.address = address,
                    .rvn = satoshi_amount(sum_rvn_satoshis(entries)),
                    .assets = sats_to_coin_amounts(assets),
                    .utxos = std::move(entries),
                    .source = std::string(kOwnNodeSource)};
}

Result<AddressLookup> chain_address(const std::string& address) {
  // The node's entries are used here without node_index_behind; only the HTTP route below makes
  // that test.
  if (auto node = node_address_entries(address)) return AddressLookup(lookup_from_node_entries(address, *node));
  auto local = wallet_view(address);
  if (local) return AddressLookup(std::move(*local));
  auto pub = public_address_lookup(address);
  if (pub) return AddressLookup(std::move(*pub));
  return fail(local.message() + " / " + pub.message());
}

std::pair<HttpStatus, Json> chain_address_lookup(const std::string& address, uint64_t seen) {
  // The length is all that is checked here, before any source is asked.
  if (address.size() < 26 || address.size() > 35) return {HttpStatus::bad_request, error_body(kRouteBadAddressText)};
  if (auto node = node_address_entries(address)) {
    // A node that is behind ends the search with a 503 instead of passing on to the next source,
    // and `catchingUp` lets the page tell this from other failures.
    if (node_index_behind(*node, seen)) {
      Json body = error_body(kNodeCatchingUpText);
      body["catchingUp"] = true;
      return {HttpStatus::unavailable, std::move(body)};
    }
    return {HttpStatus::ok, record_json(lookup_from_node_entries(address, *node))};
  }
  if (auto local = wallet_view(address)) return {HttpStatus::ok, record_json(*local)};
  if (auto pub = public_address_lookup(address)) return {HttpStatus::ok, record_json(*pub)};
  // The sources' own failure texts are dropped here; the page gets one fixed text.
  return {HttpStatus::bad_gateway, error_body(kRouteNoSourceText)};
}

}  // namespace qs::chain
